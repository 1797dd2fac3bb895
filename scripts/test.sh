#!/usr/bin/env bash
# Sets up, builds and runs every test: the native build under the sanitizers,
# the Windows build's test programs under Wine, the end-to-end runs of the
# real programs in both builds, and a short fuzz run of the load path.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh test
bash scripts/build.sh all

# The tests use the project's own test images; the public QOI test images
# are tested as well where they are beside the repository.
public_images=../shared/testdata/qoi
if [ -f "$public_images/wikipedia_008.qoi" ]; then
  echo "test: the public QOI test images are there ($public_images): tested as well"
else
  echo "test: the public QOI test images are not there ($public_images): the project's own only"
fi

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
