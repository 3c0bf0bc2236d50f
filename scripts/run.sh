#!/usr/bin/env bash
# Sets up a Debian machine, builds quorvask and runs the show: in a window when there is a
# display (options go to the program), otherwise rendered headless to a video with its music.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)" --target quorvask quorvask-capture

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/linux/bin/quorvask "$@"
fi

mkdir -p out
echo "No display here: rendering the whole show with its music to out/quorvask.mp4 instead."
build/linux/bin/quorvask-capture --size 1024x768 --fps 60 --video out/quorvask.mp4
echo "The show is in $(pwd)/out/quorvask.mp4"
