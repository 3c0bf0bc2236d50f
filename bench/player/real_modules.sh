#!/bin/bash
# Fetches real-world XM modules from Debian game data packages and runs quorvask-bench-player on
# them, on two modules written in code (bench_module.cpp) and on the show's own module. The packages are downloaded with apt-get and unpacked with
# dpkg-deb into a cache folder (never into the repository: their licences are their own); each
# module is checked by SHA-256 before it is used.
#   bash bench/player/real_modules.sh [--runs N] [other quorvask-bench-player options, such as
#   --rules show for the show's replay rules instead of FastTracker 2's]
# QV_BENCH_CACHE sets the cache folder (default build/bench-modules). The CPU, the peers' versions and
# the load average before and after are printed with the table.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cache=${QV_BENCH_CACHE:-$root/build/bench-modules}
bench=${QV_BENCH_PLAYER:-$root/build/linux/bin/quorvask-bench-player}

# package | path inside the package | name in the table | SHA-256 of the module
modules='
njam-data|usr/share/games/njam/data/dali.xm|njam-dali.xm|4d2d66edf5a20028dc9f80d644d084193b3779d887f177f369ad48567a95b9ab
njam-data|usr/share/games/njam/data/satisfy.xm|njam-satisfy.xm|de64a236b50e0902a05c6f429f294b4a8a503825c6f700f977b302d575ad2d4c
solarwolf|usr/share/games/solarwolf/data/music/aster2_sw.xm|solarwolf-aster2_sw.xm|c58a9db648c6f4b74a9783dd410a16447f7b043eb145877bb5756c5d53342e56
solarwolf|usr/share/games/solarwolf/data/music/arg.xm|solarwolf-arg.xm|bb270cda22c23c9d8104548b1381d1931729b7d03160c3bac16143d4c9a327ed
ceferino-data|usr/share/games/ceferino/music/menu.xm|ceferino-menu.xm|9d371c6e8af9263c99b595380f98dcd93ed6f08d8375c634a9b6ff9cdfc9b28e
vodovod|usr/share/games/vodovod/flow.xm|vodovod-flow.xm|f50f55dc73bf5e8d67920b32477638a79ad948a048165a60c56aec629a204615
bomberclone-data|usr/share/games/bomberclone/music/slice_me_nice.xm|bomberclone-slice_me_nice.xm|3c53a9ca34f5e9f846540c1d6fca545ef6607dfe1670336cc59f135a676b476e
bomberclone-data|usr/share/games/bomberclone/music/cerror-bomberclone_numero_2.xm|bomberclone-cerror_2.xm|21eb1d1be0358a82a7aa7aef3af3ebd7c6752e7ae32c0b8f0cf2b28e03028808
bomberclone-data|usr/share/games/bomberclone/music/cerror-bobmberclone.xm|bomberclone-cerror.xm|3b4458413944a043584145549c6615ee3d56865bdf39da8d55575e15f4038c8d
powermanga-data|usr/share/games/powermanga/sounds/music_menu.zik|powermanga-menu.xm|f2d9131ac303f37052ecce23ef0c135be4e0978f9643474b173baea897d4a79f
powermanga-data|usr/share/games/powermanga/sounds/music_game.zik|powermanga-game.xm|fa664042370e94c06382cead129f2295b87ded8e751bcf1d4d84a6c79cb54140
powermanga-data|usr/share/games/powermanga/sounds/music_congratulations.zik|powermanga-congratulations.xm|6ab86d03f8e614f655e0202c3e0ff8c029add79dea9755f34841583f5127de97
ri-li-data|usr/share/games/ri-li/Ri-li/Sounds/jeu1.xm|ri-li-jeu1.xm|326c5ad2cdda5a47c0d48c08e21d22f7d5df926eb08d376897221ded6749c931
ri-li-data|usr/share/games/ri-li/Ri-li/Sounds/jeu2.xm|ri-li-jeu2.xm|d1c8a414c64267f19f43db36b43c9939d3c51959f4673ed0851cb88694d64f23
criticalmass-data|usr/share/games/criticalmass/lg-criti.xm|criticalmass-lg-criti.xm|2d22d9a15c7dbca4a59767716f9981379226e176ff013f5e98cd0c23a9307baf
'

mkdir -p "$cache/debs" "$cache/modules"
list=()
while IFS='|' read -r package path name sum; do
  [ -n "$package" ] || continue
  target=$cache/modules/$name
  if [ ! -f "$target" ] || ! echo "$sum  $target" | sha256sum --check --status; then
    if [ ! -d "$cache/unpacked/$package" ]; then
      if ! ls "$cache/debs/${package}"_*.deb >/dev/null 2>&1; then
        (cd "$cache/debs" && apt-get -qq download "$package" >/dev/null 2>&1) || {
          echo "real_modules.sh: cannot download $package (run apt-get update first?)" >&2
          exit 1
        }
      fi
      mkdir -p "$cache/unpacked/$package"
      dpkg-deb -x "$cache/debs/${package}"_*.deb "$cache/unpacked/$package"
    fi
    cp "$cache/unpacked/$package/$path" "$target"
    if ! echo "$sum  $target" | sha256sum --check --status; then
      echo "real_modules.sh: $name from $package does not have the expected SHA-256; not used" >&2
      rm -f "$target"
      exit 1
    fi
  fi
  list+=("$target")
done <<< "$modules"

cp "$root/assets/module.xm" "$cache/modules/quorvask-show.xm"
# Two modules written in code that stand for the slowest kinds: single-cycle ping-pong loops
# released often, and twelve channels of short forward loops under envelopes and slides.
mkdir -p "$cache/built"
"$bench" --write-modules "$cache/built"
list+=("$cache/built/ping-pong.xm" "$cache/built/short-loops.xm")
# The conditions go with the figures: CPU time is a fair measure only on an otherwise idle machine.
echo "cpu: $(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores; $(xmp --version 2>/dev/null | head -n1); $(openmpt123 --version 2>/dev/null | head -n1 | cut -d, -f1)"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
"$bench" "$@" "${list[@]}" "$cache/modules/quorvask-show.xm" || status=$?
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $status
