#!/usr/bin/env bash
# Sets up, builds and runs every test: the native build under the sanitizers,
# the Windows build's test programs under Wine, the end-to-end runs of the
# real programs in both builds, and a short fuzz run of the load path.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh
bash scripts/build.sh all

source scripts/wine-env.sh
source scripts/display-env.sh
trap 'wine_stop; display_stop' EXIT
display_start
wine_start

export ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1
status=0
# A short fuzz run of the load path: a fixed number of inputs from a fixed
# seed, the same inputs every time.
bash scripts/fuzz.sh short || status=1
(cd build/native && ctest --output-on-failure) || status=1
(cd build/windows && ctest --output-on-failure) || status=1
exit $status
