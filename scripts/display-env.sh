# Sourced by the scripts that show windows: an Xvfb display of the project's
# own, started unless DISPLAY already names a working one. With a screen
# geometry (WIDTHxHEIGHTxDEPTH) a new display of exactly that screen is
# started whatever DISPLAY names.
display_start() {
  local geometry=${1:-}
  if [ -z "$geometry" ] && [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return 0; fi
  local n
  for n in $(seq 90 120); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      Xvfb ":$n" -screen 0 "${geometry:-1600x1200x24}" -nolisten tcp </dev/null >/dev/null 2>&1 &
      display_pid=$!
      export DISPLAY=":$n"
      for _ in $(seq 50); do
        if xdpyinfo >/dev/null 2>&1; then
          # Two scripts that chose the same number at the same moment both
          # answer to the one server that got the lock file; the other server
          # has ended, and its script goes on to the next number.
          if [ "$(tr -d ' \n' <"/tmp/.X$n-lock" 2>/dev/null)" != "$display_pid" ]; then
            unset display_pid
            continue 2
          fi
          [ -n "$geometry" ] ||
            echo "display: no display was set; windows show on the virtual display $DISPLAY" >&2
          return 0
        fi
        sleep 0.1
      done
      echo "display: Xvfb on :$n did not start" >&2
      return 1
    fi
  done
  echo "display: no free display number" >&2
  return 1
}

display_stop() {
  if [ -n "${display_pid:-}" ]; then kill "$display_pid" 2>/dev/null || true; fi
}
