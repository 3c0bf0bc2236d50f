#!/usr/bin/env bash
# Makes resources/dialog-face.ttf, the setup dialog's built-in face for desktops whose fonts lack
# the Turkish letters: DejaVu Sans (fonts-dejavu-core; free licence, kept in the file's name
# table) cut down to printable Latin-1 and Ğ ğ İ ı Ş ş. Needs python3-fonttools.
set -euo pipefail
source=${1:-/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf}
/usr/bin/python3 -m fontTools.subset "$source" \
  --unicodes="U+0020-007E,U+00A0-00FF,U+011E-011F,U+0130-0131,U+015E-015F" \
  --name-IDs='*' --name-languages='*' --no-hinting --layout-features='kern' \
  --output-file="$(dirname "$0")/dialog-face.ttf"
