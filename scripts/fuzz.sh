#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) in build-fuzz and runs each one for a
# bounded time, starting from the saved inputs in tests/fuzz/corpus. Fails
# when a target crashes or a sanitizer reports; the input that did it is left
# in build-fuzz/artifacts.
#
# FUZZ_SECONDS sets the time per target (default 30).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-30}
dir=$PWD/build-fuzz
targets=(help_file_fuzz:$PWD/tests/fuzz/corpus/help_file protocol_srecord_fuzz:$PWD/tests/fuzz/corpus/srecord)

CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVARNOK_FUZZ=ON -DVARNOK_SANITIZE=ON -DVARNOK_WERROR=ON >/dev/null
names=()
for t in "${targets[@]}"; do names+=("${t%%:*}"); done
cmake --build "$dir" -j "$(nproc)" --target "${names[@]}"

mkdir -p "$dir/artifacts"
for t in "${targets[@]}"; do
  name=${t%%:*} seeds=${t#*:}
  # The run's own corpus grows in the build tree; the saved seeds stay as they are.
  corpus=$dir/corpus/$name
  mkdir -p "$corpus"
  echo "== fuzzing $name for ${seconds}s"
  # The memory limit is checked on each allocation rather than by
  # libFuzzer's RSS thread, which can still be running while the process
  # exits.
  status=0
  "$dir/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=0 -malloc_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/artifacts/$name-" "$corpus" "$seeds" \
    >"$dir/$name.log" 2>&1 || status=$?
  # A sanitizer report counts even when it came too late to change the status.
  if [[ $status -ne 0 ]] || grep -qE 'ERROR: (Address|Leak|UndefinedBehavior)Sanitizer|runtime error:' "$dir/$name.log"; then
    tail -n 60 "$dir/$name.log" >&2
    echo "fuzz: $name failed; its input is in $dir/artifacts/" >&2
    exit 1
  fi
  grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$dir/$name.log" || true
done
