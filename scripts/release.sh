#!/usr/bin/env bash
# Sets up a Debian machine and makes the release in dist/: the Windows program as a zip with its
# readme, the Debian package, the web page as a static bundle, and their SHA-256 sums. The same
# commit gives the same bytes in any folder. --video makes the whole show as a 1080p video instead.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'EOF'
usage: scripts/release.sh [--out DIR] [--no-setup] [--win64]
       scripts/release.sh --video [--from MS --to MS] [--out DIR] [--no-setup]
  --out DIR     where the release files go (default dist)
  --no-setup    do not install packages (they are there already)
  --win64       also the same zip from the 64-bit Windows build, for running under 64-bit Wine
                where 32-bit programs cannot run (build/release/quorvask-VERSION-win64.zip)
  --video       the whole show (or the span --from/--to, in show ms) as DIR/quorvask-VERSION-1080p60.mp4:
                1920x1080, the 4:3 picture rendered at 1440x1080 between black bars, 60 fps,
                H.264 High, AAC-LC stereo; checked with ffprobe afterwards
EOF
}

out=dist
setup=1
video=0
win64=0
span=()
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out=$2; shift ;;
    --no-setup) setup=0 ;;
    --win64) win64=1 ;;
    --video) video=1 ;;
    --from | --to) span+=("$1" "$2"); shift ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
  shift
done

if [ "$setup" = 1 ]; then
  bash scripts/setup.sh
  # The release's own tools: archives, Debian's packaging tools and checker, brotli for the page.
  missing=()
  for p in zip unzip dpkg-dev lintian brotli binutils; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO=sudo
    $SUDO apt-get update -q
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
fi

