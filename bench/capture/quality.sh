#!/usr/bin/env bash
# Two quorvask-capture builds' videos of the same span against the frames they were made from:
# file size, SSIM and PSNR (ffmpeg's filters, the raw frames converted to 4:2:0 by ffmpeg), and
# each RGB channel's PSNR after decoding. Without music, so that only the pictures count.
# usage: bench/capture/quality.sh OLD_BIN NEW_BIN [FROM_MS TO_MS] [SIZE]
set -euo pipefail
old=$1 new=$2 from=${3:-0} to=${4:-20000} size=${5:-1024x768}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
span=(--size "$size" --fps 60 --from "$from" --to "$to" --no-music)
"$old" "${span[@]}" --raw "$work/frames.rgb" 2>/dev/null
echo "from $from to $to ms at $size, 60 fps, against the raw frames:"
for which in old new; do
  binary=$old
  [ "$which" = new ] && binary=$new
  "$binary" "${span[@]}" --video "$work/$which.mp4" 2>/dev/null
  input=(-f rawvideo -pix_fmt rgb24 -video_size "$size" -framerate 60 -i "$work/frames.rgb")
  yuv=$(ffmpeg -hide_banner -i "$work/$which.mp4" "${input[@]}" -filter_complex \
    "[1:v]format=yuv420p,split[b0][b1];[0:v]split[a0][a1];[a0][b0]ssim;[a1][b1]psnr" -f null - 2>&1 |
    grep -o 'All:[0-9.]*\|average:[0-9.inf]*' | tr '\n' ' ')
  ssim=$(grep -o 'All:[0-9.]*' <<<"$yuv") psnr=$(grep -o 'average:[0-9.inf]*' <<<"$yuv")
  rgb=$(ffmpeg -hide_banner -i "$work/$which.mp4" "${input[@]}" -filter_complex "[0:v]format=rgb24[a];[a][1:v]psnr" \
    -f null - 2>&1 | grep -o 'r:[0-9.]* g:[0-9.]* b:[0-9.]*')
  printf '  %s: %.2f MB, 4:2:0 SSIM %s PSNR %s dB; RGB PSNR %s: %s\n' "$which" \
    "$(echo "$(stat -c %s "$work/$which.mp4") / 1000000" | bc -l)" "${ssim#All:}" "${psnr#average:}" "$rgb" "$binary"
done
