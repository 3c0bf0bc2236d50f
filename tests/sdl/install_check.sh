#!/usr/bin/env bash
# `cmake --install` of a build into an empty prefix: the four programs, a valid desktop entry
# that starts the show, and the program's icon in the hicolor theme.
# usage: install_check.sh BUILD_DIR ICON.ico WORKDIR      exit: 0 passed, 1 failed, 77 skipped
set -u
build=$1
icon_file=$2
work=$3
for tool in desktop-file-validate compare; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
prefix="$work/prefix"
rm -rf "$prefix"
mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "cmake --install: $(tail -n 3 "$work/install.log")"
for program in quorvask quorvask-capture quorvask-xm2wav quorvask-play; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed"
done
"$prefix/bin/quorvask" --version | grep -q '^quorvask [0-9]' || fail "the installed quorvask does not run"
"$prefix/bin/quorvask-xm2wav" 2>/dev/null; [ $? = 2 ] || fail "the installed quorvask-xm2wav does not run"
"$prefix/bin/quorvask-play" --help | grep -q -- --loops || fail "the installed quorvask-play does not run"

entry="$prefix/share/applications/quorvask.desktop"
if [ -f "$entry" ]; then
  desktop-file-validate "$entry" >"$work/validate.log" 2>&1 || fail "desktop entry: $(cat "$work/validate.log")"
  grep -qx 'Exec=quorvask' "$entry" || fail "the desktop entry does not start quorvask"
  grep -qx 'Icon=quorvask' "$entry" || fail "the desktop entry does not name the icon"
else
  fail "share/applications/quorvask.desktop is not installed"
fi

png="$prefix/share/icons/hicolor/48x48/apps/quorvask.png"
if [ -f "$png" ]; then
  [ "$(identify -format '%wx%h' "$png")" = 48x48 ] || fail "the icon is not 48x48"
  differ=$(compare -metric AE "$icon_file" "$png" null: 2>&1)
  [ "$differ" = 0 ] || fail "the hicolor icon differs from the program's icon in $differ pixels"
else
  fail "the hicolor icon is not installed"
fi

[ "$failures" = 0 ] && echo "PASS: programs, desktop entry and icon installed under the prefix"
[ "$failures" = 0 ]
