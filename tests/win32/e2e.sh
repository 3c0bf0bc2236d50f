#!/usr/bin/env bash
# Runs the show program end to end on a virtual X display (the Windows program under Wine) and
# checks one scenario: the dialog driven with key presses, the windows it makes, its exit code.
#
# usage: e2e.sh SCENARIO WORKDIR PROGRAM [ARGS...]
#   SCENARIO: prefix | dialog-escape | confirm-show | windowed-640 | fullscreen-refused |
#             no-audio | show-to-end | sound (compares what show-to-end captured)
#   A PROGRAM ending in .exe runs under Wine in WORKDIR/wineprefix (made by the "prefix" scenario).
# Exit status: 0 passed, 1 failed, 77 skipped (no Wine loader for the program's machine type runs here).
set -u

scenario=$1
work=$2
shift 2
program=("$@")

fail() {
  echo "FAIL [$scenario]: $*" >&2
  exit 1
}
note() { echo "[$scenario] $*" >&2; }

is_windows=0
case "${program[0]:-}" in *.exe) is_windows=1 ;; esac

# The Wine loader that matches the program's PE machine type: a 64-bit build of the same sources
# runs where the kernel cannot execute 32-bit programs (and so cannot start Wine's 32-bit loader).
pe_machine() {
  # The machine field follows the "PE\0\0" signature at the offset stored at 0x3c.
  local offset
  offset=$(od -An -t u4 -j 60 -N 4 "$1" 2>/dev/null | tr -d ' ')
  [ -n "$offset" ] || return 1
  [ "$(od -An -c -j "$offset" -N 2 "$1" 2>/dev/null | tr -d ' ')" = PE ] || return 1
  od -An -t x2 -j $((offset + 4)) -N 2 "$1" | tr -d ' '
}

if [ "$is_windows" = 1 ]; then
  [ -f "${program[0]}" ] || { echo "FAIL [$scenario]: no program at ${program[0]}" >&2; exit 1; }
  machine=$(pe_machine "${program[0]}") || { echo "FAIL [$scenario]: ${program[0]} is not a PE program" >&2; exit 1; }
  case "$machine" in
    8664) loader=/usr/lib/wine/wine64 bits=64 ;;
    014c) loader=/usr/lib/wine/wine bits=32 ;;
    *) echo "FAIL [$scenario]: unknown PE machine type 0x$machine" >&2; exit 1 ;;
  esac
  if [ ! -x "$loader" ]; then
    echo "SKIP: Wine's $bits-bit loader $loader is not installed"
    exit 77
  fi
  # Where 32-bit programs run only through a user-mode CPU emulator, Wine does not come up
  # (it cannot lay out its address space there), so that counts as unable too.
  if [ "$bits" = 32 ] && grep -qx enabled /proc/sys/fs/binfmt_misc/qemu-i386 2>/dev/null; then
    echo "SKIP: 32-bit programs run here only under the qemu-i386 emulator, where Wine does not start"
    exit 77
  fi
  if ! "$loader" --version >/dev/null 2>&1; then
    echo "SKIP: Wine's $bits-bit loader cannot run on this machine (for 32 bits: a kernel without IA32 emulation), so $(basename "${program[0]}") cannot run"
    exit 77
  fi
  # Wine starts its own helper programs (services, wineboot's children) through WINELOADER.
  export WINELOADER=$loader
fi

mkdir -p "$work"
work=$(cd "$work" && pwd)
run="$work/$scenario"
rm -rf "$run"
mkdir -p "$run/home"

