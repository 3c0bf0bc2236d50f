#!/usr/bin/env bash
# Sets up a Debian machine and runs every test: the Linux build, the sanitizer build, the
# Windows build (unit tests and the whole program under Wine), the fuzzer, and the browser build
# in headless Chromium and in Firefox.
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
# The Linux tests include a bounded minute of fuzzing the player (label fuzz).
step "linux tests" ctest --preset linux -j "$jobs"
step "asan build" build asan
step "asan tests" ctest --preset asan -j "$jobs" -LE slow
# The 32-bit Windows program is always built and its import table and resources checked. Its
# tests run under 32-bit Wine where this machine can execute 32-bit code; where the kernel cannot,
# the same sources run as the 64-bit Windows build with x87 arithmetic under 64-bit Wine.
step "win32 build" build win32
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  step "win32 tests" ctest --preset win32 -j 1
else
  echo "This machine cannot execute 32-bit programs: the 32-bit build gets its static checks only."
  step "win32 checks" ctest --preset win32 -R 'win32_(imports|resources|sound_match)'
  step "win64 build" build win64
  step "win64 tests" ctest --preset win64 -j "$jobs"
fi

# The browser build, and the show in headless Chromium and in Firefox against the Linux build's
# capture and player; then a user's keys and clicks on the page; and the web server's requests.
web_tests() {
  local ok=0
  timeout 300 python3 tests/web/serve_test.py || ok=1
  python3 tests/web/browser_test.py --web build/web/bin --tools build/linux/bin --out build/web/test-out || ok=1
  python3 tests/web/input_test.py --web build/web/bin --out build/web/test-out || ok=1
  python3 tests/web/page_test.py --web build/web/bin --tools build/linux/bin --out build/web/test-out || ok=1
  return $ok
}
step "web build" bash scripts/web.sh --build-only
step "web tests" web_tests
# The release made and used as a user would: the zip under Wine, the package installed and purged,
# the web bundle under a sub-path, and a second build elsewhere byte for byte (bounded: 30 min).
step "release" timeout --kill-after=30 1800 bash tests/release/run.sh

echo
if [ ${#failures[@]} -gt 0 ]; then echo "failed stages: ${failures[*]}"; fi
echo "stages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
