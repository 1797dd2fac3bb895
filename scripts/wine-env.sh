# Sourced by the scripts that run Windows programs: the project's own Wine
# prefix under build/, a persistent wineserver so that each program starts in
# a fraction of a second, and Wine's services started once, here, so that no
# test's output pipe is inherited by them.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/build/wine}
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}

# A program that crashes would start Wine's debugger, which waits for ever;
# with the debugger named "false" the crash ends the program at once.
wine_no_debugger() {
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
    /v Debugger /t REG_SZ /d false /f </dev/null >/dev/null 2>&1 || true
}

wine_start() {
  mkdir -p "$WINEPREFIX"
  wineserver -p </dev/null >/dev/null 2>&1 || true  # one may already be running
  wineboot -i </dev/null >/dev/null 2>&1 || true
  wine_no_debugger
}

wine_stop() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
}