# Mesa's software renderer would otherwise take every core for the show's frames, and Wine's
# audio thread, starved, would feed the device at a fraction of real time (measured on two cores:
# 113 s of sound in a 172 s show). One rendering thread leaves it a core, as a GPU would.
export LP_NUM_THREADS=${LP_NUM_THREADS:-1}
export WINEPREFIX="$work/wineprefix"
[ "$is_windows" = 0 ] || export WINEARCH=win$bits
export WINEDEBUG="-all,trace+msgbox"
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Wine plays through ALSA's default device, which this run's own asoundrc defines: ALSA's file
# plugin, so the program's sound goes to a file and no sound card is needed. No sound server is
# reachable, for Wine or for ALSA's default device, so that this device is the one used.
export HOME="$run/home"
export PULSE_SERVER="unix:$run/no-server"
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winepulse.drv=d"
# Behind the file plugin, the null device takes samples as fast as they come; for the whole
# show, whose sound is compared, a sound server's null sink paces it in real time instead.
write_asoundrc() {
  local slave=$1
  cat >"$HOME/.asoundrc" <<EOF
pcm.!default {
  type file
  slave.pcm $slave
  file "$run/sound.raw"
  format "raw"
}
EOF
}
write_asoundrc '"null"'

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  if [ "$is_windows" = 1 ] && [ -d "$WINEPREFIX" ]; then timeout 20 wineserver -k 2>/dev/null; fi
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
}
trap cleanup EXIT

# A virtual display of the given size. The server itself picks a free display number and claims
# it (-displayfd), so runs side by side never collide.
start_display() {
  local width=$1 height=$2
  local number=""
  exec {displayfd}<> <(:)
  Xvfb -displayfd "$displayfd" -screen 0 "${width}x${height}x24" -nolisten tcp +extension GLX +extension RANDR \
    >"$run/xvfb.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  read -r -t 20 number <&"$displayfd"
  exec {displayfd}<&-
  if [ -z "$number" ] || ! kill -0 "$pid" 2>/dev/null; then
    fail "the virtual display did not start: $(tail -3 "$run/xvfb.log")"
  fi
  export DISPLAY=":$number"
  note "display $DISPLAY at ${width}x${height}"
}

if [ "$scenario" = prefix ]; then
  [ "$is_windows" = 1 ] || { note "no prefix needed"; exit 0; }
  rm -rf "$WINEPREFIX"
  start_display 640 480
  timeout 600 "$loader" wineboot --init >"$run/wineboot.log" 2>&1 || fail "wineboot failed: $(tail -3 "$run/wineboot.log")"
  timeout 120 wineserver -w
  [ -f "$WINEPREFIX/system.reg" ] || fail "no prefix made"
  note "prefix ready"
  exit 0
fi

# The sound that the show-to-end scenario captured, against the offline render of the module.
# Needs QV_XM2WAV (the renderer, a Linux program), QV_MODULE and QV_SOUND_MATCH (the comparison
# program's source, built here with the host compiler).
if [ "$scenario" = sound ]; then
  capture="$work/show-to-end/sound.raw"
  if [ ! -x "${QV_XM2WAV:-}" ]; then
    echo "SKIP: no module renderer at '${QV_XM2WAV:-}' (build the linux preset first)"
    exit 77
  fi
  [ -s "$capture" ] || fail "no captured sound at $capture (the show-to-end scenario makes it)"
  c++ -std=c++20 -O2 -o "$run/sound_match" "$QV_SOUND_MATCH" || fail "cannot build the comparison"
  "$QV_XM2WAV" "$QV_MODULE" "$run/reference.wav" --seconds 200 --rules show >"$run/xm2wav.log" 2>&1 ||
    fail "the render failed: $(tail -3 "$run/xm2wav.log")"
  sox -t raw -r 44100 -c 2 -b 16 -e signed "$capture" -n spectrogram -x 1600 -y 400 -o "$run/capture-spectrogram.png" 2>/dev/null &&
    note "spectrogram $run/capture-spectrogram.png"
  # Silence in the recording may be Wine's loss or the program's lateness; the program tells its
  # own: a line at its end whenever the device overtook the mixing thread.
  late=$(grep -a 'quorvask: the music fell behind' "$work/show-to-end/program.log" 2>/dev/null | tr -d '\r')
  "$run/sound_match" "$run/reference.wav" "$capture" 0.99 120 >&2
  matched=$?
  [ -z "$late" ] || fail "the program was late with its sound (${late#quorvask: })"
  [ "$matched" = 0 ] || fail "the captured sound does not match the render"
  note "passed"
  exit 0
