#!/usr/bin/env bash
# Does the music drop out on a busy desktop? The desktop program and two plain players, paplay
# (its own buffer) and pacat (asking for the program's buffer), play the show's music one after
# another through PipeWire's PulseAudio server while busy loops take the processor; the server's
# own count of the cycles in which each stream had nothing to give says how often each was late.
#   bash bench/sound/busy_desktop.sh [--busy N] [--rounds R] [--seconds S]
# Defaults: 2 busy loops, 3 rounds, 20 s each. Needs the linux preset's build. The load average
# is printed before and after: start it on an otherwise idle machine.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# WirePlumber needs a session bus: the whole bench runs inside one of its own.
if [ -z "${QV_SOUND_SERVER_SESSION:-}" ]; then
  QV_SOUND_SERVER_SESSION=1 exec dbus-run-session -- bash "$0" "$@"
fi
busy=2 rounds=3 seconds=20
while [ $# -gt 0 ]; do
  case "$1" in
    --busy) busy=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    --seconds) seconds=$2; shift ;;
    *) sed -n 6p "$0" >&2; exit 2 ;;
  esac
  shift
done
program=${QV_PROGRAM:-$root/build/linux/bin/quorvask}
xm2wav=${QV_XM2WAV:-$root/build/linux/bin/quorvask-xm2wav}
for tool in "$program" "$xm2wav" Xvfb openbox xdotool xprop dbus-run-session pipewire wireplumber pipewire-pulse \
  pw-cli pactl paplay pacat python3; do
  command -v "$tool" >/dev/null || { echo "busy_desktop: $tool is missing" >&2; exit 2; }
done
work=${QV_BENCH_WORK:-$root/build/busy-desktop}
rm -rf "$work"
mkdir -p "$work"
fail() { echo "busy_desktop: $*" >&2; exit 1; }
# shellcheck source=tests/sdl/sound_session.sh
. "$root/tests/sdl/sound_session.sh"
# shellcheck source=tests/sdl/x_session.sh
. "$root/tests/sdl/x_session.sh"
sound_session "$work"
loops=()
pid=""
trap 'kill $pid "${loops[@]}" $wm $xvfb 2>/dev/null; stop_servers' EXIT
x_session "$work" 1024x768x24 || fail "no virtual display"
export SDL_AUDIODRIVER=pulseaudio
start_servers wireplumber || exit 1
"$xm2wav" "$root/assets/module.xm" "$work/music.wav" --seconds "$seconds" --rules show >/dev/null 2>&1 || fail "quorvask-xm2wav failed"

echo "cpu: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for _ in $(seq "$busy"); do
  bash -c 'while :; do :; done' &
  loops+=($!)
done
sleep 2

# play NAME: plays the music as NAME and prints the server's count for it.
play() {
  local from
  from=$(stat -c %s "$session/pipewire-pulse.log")
  case "$1" in
    paplay) paplay --client-name=paplay --stream-name=paplay "$work/music.wav" ;;
    pacat)
      tail -c +45 "$work/music.wav" | pacat --raw --format=s16le --rate=44100 --channels=2 \
        --latency=$((4096 * 4)) --client-name=pacat --stream-name=pacat ;;
    quorvask)
      "$program" --go --windowed --size 640x480 >"$work/quorvask.log" 2>&1 &
      pid=$!
      for _ in $(seq 200); do xdotool search --onlyvisible --name '^quorvask$' >/dev/null 2>&1 && break; sleep 0.1; done
      sleep "$seconds"
      xdotool search --onlyvisible --name '^quorvask$' windowactivate --sync key Escape >/dev/null 2>&1
      wait $pid
      pid="" ;;
  esac
  underruns "$1" "$from"
}

declare -A total=([paplay]=0 [pacat]=0 [quorvask]=0)
for round in $(seq "$rounds"); do
  for player in paplay pacat quorvask; do
    line=$(play $player)
    cycles=$(awk '{ print $2 }' <<<"$line")
    total[$player]=$((total[$player] + cycles))
    echo "round $round: $line"
  done
done
kill "${loops[@]}" 2>/dev/null
wait "${loops[@]}" 2>/dev/null
loops=()
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
printf 'figures\tbusy-desktop\tbusy=%s\trounds=%s\tseconds=%s\tpaplay=%s\tpacat=%s\tquorvask=%s\n' \
  "$busy" "$rounds" "$seconds" "${total[paplay]}" "${total[pacat]}" "${total[quorvask]}"
