#!/usr/bin/env bash
# The desktop program through a real sound server, PipeWire with its PulseAudio server, as a
# desktop plays it: on a virtual X display, inside a session bus of its own, with a null sink at
# 44.1 kHz so that nothing is resampled. What the sink played, recorded from its monitor, must be
# the module's rendering sample for sample, and the positions the program reports must follow
# it; a server killed mid-show leaves the show running, silent, to end with Escape; no server,
# or one that links no stream (no session manager), is said as no sound device within seconds.
# usage: sound_server.sh PROGRAM WORKDIR XM2WAV MODULE.xm
# exit: 0 passed, 1 failed, 77 skipped
set -u
program=$1
work=$2
xm2wav=$3
module=$4
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb openbox xdotool xprop wmctrl import convert tesseract dbus-run-session pipewire wireplumber \
  pipewire-pulse pw-cli pactl parec pacat python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
# WirePlumber needs a session bus: the whole test runs inside one of its own.
if [ -z "${QV_SOUND_SERVER_SESSION:-}" ]; then
  QV_SOUND_SERVER_SESSION=1 exec dbus-run-session -- bash "$0" "$@"
fi
rm -rf "$work"
mkdir -p "$work"
# shellcheck source=tests/sdl/sound_session.sh
. "$here/sound_session.sh"
sound_session "$work"

pid=""
wm=""
xvfb=""
recorder=""
trap 'kill $pid $recorder $wm $xvfb 2>/dev/null; stop_servers' EXIT
# shellcheck source=tests/sdl/x_session.sh
. "$here/x_session.sh"
x_session "$work" 1024x768x24 || { echo "FAIL: no virtual display"; exit 1; }
export SDL_AUDIODRIVER=pulseaudio

