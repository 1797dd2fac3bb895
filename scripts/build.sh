#!/usr/bin/env bash
# Builds the Windows programs (build/windows) and the native build with the
# sanitizers (build/native). Usage: scripts/build.sh [windows|native|all|viewer]
# viewer: brindle.exe alone (with minimal-window.exe, which keeps Wine's
# desktop up while it runs), for the run command; a new build/windows is
# then configured without the tests, which the test command's build adds.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
what=${1:-all}
jobs=$(nproc)

# configure_windows [cmake options...]. The toolchain is given to a new
# build folder only: CMake reads it there, and warns when it is given again
# that it went unused.
configure_windows() {
  local options=(-DCMAKE_BUILD_TYPE=Release "$@")
  [ -f build/windows/CMakeCache.txt ] ||
    options+=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake)
  cmake -S . -B build/windows -G Ninja "${options[@]}" >/dev/null
}

case "$what" in
  windows | native | all | viewer) ;;
  *) echo "usage: scripts/build.sh [windows|native|all|viewer]" >&2; exit 2 ;;
esac
if [ "$what" = viewer ]; then
  [ -f build/windows/CMakeCache.txt ] || configure_windows -DBRINDLE_TESTS=OFF
  cmake --build build/windows -j "$jobs" --target brindle minimal-window
fi
if [ "$what" = windows ] || [ "$what" = all ]; then
  configure_windows -DBRINDLE_TESTS=ON
  cmake --build build/windows -j "$jobs"
fi
if [ "$what" = native ] || [ "$what" = all ]; then
  cmake -S . -B build/native -G Ninja -DBRINDLE_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRINDLE_WINDOWS_BUILD="$PWD/build/windows" >/dev/null
  cmake --build build/native -j "$jobs"
fi
