#!/usr/bin/env bash
# Decoder speed over the public test images: native build, then the Windows
# build under Wine. Prints MP/s per file and a total line for each build.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
images=(../shared/testdata/qoi/*.qoi)
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRINDLE_TESTS=OFF >/dev/null
cmake --build build/bench --target brindle-bench >/dev/null
bash scripts/build.sh windows >/dev/null
echo "native:"
build/bench/brindle-bench "${images[@]}"
source scripts/wine-env.sh
trap wine_stop EXIT
wine_start
echo "windows (Wine):"
wine build/windows/brindle-bench.exe "${images[@]}"
