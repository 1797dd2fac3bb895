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

# The session's desktop (Wine's explorer) starts with the first program that
# makes a window. A program that asks before it is up gets no windows at all
# ("The explorer process failed to start": every display driver fails), and
# one that asks before it is sized gets the screen of a 1024 x 768 desktop;
# a busy machine starts it slowly enough for both. So the Windows build's
# minimal-window.exe, where it exists, makes windows until they come on a
# desktop of the X screen's size. Its output goes to a file: the desktop
# keeps the output of the program that started it open.
wine_wait_for_desktop() {
  local probe=$here/build/windows/minimal-window.exe answer=$WINEPREFIX/screen-size want=""
  [ -f "$probe" ] || return 0
  want=$(xdpyinfo 2>/dev/null | awk '/dimensions:/ && !seen {print $2; seen = 1}' || true)
  # No X display (the console benchmarks): no window will be asked for.
  [ -n "$want" ] || return 0
  for _ in $(seq 60); do
    if timeout 60 wine "$probe" --screen </dev/null >"$answer" 2>/dev/null; then
      local got
      got=$(tr -d '\r\n' <"$answer")
      if [ "$got" = "$want" ]; then return 0; fi
    fi
    sleep 1
  done
  echo "wine: no desktop of the screen's size after a minute" >&2
}

wine_start() {
  mkdir -p "$WINEPREFIX"
  wineserver -p </dev/null >/dev/null 2>&1 || true  # one may already be running
  wineboot -i </dev/null >/dev/null 2>&1 || true
  wine_no_debugger
  wine_wait_for_desktop
}

wine_stop() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
}
