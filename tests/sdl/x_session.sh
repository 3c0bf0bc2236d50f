# A virtual X display of our own with a small window manager (openbox), for the desktop tests;
# sourced. x_session WORK SCREEN [XVFB-OPTION...] starts them (SCREEN as 1600x900x24), sets DISPLAY, and leaves
# their process ids in $xvfb and $wm for the caller's cleanup; it says why and returns 1 when
# either does not start.
x_session() {
  local work=$1 screen=$2 number=""
  shift 2
  # Other programs may take the same free display number at the same moment, so a server that
  # dies at once is started again.
  for _ in 1 2 3 4 5; do
    exec 3<> <(:)
    Xvfb -displayfd 3 -screen 0 "$screen" -dpi 96 -nolisten tcp "$@" >"$work/xvfb.log" 2>&1 &
    xvfb=$!
    for _ in $(seq 50); do
      read -r -t 0.2 number <&3 && break
      kill -0 $xvfb 2>/dev/null || break
    done
    exec 3<&-
    [ -n "$number" ] && kill -0 $xvfb 2>/dev/null && break
    number=""
    sleep 0.5
  done
  [ -n "$number" ] || { echo "Xvfb did not start: $(cat "$work/xvfb.log")"; return 1; }
  export DISPLAY=":$number"
  unset WAYLAND_DISPLAY
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm=$!
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  echo "openbox did not start"
  return 1
}

# The message box on screen, if any: a managed dialog window titled "quorvask" (the show window
# has the same title, but is a normal window). wmctrl, as xdotool does not read its UTF-8 title.
message_box() {
  local id
  for id in $(wmctrl -l 2>/dev/null | awk '$4 == "quorvask" && NF == 4 { print $1 }'); do
    xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q DIALOG && { echo "$id"; return; }
  done
}

# Waits up to $1 seconds for the message box and prints its id.
wait_message_box() {
  local id
  for _ in $(seq $(($1 * 10))); do
    id=$(message_box)
    [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.1
  done
}

# The text of a window, read from a screenshot by OCR (scaled up: the box's bitmap font is small),
# on one line; the screenshot is kept as $2.
window_text() {
  import -window "$1" "$2" 2>/dev/null || return
  convert "$2" -colorspace gray -resize 300% "$2.ocr.png" 2>/dev/null || return
  tesseract "$2.ocr.png" - 2>/dev/null | tr '\n' ' ' | tr -s ' '
}

# The program under test is $pid; fail is the caller's.
running() { kill -0 "$pid" 2>/dev/null; }
# program_ends CODE: waits up to 10 s for the program to end and checks its exit code.
program_ends() {
  local expected=$1 code
  for _ in $(seq 100); do running || break; sleep 0.1; done
  if running; then fail "still running"; kill "$pid"; fi
  wait "$pid"; code=$?
  [ "$code" = "$expected" ] || fail "exit code $code, expected $expected"
}
