#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12. Idempotent:
# when every package is present it only checks and returns within seconds.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang-format
  googletest libgtest-dev
  g++-mingw-w64-i686 mingw-w64-i686-dev binutils-mingw-w64-i686
  wine wine32:i386 libwine:i386
  libgl1-mesa-dri:i386 libglx-mesa0:i386 libgl1:i386
  xvfb xdotool imagemagick x11-utils libx11-dev python3
  # The fuzz target (scripts/fuzz.sh): clang, its runtimes for libFuzzer and
  # the sanitizers (libclang-rt-14-dev, only recommended by clang-14) and
  # llvm-profdata and llvm-cov for its coverage.
  clang-14 libclang-rt-14-dev llvm-14
)

sudo_if_needed() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  sudo_if_needed dpkg --add-architecture i386
  need_update=1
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
echo "setup: all packages present"
