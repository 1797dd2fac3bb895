#!/usr/bin/env bash
# Sets up, builds and runs the viewer (under Wine) on the arguments given,
# or on the bundled sample picture when there are none.
# Usage: scripts/run.sh [file.qoi]
# It installs only what running needs (scripts/setup.sh run), builds only the
# viewer (scripts/build.sh viewer) and says what it does at each step, on
# standard error; the viewer's own output goes to standard output. Its exit
# code is the viewer's.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
say() { echo "run: $*" >&2; }

say "checking the packages that running needs"
bash "$root/scripts/setup.sh" run >&2
say "building brindle.exe (build/windows)"
bash "$root/scripts/build.sh" viewer >&2
arguments=("$@")
[ $# -gt 0 ] || arguments=("$root/samples/brindle.qoi")

source "$root/scripts/wine-env.sh"
source "$root/scripts/display-env.sh"
say "looking for a display (a virtual one is started when DISPLAY names none)"
display_start
say "starting Wine in its prefix $WINEPREFIX (made on the first run)"
wine_start
say "running brindle.exe ${arguments[*]}"
if [ -n "${display_pid:-}" ]; then
  # Nobody sees this display: the key that ends the viewer is sent to it.
  say "the window is on the virtual display $DISPLAY; to end the viewer, from another shell:"
  say "  DISPLAY=$DISPLAY xdotool search --name 'Press Space to Exit' windowfocus --sync key space"
fi
set +e
wine "$root/build/windows/brindle.exe" "${arguments[@]}"
code=$?
wine_stop
display_stop
exit $code
