#!/usr/bin/env bash
# The speed figures of the native build and of the Windows build under Wine:
#   scripts/bench.sh [decoder|plot|blit]...   (default: all three)
# decoder: MP/s per test image and in total (the project's own 1152 x 858
#          picture, and the public test images where they are beside the
#          repository), then the same for a plain
#          decoder with no checks that reads the whole file into memory (a
#          yardstick for this machine, whose speed varies from run to run),
#          then a 4096 x 4096 file cut after its header against the same
#          image read whole;
# plot:    the viewer's plotting loop, ns per pixel;
# blit:    every blitter member, MP/s for a full 1024 x 768 frame.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
what=("$@")
[ ${#what[@]} -gt 0 ] || what=(decoder plot blit)
source scripts/bench-images.sh
bench_images brindle-bench plot-bench blit-bench
images=(build/bench/test-images/large.qoi "${public_images[@]}")
bash scripts/build.sh windows >/dev/null
source scripts/wine-env.sh
trap wine_stop EXIT
# Under Wine every file open and close is a round trip to the wineserver. On
# a virtual machine, waking a process on another processor can cost far more
# than the round trip itself (an open and close was seen at 250 us across
# processors and 30 us on one), so the server and every program, native ones
# too, run on one processor.
pin=(taskset -c "$(($(nproc) - 1))")
wine_stop
"${pin[@]}" bash -c 'source scripts/wine-env.sh && wine_start'

for item in "${what[@]}"; do
  case "$item" in
    decoder) native=(build/bench/brindle-bench --baseline --truncated 4096 4096 "${images[@]}")
             windows=(build/windows/brindle-bench.exe --baseline --truncated 4096 4096 "${images[@]}") ;;
    plot) native=(build/bench/plot-bench); windows=(build/windows/plot-bench.exe) ;;
    blit) native=(build/bench/blit-bench); windows=(build/windows/blit-bench.exe) ;;
    *) echo "usage: scripts/bench.sh [decoder|plot|blit]..." >&2; exit 2 ;;
  esac
  echo "== $item, native:"
  "${pin[@]}" "${native[@]}"
  echo "== $item, windows (Wine):"
  "${pin[@]}" wine "${windows[@]}"
done
