#!/usr/bin/env bash
# The release as a user gets it. Makes it with scripts/release.sh, then uses each file as it is
# meant to be used: the Windows zip unpacked into a fresh Wine prefix, the Debian package through
# lintian, installed with apt (only where no quorvask is installed), run, put through the desktop
# test and purged, the web bundle served from a sub-path in Chromium; a short 1080p video span
# checked with ffprobe; and the release made again from a copy of the tree in another folder,
# compiled afresh, byte for byte.
# usage: tests/release/run.sh [WORKDIR]      exit: 0 when every case passes
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
work=${1:-build/release-test}
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
version=$(sed -n 's/^project(quorvask VERSION \([0-9][0-9.]*\) .*/\1/p' CMakeLists.txt)
dist=$work/dist
zip=$dist/quorvask-$version-win32.zip
deb=$dist/quorvask_${version}_amd64.deb
web=$dist/quorvask-$version-web.tar.gz

passed=0
failed=0
failures=()
skipped=0
# run_case NAME FUNCTION: one case, timed, in a subshell: its first failed check ends it; exit 77
# says it could not run here.
run_case() {
  local name=$1 started=$SECONDS rc=0
  echo "=== release: $name"
  ("$2") || rc=$?
  if [ $rc = 0 ]; then
    passed=$((passed + 1))
    echo "ok      $name ($((SECONDS - started)) s)"
  elif [ $rc = 77 ]; then
    skipped=$((skipped + 1))
    echo "SKIPPED $name ($((SECONDS - started)) s)"
  else
    failed=$((failed + 1))
    failures+=("$name")
    echo "FAILED  $name ($((SECONDS - started)) s)"
  fi
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The release's build folders exist from an earlier run, one configured with a define the release
# never sets: the release configures afresh, so no object of it is compiled with that define.
make_release() {
  local stale=build/release/linux marker=-DQV_STALE_RELEASE_CACHE
  rm -rf "$stale"
  cmake -S . -B "$stale" -G Ninja -DQV_TESTS=OFF -DQV_BENCH=OFF -DCMAKE_CXX_FLAGS="$marker" >"$work/stale.log" 2>&1 ||
    { tail -20 "$work/stale.log"; fail "configuring the stale build folder"; }
  bash scripts/release.sh --win64 --out "$dist" >"$work/release.log" 2>&1 || { tail -30 "$work/release.log"; fail "release.sh"; }
  if grep -q -- "$marker" "$stale/CMakeCache.txt" "$stale/build.ninja"; then
    fail "the release built in a folder whose old cache set $marker"
  fi
  for file in "$zip" "$deb" "$web" "$dist/SHA256SUMS"; do [ -s "$file" ] || fail "no $file"; done
  (cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the files"
  [ "$(wc -l <"$dist/SHA256SUMS")" = 3 ] || fail "SHA256SUMS should name exactly the three files"
}

# pe_machine EXE: the PE header's machine field (014c: 32-bit x86, 8664: x86-64).
pe_machine() {
  local offset
  offset=$(od -An -t u4 -j 60 -N 4 "$1" | tr -d ' ')
  od -An -t x2 -j $((offset + 4)) -N 2 "$1" | tr -d ' '
}

windows_zip() {
  local name="quorvask-$version-win32"
  [ "$(unzip -Z1 "$zip" | tr '\n' ' ')" = "$name/quorvask.exe $name/README.txt " ] ||
    fail "the zip should hold $name/quorvask.exe and README.txt: $(unzip -Z1 "$zip" | tr '\n' ' ')"
  local unpacked=$work/zip
  unzip -q -o "$zip" -d "$unpacked" || fail "unzip"
  local exe=$unpacked/$name/quorvask.exe readme=$unpacked/$name/README.txt
  [ "$(pe_machine "$exe")" = 014c ] || fail "quorvask.exe is not a 32-bit program"
  if i686-w64-mingw32-objdump -h "$exe" | grep -q '\.debug'; then fail "quorvask.exe has debug sections"; fi
  local media=0 f
  for f in assets/module.xm assets/gear.rgb assets/captions.pal assets/ribbons.rgb resources/mainicon.ico; do
    media=$((media + $(stat -c %s "$f")))
  done
  local size
  size=$(stat -c %s "$exe")
  echo "quorvask.exe: $size bytes, the media $media bytes, $(((size - media) / 1024)) KB more"
  [ "$size" -le $((media + 300 * 1024)) ] || fail "quorvask.exe is more than the media + 300 KB"
  head -1 "$readme" | grep -q "^quorvask $version for Windows"$'\r'"$" || fail "the readme does not start with the version"
  [ "$(grep -c $'\r$' "$readme")" = "$(wc -l <"$readme")" ] || fail "the readme's lines do not all end in CRLF"
  if grep -q '@' "$readme"; then fail "the readme has an unfilled @...@"; fi
}

# The zip's program under Wine in a fresh prefix. Where 32-bit programs cannot run, the same zip
# layout made from the 64-bit Windows build stands in for it.
windows_under_wine() {
  local z=$zip name="quorvask-$version-win32"
  if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
    echo "this machine cannot run 32-bit programs: the 64-bit build's zip stands in"
    z=$root/build/release/quorvask-$version-win64.zip
    name="quorvask-$version-win64"
  fi
  local unpacked=$work/wine-zip wine=$work/wine
  rm -rf "$unpacked" "$wine"
  unzip -q "$z" -d "$unpacked" || fail "unzip $z"
  local exe=$unpacked/$name/quorvask.exe scenario rc
  for scenario in prefix dialog-escape show-to-end; do
    bash tests/win32/e2e.sh "$scenario" "$wine" "$exe"
    rc=$?
    [ $rc = 0 ] || fail "Wine scenario $scenario: exit $rc"
  done
}

debian_package() {
  lintian --fail-on error,warning --display-info "$deb" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log"; fail "lintian"; }
  cat "$work/lintian.log"
  [ "$(dpkg-deb -f "$deb" Section)" = games ] || fail "section is not games"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version is not $version"
  dpkg-deb -f "$deb" Depends | grep -q 'libsdl2' || fail "Depends lacks the SDL library: $(dpkg-deb -f "$deb" Depends)"
  local contents
  contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
  for f in ./usr/games/quorvask ./usr/games/quorvask-capture ./usr/games/quorvask-xm2wav ./usr/games/quorvask-play \
    ./usr/share/man/man6/quorvask.6.gz ./usr/share/man/man6/quorvask-capture.6.gz \
    ./usr/share/man/man6/quorvask-xm2wav.6.gz ./usr/share/man/man6/quorvask-play.6.gz ./usr/share/applications/quorvask.desktop \
    ./usr/share/icons/hicolor/48x48/apps/quorvask.png ./usr/share/doc/quorvask/copyright; do
    grep -qx -- "$f" <<<"$contents" || fail "the package lacks $f"
  done
}

# Installed with apt, run, the desktop test against the installed program, purged. A quorvask
# that dpkg already knows is the user's: the case refuses to run rather than replace or purge it.
debian_install() {
  local known
  if known=$(dpkg-query -W -f='${Version} (${Status})' quorvask 2>/dev/null); then
    echo "quorvask $known is installed on this machine: this case installs and purges the package," \
      "so it leaves yours alone and does not run (apt-get purge quorvask first to run it)" >&2
    exit 77
  fi
  local files
  files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print substr($NF, 2)}')
  for f in $files; do [ ! -e "$f" ] || fail "$f exists before the install"; done
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >"$work/apt-install.log" 2>&1 ||
    { tail -20 "$work/apt-install.log"; fail "apt-get install"; }
  local ok=0
  (
    set -e
    [ "$(/usr/games/quorvask --version)" = "quorvask $version" ] || fail "quorvask --version: $(/usr/games/quorvask --version)"
    [ "$(/usr/games/quorvask-capture --version)" = "quorvask-capture $version" ] || fail "quorvask-capture --version"
    [ "$(/usr/games/quorvask-xm2wav --version)" = "quorvask-xm2wav $version" ] || fail "quorvask-xm2wav --version"
    [ "$(/usr/games/quorvask-play --version)" = "quorvask-play $version" ] || fail "quorvask-play --version"
    /usr/games/quorvask-play --help | grep -q -- --loops || fail "quorvask-play --help"
    /usr/games/quorvask-xm2wav assets/module.xm "$work/one-second.wav" --seconds 1 || fail "quorvask-xm2wav did not render"
    [ "$(stat -c %s "$work/one-second.wav")" = $((44 + 44100 * 4)) ] || fail "one second of sound is not 44100 frames"
    bash tests/sdl/sdl_desktop.sh /usr/games/quorvask "$work/desktop" resources/mainicon.ico \
      /usr/games/quorvask-xm2wav assets/module.xm || fail "the desktop test against the installed program"
  ) || ok=1
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -q quorvask >"$work/apt-purge.log" 2>&1 || fail "apt-get purge"
  if dpkg -s quorvask >/dev/null 2>&1; then fail "quorvask is still known to dpkg after the purge"; fi
  for f in $files /usr/share/doc/quorvask; do [ ! -e "$f" ] || fail "$f is left behind after the purge"; done
  return $ok
}

web_bundle() {
  local unpacked=$work/web name="quorvask-$version-web" f
  mkdir -p "$unpacked"
  tar -xzf "$web" -C "$unpacked" || fail "tar"
  for f in index.html page.js sound.js audio_worklet.js quorvask.js quorvask.wasm; do
    [ -s "$unpacked/$name/$f" ] || fail "the bundle lacks $f"
    gzip -dc "$unpacked/$name/$f.gz" | cmp -s - "$unpacked/$name/$f" || fail "$f.gz is not $f"
    brotli -dc "$unpacked/$name/$f.br" | cmp -s - "$unpacked/$name/$f" || fail "$f.br is not $f"
  done
  grep -q ">quorvask $version<" "$unpacked/$name/index.html" || fail "the page does not show version $version"
  # Served from a sub-path, the .gz copies sent in place of the files as a static server does.
  python3 tests/web/browser_test.py --web "$unpacked/$name" --tools build/release/linux/bin --out "$work/web-out" \
    --only frames --prefix /demos/quorvask/
}

# Run as in a loop that reads lines: the lines it was given are all left for the loop.
video_span() {
  local lines=$'one\ntwo\nthree'
  {
    bash scripts/release.sh --no-setup --video --from 4000 --to 5000 --out "$work/video" >"$work/video.log" 2>&1 ||
      { tail -30 "$work/video.log"; fail "release.sh --video"; }
    cat >"$work/video-input-left"
  } <<<"$lines"
  [ "$(cat "$work/video-input-left")" = "$lines" ] ||
    fail "release.sh --video took lines from its standard input: left $(tr '\n' ' ' <"$work/video-input-left")"
  grep -E '^(ok|FAILED) ' "$work/video.log"
}

# The same commit in another folder, compiled without the compiler cache, gives the same bytes.
reproducible() {
  local copy=$work/elsewhere/quorvask-copy
  mkdir -p "$copy"
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf - | tar -xf - -C "$copy" || fail "copying the tree"
  (cd "$copy" && CCACHE_DISABLE=1 bash scripts/release.sh --no-setup --out "$work/dist2") >"$work/release2.log" 2>&1 ||
    { tail -30 "$work/release2.log"; fail "the second release build"; }
  local same=0 f
  for f in "$zip" "$deb" "$web"; do
    if cmp -s "$f" "$work/dist2/$(basename "$f")"; then
      echo "identical: $(basename "$f")"
    else
      same=1
      echo "FAIL: $(basename "$f") differs between the two folders"
      case "$f" in
        *.zip) diff <(unzip -v "$f") <(unzip -v "$work/dist2/$(basename "$f")") | head -20 ;;
        *.deb) diff <(dpkg-deb -c "$f"; dpkg-deb -I "$f") <(dpkg-deb -c "$work/dist2/$(basename "$f")"; dpkg-deb -I "$work/dist2/$(basename "$f")") | head -20 ;;
        *) diff <(tar -tvzf "$f") <(tar -tvzf "$work/dist2/$(basename "$f")") | head -20 ;;
      esac
    fi
  done
  cmp -s "$dist/SHA256SUMS" "$work/dist2/SHA256SUMS" || same=1
  return $same
}

run_case "make the release" make_release
if [ "$failed" -gt 0 ]; then
  echo "0 passed, 1 failed"
  exit 1
fi
run_case "the Windows zip" windows_zip
run_case "the Windows zip under Wine" windows_under_wine
run_case "the Debian package" debian_package
run_case "the package installed, run and purged" debian_install
run_case "the web bundle under a sub-path" web_bundle
run_case "a 1080p video span" video_span
run_case "the same bytes from another folder" reproducible

[ ${#failures[@]} -eq 0 ] || echo "failed: ${failures[*]}"
echo "release: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