version=$(sed -n 's/^project(quorvask VERSION \([0-9][0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "release: no version in CMakeLists.txt's project()" >&2; exit 1; }
# Every date and file time inside the release is the commit's, so a rebuild gives the same bytes.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
    { echo "release: not a git checkout: set SOURCE_DATE_EPOCH" >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C.UTF-8
umask 022
jobs=$(nproc)
work=build/release  # inside the tree: the compilers map the tree's path out of what they write
mkdir -p "$work" "$out"
out=$(cd "$out" && pwd)

# configure NAME [CMAKE ARGS...]: a build of the programs alone, no tests or benchmarks, in
# $work/NAME made afresh: CMake keeps an existing cache's compiler flags and toolchain whatever the
# environment says now, so a folder configured before would build with yesterday's flags.
configure() {
  local dir=$work/$1
  shift
  rm -rf "$dir" "$dir.configure.log"
  cmake -S . -B "$dir" -G Ninja -DQV_TESTS=OFF -DQV_BENCH=OFF "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log" >&2; return 1; }
}

# Debian's hardening flags; the build folder stays out of the objects. The package's programs
# carry a build ID hashed over their debug information: ccache's base folder would turn the source
# paths in it relative, past the compilers' path mapping, so it is left out.
build_linux() {
  (
    unset CCACHE_BASEDIR
    eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
    # CMake reads no CPPFLAGS: the fortified functions' define goes with the compiler flags.
    export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"
    configure linux -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
    cmake --build "$work/linux" -j "$jobs" --target quorvask quorvask-capture quorvask-xm2wav quorvask-play
  )
}

# The Windows and web programs: their presets' toolchains and options, configured afresh in
# $work/win32, $work/win64 (the stand-in under 64-bit Wine) and $work/web.
build_preset() {
  configure "$1" --preset "$1"
  cmake --build "$work/$1" -j "$jobs" --target quorvask
}

# stamp DIR: every file and folder under DIR gets the commit's time.
stamp() { find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +; }

# windows_zip BITS ZIP: the stripped program and the readme (CRLF, for Notepad) in one folder.
windows_zip() {
  local bits=$1 zip=$2 strip=i686-w64-mingw32-strip
  [ "$bits" = 64 ] && strip=x86_64-w64-mingw32-strip
  local name="quorvask-$version-win$bits"
  local stage="$work/zip$bits"
  rm -rf "$stage" "$zip"
  mkdir -p "$stage/$name"
  $strip --strip-all -o "$stage/$name/quorvask.exe" "$work/win$bits/bin/quorvask.exe"
  sed "s/@VERSION@/$version/g; s/\$/\r/" packaging/README-windows.txt >"$stage/$name/README.txt"
  stamp "$stage"
  (cd "$stage" && zip -q -X -9 -D "$zip" "$name/quorvask.exe" "$name/README.txt")
}

# The package's tree, its control data from dpkg-shlibdeps and dpkg-gencontrol, and dpkg-deb: the
# programs are already built, so debhelper's build sequence would add nothing but a second build.
debian_package() {
  local deb=$1 stage="$work/deb/quorvask" meta="$work/deb/meta"
  rm -rf "$work/deb" "$deb"
  mkdir -p "$meta/debian" "$stage/DEBIAN"
  install -D -m 755 "$work/linux/bin/quorvask" "$stage/usr/games/quorvask"
  install -D -m 755 "$work/linux/bin/quorvask-capture" "$stage/usr/games/quorvask-capture"
  install -D -m 755 "$work/linux/bin/quorvask-xm2wav" "$stage/usr/games/quorvask-xm2wav"
  install -D -m 755 "$work/linux/bin/quorvask-play" "$stage/usr/games/quorvask-play"
  strip --remove-section=.comment --remove-section=.note \
    "$stage/usr/games/quorvask" "$stage/usr/games/quorvask-capture" "$stage/usr/games/quorvask-xm2wav" \
    "$stage/usr/games/quorvask-play"
  install -D -m 644 resources/quorvask.desktop "$stage/usr/share/applications/quorvask.desktop"
  install -D -m 644 resources/quorvask.png "$stage/usr/share/icons/hicolor/48x48/apps/quorvask.png"
  local date
  date=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%d)
  for page in quorvask.6 quorvask-capture.6 quorvask-xm2wav.6 quorvask-play.6; do
    mkdir -p "$stage/usr/share/man/man${page##*.}"
    sed "s/@VERSION@/$version/g; s/@DATE@/$date/g" "packaging/man/$page" | gzip -9n \
      >"$stage/usr/share/man/man${page##*.}/$page.gz"
  done
  local doc="$stage/usr/share/doc/quorvask"
  install -D -m 644 packaging/debian/copyright "$doc/copyright"
  if [ -f packaging/debian/lintian-overrides ]; then
    install -D -m 644 packaging/debian/lintian-overrides "$stage/usr/share/lintian/overrides/quorvask"
  fi
  cp packaging/debian/control "$meta/debian/control"
  # A native package's changelog: one entry for this version, pointing at the project's own.
  {
    echo "quorvask ($version) unstable; urgency=medium"
    echo
    echo "  * Release $version. What each release brought is in the project's"
    echo "    CHANGELOG.md, installed as /usr/share/doc/quorvask/CHANGELOG.md.gz."
    echo
    echo " -- $(sed -n 's/^Maintainer: //p' packaging/debian/control)  $(date -u -R -d "@$SOURCE_DATE_EPOCH")"
  } >"$meta/debian/changelog"
  gzip -9nc "$meta/debian/changelog" >"$doc/changelog.gz"
  gzip -9nc CHANGELOG.md >"$doc/CHANGELOG.md.gz"
  chmod 644 "$doc"/*.gz
  (
    cd "$meta"
    # quorvask-xm2wav is linked statically: it needs no library.
    dpkg-shlibdeps -Tdebian/substvars "../quorvask/usr/games/quorvask" "../quorvask/usr/games/quorvask-capture" \
      "../quorvask/usr/games/quorvask-play"
    [ -s debian/substvars ] || { echo "release: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
    dpkg-gencontrol -pquorvask -P../quorvask -Tdebian/substvars -fdebian/files
  )
  (cd "$stage" && find usr -type f | sort | xargs md5sum >DEBIAN/md5sums)
  chmod 644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"
  find "$stage" -type d -exec chmod 755 {} +
  stamp "$stage"
  dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
}

# The page as a folder to put on any static server, at any path: its URLs are all relative. Each
# file has a .gz (and .br) copy beside it for servers that send precompressed files.
web_bundle() {
  local tarball=$1 name="quorvask-$version-web"
  local stage="$work/webbundle"
  rm -rf "$stage" "$tarball"
  mkdir -p "$stage/$name"
  for file in index.html page.js sound.js audio_worklet.js quorvask.js quorvask.wasm; do
    cp "$work/web/bin/$file" "$stage/$name/$file"
    gzip -9nc "$stage/$name/$file" >"$stage/$name/$file.gz"
    if command -v brotli >/dev/null; then brotli -q 11 -c "$stage/$name/$file" >"$stage/$name/$file.br"; fi
  done
  chmod 644 "$stage/$name"/*
  stamp "$stage"
  (cd "$stage" && tar --sort=name --owner=0 --group=0 --numeric-owner --format=gnu -cf - "$name") | gzip -9n >"$tarball"
}

sums() {
  (cd "$out" && find . -maxdepth 1 -name "quorvask[-_]$version*" -type f -printf '%f\n' | sort | xargs sha256sum >SHA256SUMS)
}

if [ "$video" = 1 ]; then
  build_linux
  mp4="$out/quorvask-$version-1080p60.mp4"
  part="$work/video"
  mkdir -p "$part"
  # The show rendered at 1440x1080 itself, padded (not scaled) to 1920x1080 with black, in BT.709
  # as HD video is; a key frame every half second, no picture referring across it. No child reads
  # the caller's standard input: in a loop that reads lines, ffmpeg would eat them as key commands.
  "$work/linux/bin/quorvask-capture" --size 1440x1080 --fps 60 "${span[@]}" --raw - --wav "$part/sound.wav" </dev/null |
    ffmpeg -nostdin -hide_banner -loglevel error -y -f rawvideo -pix_fmt rgb24 -video_size 1440x1080 -framerate 60 -i - \
      -vf "pad=1920:1080:240:0:black,scale=out_color_matrix=bt709:out_range=tv,format=yuv420p" \
      -c:v libx264 -profile:v high -preset medium -crf 18 -g 30 -keyint_min 30 -sc_threshold 0 -flags +cgop \
      -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv "$part/picture.mp4"
  ffmpeg -nostdin -hide_banner -loglevel error -y -i "$part/picture.mp4" -i "$part/sound.wav" -map 0:v -map 1:a \
    -c:v copy -c:a aac -profile:a aac_low -b:a 256k -ac 2 -movflags +faststart "$mp4" </dev/null
  python3 tests/release/video_check.py "$mp4" </dev/null
  sums
  echo "release: $mp4"
  exit 0
fi

build_linux
build_preset win32
export NODE_PATH=/usr/share/nodejs  # Emscripten's tools load Debian's Node modules
build_preset web
windows_zip 32 "$out/quorvask-$version-win32.zip"
debian_package "$out/quorvask_${version}_amd64.deb"
web_bundle "$out/quorvask-$version-web.tar.gz"
if [ "$win64" = 1 ]; then
  build_preset win64
  windows_zip 64 "$PWD/$work/quorvask-$version-win64.zip"
fi
sums
echo "release $version (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH) in $out:"
(cd "$out" && cat SHA256SUMS)
