#!/usr/bin/env bash
# Installs the packages that a task needs on Debian 12:
#   scripts/setup.sh [run|test|convert]
# run:     what running the viewer needs (the cross compiler, CMake, Wine and
#          its OpenGL libraries, a virtual display, xdotool to send it keys);
# test:    everything (the default): run's packages and the native compilers,
#          GoogleTest, clang-format, ImageMagick, the fuzzer's clang and LLVM;
# convert: what turning a picture into a QOI file needs
#          (scripts/make-qoi.sh: ImageMagick and the native compiler).
# Idempotent: when every package is present it only checks and returns
# within seconds.
set -euo pipefail

run_packages=(
  cmake ninja-build
  g++-mingw-w64-i686 mingw-w64-i686-dev binutils-mingw-w64-i686
  wine wine32:i386 libwine:i386
  libgl1-mesa-dri:i386 libglx-mesa0:i386 libgl1:i386
  xvfb x11-utils xdotool
)
convert_packages=(cmake ninja-build g++ imagemagick)
test_packages=(
  "${run_packages[@]}"
  g++ clang-format googletest libgtest-dev
  imagemagick libx11-dev python3
  # The fuzz target (scripts/fuzz.sh): clang, its runtimes for libFuzzer and
  # the sanitizers (libclang-rt-14-dev, only recommended by clang-14) and
  # llvm-profdata and llvm-cov for its coverage.
  clang-14 libclang-rt-14-dev llvm-14
)

what=${1:-test}
case "$what" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${test_packages[@]}") ;;
  convert) packages=("${convert_packages[@]}") ;;
  *) echo "usage: scripts/setup.sh [run|test|convert]" >&2; exit 2 ;;
esac

sudo_if_needed() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# Wine's 32-bit packages come from the i386 architecture.
if [ "$what" != convert ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "setup: adding the i386 architecture (for Wine's 32-bit packages)"
  sudo_if_needed dpkg --add-architecture i386
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
  [ "${status:0:2}" = "ii" ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  sudo_if_needed apt-get update -q
  sudo_if_needed apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
echo "setup: the packages for $what are present"