failures=0
fail() { echo "FAIL [$case]: $*"; failures=$((failures + 1)); }
finish() { program_ends "$1"; }
show_window() {
  local id
  for _ in $(seq 200); do
    id=$(xdotool search --onlyvisible --name '^quorvask$' 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.1
  done
}
# The music through the server, recorded from the sink's monitor, against quorvask-xm2wav's
# rendering, and the positions the program gave its mixing thread against the recording. This
# set-up itself drops cycles on a busy machine, whoever plays, and a loaded server is late in
# taking any client's writes, so a plain player (pacat) asking the server for the same buffer as
# the program plays the same rendering first, recorded the same way. The server's own count of
# the cycles in which each stream had nothing to give says whether the program was late more often
# than that plain player; between the gaps, the music must be the rendering, in order, never
# repeated. A run in which the set-up lost music from the plain player's recording as well cannot
# judge the recording, and is tried again.
case=through-the-server
buffer_frames=4096  # the program's device buffer, checked against its position log below
# record NAME: starts the recorder into $work/NAME.raw and waits until it records.
record() {
  rm -f "$work/$1.times"
  python3 "$here/sound_record.py" quorvask-test-sink.monitor "$work/$1.raw" "$work/$1.times" &
  recorder=$!
  for _ in $(seq 100); do [ -s "$work/$1.times" ] && break; sleep 0.1; done
  [ -s "$work/$1.times" ] || fail "the recorder does not record"
}
stop_recording() { sleep 0.5; kill -TERM $recorder; wait $recorder; recorder=""; }
cycles() { awk '{ print $2 }' <<<"$1"; }
if start_servers wireplumber; then
  "$xm2wav" "$module" "$work/$case.wav" --seconds 20 --rules show >/dev/null 2>&1 || fail "quorvask-xm2wav failed"
  "$xm2wav" "$module" "$work/$case-plain.wav" --seconds 9 --rules show >/dev/null 2>&1 || fail "quorvask-xm2wav failed"
  for try in 1 2 3; do
    from=$(stat -c %s "$work/pipewire-pulse.log")
    record plain
    tail -c +45 "$work/$case-plain.wav" | pacat --raw --format=s16le --rate=44100 --channels=2 \
      --latency=$((buffer_frames * 4)) --client-name=plain --stream-name=plain || fail "pacat failed"
    stop_recording
    plain=$(underruns plain "$from")
    python3 "$here/sound_compare.py" "$work/plain.raw" "$work/plain.times" "$work/$case.wav" - 4 >"$work/plain.compare"
    plain_result=$?
    echo "[$case] the plain player: $(cat "$work/plain.compare"); the server: $plain"

    from=$(stat -c %s "$work/pipewire-pulse.log")
    record "$case"
    rm -f "$work/$case.positions"
    QUORVASK_POSITION_LOG="$work/$case.positions" "$program" --go --windowed --size 640x480 >"$work/$case.log" 2>&1 &
    pid=$!
    [ -n "$(show_window)" ] || fail "no show window"
    sleep 8
    xdotool search --onlyvisible --name '^quorvask$' windowactivate --sync key Escape 2>/dev/null
    finish 0
    stop_recording
    program_count=$(underruns quorvask "$from")
    grep -q "buffer $buffer_frames frames" "$work/$case.positions" ||
      fail "the program's device buffer is not the plain player's: $(head -n 1 "$work/$case.positions")"
    echo "[$case] the program: the server: $program_count"
    python3 "$here/sound_compare.py" "$work/$case.raw" "$work/$case.times" "$work/$case.wav" "$work/$case.positions" 4
    result=$?
    if [ "$(cycles "$program_count")" -gt "$(cycles "$plain")" ]; then
      fail "the program was late: the server played $(cycles "$program_count") cycles without its music, $(cycles "$plain") without the plain player's"
    elif [ $result != 0 ] && [ $plain_result != 0 ] && [ $try != 3 ]; then
      echo "[$case] the set-up lost music from the plain player's recording too: once more"
      continue
    elif [ $result != 0 ]; then
      fail "see above"
    fi
    break
  done
  stop_servers
fi

# The server killed mid-show: the picture goes on, silent, and Escape still ends it with code 0.
case=server-killed
if start_servers wireplumber; then
  "$program" --go --windowed --size 640x480 >"$work/$case.log" 2>&1 &
  pid=$!
  window=$(show_window)
  [ -n "$window" ] || fail "no show window"
  sleep 3
  kill -KILL "${servers[@]}"
  wait "${servers[@]}" 2>/dev/null
  servers=()
  sleep 2
  if ! running; then
    # import would wait for ever on a window that is gone.
    fail "the program ended with the server"
  else
    import -window "$window" "$work/$case-1.png" 2>/dev/null
    sleep 1
    import -window "$window" "$work/$case-2.png" 2>/dev/null
    moved=$(compare -metric AE "$work/$case-1.png" "$work/$case-2.png" null: 2>&1)
    [ "${moved%% *}" != 0 ] || fail "the picture stopped with the server"
    xdotool windowactivate --sync "$window" key Escape 2>/dev/null
  fi
  finish 0
fi

# No sound at all: no server running, and a server with no session manager, which takes the
# stream and never links it. Either is no sound device, said within seconds in a box.
for case in no-server server-without-session-manager; do
  [ $case = server-without-session-manager ] && { start_servers || continue; }
  started=$(date +%s%N)
  "$program" --go --windowed --size 640x480 >"$work/$case.log" 2>&1 &
  pid=$!
  box=$(wait_message_box 30)
  seconds=$(( ($(date +%s%N) - started) / 1000000000 ))
  if [ -z "$box" ]; then
    fail "no message box"
  else
    echo "[$case] the box came after ${seconds} s"
    # The program's own start (2 to 3 s on a loaded machine) and the 5 s it waits for a stream.
    [ "$seconds" -le 15 ] || fail "the box came after ${seconds} s"
    text=$(window_text "$box" "$work/$case.png")
    echo "$text" | grep -qi "sound device" || fail "the box does not say there is no sound device: $text"
    xdotool windowactivate --sync "$box" key Return 2>/dev/null
  fi
  finish 1
  grep -q "no sound device" "$work/$case.log" || fail "stderr: $(cat "$work/$case.log")"
  stop_servers
done

[ "$failures" = 0 ] && echo "PASS: sound through PipeWire sample for sample, positions, server loss and no server"
[ "$failures" = 0 ]
