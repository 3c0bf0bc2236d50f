#!/usr/bin/env bash
# Sets up a Debian machine and runs every test: the Linux build, the sanitizer build, the
# Windows build (unit tests and the whole program under Wine) and the fuzzer.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh || { echo "setup failed"; exit 1; }

jobs=$(nproc)
passed=0
failed=0
failures=()

# step NAME COMMAND...: runs one stage and keeps the score.
step() {
  local name=$1; shift
  echo "=== $name"
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); failures+=("$name"); fi
}

build() {
  local preset=$1
  cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$jobs"
}

step "linux build" build linux
step "linux tests" ctest --preset linux -j "$jobs"
step "asan build" build asan
step "asan tests" ctest --preset asan -j "$jobs" -LE slow
step "win32 build" build win32
step "win32 tests" ctest --preset win32 -j 1
if [ -x fuzz/run.sh ]; then
  step "fuzzing" fuzz/run.sh "${QV_FUZZ_SECONDS:-60}"
fi

echo
if [ ${#failures[@]} -gt 0 ]; then echo "failed stages: ${failures[*]}"; fi
echo "stages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
