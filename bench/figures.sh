#!/usr/bin/env bash
# Re-measures every figure of the README's performance table in one go, each with its conditions:
# the machine and versions once, and for every run the load average before and after and the CPU
# that other processes took around and during it. Writes Markdown rows to paste into the README.
#
#   bash bench/figures.sh [--quick] [--only NAME[,NAME]] [--skip NAME[,NAME]] [--list]
#                         [--max-load L] [--wait S] [--strict] [--build DIR] [--web DIR] [--out DIR]
#
# It builds nothing: it needs the linux preset's build (bench programs included) and, for the
# browser steps, the web preset's, and says which are missing. --quick runs every step over a
# short span, only to try the script: its figures mean nothing.
#
# Load: the 1-min load average is what the README quotes, but it also holds this script's own
# previous step for a minute or more, so a run is judged by what it cannot hold: the CPU that
# other processes used in the 2 s before it (from /proc/stat) and during it (all CPU time less
# this script's children's). Above --max-load cores in either, the run is marked "under load";
# --wait S waits up to S seconds before each step for the others to go quiet, and --strict skips
# the step instead of marking it.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

steps=(player mixthread render showcpu start empty capture geometry texture chromium firefox download)
declare -A about=(
  [player]="16 real XM modules against xmp and openmpt123 (bench/player/real_modules.sh)"
  [mixthread]="the mixing thread's CPU while the show's module plays (quorvask-bench-mixthread)"
  [render]="offline render with read-back, 640x480 and 1024x768 (capture_bench render)"
  [showcpu]="the show's own CPU per frame outside the GL driver (capture_bench showcpu)"
  [start]="confirming the dialog to the first show frame (capture_bench start)"
  [empty]="the empty show loop (capture_bench empty)"
  [capture]="the whole show captured to video (quorvask-capture --video)"
  [geometry]="gear build and isosurface (geometry_bench)"
  [texture]="the captions expanded from their palettes (texture_bench)"
  [chromium]="the page in headless Chromium: fps and load time (bench/page_fps/page_fps.py)"
  [firefox]="the page in Firefox under Xvfb: fps and load time (bench/page_fps/page_fps.py)"
  [download]="the web build's download sizes"
)
# Seconds each step takes on the idle 2-core machine, full and quick, for the estimate.
declare -A full_seconds=([player]=60 [mixthread]=175 [render]=90 [showcpu]=50 [start]=8 [empty]=4 [capture]=95
                         [geometry]=6 [texture]=5 [chromium]=80 [firefox]=95 [download]=2)
declare -A quick_seconds=([player]=20 [mixthread]=12 [render]=20 [showcpu]=10 [start]=4 [empty]=3 [capture]=10
                          [geometry]=2 [texture]=2 [chromium]=30 [firefox]=40 [download]=2)

quick=0 strict=0 wait_max=0 max_load=0.5 only="" skip=""
build=build/linux web=build/web/bin out=build/figures
usage() { sed -n '6,7p' "$0" | sed 's/^# *//' >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --strict) strict=1 ;;
    --only) only=$2; shift ;;
    --skip) skip=$2; shift ;;
    --max-load) max_load=$2; shift ;;
    --wait) wait_max=$2; shift ;;
    --build) build=$2; shift ;;
    --web) web=$2; shift ;;
    --out) out=$2; shift ;;
    --list) for s in "${steps[@]}"; do printf '%-10s %s\n' "$s" "${about[$s]}"; done; exit 0 ;;
    *) usage ;;
  esac
  shift
done
bin=$build/bin

