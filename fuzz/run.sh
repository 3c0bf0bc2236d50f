#!/usr/bin/env bash
# Builds the module loader fuzzer (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer),
# writes the seed corpus and fuzzes for a bounded time; exits non-zero on a finding (crash, leak,
# undefined behaviour, a broken promise of the loader, a hang over 10 s or an allocation over 512 MB).
#
#   fuzz/run.sh [SECONDS]     default 60
#
# Longer runs keep their corpus in build/fuzz/corpus between runs, e.g. an hour on both cores:
#   fuzz/run.sh 3600
#   build/fuzz/fuzz_load build/fuzz/corpus -dict=fuzz/xm.dict -max_total_time=3600 -jobs=2 -workers=2
# A finding is written to build/fuzz/crash-* (or leak-*, timeout-*, oom-*); replay it with
#   build/fuzz/fuzz_load build/fuzz/crash-<hash>
set -euo pipefail

run_seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QV_FUZZ_BUILD:-$root/build/fuzz}

cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2

mkdir -p "$build/corpus"
"$build/fuzz_seeds" "$build/corpus"

"$build/fuzz_load" "$build/corpus" -dict="$root/fuzz/xm.dict" -max_total_time="$run_seconds" \
  -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 -max_len=65536 \
  -artifact_prefix="$build/" -print_final_stats=1
