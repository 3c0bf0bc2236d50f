#!/usr/bin/env bash
# Checks the show program's import table: only the system libraries it is meant to call.
# usage: check_imports.sh PROGRAM.exe OBJDUMP
set -u
program=$1
objdump=$2
allowed="gdi32.dll kernel32.dll msvcrt.dll opengl32.dll user32.dll winmm.dll"

names=$("$objdump" -p "$program" | awk '/DLL Name:/ { print tolower($3) }' | sort -u)
[ -n "$names" ] || { echo "FAIL: no imports read from $program"; exit 1; }
echo "imports: $(echo $names)"
status=0
for name in $names; do
  case " $allowed " in
    *" $name "*) ;;
    *) echo "FAIL: unexpected import $name"; status=1 ;;
  esac
done
# The show needs every one of the five system libraries; a missing one means a part was left out.
for name in gdi32.dll kernel32.dll opengl32.dll user32.dll winmm.dll; do
  echo "$names" | grep -qx "$name" || { echo "FAIL: $name is not imported"; status=1; }
done
exit $status
