#!/usr/bin/env bash
# Processor use of the idle viewer, measured from outside: brindle.exe shows
# a 1152 x 858 picture (the public test image wikipedia_008 where the public
# images are beside the repository, else the project's own large.qoi;
# scripts/bench-images.sh) with each display driver, and
# once the picture is up the processor time of the viewer's process and of
# the X server is taken over SECONDS (default 10), in percent of one
# processor. Then pass-bench gives the cost of one update pass of the DirectX
# driver (idle, and with every line changed). Everything runs on one
# processor, on an X display and a Wine prefix of the benchmark's own
# (scripts/with-screen.sh). A benchmark: it prints figures and checks nothing.
# Usage: scripts/bench-idle.sh [SECONDS [DRIVER...]]   (drivers: DirectX GDI)
# BRINDLE_WINDOWS_BUILD names an existing Windows build folder to use instead
# of building build/windows.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
seconds=${1:-10}
[ $# -gt 0 ] && shift
drivers=("$@")
[ ${#drivers[@]} -gt 0 ] || drivers=(DirectX GDI)
if [ -n "${BRINDLE_WINDOWS_BUILD:-}" ]; then
  windows_build=$BRINDLE_WINDOWS_BUILD
else
  bash scripts/build.sh windows >/dev/null
  windows_build=$PWD/build/windows
fi
source scripts/bench-images.sh
bench_images
image=$photo
taskset -cp "$(($(nproc) - 1))" $$ >/dev/null

# Processor time of a process so far, in clock ticks (user and system).
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

measure() {
  local driver=$1 viewer window server before_viewer before_server after_viewer after_server hz
  VIRIZ=$driver scripts/wine-run "$windows_build/brindle.exe" "$image" >/dev/null 2>&1 &
  viewer=$!
  window=$(timeout 120 xdotool search --sync --name "Press Space to Exit" | head -1)
  sleep 3  # the picture up and the first passes behind
  server=$(tr -dc 0-9 <"/tmp/.X${DISPLAY#:}-lock")
  hz=$(getconf CLK_TCK)
  before_viewer=$(ticks "$viewer")
  before_server=$(ticks "$server")
  sleep "$seconds"
  after_viewer=$(ticks "$viewer")
  after_server=$(ticks "$server")
  awk -v d="$driver" -v v=$((after_viewer - before_viewer)) -v x=$((after_server - before_server)) \
    -v s="$seconds" -v hz="$hz" 'BEGIN {
      printf "%s: viewer %.1f%%, X server %.1f%% of one processor over %d s\n",
             d, 100 * v / hz / s, 100 * x / hz / s, s }'
  timeout 20 xdotool windowfocus --sync "$window" key space >/dev/null 2>&1 || true
  timeout 30 tail --pid="$viewer" -f /dev/null || kill "$viewer"
  wait "$viewer" 2>/dev/null || true
}

export -f measure ticks
export seconds windows_build image
scripts/with-screen.sh 1600x1200x24 bash -c '
  for driver in "$@"; do measure "$driver"; done
  scripts/wine-run "$windows_build/pass-bench.exe" "$seconds"
' bench-idle "${drivers[@]}"