fi

if [ "$is_windows" = 1 ] && [ ! -f "$WINEPREFIX/system.reg" ]; then
  fail "no Wine prefix at $WINEPREFIX (run the prefix scenario first)"
fi

program_pid=""
start_program() {
  if [ "$is_windows" = 1 ]; then
    "$loader" "${program[@]}" >"$run/program.log" 2>&1 &
  else
    "${program[@]}" >"$run/program.log" 2>&1 &
  fi
  program_pid=$!
  pids+=("$program_pid")
}

# The visible windows whose title matches (case-insensitive), one "id width height" per line.
windows_named() {
  local id
  for id in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
    local width="" height=""
    eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null | grep -E '^(WIDTH|HEIGHT)=' | tr 'A-Z' 'a-z')"
    [ -n "$width" ] && echo "$id $width $height"
  done
}

# Waits for a window of that title whose width lies in [min, max]; prints "id width height".
wait_window() {
  local name=$1 min=$2 max=$3 seconds=$4
  local deadline=$((SECONDS + seconds))
  while [ $SECONDS -lt $deadline ]; do
    local line
    while read -r line; do
      [ -n "$line" ] || continue
      set -- $line
      if [ "$2" -ge "$min" ] && [ "$2" -le "$max" ]; then
        echo "$line"
        return 0
      fi
    done < <(windows_named "$name")
    kill -0 "$program_pid" 2>/dev/null || return 1
    sleep 0.5
  done
  return 1
}

# Waits until the window is no longer visible.
wait_gone() {
  local deadline=$((SECONDS + $2))
  while [ $SECONDS -lt $deadline ]; do
    xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$1" || return 0
    sleep 0.2
  done
  return 1
}

press() {
  local window=$1
  shift
  timeout 5 xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window" 2>/dev/null
  sleep 0.3
  xdotool key --delay 150 "$@"
}

# Waits for the program's exit and sets code to its exit code ("timeout" when it had to be
# killed). It runs in this shell, not in a subshell: only the parent can collect the code.
code=""
wait_exit() {
  local seconds=$1
  local deadline=$((SECONDS + seconds))
  while kill -0 "$program_pid" 2>/dev/null; do
    if [ $SECONDS -ge $deadline ]; then
      kill "$program_pid" 2>/dev/null
      code=timeout
      return
    fi
    sleep 0.5
  done
  wait "$program_pid"
  code=$?
}

screenshot() {
  import -window root "$run/$1.png" 2>/dev/null || fail "no screenshot"
  note "screenshot $run/$1.png"
}

# A show frame is lit and colourful: the black precalculation frames and an empty or uniform
# window are not.
check_show_picture() {
  local stats
  stats=$(convert "$run/$1.png" -format "%[fx:mean] %k" info:) || fail "cannot read $1.png"
  set -- $stats
  note "mean brightness $1, distinct colours $2"
  awk -v mean="$1" -v colours="$2" 'BEGIN { exit !(mean > 0.03 && colours >= 64) }' ||
    fail "the screenshot is not the show (mean $1, $2 colours)"
}

dialog_appears() {
  local dialog
  dialog=$(wait_window '^Quorvask$' 100 600 "${1:-180}") || fail "no setup dialog: $(tail -5 "$run/program.log")"
  note "dialog: $dialog"
  echo "${dialog%% *}"
}

