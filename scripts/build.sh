#!/usr/bin/env bash
# Builds the Windows program (build/windows) and the native build with the
# sanitizers (build/native). Usage: scripts/build.sh [windows|native|all]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
what=${1:-all}
jobs=$(nproc)

if [ "$what" = windows ] || [ "$what" = all ]; then
  cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/windows -j "$jobs"
fi
if [ "$what" = native ] || [ "$what" = all ]; then
  cmake -S . -B build/native -G Ninja -DBRINDLE_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRINDLE_WINDOWS_BUILD="$PWD/build/windows" >/dev/null
  cmake --build build/native -j "$jobs"
fi
