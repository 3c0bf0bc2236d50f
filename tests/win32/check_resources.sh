#!/usr/bin/env bash
# Checks the resources compiled into the show program: the Turkish setup dialog and the icon.
# usage: check_resources.sh PROGRAM.exe WINDRES EXPECTED
# The resource compiler turns the program's resources back into script form; every line of
# EXPECTED must appear in it, in order.
set -u
program=$1
windres=$2
expected=$3

listing=$("$windres" -J coff -O rc -i "$program" 2>&1) || { echo "FAIL: cannot read the resources: $listing"; exit 1; }
listing=$(echo "$listing" | grep -v '^  0x' | sed 's/[[:space:]]*$//')
status=0
rest=$listing
while IFS= read -r line; do
  [ -n "$line" ] || continue
  found=$(echo "$rest" | grep -nxF -- "$line" | head -1 | cut -d: -f1)
  if [ -z "$found" ]; then
    echo "FAIL: missing or out of order: $line"
    status=1
  else
    rest=$(echo "$rest" | tail -n +"$((found + 1))")
  fi
done <"$expected"
# The icon group holds one 48 x 48 image with 24-bit colour.
icons=$(echo "$listing" | grep -cE '^ +"\\060\\060\\000\\000", 1, 24, ')
[ "$icons" = 1 ] || { echo "FAIL: the icon group does not hold exactly one 48 x 48 24-bit image"; status=1; }
# One language for everything: Turkish.
languages=$(echo "$listing" | grep -c '^LANGUAGE')
[ "$languages" = 1 ] || { echo "FAIL: $languages language sections, expected only Turkish"; status=1; }
[ $status = 0 ] && echo "resources as expected"
exit $status
