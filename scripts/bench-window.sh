#!/usr/bin/env bash
# Start-up benchmark of the viewer's window, measured from outside as a user
# sees it: the time from starting brindle.exe (under Wine) to its window
# showing the picture, against a baseline program that shows a picture of the
# same size the same way, for each display path:
# - gdi: brindle.exe with VIRIZ=GDI against minimal-window.exe W H, the
#   smallest Win32 program with a window of the same client size, filled by
#   GDI;
# - direct2d: brindle.exe with VIRIZ=Direct2D against minimal-d2d-window.exe
#   W H, the smallest program that shows a bitmap of that size from memory
#   through a Direct2D window render target (Direct2D's own start-up under
#   Wine is far slower than GDI's, so only that compares like with like);
# - directx: brindle.exe with VIRIZ=DirectX against minimal-window.exe W H.
# Pictures: one of 1152 x 858 (the public test image wikipedia_008 where the
# public images are beside the repository, else the project's own
# large.qoi of that size; scripts/bench-images.sh) and a generated 4096 x
# 4096 one. Beside the times, the peak memory (VmHWM) of each program
# when its picture is shown, and brindle's share above its baseline, and the
# steps of each program's time as seen from outside: brindle's banner and its
# "Displaying!" on its output, its window named with the title it is given
# after the screen mode is set, the picture; the baseline's window (named as
# it is made) and its picture.
#
# Each run is watched on a virtual display of its own, large enough for the
# whole 4096 x 4096 window, with a Wine prefix of its own (build/wine-bench,
# made on first use) whose desktop is that display. A watcher polls a few
# known pixels of the window (corners, middles, centre) every couple of
# milliseconds until all of them show the expected colours; then the program
# is closed through its close button.
#
# Usage: scripts/bench-window.sh [RUNS] [gdi|direct2d|directx]...
#   (default 5 runs, the gdi and direct2d paths; medians are printed)
# BRINDLE_WINDOWS_BUILD names an existing Windows build folder to use instead
# of building build/windows.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
runs=5
if [[ ${1:-} =~ ^[0-9]+$ ]]; then runs=$1; shift; fi
paths=${*:-gdi direct2d}

if [ -n "${BRINDLE_WINDOWS_BUILD:-}" ]; then
  windows_build=$BRINDLE_WINDOWS_BUILD
else
  bash scripts/build.sh windows >/dev/null
  windows_build=$root/build/windows
fi
source scripts/bench-images.sh
bench_images make-big-qoi

# From here on everything (display, wineserver, programs, watcher) runs on one
# processor: on a virtual machine a wake-up across processors can cost far
# more than Wine's many round trips to its server themselves, which makes the
# figures both larger and far more variable.
taskset -cp "$(($(nproc) - 1))" $$ >/dev/null

small=$photo
big=$root/build/bench/big-4096.qoi
build/bench/make-big-qoi "$big" >build/bench/big-4096.samples

# A display and a Wine prefix of the benchmark's own.
export WINEPREFIX=$root/build/wine-bench
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
display_pid=
for n in $(seq 140 180); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
    Xvfb ":$n" -screen 0 4608x4608x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
    display_pid=$!
    export DISPLAY=":$n"
    break
  fi
