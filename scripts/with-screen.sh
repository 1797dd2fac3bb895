#!/usr/bin/env bash
# Runs a command on an X display of its own whose screen is exactly
# WIDTHxHEIGHTxDEPTH, with a Wine prefix of that screen's own
# (build/wine-WIDTHxHEIGHTxDEPTH, made on first use) and its own wineserver,
# both ended afterwards. For the tests that need a 16-bit screen, or a
# screen of a display mode's size (full screen is only had at the screen's
# own size). Usage: scripts/with-screen.sh WIDTHxHEIGHTxDEPTH command [args]
# With BRINDLE_DPI set (120, 144, 192...), the desktop is scaled to that DPI
# (LogPixels, which a Wine prefix holds for all its programs): the prefix is
# then build/wine-WIDTHxHEIGHTxDEPTH-DPIdpi.
set -euo pipefail
geometry=$1
shift
dpi=${BRINDLE_DPI:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=$here/build/wine-$geometry${dpi:+-${dpi}dpi}
source "$here/scripts/wine-env.sh"
source "$here/scripts/display-env.sh"
trap 'wine_stop; display_stop' EXIT
display_start "$geometry"
if [ -n "$dpi" ]; then
  # Set before wine_start starts the desktop: each program reads the DPI as
  # it starts.
  mkdir -p "$WINEPREFIX"
  wineserver -p </dev/null >/dev/null 2>&1 || true
  wineboot -i </dev/null >/dev/null 2>&1 || true
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
    </dev/null >/dev/null 2>&1
fi
wine_start
status=0
"$@" || status=$?
exit $status
