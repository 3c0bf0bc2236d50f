#!/usr/bin/env bash
# Runs the offline render and capture benchmarks one after another and prints their figures:
# render + read-back fps at 640x480 and 1024x768, render alone, the show's CPU per frame
# without the GL driver, confirm-to-first-frame phase by phase, the empty show loop, and the
# capture to video with encoding and where its time goes. Wall-clock figures depend on the
# machine's load; CPU figures much less.
# usage: bench/capture/run.sh [BUILD_DIR] [SHOW_MS]
set -euo pipefail
build=${1:-build/linux}
span=${2:-20000}
bin=$build/bin
for size in 640x480 1024x768; do
  "$bin/capture_bench" render "$size" "$span" | grep -v confirm
done
"$bin/capture_bench" renderonly 1024x768 "$span" | grep -v confirm
"$bin/capture_bench" showcpu 1024x768 "$span" | grep -v confirm
"$bin/capture_bench" start 1024x768 9
"$bin/capture_bench" empty 1024x768 600
out=$(mktemp -d)
for preset in ultrafast superfast; do
  echo "capture to video, 1024x768 60 fps, $((span / 1000)) s of show, x264 $preset:"
  /usr/bin/time -f "  %e s wall, %U s user + %S s system CPU (ffmpeg included)" \
    "$bin/quorvask-capture" --size 1024x768 --fps 60 --to "$span" --preset "$preset" --stats --video "$out/show.mp4" 2>&1 |
    sed -n '/^where the time went/,$p'
done
rm -rf "$out"
