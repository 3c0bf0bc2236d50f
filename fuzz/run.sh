#!/usr/bin/env bash
# Builds the player's fuzz targets (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer
# with every report a crash), writes the seed corpora and fuzzes for a bounded time; exits non-zero
# on a finding (crash, leak, undefined behaviour, a broken promise of the loader or of the replay
# state, the two mixing loops disagreeing, a hang over 10 s or an allocation over 512 MB).
#
#   fuzz/run.sh [SECONDS] [--parallel]     default 60
#
# The targets, one per depth: load (the loader alone), replay (the replay engine tick by tick
# through whole songs, mixing a little), mixer (the mixer on extreme voices, short pieces). By
# default they take turns within SECONDS (20%, 50% and 30% of it); with --parallel all three run
# side by side for the whole time, one process each. Corpora stay in build/fuzz/corpus/TARGET
# between runs; the two module targets also read each other's. Inputs that once found a fault
# are kept under fuzz/seeds/TARGET and read as seeds. Each target's final statistics
# (executions, executions per second, coverage) are in build/fuzz/TARGET.log.
# A finding is written to build/fuzz/TARGET-crash-* (or -leak-, -timeout-, -oom-); replay it with
#   build/fuzz/fuzz_TARGET build/fuzz/TARGET-crash-<hash>
set -euo pipefail

run_seconds=${1:-60}
parallel=${2:-}
if ! [[ $run_seconds =~ ^[0-9]+$ ]] || [ "$run_seconds" -lt 1 ]; then
  echo "usage: fuzz/run.sh [SECONDS] [--parallel], SECONDS a whole number from 1" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QV_FUZZ_BUILD:-$root/build/fuzz}

# A smaller quarantine of freed memory than AddressSanitizer's 256 MB: a third less CPU time per
# input (fewer fresh pages to fault in), and a use after free is still caught while the freed
# block is among the last 16 MB freed.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16}

cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2

"$build/fuzz_seeds" "$build/seeds"
mkdir -p "$build/corpus/load" "$build/corpus/replay" "$build/corpus/mixer"

# fuzz TARGET SECONDS: one target's run; its output goes to build/fuzz/TARGET.log.
fuzz() {
  local target=$1 seconds=$2
  local inputs=("$build/seeds/xm") options=(-dict="$root/fuzz/xm.dict" -max_len=65536)
  case $target in
    load) inputs+=("$build/corpus/replay") ;;
    replay) inputs+=("$build/corpus/load") ;;
    mixer) inputs=("$build/seeds/mixer" "$root/fuzz/seeds/mixer"); options=(-max_len=4096) ;;
  esac
  local status=0
  "$build/fuzz_$target" "$build/corpus/$target" "${inputs[@]}" "${options[@]}" -max_total_time="$seconds" \
    -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 -artifact_prefix="$build/$target-" \
    -print_final_stats=1 >"$build/$target.log" 2>&1 || status=$?
  grep -E '^#[0-9]+\s+DONE|^stat::(number_of_executed_units|average_exec_per_sec)' "$build/$target.log" |
    sed "s/^/$target: /"
  if [ $status -ne 0 ]; then
    echo "$target: finding (exit $status), see $build/$target.log" >&2
    tail -n 40 "$build/$target.log" >&2
  fi
  return $status
}

failed=0
if [ "$parallel" = --parallel ]; then
  pids=()
  for target in load replay mixer; do
    fuzz $target "$run_seconds" & pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
else
  # Every share at least a second: libFuzzer reads a total time of 0 as no limit at all.
  load_seconds=$((run_seconds * 20 / 100)) replay_seconds=$((run_seconds * 50 / 100))
  mixer_seconds=$((run_seconds - load_seconds - replay_seconds))
  fuzz load $((load_seconds > 0 ? load_seconds : 1)) || failed=1
  fuzz replay $((replay_seconds > 0 ? replay_seconds : 1)) || failed=1
  fuzz mixer $((mixer_seconds > 0 ? mixer_seconds : 1)) || failed=1
fi
exit $failed