case "$scenario" in
  dialog-escape)
    start_display 1024 768
    start_program
    dialog=$(dialog_appears) || exit 1
    press "$dialog" Escape
    # No show window may appear before the program ends.
    deadline=$((SECONDS + 60))
    while kill -0 "$program_pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do
      [ -z "$(windows_named '^quorvask$' | awk '$2 >= 640')" ] || fail "a show window appeared after Escape"
      sleep 0.2
    done
    wait_exit 5
    [ "$code" = 0 ] || fail "exit code $code, expected 0"
    ;;

  confirm-show)
    # Wine's GL driver channel names the pixel format that the program set.
    [ "$is_windows" = 0 ] || export WINEDEBUG="$WINEDEBUG,trace+wgl"
    start_display 1024 768
    start_program
    dialog=$(dialog_appears) || exit 1
    press "$dialog" Return
    window=$(wait_window '^quorvask$' 1024 1024 120) || fail "no full-screen show window: $(tail -5 "$run/program.log")"
    note "show window: $window"
    # Precalculation, then a few seconds of the show.
    sleep "${QV_E2E_SHOW_SECONDS:-20}"
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended during the show: $(tail -5 "$run/program.log")"
    screenshot show
    check_show_picture show
    # The captions and the tile wall blend with destination alpha, which must read as 1: a
    # format with alpha bits would hold the cleared 0 there and turn them into black boxes.
    if [ "$is_windows" = 1 ]; then
      format=$(sed -n 's/.*trace:wgl:set_pixel_format ([^,]*,\([0-9]*\)).*/\1/p' "$run/program.log" | head -1)
      [ -n "$format" ] || fail "no pixel format was set"
      colour=$(grep -A1 "for iPixelFormat=$format\$" "$run/program.log" | sed -n 's/.*dump_PIXELFORMATDESCRIPTOR.* color \([0-9]* [0-9,]*\) .*/\1/p' | tail -1)
      note "pixel format $format: colour bits $colour"
      case "$colour" in *,0) ;; *) fail "pixel format $format has alpha bits ($colour)" ;; esac
    fi
    press "${window%% *}" Escape
    wait_exit 60
    [ "$code" = 0 ] || fail "exit code $code after Escape during the show, expected 0"
    ;;

  windowed-640)
    start_display 1024 768
    start_program
    dialog=$(dialog_appears) || exit 1
    # Tab order: the button, the resolution list, the window box, the music box.
    press "$dialog" Tab Home Tab space Return
    window=$(wait_window '^quorvask$' 600 700 120) || fail "no show window: $(tail -5 "$run/program.log")"
    set -- $window
    note "show window $1: $2 x $3"
    client=$(xwininfo -id "$1" | awk '/^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print w "x" h }')
    [ "$client" = "640x480" ] || fail "client area $client, expected 640x480"
    press "$1" Escape
    wait_exit 60
    [ "$code" = 0 ] || fail "exit code $code, expected 0"
    ;;

  fullscreen-refused)
    # The display has one mode, 800 x 600; confirming asks for 1024 x 768 in full screen.
    start_display 800 600
    start_program
    dialog=$(dialog_appears) || exit 1
    press "$dialog" Return
    # Titles match without regard to case: the box is the next such window once the dialog
    # has gone.
    wait_gone "$dialog" 30 || fail "the dialog stayed after Return"
    box=$(wait_window '^quorvask$' 80 500 120) || fail "no message box: $(tail -5 "$run/program.log")"
    note "message box: $box"
    screenshot refused
    [ "$is_windows" = 0 ] || grep -q 'Fullscreen failed !!' "$run/program.log" ||
      fail "the message box does not say \"Fullscreen failed !!\": $(grep msgbox "$run/program.log" | tail -3)"
    press "${box%% *}" Return
    wait_exit 60
    [ "$code" = 1 ] || fail "exit code $code, expected 1"
    ;;

  no-audio)
    # No audio driver at all: waveOut has no device to open.
    export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winealsa.drv,winepulse.drv,wineoss.drv=d"
    start_display 1024 768
    start_program
    dialog=$(dialog_appears) || exit 1
    press "$dialog" Return
    # The program says so in a box (started from Explorer there is nowhere else to say it) and
    # ends with code 1 once the box is closed.
    wait_gone "$dialog" 30 || fail "the dialog stayed after Return"
    box=$(wait_window '^quorvask$' 80 500 120) || fail "no message box: $(tail -5 "$run/program.log")"
    note "message box: $box"
    [ "$is_windows" = 0 ] || grep -q 'No sound device' "$run/program.log" ||
      fail "the message box does not say \"No sound device\": $(grep msgbox "$run/program.log" | tail -3)"
    press "${box%% *}" Return
    wait_exit 60
    [ "$code" = 1 ] || fail "exit code $code without an audio device, expected 1"
    [ ! -s "$run/sound.raw" ] || fail "sound reached the ALSA device that should not be used"
    ;;

  show-to-end)
    if command -v pulseaudio >/dev/null; then
      mkdir -p "$run/pulse"
      PULSE_RUNTIME_PATH="$run/pulse" PULSE_STATE_PATH="$run/pulse" pulseaudio -n --daemonize=no \
        --exit-idle-time=-1 --disable-shm=yes --use-pid-file=no \
        --load="module-null-sink sink_name=capture rate=44100 channels=2" \
        --load="module-native-protocol-unix socket=$run/pulse.sock auth-anonymous=1" >"$run/pulse.log" 2>&1 &
      pids+=($!)
      for _ in $(seq 50); do [ -S "$run/pulse.sock" ] && break; sleep 0.1; done
      [ -S "$run/pulse.sock" ] || fail "the sound server did not start: $(tail -3 "$run/pulse.log")"
      write_asoundrc "{ type pulse server \"unix:$run/pulse.sock\" device \"capture\" }"
    else
      note "no sound server: the sound is not paced and will not match a render"
    fi
    start_display 1024 768
    start_program
    dialog=$(dialog_appears) || exit 1
    started=$SECONDS
    press "$dialog" Return
    wait_window '^quorvask$' 1024 1024 120 >/dev/null || fail "no show window"
    # The screen stays black during the precalculation; the show's first frame already has the
    # first row of tiles (about 1 % of the mean brightness).
    show_started=""
    while [ $((SECONDS - started)) -lt 120 ] && kill -0 "$program_pid" 2>/dev/null; do
      lit=$(import -window root png:- 2>/dev/null | convert - -format "%[fx:mean > 0.002]" info: 2>/dev/null)
      if [ "$lit" = 1 ]; then show_started=$(date +%s.%N); break; fi
      sleep 0.25
    done
    [ -n "$show_started" ] || fail "the show never lit the screen: $(tail -5 "$run/program.log")"
    note "show lit after $((SECONDS - started)) s of precalculation"
    # At 38 s of show the gears, the bars and three captions are all on screen.
    sleep 38
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended during the show: $(tail -5 "$run/program.log")"
    screenshot show-38s
    check_show_picture show-38s
    wait_exit 380
    show_seconds=$(awk -v now="$(date +%s.%N)" -v start="$show_started" 'BEGIN { printf "%.1f", now - start }')
    note "ended $show_seconds s after the show lit the screen, with code $code"
    [ "$code" = 0 ] || fail "exit code $code, expected 0 at the end of the show"
    # The end comes at 171.7 s; the slack covers the screenshot's and the exit's delays.
    awk -v s="$show_seconds" 'BEGIN { exit !(s >= 171 && s <= 176) }' ||
      fail "the show ended after $show_seconds s, expected 171.7 s"
    grep -a 'quorvask: the music fell behind' "$run/program.log" >&2
    if [ -s "$run/sound.raw" ]; then
      note "sound: $(stat -c %s "$run/sound.raw") bytes, $(($(stat -c %s "$run/sound.raw") / 176400)) s at 44100 Hz"
    fi
    ;;

  *)
    fail "unknown scenario"
    ;;
esac

note "passed"
exit 0
