#!/usr/bin/env bash
# Checks the sound comparison itself on made-up sound: a delayed copy matches, in 16-bit or
# float samples, and so does one with silences after which the music goes on where it stopped or
# as far on as the silence lasted; a copy that repeats or skips a stretch, with or without a
# silence before, or other music does not.
# usage: sound_match_check.sh SOURCE.cpp WORKDIR
set -u
source=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
c++ -std=c++20 -O2 -o sound_match "$source" || { echo "FAIL: cannot build"; exit 1; }

raw() { sox "$1" -t raw -r 44100 -c 2 -b 16 -e signed "$2"; }
# Seventy seconds of changing tones and noise bursts, different on the two channels.
sox -n -r 44100 -c 2 -b 16 reference.wav synth 70 sine 200-2000 sine 330-90 tremolo 3 60 gain -6 || exit 1
sox -n -r 44100 -c 2 -b 16 silence.wav trim 0 0.731
sox silence.wav reference.wav delayed.wav && raw delayed.wav delayed.raw
sox -t raw -r 44100 -c 2 -b 16 -e signed delayed.raw -t raw -e floating-point -b 32 delayed-float.raw
sox reference.wav first.wav trim 0 30 && sox reference.wav again.wav trim 28 4 && sox reference.wav rest.wav trim 30
sox silence.wav first.wav again.wav rest.wav repeated.wav && raw repeated.wav repeated.raw
sox -n -r 44100 -c 2 -b 16 gap.wav trim 0 0.5
sox reference.wav on.wav trim 30 && sox reference.wav further.wav trim 30.5 && sox reference.wav back.wav trim 29
sox reference.wav skipped.wav trim 31
sox silence.wav first.wav gap.wav on.wav gap.wav resumed.wav && raw resumed.wav resumed.raw
sox silence.wav first.wav gap.wav further.wav lost.wav && raw lost.wav lost.raw
sox silence.wav first.wav gap.wav back.wav back-after-gap.wav && raw back-after-gap.wav back-after-gap.raw
sox silence.wav first.wav gap.wav skipped.wav skip-after-gap.wav && raw skip-after-gap.wav skip-after-gap.raw
sox silence.wav first.wav skipped.wav skip.wav && raw skip.wav skip.raw
sox -n -r 44100 -c 2 -b 16 other.wav synth 70 square 150-900 sine 440 gain -6 && raw other.wav other.raw

status=0
expect() {
  local want=$1 capture=$2
  ./sound_match reference.wav "$capture" 0.99 50 >"$capture.log" 2>&1
  local got=$?
  if [ "$got" != "$want" ]; then
    echo "FAIL: $capture gave $got, expected $want"
    cat "$capture.log"
    status=1
  else
    echo "$capture: $(tail -2 "$capture.log" | head -1)"
  fi
}
expect 0 delayed.raw
expect 0 delayed-float.raw
expect 0 resumed.raw
expect 0 lost.raw
expect 1 repeated.raw
expect 1 back-after-gap.raw
expect 1 skip-after-gap.raw
expect 1 skip.raw
expect 1 other.raw
grep -q "lag 32237 frames" delayed.raw.log || { echo "FAIL: the delay of 0.731 s was not found"; status=1; }
exit $status
