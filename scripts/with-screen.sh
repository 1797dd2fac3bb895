#!/usr/bin/env bash
# Runs a command on an X display of its own whose screen is exactly
# WIDTHxHEIGHTxDEPTH, with a Wine prefix of that screen's own
# (build/wine-WIDTHxHEIGHTxDEPTH, made on first use) and its own wineserver,
# both ended afterwards. For the tests that need a 16-bit screen, or a
# screen of a display mode's size (full screen is only had at the screen's
# own size). Usage: scripts/with-screen.sh WIDTHxHEIGHTxDEPTH command [args]
set -euo pipefail
geometry=$1
shift
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=$here/build/wine-$geometry
source "$here/scripts/wine-env.sh"
source "$here/scripts/display-env.sh"
trap 'wine_stop; display_stop' EXIT
display_start "$geometry"
wine_start
status=0
"$@" || status=$?
exit $status
