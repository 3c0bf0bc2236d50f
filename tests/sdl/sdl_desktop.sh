#!/usr/bin/env bash
# The Linux desktop program on a virtual 16:9 X display under a small window manager (openbox):
# the setup dialog driven by keys, the show window in both modes, its icon and keyboard focus,
# the full-screen letterbox seen on a screenshot, bursts of keys and the close box, the start
# without a display, the failures said in message boxes, and the command line, with the exit
# code of each.
# usage: sdl_desktop.sh PROGRAM WORKDIR ICON.ico [XM2WAV MODULE.xm]
# exit: 0 passed, 1 failed, 77 skipped
set -u
program=$1
work=$2
icon_file=$3
xm2wav=${4:-}
module=${5:-}
for tool in Xvfb openbox xdotool xwininfo xprop wmctrl import convert tesseract; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
mkdir -p "$work"
rm -f "$work"/*.png "$work"/*.log

# A display of our own, whatever number is free: 1600x900 is 16:9, so the 4:3 picture of full
# screen has bars left and right.
pid=""
wm=""
xvfb=""
wm0=""
xvfb0=""
trap 'kill $pid $wm $xvfb $wm0 $xvfb0 2>/dev/null' EXIT
# shellcheck source=tests/sdl/x_session.sh
. "$(dirname "$0")/x_session.sh"
x_session "$work" 1600x900x24 || { echo "FAIL: no virtual display"; exit 1; }
export SDL_AUDIODRIVER=dummy

failures=0
fail() { echo "FAIL [$case]: $*"; failures=$((failures + 1)); }

start() {
  "$program" "$@" >"$work/$case.log" 2>&1 &
  pid=$!
}
# The windows titled exactly $1 (xdotool's name search ignores case, and the dialog is
# "Quorvask", the show window "quorvask").
titled() {
  local id
  for id in $(xdotool search --name "^$1\$" 2>/dev/null); do
    xprop -id "$id" WM_NAME 2>/dev/null | grep -q "= \"$1\"$" && echo "$id"
  done
}
# Waits up to 30 s for a window titled $1 and prints its id.
wait_titled() {
  local id
  for _ in $(seq 300); do
    id=$(titled "$1" | head -n 1)
    [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.1
  done
}
# Waits for the setup dialog; its id is then in $window.
open_dialog() {
  window=$(wait_titled Quorvask)
  [ -n "$window" ] || fail "no setup dialog"
  sleep 0.5
}
keys() { for key in "$@"; do xdotool key "$key"; sleep 0.2; done; }
show_window() { wait_titled quorvask; }
# The display errors Xlib and xcb print, from the program or a process it started to show a box.
finish() {
  program_ends "$1"
  if grep -qE 'X Error|XIO|xcb' "$work/$case.log"; then fail "$(grep -E 'X Error|XIO|xcb' "$work/$case.log")"; fi
}
# Whether the window's icon property is the program's icon: 48x48, every pixel as in the icon
# file (colour where it is opaque, alpha everywhere). Prints the number of differing pixels.
icon() {
  { convert "$icon_file" txt:- | awk -F'[(,)]' 'NR > 1 { printf "%d %d %d %d\n", $6, $3, $4, $5 }'
    echo ---
    xprop -id "$1" -notype 32c _NET_WM_ICON 2>/dev/null | tr -d ' ' | cut -d= -f2 | tr ',' '\n'
  } | awk '
    $0 == "---" { part = 2; next }
    part != 2 { a[n] = $1; r[n] = $2; g[n] = $3; b[n] = $4; n++; next }
    { v[m++] = $1 }
    END {
      if (m != 2 + n || v[0] != 48 || v[1] != 48) { print "no 48x48 icon"; exit }
      bad = 0
      for (i = 0; i < n; i++) {
        x = v[i + 2]; alpha = int(x / 16777216)
        if (alpha != a[i]) bad++
        else if (alpha > 0 && x % 16777216 != r[i] * 65536 + g[i] * 256 + b[i]) bad++
      }
      print bad
    }'
}
client_size() {
  [ -n "$1" ] || { echo "(no window)"; return; }  # xwininfo without an id would wait for a click
  xwininfo -id "$1" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }'
}
# Mean brightness, 0 to 1, of a rectangle WxH+X+Y of a screenshot.
brightness() { convert "$1" -crop "$2" +repage -colorspace gray -format '%[fx:mean]' info:; }
below() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }

case=dialog-escape
start
open_dialog
[ "$(icon "$window")" = 0 ] || fail "the dialog does not carry the program's icon: $(icon "$window") pixels differ"
keys Escape
finish 0
[ -z "$(titled quorvask)" ] || fail "a show window was made"

# The dialog scales with the desktop's DPI: Xft.dpi 192 doubles the template's 228x95 pixels (the
# dialog procedure adds 3 pixels of frame on each side).
case=dialog-dpi
size96=""
start
open_dialog
size96=$(client_size "$window")
keys Escape
finish 0
[ "$size96" = "234x101" ] || fail "at 96 DPI the dialog is $size96, expected 234x101"
xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xft.dpi:\t192\n')"
start
open_dialog
[ "$(client_size "$window")" = "462x197" ] || fail "at 192 DPI the dialog is $(client_size "$window"), expected 462x197"
[ -n "$window" ] && import -window "$window" "$work/$case.png"
keys Escape
finish 0
xprop -root -remove RESOURCE_MANAGER

case=fullscreen-letterbox
start
open_dialog
keys Return
window=$(show_window)
[ -n "$window" ] || fail "no show window"
sleep 2
[ "$(icon "$window")" = 0 ] || fail "the show window does not carry the program's icon: $(icon "$window")"
[ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ] || fail "the show window does not have the focus"
[ "$(client_size "$window")" = "1600x900" ] || fail "the window is $(client_size "$window"), not the whole 1600x900 screen"
# 14 s into the show the tile wall fills the picture edge to edge. 1024x768 scaled to the
# screen's height is 1200x900, centred, with black bars of 200 pixels on each side: averaged
# over each column, the lit columns are exactly 200 to 1399.
sleep 12
import -window root "$work/$case.png"
left=$(brightness "$work/$case.png" 200x900+0+0)
right=$(brightness "$work/$case.png" 200x900+1400+0)
[ "$left" = 0 ] || fail "the left bar is not black ($left)"
[ "$right" = 0 ] || fail "the right bar is not black ($right)"
span=$(convert "$work/$case.png" -colorspace gray -scale '1600x1!' -threshold 0.5% txt:- |
  awk -F'[,:]' 'NR > 1 && /#FFFFFF|white|gray\(255\)/ { if (first == "") first = $1; last = $1 } END { print first "-" last }')
[ "$span" = "200-1399" ] || fail "the picture spans columns $span, expected 200-1399"
# A single Escape, no click: the window has the keyboard focus.
xdotool key Escape
finish 0

case=windowed-800
start
open_dialog
keys Tab Up Tab space Return
window=$(show_window)
[ -n "$window" ] || fail "no show window"
sleep 1
[ "$(client_size "$window")" = "800x600" ] || fail "client area $(client_size "$window"), expected 800x600"
[ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ] || fail "the show window does not have the focus"
xdotool key Escape
finish 0

# Enter and Escape in one burst: the dialog ends confirmed and the Escape does not reach the show.
case=dialog-enter-escape
start
open_dialog
xdotool key --delay 0 Return Escape
window=$(show_window)
[ -n "$window" ] || fail "no show window: the confirm became a cancel"
sleep 2
running || fail "the Escape behind the confirm ended the show"
xdotool key Escape
finish 0

# A click on "Başla" and Escape in one batch: the program is stopped while they are sent, so it
# reads them together. The click came first, so the dialog ends confirmed.
case=dialog-click-escape
start
open_dialog
kill -STOP "$pid"
# The button's middle, in the dialog's client area at 96 DPI: (120, 50) dialog units.
xdotool mousemove --window "$window" 180 81 click 1 key --delay 0 Escape
sleep 0.5
kill -CONT "$pid"
window=$(show_window)
[ -n "$window" ] || fail "no show window: the click on the default button became a cancel"
sleep 2
running || fail "the Escape behind the click ended the show"
xdotool key Escape
finish 0

# Escapes in one burst while the window is built, and during the show.
case=escapes-while-built
start
open_dialog
keys Return
show_window >/dev/null
xdotool key --delay 0 Escape Escape Escape
finish 0

case=escapes-in-the-show
start
open_dialog
keys Return
show_window >/dev/null
sleep 2
xdotool key --delay 0 Escape Escape
finish 0

# SIGTERM, as a logout or a service manager's stop sends it, ends the dialog and the show as
# Escape does.
case=term-in-the-dialog
start
open_dialog
kill -TERM "$pid"
finish 0
[ -z "$(titled quorvask)" ] || fail "a show window was made"

# The signal must reach a running show: a program that made no window, or ended by itself
# before it, would pass the exit code without the signal being handled at all.
case=term-in-the-show
start --go --windowed --size 640x480
[ -n "$(show_window)" ] || fail "no show window"
sleep 2
running || fail "the show ended before the SIGTERM"
kill -TERM "$pid"
finish 0

# Escape and the close box together, windowed.
case=escape-and-close
start
open_dialog
keys Tab Tab space Return
window=$(show_window)
sleep 1
xdotool key --delay 0 Escape
wmctrl -i -c "$window"
finish 0

case=close-box
start
open_dialog
keys Tab Tab space Return
window=$(show_window)
sleep 1
wmctrl -i -c "$window"
finish 0

# The music as heard: SDL's disk driver plays in real time into a file. From its first sound on,
# what was played is the module as quorvask-xm2wav renders it, byte for byte: the mixing
# thread, guided by the position reports, never overwrote a block before it was played.
case=sound
if [ -n "$xm2wav" ]; then
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/$case.raw" "$program" --go --windowed --size 640x480 >"$work/$case.log" 2>&1 &
  pid=$!
  show_window >/dev/null
  sleep 8
  xdotool key Escape
  finish 0
  "$xm2wav" "$module" "$work/$case.wav" --seconds 20 --rules show >/dev/null 2>&1 || fail "quorvask-xm2wav failed"
  # Byte offsets of the first frame that is not silence.
  first_sound() { cmp -i "$2" "$1" /dev/zero 2>/dev/null | awk '{ sub(",", "", $5); print int(($5 - 1) / 4) * 4 + '"$2"' }'; }
  played=$(first_sound "$work/$case.raw" 0)
  rendered=$(first_sound "$work/$case.wav" 44)
  length=$(( $(stat -c %s "$work/$case.raw" 2>/dev/null || echo 0) - ${played:-0} ))
  if [ -z "$played" ] || [ "$length" -lt $((4 * 176400)) ]; then
    fail "less than 4 s of music was played"
  elif ! cmp -s -i "$played:$rendered" -n "$length" "$work/$case.raw" "$work/$case.wav"; then
    fail "the music played differs from the module's rendering: $(cmp -i "$played:$rendered" -n "$length" "$work/$case.raw" "$work/$case.wav")"
  else
    echo "[$case] $((length / 4)) frames played, identical to the module's rendering"
  fi
fi

# Without a display: one line on stderr and exit code 1, at once. A video driver asked for by
# name is named in the message.
case=no-display
for driver in "" x11; do
  env -u DISPLAY -u WAYLAND_DISPLAY ${driver:+SDL_VIDEODRIVER=$driver} timeout 10 "$program" >"$work/$case.out" 2>"$work/$case.log"
  code=$?
  [ "$code" = 1 ] || fail "${driver:-no driver}: exit code $code, expected 1"
  [ "$(wc -l <"$work/$case.log")" = 1 ] && grep -q 'display' "$work/$case.log" ||
    fail "${driver:-no driver}: stderr is not one line about the display: $(cat "$work/$case.log")"
  [ -z "$driver" ] || grep -q "driver $driver " "$work/$case.log" || fail "the driver $driver is not named: $(cat "$work/$case.log")"
done
case=display-unreachable
DISPLAY=:999 timeout 10 "$program" >"$work/$case.out" 2>"$work/$case.log"
code=$?
[ "$code" = 1 ] || fail "exit code $code, expected 1"
grep -q 'cannot open the display :999' "$work/$case.log" || fail "stderr: $(cat "$work/$case.log")"

# A failure on the desktop is said in a message box as well as on stderr, for a user who started
# the program from the desktop's menu: the box waits for Enter or its close box, then the program
# ends with exit code 1. A signal asking the program to end (a logout, a service manager's stop)
# does not wait for the user: the box goes, with every process that showed it, and the code is 1.
# case | environment | options | Enter in the setup dialog first | how the box is closed | what it says
alive() { case $(ps -o stat= -p "$1" 2>/dev/null) in "" | Z*) return 1 ;; esac; }
box_cases() {
  local helpers
  while IFS="|" read -r -u 3 case environment options confirm closing says; do
    # shellcheck disable=SC2086
    env $environment "$program" $options >"$work/$case.log" 2>&1 &
    pid=$!
    if [ "$confirm" = yes ]; then open_dialog; keys Return; fi
    box=$(wait_message_box 20)
    if [ -z "$box" ]; then
      fail "no message box"
    else
      running || fail "the program ended before the box was closed"
      text=$(window_text "$box" "$work/$case.png")
      echo "[$case] the box reads: $text"
      echo "$text" | grep -qi "$says" || fail "the box does not say \"$says\": $text"
      # The processes below the program, which may be showing the box.
      helpers=$(for child in $(pgrep -P "$pid"); do echo "$child"; pgrep -P "$child"; done)
      case $closing in
        Enter) xdotool windowactivate --sync "$box" key Return 2>/dev/null ;;
        close) wmctrl -i -c "$box" ;;
        *) kill -"$closing" "$pid" ;;
      esac
    fi
    finish 1
    for helper in $helpers; do
      # A moment to close its display connection; an ended one may wait unreaped (Z) under init.
      for _ in $(seq 20); do alive "$helper" || break; sleep 0.1; done
      alive "$helper" && { fail "process $helper ($(ps -o args= -p "$helper")) outlived the program"; kill -KILL "$helper"; }
    done
    grep -qi "^quorvask: .*$says" "$work/$case.log" || fail "stderr does not say \"$says\": $(cat "$work/$case.log")"
    [ -z "$box" ] || [ -z "$(message_box)" ] || fail "the box is still shown"
  done
}
box_cases 3<<'CASES'
no-sound-device|SDL_AUDIODRIVER=none-such||yes|Enter|setup window
no-sound-device-go|SDL_AUDIODRIVER=none-such|--go --windowed|no|close|no-music
no-sound-device-term|SDL_AUDIODRIVER=none-such|--go --windowed --size 640x480|no|TERM|untick
no-sound-device-hup|SDL_AUDIODRIVER=none-such|--go|no|HUP|no sound device
CASES
# A program killed outright (SIGKILL, a crash) with its full-screen box up leaves nothing on the
# screen: neither its window nor the box, nor a process that showed it.
case=box-killed
SDL_AUDIODRIVER=none-such "$program" --go --size 640x480 >"$work/$case.log" 2>&1 &
pid=$!
box=$(wait_message_box 20)
[ -n "$box" ] || fail "no message box"
helpers=$(for child in $(pgrep -P "$pid"); do echo "$child"; pgrep -P "$child"; done)
kill -KILL "$pid"
wait "$pid" 2>/dev/null
for _ in $(seq 30); do
  [ -z "$(titled quorvask)$(message_box)" ] && break
  sleep 0.1
done
left=$(titled quorvask)
[ -z "$left" ] || fail "3 s after the program was killed, windows titled quorvask are still there: $left"
for helper in $helpers; do
  alive "$helper" && { fail "process $helper ($(ps -o args= -p "$helper")) outlived the program"; kill -KILL "$helper"; }
done
if grep -qE 'X Error|XIO|xcb' "$work/$case.log"; then fail "$(grep -E 'X Error|XIO|xcb' "$work/$case.log")"; fi
# A display without OpenGL (no GLX) for a machine without it: neither the setup dialog nor the
# show window can be made.
wm0=$wm xvfb0=$xvfb display0=$DISPLAY
if x_session "$work" 1024x768x24 -extension GLX; then
  box_cases 3<<'CASES'
no-opengl-dialog|||no|Enter|cannot create the setup dialog
no-opengl-show||--go --no-music|no|close|cannot create the show window
CASES
else
  fail "no display without GLX"
fi
kill "$wm" "$xvfb" 2>/dev/null
wm=$wm0 xvfb=$xvfb0 DISPLAY=$display0

# The command line: help and version, bad options, and the show started without the dialog.
case=command-line
timeout 10 "$program" --help >"$work/$case.out" 2>"$work/$case.log"; code=$?
[ "$code" = 0 ] && grep -q -- '--no-music' "$work/$case.out" || fail "--help: exit code $code, $(head -1 "$work/$case.out")"
timeout 10 "$program" --version >"$work/$case.out" 2>>"$work/$case.log"; code=$?
[ "$code" = 0 ] && grep -q '^quorvask [0-9]' "$work/$case.out" || fail "--version: exit code $code, $(cat "$work/$case.out")"
for bad in "--size 1280x720" "--size" "--fullscreen" "extra"; do
  # shellcheck disable=SC2086
  timeout 10 "$program" $bad >"$work/$case.out" 2>"$work/$case.err"; code=$?
  [ "$code" = 2 ] || fail "$bad: exit code $code, expected 2"
  head -n 1 "$work/$case.err" | grep -q '^quorvask: ' || fail "$bad: no message on stderr"
  [ -s "$work/$case.out" ] && fail "$bad: wrote to stdout"
done

case=go-windowed-640
start --go --windowed --size 640x480 --no-music
window=$(show_window)
[ -n "$window" ] || fail "no show window"
[ -z "$(titled Quorvask)" ] || fail "the setup dialog was shown"
sleep 1
[ "$(client_size "$window")" = "640x480" ] || fail "client area $(client_size "$window"), expected 640x480"
xdotool key Escape
finish 0

# Without --go the dialog starts with the command line's choices: Enter gives an 800x600 window.
case=preset-dialog
start --size 800x600 --windowed
open_dialog
keys Return
window=$(show_window)
sleep 1
[ "$(client_size "$window")" = "800x600" ] || fail "client area $(client_size "$window"), expected 800x600"
xdotool key Escape
finish 0

[ "$failures" = 0 ] && echo "PASS: dialog, show window, icon, focus, letterbox, key bursts and exit codes on the desktop backend"
[ "$failures" = 0 ]