done
[ -n "$display_pid" ] || { echo "bench-window: no free display number" >&2; exit 1; }
cleanup() {
  wineserver -k </dev/null >/dev/null 2>&1 || true  # this benchmark's own prefix only
  kill "$display_pid" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || { echo "bench-window: Xvfb on $DISPLAY did not start" >&2; exit 1; }
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # A new prefix: made once, and its registry written out when its server ends.
  echo "bench-window: making the Wine prefix $WINEPREFIX" >&2
  mkdir -p "$WINEPREFIX"
  wineboot -i </dev/null >/dev/null 2>&1 || true
  wineserver -w
fi
wineserver -p </dev/null >/dev/null 2>&1 || true
wineboot -i </dev/null >/dev/null 2>&1 || true
# The desktop stays up between runs, as it does on Windows: otherwise Wine
# closes it after each program and every run, brindle's and the baseline's,
# would also time the start of a new one.
source scripts/wine-env.sh
wine_hold_desktop "$windows_build/minimal-window.exe"

python3 - "$runs" "$root/scripts/wine-run" "$windows_build/brindle.exe" \
  "$windows_build/minimal-window.exe" "$windows_build/minimal-d2d-window.exe" "$small" \
  "${small%.qoi}.rgba" "$big" build/bench/big-4096.samples "$paths" <<'EOF'
import ctypes, os, statistics, struct, subprocess, sys, tempfile, time

runs = int(sys.argv[1])
wine_run, brindle, minimal, minimal_d2d, small, small_rgba, big, big_samples = sys.argv[2:10]
paths = sys.argv[10].split()
scratch_folder = tempfile.TemporaryDirectory(prefix="bench-window.")  # removed at exit
scratch = scratch_folder.name
# The viewer's steps as seen from outside: its banner (the program has
# reached its main routine), "Displaying!" (the image is decoded), its window
# named with the title it is given once the screen mode is set, and the
# picture shown (plotted and presented).
BANNER, DECODED = b"Brindle v0.2", b"Displaying!"
TITLE = b"Brindle v0.2 (03/01/2022) - https://brindle-viewer.org - Press Space to Exit"
MINIMAL_FILL = 0x2A7F5C
# Per path: the driver brindle is given, and the baseline program and its title.
PATHS = {
    "gdi": ("GDI", minimal, b"Minimal window"),
    "direct2d": ("Direct2D", minimal_d2d, b"Minimal Direct2D window"),
    "directx": ("DirectX", minimal, b"Minimal window"),
}
for path in paths:
    if path not in PATHS:
        sys.exit(f"bench-window: no path {path!r}; paths: {' '.join(PATHS)}")

x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                         ctypes.POINTER(ctypes.c_uint)]
x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
x.XFree.argtypes = [ctypes.c_void_p]
x.XGetImage.restype = ctypes.c_void_p
x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                        ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x.XGetPixel.restype = ctypes.c_ulong
x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
x.XDestroyImage.argtypes = [ctypes.c_void_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
ignore_errors = ERROR_HANDLER(lambda display, event: 0)  # a window not yet shown
x.XSetErrorHandler(ignore_errors)

display = x.XOpenDisplay(None)
root = x.XDefaultRootWindow(display)
ALL_PLANES, Z_PIXMAP, CLIENT_MESSAGE = 0xFFFFFFFF, 2, 33

def top_windows():
    """(window, name) of every named window on the root window."""
    root_out, parent, children, count = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    if not x.XQueryTree(display, root, ctypes.byref(root_out), ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count)):
        return []
    named = []
    for i in range(count.value):
        name = ctypes.c_char_p()
        if x.XFetchName(display, children[i], ctypes.byref(name)) and name.value is not None:
            named.append((children[i], name.value))
            x.XFree(name)
    if children:
        x.XFree(children)
    return named

def window_titled(title):
    return next((window for window, name in top_windows() if name == title), None)

def pixel(window, px, py):
    image = x.XGetImage(display, window, px, py, 1, 1, ALL_PLANES, Z_PIXMAP)
    if not image:
        return None
    value = x.XGetPixel(image, 0, 0) & 0xFFFFFF  # 24-bit TrueColor: 0xRRGGBB
    x.XDestroyImage(image)
    return value

def close(window):
    # The request a window manager sends when the frame's close button is clicked.
    event = (ctypes.c_long * 24)()
    raw = struct.pack("@iLiPLLi", CLIENT_MESSAGE, 0, 1, 0, window,
                      x.XInternAtom(display, b"WM_PROTOCOLS", 0), 32)
    raw += b"\0" * (-len(raw) % ctypes.sizeof(ctypes.c_long))
    raw += struct.pack("@ll", x.XInternAtom(display, b"WM_DELETE_WINDOW", 0), 0)
    ctypes.memmove(event, raw, len(raw))
    x.XSendEvent(display, window, 0, 0, event)
    x.XSync(display, 0)