known() { [[ " ${steps[*]} " == *" $1 "* ]]; }
for name in ${only//,/ } ${skip//,/ }; do
  known "$name" || { echo "figures.sh: no step named $name (see --list)" >&2; exit 2; }
done
selected=()
for s in "${steps[@]}"; do
  if [ -n "$only" ] && [[ ",$only," != *",$s,"* ]]; then continue; fi
  if [[ ",$skip," == *",$s,"* ]]; then continue; fi
  selected+=("$s")
done
[ ${#selected[@]} -gt 0 ] || { echo "figures.sh: no step left to run" >&2; exit 2; }

# What each step needs, so that a missing build is said before anything runs.
declare -A needs=(
  [player]="$bin/quorvask-bench-player $bin/quorvask-xm2wav xmp openmpt123"
  [mixthread]="$bin/quorvask-bench-mixthread"
  [render]="$bin/capture_bench" [showcpu]="$bin/capture_bench" [start]="$bin/capture_bench"
  [empty]="$bin/capture_bench" [capture]="$bin/quorvask-capture ffmpeg"
  [geometry]="$bin/geometry_bench" [texture]="$bin/texture_bench"
  [chromium]="$web/index.html $web/quorvask.wasm chromium"
  [firefox]="$web/index.html $web/quorvask.wasm firefox-esr xvfb-run"
  [download]="$web/quorvask.wasm"
)
declare -A missing=()
for s in "${selected[@]}"; do
  for n in ${needs[$s]}; do
    if [[ $n == */* ]]; then [ -e "$n" ] || missing[$s]+=" $n"
    else command -v "$n" >/dev/null || missing[$s]+=" $n"; fi
  done
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Missing (those steps will say so and not run):"
  for s in "${selected[@]}"; do [ -n "${missing[$s]:-}" ] && echo "  $s:${missing[$s]}"; done
  [[ " ${missing[*]} " == *"$bin/"* ]] && echo "  the linux build: cmake --preset linux && cmake --build --preset linux"
  [[ " ${missing[*]} " == *"$web/"* ]] && echo "  the web build: bash scripts/web.sh --build-only"
  [[ " ${missing[*]} " == *"firefox-esr"* ]] && echo "  Firefox: apt-get install firefox-esr xvfb"
fi

total=0
for s in "${selected[@]}"; do
  [ -n "${missing[$s]:-}" ] && continue
  if [ $quick -eq 1 ]; then total=$((total + quick_seconds[$s] + 2)); else total=$((total + full_seconds[$s] + 2)); fi
done
echo "Steps: ${selected[*]}$([ $quick -eq 1 ] && echo ' (quick: short spans, figures meaningless)')"
echo "Estimated time on an idle machine: about $(( (total + 59) / 60 )) min ($total s)"

mkdir -p "$out"
summary=$out/summary.md

# ---- Conditions ----
cpu_model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
cores=$(nproc)
family=$(awk -F': ' '/^cpu family/{f=$2} /^model\t/{m=$2} /^cpu MHz/{h=$2} END{printf "family %s model %s, %.0f MHz", f, m, h}' /proc/cpuinfo)
simd=$(grep -m1 '^flags' /proc/cpuinfo | grep -o -w -e avx512f -e avx2 | paste -sd' ')
pkg() { dpkg-query -W -f '${Version}\n' "$1" 2>/dev/null | head -1; }
first() { "$@" 2>/dev/null | head -1; }
versions="kernel $(uname -r); $(first g++ --version | sed 's/ (Debian.*)//'); Mesa $(pkg libgl1-mesa-dri); \
$(first chromium --version | sed 's/ built on.*//'); $(first firefox-esr --version | sed 's/^Mozilla //'); \
xmp $(first xmp --version | sed 's/.* //'); $(first openmpt123 --version | sed 's/,.*//'); \
ffmpeg $(first ffmpeg -version | awk '{print $3}'); x264 $(dpkg-query -W -f '${Version}\n' 'libx264-*' 2>/dev/null | head -1); \
emcc $(first emcc --version | sed -E 's/.*\) ([0-9.]+).*/\1/')"
{
  echo "Machine: $cpu_model ($family${simd:+, $simd}), $cores cores, $(free -g | awk '/^Mem:/{print $2}') GiB"
  echo "Versions: $versions"
  echo "Commit: $(git rev-parse --short HEAD 2>/dev/null)$(git diff --quiet HEAD 2>/dev/null || echo ' (changed)')"
  echo "Taken: $(date -u '+%Y-%m-%d %H:%M UTC')$([ $quick -eq 1 ] && echo ', QUICK: short spans, not figures')"
  echo "Load threshold: $max_load cores of other processes' CPU, before (2 s) and during each run"
} | tee "$out/machine.txt"
echo

# ---- Load ----
hz=$(getconf CLK_TCK)
loadavg() { cut -d' ' -f1 /proc/loadavg; }
# All CPU time spent on the machine so far, in ticks (idle and iowait left out).
busy_ticks() { awk '/^cpu /{print $2 + $3 + $4 + $7 + $8 + $9}' /proc/stat; }
# CPU seconds of this script's children that have ended, from the shell's `times` (run in this
# shell itself: in a $(...) subshell it would count the subshell's children only).
times_file=$out/.times
children_cpu() {
  awk 'NR == 2 { n = 0; for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); n += p[1] * 60 + p[2] } print n }' "$times_file"
}
# Cores' worth of CPU the machine used over the next 2 s (this script sleeps meanwhile).
others_now() {
  local b0 b1
  b0=$(busy_ticks); sleep 2; b1=$(busy_ticks)
  awk -v d=$((b1 - b0)) -v hz="$hz" 'BEGIN { printf "%.2f", d / hz / 2 }'
}
above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }

rows=()
failures=0
add_row() {  # what, figure, conditions, log: one summary row; a figure holds a number
  local figure=$2
  if [[ $figure != *[0-9]* ]]; then
    figure="no figure in the output: see $4"
    failures=$((failures + 1))
  fi
  rows+=("| $1 | $figure | $3 |")
  echo "  => $1: $figure"
}

# Runs one step's function with its conditions measured; parse_NAME then reads its log and prints
# each figure as a line "what<TAB>figure", the figure empty when the log holds none.
run_step() {
  local s=$1 log=$out/$1.log cond
  echo "== $s: ${about[$s]}"
  if [ -n "${missing[$s]:-}" ]; then
    rows+=("| ${about[$s]} | not run: missing${missing[$s]} | |")
    echo "  not run: missing${missing[$s]}"
    return
  fi
  if declare -F "prepare_$s" >/dev/null && ! "prepare_$s" > "$out/$s-prepare.log" 2>&1; then
    rows+=("| ${about[$s]} | not run: its preparation failed, see $out/$s-prepare.log | |")
    echo "  not run: its preparation failed, see $out/$s-prepare.log"
    failures=$((failures + 1))
    return
  fi
  local l0 o0 waited=0
  l0=$(loadavg); o0=$(others_now)
  while above "$o0" "$max_load" && [ "$waited" -lt "$wait_max" ]; do
    echo "  others use $o0 cores (load average $l0): waiting"
    sleep 3; waited=$((waited + 5)); l0=$(loadavg); o0=$(others_now)
  done
  if above "$o0" "$max_load" && [ $strict -eq 1 ]; then
    rows+=("| ${about[$s]} | not run: other processes used $o0 cores before it | load $l0 |")
    echo "  not run: other processes use $o0 cores (--strict)"
    return
  fi
  local c0 b0 t0 c1 b1 t1 od l1
  times > "$times_file"; c0=$(children_cpu); b0=$(busy_ticks); t0=$(date +%s.%N)
  "step_$s" > "$log" 2>&1
  local code=$?
  t1=$(date +%s.%N); b1=$(busy_ticks); times > "$times_file"; c1=$(children_cpu); l1=$(loadavg)
  # Over less than 5 s the clock ticks make the share too coarse to judge: "-".
  od=$(awk -v b=$((b1 - b0)) -v hz="$hz" -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v cores="$cores" \
         'BEGIN { if (t1 - t0 < 5) { print "-"; exit }
                  o = (b / hz - (c1 - c0)) / (t1 - t0); printf "%.2f", (o < 0 ? 0 : (o > cores ? cores : o)) }')
  local state="idle"
  if above "$o0" "$max_load" || { [ "$od" != - ] && above "$od" "$max_load"; }; then state="**under load**"; fi
  [ $quick -eq 1 ] && state="$state, quick"
  cond="load $l0 → $l1; others $o0 before, $od during: $state"
  echo "  $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.0f", b - a }') s; $cond"
  if [ $code -ne 0 ]; then
    rows+=("| ${about[$s]} | failed (exit code $code): see $log | $cond |")
    echo "  FAILED (exit code $code): see $log"; tail -5 "$log" | sed 's/^/  | /'
    failures=$((failures + 1))
    return
  fi
  local what figure
  while IFS=$'\t' read -r what figure; do add_row "$what" "$figure" "$cond" "$log"; done < <("parse_$s" "$log")
}

# ---- Steps: each runs the benchmark as the README's "how" column says, then reads its log ----
span_ms() { [ $quick -eq 1 ] && echo "$2" || echo "$1"; }

# Each bench prints, beside its text, one machine-readable line per result: "figures", the bench's
# name, then KEY=VALUE fields, all separated by tabs. The values of KEY on NAME's lines in a log,
# one a line in the order printed:
values() {  # log, name, key
  awk -F'\t' -v name="$2" -v key="$3=" '$1 == "figures" && $2 == name {
    for (i = 3; i <= NF; i++) if (index($i, key) == 1) print substr($i, length(key) + 1) }' "$1"
}
joined() { awk -v sep="$1" '{ printf "%s%s", (NR > 1 ? sep : ""), $0 }'; }  # separator: lines into one
figure() { printf '%s\t%s\n' "$1" "$2"; }  # what, figure

# The modules are fetched (once, with apt-get) before the measured run: `true` stands in for the
# bench program.
prepare_player() { QV_BENCH_PLAYER=true bash bench/player/real_modules.sh; }
step_player() { QV_BENCH_PLAYER=$bin/quorvask-bench-player bash bench/player/real_modules.sh --runs "$(span_ms 5 1)"; }
parse_player() {
  local ratio modules lowest
  ratio=$(values "$1" player ratio); modules=$(values "$1" player modules); lowest=$(values "$1" player lowest)
  figure "module rendering, real XM modules, one thread, best of $(span_ms 5 1)" \
    "${ratio:+geometric mean **${ratio}x** the faster of xmp and openmpt123 over $modules modules, lowest ${lowest}x}"
  sed -n '/^| module/,/^$/p' "$1" > "$out/player-table.md"
}

step_mixthread() {
  if [ $quick -eq 1 ]; then "$bin/quorvask-bench-mixthread" --seconds 10
  else "$bin/quorvask-bench-mixthread"; fi
}
parse_mixthread() {
  local wall mean peak
  wall=$(values "$1" mixthread wall_s); mean=$(values "$1" mixthread mean_percent); peak=$(values "$1" mixthread peak_percent)
  figure "mixing thread while the show plays, ${wall:+$wall s}" \
    "${mean:+$mean% of one core on average, $peak% in the busiest second}"
}

step_render() {
  for size in 640x480 1024x768; do "$bin/capture_bench" render "$size" "$(span_ms 20000 3000)" || return; done
}
parse_render() {
  local fps cpu
  fps=$(paste -d' ' <(values "$1" render fps) <(values "$1" render size) | awk '{ print $1 " fps at " $2 }' | joined ', ')
  cpu=$(values "$1" render cpu_ms_per_frame | joined ' and ')
  figure "offline render with read-back over $(( $(span_ms 20000 3000) / 1000 )) s of show" "${fps:+$fps ($cpu ms CPU per frame)}"
}

step_showcpu() { "$bin/capture_bench" showcpu 1024x768 "$(span_ms 20000 3000)"; }
parse_showcpu() {
  local us
  us=$(values "$1" showcpu us_per_frame)
  figure "the show's own CPU per frame, outside the OpenGL driver" "${us:+$us µs ($(values "$1" showcpu frames) frames)}"
}

step_start() { "$bin/capture_bench" start 1024x768 "$(span_ms 9 3)"; }
parse_start() {
  local cpu
  cpu=$(values "$1" start cpu_ms)
  figure "confirming the dialog to the first show frame, median of $(span_ms 9 3) starts" \
    "${cpu:+$cpu ms CPU, $(values "$1" start wall_ms) ms wall ($(values "$1" start fastest_ms) to $(values "$1" start slowest_ms))}"
}

step_empty() { "$bin/capture_bench" empty 1024x768 "$(span_ms 600 120)"; }
parse_empty() {
  local fps
  fps=$(values "$1" empty fps)
  figure "empty show loop at 1024x768" "${fps:+$fps fps}"
}

step_capture() {
  local to=() video=$out/capture.mp4 times=$out/capture.times wall user system bytes
  [ $quick -eq 1 ] && to=(--to 10000)
  /usr/bin/time -o "$times" -f "%e %U %S" \
    "$bin/quorvask-capture" --size 1024x768 --fps 60 "${to[@]}" --stats --video "$video" || return
  read -r wall user system < "$times"
  bytes=$(stat -c %s "$video")
  rm -f "$video" "$times"
  echo "time: $wall s wall, $user s user, $system s system"
  echo "file: $bytes bytes"
  printf 'figures\tcapture\twall_s=%s\tuser_s=%s\tsystem_s=%s\tbytes=%s\n' "$wall" "$user" "$system" "$bytes"
}
parse_capture() {
  local show=$([ $quick -eq 1 ] && echo 10 || echo 171.7) wall
  wall=$(values "$1" capture wall_s)
  figure "whole show captured to video, 1024x768, 60 fps$([ $quick -eq 1 ] && echo ' (first 10 s)')" \
    "${wall:+$(awk -v show="$show" -v wall="$wall" -v user="$(values "$1" capture user_s)" \
                   -v kernel="$(values "$1" capture system_s)" -v bytes="$(values "$1" capture bytes)" '
      BEGIN { cpu = user + kernel
              printf "**%.1f s wall, %.2f of the show'"'"'s length**, %.1f s of CPU (%.1f ms per frame over all threads and processes); file %.0f MB",
                     wall, wall / show, cpu, 1000 * cpu / (show * 60), bytes / 1e6 }')}"
}

# Google Benchmark: five repetitions, CPU time of each, in its own machine-readable CSV; the figure
# is the median and the range. One benchmark a run: the CSV output aborts when benchmarks have
# different counters.
gbench() {  # program, benchmark names
  local program=$1 name
  shift
  for name in "$@"; do
    "$program" --benchmark_filter="^$name\$" --benchmark_repetitions="$(span_ms 5 2)" \
      --benchmark_min_time="$(span_ms 0.5 0.05)" --benchmark_format=csv 2>/dev/null || return
  done
}
# log, name: "median (lowest to highest)" of the repetitions' CPU times
gbench_figure() {
  awk -F, -v name="\"$2\"" '
    $1 == name { cpu[n++] = $4; unit = $5 }
    END {
      if (!n) exit 1
      for (i = 1; i < n; i++) for (j = i; j > 0 && cpu[j - 1] > cpu[j]; j--) { t = cpu[j]; cpu[j] = cpu[j - 1]; cpu[j - 1] = t }
      m = n % 2 ? cpu[(n - 1) / 2] : (cpu[n / 2 - 1] + cpu[n / 2]) / 2
      gsub(/"/, "", unit)
      if (unit == "us" && m >= 1000) { unit = "ms"; for (i = 0; i < n; i++) cpu[i] /= 1000; m /= 1000 }
      sub(/us/, "µs", unit)
      printf "%.3g %s CPU (median of %d; %.3g to %.3g)", m, unit, n, cpu[0], cpu[n - 1]
    }' "$1"
}
step_geometry() { gbench "$bin/geometry_bench" BM_GearBuild BM_IsoExtract64; }
parse_geometry() {
  figure "gear build (fan of 32, refine, shell, normals)" "$(gbench_figure "$1" BM_GearBuild)"
  figure "isosurface of a 64x64x64 grid" "$(gbench_figure "$1" BM_IsoExtract64)\
$(awk -F, '$1 == "\"BM_IsoExtract64\"" { t = $NF } END { if (t) printf ", %d triangles", t }' "$1")"
}
step_texture() { gbench "$bin/texture_bench" BM_CaptionPaletteExpand; }
parse_texture() { figure "all 33 captions expanded from their palettes" "$(gbench_figure "$1" BM_CaptionPaletteExpand)"; }

page_step() {  # browser, music 0|1
  local size code=0
  for size in 640x480 1024x768; do
    python3 bench/page_fps/page_fps.py --web "$web" --browser "$1" --size "$size" --stop "$(span_ms 30 5)" --music "$2" ||
      code=1
  done
  return $code
}
parse_page() {  # log, browser, how it draws
  local fps load sounds music="without music"
  fps=$(paste -d' ' <(values "$1" page fps) <(values "$1" page size) | awk '{ print $1 " fps at " $2 }' | joined ', ')
  load=$(values "$1" page first_frame_ms | awk '{ printf "%.1f\n", $1 / 1000 }' | joined ' and ')
  # With music, the audio context must have been running when the show's sound started.
  sounds=$(values "$1" page sound)
  if grep -qx running <<< "$sounds"; then music="with music"
  elif [ -n "$sounds" ] && ! grep -qx none <<< "$sounds"; then
    music="**music asked for, the audio context $(head -1 <<< "$sounds")**"
  fi
  figure "the show in $3, windowed, $music, first $(span_ms 30 5) s of show" "$fps"
  figure "$2: loading the page to the show's first frame" "${load:+$load s (the 640x480 and 1024x768 runs)}"
}
step_chromium() { page_step chromium 1; }
parse_chromium() { parse_page "$1" chromium "headless Chromium (SwiftShader's WebGL)"; }
# Firefox without music, as its earlier figures: under Xvfb its audio context was still suspended
# when the show's sound started.
step_firefox() { page_step firefox 0; }
parse_firefox() { parse_page "$1" firefox "Firefox under Xvfb (llvmpipe)"; }

step_download() {
  local f size gz
  for f in quorvask.wasm quorvask.js page.js sound.js audio_worklet.js index.html; do
    [ -f "$web/$f" ] || continue
    size=$(stat -c %s "$web/$f"); gz=$(gzip -9 -c "$web/$f" | wc -c)
    echo "$f: $size bytes, $gz gzipped"
    printf 'figures\tdownload\tfile=%s\tbytes=%s\tgzip_bytes=%s\n' "$f" "$size" "$gz"
  done
}
parse_download() {
  figure "browser: download" "$(paste -d' ' <(values "$1" download file) <(values "$1" download bytes) \
                                 <(values "$1" download gzip_bytes) | awk '
    $1 == "quorvask.wasm" { printf "quorvask.wasm %.2f MB (%.2f MB gzipped)", $2 / 1e6, $3 / 1e6; next }
    { s += $2; g += $3 }
    END { if (NR) printf ", the scripts and page %.0f KB (%.0f KB gzipped)", s / 1e3, g / 1e3 }')"
}

for s in "${selected[@]}"; do run_step "$s"; done

{
  echo
  cat "$out/machine.txt"
  echo
  echo "| what | figure | conditions |"
  echo "|---|---|---|"
  printf '%s\n' "${rows[@]}"
} > "$summary"
echo
cat "$summary"
echo
echo "Written to $summary; each step's full output is beside it ($out/NAME.log)."
if [ $failures -gt 0 ]; then
  echo "figures.sh: $failures step(s) failed or gave no figure" >&2
  exit 1
fi
