#!/usr/bin/env bash
# The Linux desktop program on a virtual X display: the setup dialog driven by keys, the show
# window in both modes, and the exit codes of Escape in the dialog and in the show.
# usage: sdl_desktop.sh PROGRAM WORKDIR      exit: 0 passed, 1 failed, 77 skipped
set -u
program=$1
work=$2
for tool in Xvfb xdotool xwininfo import convert; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
mkdir -p "$work"

# A display of our own, whatever number is free.
exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; kill $pid 2>/dev/null' EXIT
number=""
for _ in $(seq 50); do
  read -r -t 0.2 number <&3 && break
done
[ -n "$number" ] || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=":$number" SDL_AUDIODRIVER=dummy

failures=0
fail() { echo "FAIL [$case]: $*"; failures=$((failures + 1)); }

start() {
  "$program" >"$work/$case.log" 2>&1 &
  pid=$!
  timeout 30 xdotool search --sync --name '^Quorvask$' >/dev/null || fail "no setup dialog"
  sleep 0.5
}
keys() { for key in "$@"; do xdotool key "$key"; sleep 0.2; done; }
show_window() { timeout 30 xdotool search --sync --name '^quorvask$' 2>/dev/null | head -n 1; }
finish() {
  local expected=$1 code
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then fail "still running"; kill "$pid"; fi
  wait "$pid"; code=$?
  [ "$code" = "$expected" ] || fail "exit code $code, expected $expected"
}

case=dialog-escape
start
keys Escape
finish 0
[ -z "$(xdotool search --name '^quorvask$' 2>/dev/null)" ] || fail "a show window was made"

case=confirm-show
start
keys Return
window=$(show_window)
[ -n "$window" ] || fail "no show window"
sleep 4
import -window root "$work/$case.png"
lit=$(convert "$work/$case.png" -colorspace gray -threshold 8% -format '%[fx:mean]' info:)
awk -v lit="$lit" 'BEGIN { exit !(lit > 0.02) }' || fail "the screen is dark ($lit lit) 4 s into the show"
keys Escape
finish 0

case=windowed-800
start
keys Tab Up Tab space Return
window=$(show_window)
[ -n "$window" ] || fail "no show window"
sleep 1
size=$(xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
[ "$size" = "800x600" ] || fail "client area $size, expected 800x600"
keys Escape
finish 0

[ "$failures" = 0 ] && echo "PASS: dialog, show window and exit codes on the desktop backend"
[ "$failures" = 0 ]