def peak_memory(pid):
    """VmHWM of a running process, in kB (Wine runs the program in the
    process that the launcher's exec chain started)."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0

def time_to_show(command, title, samples, driver, lines=()):
    """Milliseconds from starting `command` to its window showing every
    sample, the peak memory in kB once it does, and the milliseconds at
    which each of `lines` first appeared on its output and its window first
    carried `title` (key "titled")."""
    env = dict(os.environ, VIRIZ=driver)
    output = os.path.join(scratch, "output")
    marks = {}
    start = time.monotonic()
    with open(output, "wb") as sink:
        process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                   stdout=sink, stderr=subprocess.DEVNULL)
    limit = start + 120
    window = None
    while time.monotonic() < limit and process.poll() is None:
        now = time.monotonic()
        if any(line not in marks for line in lines):
            with open(output, "rb") as printed:
                text = printed.read()
            for line in lines:
                if line not in marks and line in text:
                    marks[line] = (now - start) * 1000
        if window is None:
            window = window_titled(title)
            if window is not None:
                marks["titled"] = (now - start) * 1000
        if window is not None and all(pixel(window, sx, sy) == colour for sx, sy, colour in samples):
            shown = time.monotonic()
            break
        time.sleep(0.002)
    else:
        code = process.poll()
        process.kill()
        process.wait()
        seen = [pixel(window, sx, sy) for sx, sy, _ in samples] if window is not None else None
        steps = ", ".join(f"{k.decode() if isinstance(k, bytes) else k} at {ms:.0f} ms"
                          for k, ms in marks.items())
        sys.exit(f"bench-window: {command[1]} did not show its picture (exit code {code}, "
                 f"window {window}, samples seen {seen}; seen: {steps or 'nothing'}; windows: "
                 f"{[name.decode(errors='replace') for _, name in top_windows()]})")
    memory = peak_memory(process.pid)
    close(window)
    try:
        process.wait(timeout=60)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        sys.exit(f"bench-window: {command[1]} did not end at the close button")
    return (shown - start) * 1000, memory, marks

def points(width, height):
    return [(0, 0), (width - 1, 0), (0, height - 1), (width - 1, height - 1), (width // 2, 0),
            (0, height // 2), (width // 2, height // 2), (width * 5 // 7, height * 2 // 9),
            (width // 5, height * 7 // 8)]

def qoi_size(path):
    with open(path, "rb") as file:
        return struct.unpack(">II", file.read(14)[4:12])

cases = []
width, height = qoi_size(small)
with open(small_rgba, "rb") as file:
    rgba = file.read()
samples = []
for px, py in points(width, height):
    at = (py * width + px) * 4
    samples.append((px, py, rgba[at] << 16 | rgba[at + 1] << 8 | rgba[at + 2]))
cases.append((small, width, height, samples))
width, height = qoi_size(big)
samples = []
with open(big_samples) as file:
    for line in file:
        word, px, py, colour = line.split()
        samples.append((int(px), int(py), int(colour, 16)))
cases.append((big, width, height, samples))

for name in paths:
    driver, baseline_program, baseline_title = PATHS[name]
    for image, width, height, samples in cases:
        if all(colour == 0 for _, _, colour in samples):
            sys.exit(f"bench-window: the samples of {image} are all black")
        fill = [(px, py, MINIMAL_FILL) for px, py, _ in samples]
        viewer, baseline = [], []
        for _ in range(runs):  # alternated, so that a slow spell of the machine hits both
            viewer.append(time_to_show([wine_run, brindle, image], TITLE, samples, driver,
                                       (BANNER, DECODED)))
            baseline.append(time_to_show([wine_run, baseline_program, str(width), str(height)],
                                         baseline_title, fill, driver))
        print(f"  {name} {width}x{height} runs: brindle " + " ".join(f"{v:.0f}" for v, _, _ in viewer) +
              " ms; baseline " + " ".join(f"{v:.0f}" for v, _, _ in baseline) + " ms", flush=True)
        v = statistics.median(t for t, _, _ in viewer)
        b = statistics.median(t for t, _, _ in baseline)
        print(f"{name} {width}x{height}: brindle {v:.0f} ms, baseline {b:.0f} ms, extra {v - b:.0f} ms",
              flush=True)
        # A run is (ms to the picture, memory, {mark: ms}); a step is the
        # median time between two of its moments.
        started, shown = (lambda run: 0), (lambda run: run[0])
        def mark(key):
            return lambda run: run[2][key]
        def step(runs, since, until):
            return statistics.median(until(run) - since(run) for run in runs)
        print(f"{name} {width}x{height}: steps (medians): brindle to its banner "
              f"{step(viewer, started, mark(BANNER)):.0f} ms, decoding "
              f"{step(viewer, mark(BANNER), mark(DECODED)):.0f} ms, mode set-up "
              f"{step(viewer, mark(DECODED), mark('titled')):.0f} ms, plotting and showing "
              f"{step(viewer, mark('titled'), shown):.0f} ms; baseline to its window "
              f"{step(baseline, started, mark('titled')):.0f} ms, showing "
              f"{step(baseline, mark('titled'), shown):.0f} ms", flush=True)
        vm = statistics.median(m for _, m, _ in viewer)
        bm = statistics.median(m for _, m, _ in baseline)
        share = (vm - bm) * 1024 / (width * height)
        # The viewer's own memory: the image and the framebuffer, 4 bytes per
        # pixel each, its text grid and a little more.
        limit = (8.2 * width * height + 8 * 1024 * 1024) / (1024 * 1024)
        print(f"{name} {width}x{height}: peak memory (VmHWM) brindle {vm / 1024:.1f} MB, "
              f"baseline {bm / 1024:.1f} MB, brindle's own {(vm - bm) / 1024:.1f} MB "
              f"= {share:.2f} bytes per pixel (budget 8.2 bytes per pixel + 8 MB = {limit:.1f} MB)",
              flush=True)
EOF
