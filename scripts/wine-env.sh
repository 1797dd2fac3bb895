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
# makes a window, and Wine closes it again about a second after the last
# program that used it has ended; the next program that makes a window starts
# it anew. A program that asks before it is up gets no windows at all ("The
# explorer process failed to start": every display driver fails), and one
# that asks before it is sized gets the screen of a 1024 x 768 desktop; a
# busy machine starts it slowly enough for both, and a test session pauses
# between programs often. So, where the Windows build's minimal-window.exe
# exists and there is an X display, one program stays on the desktop for the
# whole session (minimal-window --hold, ended by wine_stop with the rest),
# and windows are then made until they come on a desktop of the X screen's
# size. Outputs go to files: the desktop keeps the output of the program that
# started it open.
# Usage: wine_hold_desktop [minimal-window.exe of another build]
wine_hold_desktop() {
  local probe=${1:-$here/build/windows/minimal-window.exe} held=$WINEPREFIX/desktop-held
  local answer=$WINEPREFIX/screen-size want="" holder
  [ -f "$probe" ] || return 0
  want=$(xdpyinfo 2>/dev/null | awk '/dimensions:/ && !seen {print $2; seen = 1}' || true)
  # No X display (the console benchmarks): no window will be asked for.
  [ -n "$want" ] || return 0
  for _ in $(seq 30); do
    wine "$probe" --hold </dev/null >"$held" 2>/dev/null &
    holder=$!
    # It prints "held" once its window exists, or ends when it cannot make one
    # (given a minute at most).
    for _ in $(seq 600); do
      if grep -q held "$held" || ! kill -0 "$holder" 2>/dev/null; then break; fi
      sleep 0.1
    done
    if grep -q held "$held"; then break; fi
    kill "$holder" 2>/dev/null || true
    sleep 1
  done
  grep -q held "$held" || echo "wine: no program could stay on the desktop" >&2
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
  wine_hold_desktop
}

wine_stop() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
}
