#!/usr/bin/env bash
# Builds everything from scratch and runs every test: once plainly, once with
# AddressSanitizer and UndefinedBehaviorSanitizer, the serial tests once more
# under ThreadSanitizer, and the fuzz targets for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --tests

jobs=$(nproc)
run_suite() {  # build-dir, cmake options..., then ctest label filter via CTEST_ARGS
  local dir=$1; shift
  rm -rf "$dir"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" ${CTEST_ARGS:-})
}

echo "== tests"
run_suite build
echo "== tests with AddressSanitizer and UndefinedBehaviorSanitizer"
run_suite build-asan -DVARNOK_SANITIZE=ON
echo "== serial tests with ThreadSanitizer"
CTEST_ARGS="-L tsan" run_suite build-tsan -DVARNOK_TSAN=ON
if [[ -x scripts/fuzz.sh ]]; then
  echo "== fuzzing"
  bash scripts/fuzz.sh
fi
