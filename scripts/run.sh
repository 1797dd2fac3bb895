#!/usr/bin/env bash
# Sets up, builds and runs the viewer on a QOI file (under Wine), or on the
# bundled sample picture when no file is named. Usage: scripts/run.sh [file.qoi]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh" >/dev/null
bash "$root/scripts/build.sh" windows >/dev/null
image=${1:-$root/samples/brindle.qoi}
source "$root/scripts/wine-env.sh"
source "$root/scripts/display-env.sh"
display_start
wine_start
set +e
wine "$root/build/windows/brindle.exe" "$image"
code=$?
wine_stop
display_stop
exit $code
