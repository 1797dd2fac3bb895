#!/usr/bin/env bash
# Makes a QOI file from any picture that ImageMagick reads (PNG, JPEG, GIF...;
# Debian's ImageMagick writes no QOI): ImageMagick writes the picture's
# first frame as PAM, and the project's converter (tools/pam_to_qoi.cpp,
# built in build/tools) makes the QOI file of it.
# Usage: scripts/make-qoi.sh picture.jpg picture.qoi
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: scripts/make-qoi.sh PICTURE OUT.qoi" >&2
  exit 2
fi
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh" convert >&2
cmake -S "$root" -B "$root/build/tools" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DBRINDLE_TESTS=OFF >/dev/null
cmake --build "$root/build/tools" --target pam-to-qoi >/dev/null
convert "$1[0]" pam:- | "$root/build/tools/pam-to-qoi" - "$2"
