#!/usr/bin/env bash
# Builds everything from scratch and runs every test: once plainly, once with
# AddressSanitizer and UndefinedBehaviorSanitizer, the serial tests once more
# under ThreadSanitizer, and the fuzz targets for a bounded time. The
# programs are also built once as a Release build (-O3), where the compiler
# sees further and warns where the other builds do not. Warnings are errors
# in every build here.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --tests

jobs=$(nproc)
run_suite() {  # build-dir, cmake options..., then ctest label filter via CTEST_ARGS
  local dir=$1; shift
  rm -rf "$dir"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNOK_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" ${CTEST_ARGS:-})
}

echo "== Release build"
rm -rf build-release
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DVARNOK_WERROR=ON -DVARNOK_TESTS=OFF >/dev/null
cmake --build build-release -j "$jobs" --target varnok hc11sim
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
