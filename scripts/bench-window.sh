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
# Pictures (--pictures, by default "photo,4096"): "photo", one of 1152 x 858
# (the public test image wikipedia_008 where the public images are beside
# the repository, else the project's own large.qoi of that size;
# scripts/bench-images.sh), and generated ones (tools/make_big_qoi.cpp) of
# N x N or W x H pixels. Beside the times, the peak memory (VmHWM) of each
# program when its picture is shown, and brindle's share above its baseline,
# and the steps of each program's time as seen from outside: brindle's
# banner and its "Displaying!" on its output, its window named with the title
# it is given after the screen mode is set, the picture; the baseline's
# window (named as it is made) and its picture.
#
# Each run is watched on a virtual display of its own, 4608 x 4608: the
# whole window of a 4096 x 4096 picture fits, and a picture that does not
# fit (8192 x 8192, say) is shown reduced, area-averaged into the largest
# window of its aspect ratio that fits. It has a Wine prefix of its own
# (build/wine-bench, made on first use) whose desktop is that display. A
# watcher polls a few known pixels of the window (corners, middles, centre)
# every couple of milliseconds until all of them show the expected colours;
# then the program is closed through its close button. Wine's X window of a
# framed window is its client area, so the watcher reads the client size
# there. For a window of the picture's size the expected colours are the
# picture's own; for a reduced window of a generated picture they are the
# exact area averages at those points of the window (make-big-qoi --reduced),
# within one level per channel, as the viewer's reduction promises. On each
# path, a generated picture's first run of brindle is not counted: it learns
# the window's size (computing the reduced colours then, outside the timed
# runs) and gives the baseline program its client size, so a reduced window
# is compared with a baseline window of the same, reduced, size.
#
# Usage: scripts/bench-window.sh [RUNS] [--pictures LIST] [gdi|direct2d|directx]...
#   (default 5 runs, the gdi and direct2d paths; medians are printed)
#   LIST: comma-separated, "photo", N (N x N) or WxH; e.g. --pictures 4096,8192
# BRINDLE_WINDOWS_BUILD names an existing Windows build folder to use instead
# of building build/windows.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
runs=5
pictures=photo,4096
if [[ ${1:-} =~ ^[0-9]+$ ]]; then runs=$1; shift; fi
if [ "${1:-}" = --pictures ]; then
  [ $# -ge 2 ] || { echo "bench-window: --pictures needs a list" >&2; exit 2; }
  pictures=$2
  shift 2
fi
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

# Each picture as the watcher takes it: "photo PATH.qoi" (its pixels in
# PATH.rgba) or "generated PATH.qoi" (its samples in PATH.samples).
picture_args=()
IFS=, read -r -a picture_list <<<"$pictures"
for picture in "${picture_list[@]}"; do
  if [ "$picture" = photo ]; then
    picture_args+=("photo $photo")
    continue
  fi
  if [[ $picture =~ ^([0-9]+)$ ]]; then
    width=$picture height=$picture
  elif [[ $picture =~ ^([0-9]+)x([0-9]+)$ ]]; then
    width=${BASH_REMATCH[1]} height=${BASH_REMATCH[2]}
  else
    echo "bench-window: no picture $picture; pictures: photo, N, WxH" >&2
    exit 2
  fi
  big=$root/build/bench/big-${width}x$height.qoi
  build/bench/make-big-qoi "$big" "$width" "$height" >"${big%.qoi}.samples"
  picture_args+=("generated $big")
done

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
  "$windows_build/minimal-window.exe" "$windows_build/minimal-d2d-window.exe" \
  "$root/build/bench/make-big-qoi" "$paths" "${picture_args[@]}" <<'EOF'
import ctypes, os, statistics, struct, subprocess, sys, tempfile, time

runs = int(sys.argv[1])
wine_run, brindle, minimal, minimal_d2d, make_big_qoi = sys.argv[2:7]
paths = sys.argv[7].split()
pictures = [argument.split(" ", 1) for argument in sys.argv[8:]]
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
x.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong)] + \
    [ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4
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

def client_size(window):
    """(width, height) of a window, None when it is gone: Wine's X window of
    a framed window is its client area."""
    root_out, left, top = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int()
    width, height, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
    if not x.XGetGeometry(display, window, ctypes.byref(root_out), ctypes.byref(left), ctypes.byref(top),
                          ctypes.byref(width), ctypes.byref(height), ctypes.byref(border),
                          ctypes.byref(depth)):
        return None
    return width.value, height.value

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

def time_to_show(command, title, expect, driver, lines=()):
    """Milliseconds from starting `command` to its window showing every
    sample that expect((width, height)) gives for the window's client size
    (x, y, colour 0xRRGGBB, tolerance per channel; None: not that size), the
    peak memory in kB once it does, the milliseconds at which each of `lines`
    first appeared on its output and its window first carried `title` (key
    "titled"), and the window's client size."""
    env = dict(os.environ, VIRIZ=driver)
    output = os.path.join(scratch, "output")
    marks = {}
    start = time.monotonic()
    with open(output, "wb") as sink:
        process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                   stdout=sink, stderr=subprocess.DEVNULL)
    limit = start + 120
    window = size = samples = None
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
        if window is not None:
            size = client_size(window)
            samples = expect(size) if size is not None else None
            if samples is not None and all(matches(pixel(window, sx, sy), colour, tolerance)
                                           for sx, sy, colour, tolerance in samples):
                shown = time.monotonic()
                break
        time.sleep(0.002)
    else:
        code = process.poll()
        process.kill()
        process.wait()
        seen = ([f"{pixel(window, sx, sy)}" for sx, sy, _, _ in samples]
                if window is not None and samples is not None else None)
        steps = ", ".join(f"{k.decode() if isinstance(k, bytes) else k} at {ms:.0f} ms"
                          for k, ms in marks.items())
        sys.exit(f"bench-window: {command[1]} did not show its picture (exit code {code}, "
                 f"window {window} of client size {size}, samples expected {samples}, seen {seen}; "
                 f"seen: {steps or 'nothing'}; windows: "
                 f"{[name.decode(errors='replace') for _, name in top_windows()]})")
    memory = peak_memory(process.pid)
    close(window)
    try:
        process.wait(timeout=60)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        sys.exit(f"bench-window: {command[1]} did not end at the close button")
    return (shown - start) * 1000, memory, marks, size

def matches(seen, colour, tolerance):
    return seen is not None and all(
        abs((seen >> shift & 0xFF) - (colour >> shift & 0xFF)) <= tolerance for shift in (0, 8, 16))

def points(width, height):
    return [(0, 0), (width - 1, 0), (0, height - 1), (width - 1, height - 1), (width // 2, 0),
            (0, height // 2), (width // 2, height // 2), (width * 5 // 7, height * 2 // 9),
            (width // 5, height * 7 // 8)]

def qoi_size(path):
    with open(path, "rb") as file:
        return struct.unpack(">II", file.read(14)[4:12])

def read_samples(lines):
    """The "sample X Y RRGGBB" lines of make-big-qoi, exact."""
    samples = []
    for line in lines:
        word, px, py, colour = line.split()
        samples.append((int(px), int(py), int(colour, 16), 0))
    return samples

def picture_expect(kind, image, width, height):
    """expect(size) of a picture: its own pixels in a window of its size; a
    generated picture's exact area averages in a smaller one, within one
    level per channel (the viewer's reduction is), computed once a size."""
    if kind == "photo":
        with open(image[:-len(".qoi")] + ".rgba", "rb") as file:
            rgba = file.read()
        samples = []
        for px, py in points(width, height):
            at = (py * width + px) * 4
            samples.append((px, py, rgba[at] << 16 | rgba[at + 1] << 8 | rgba[at + 2], 0))
        own = {(width, height): samples}
        return lambda size: own.get(size)  # a reduced photograph's colours are not known here
    with open(image[:-len(".qoi")] + ".samples") as file:
        known = {(width, height): read_samples(file)}
    def expect(size):
        if size not in known:
            if not (0 < size[0] <= width and 0 < size[1] <= height):
                return None
            lines = subprocess.run([make_big_qoi, "--reduced", str(width), str(height), str(size[0]),
                                    str(size[1])], check=True, capture_output=True, text=True).stdout
            known[size] = [(px, py, colour, 1) for px, py, colour, _ in read_samples(lines.splitlines())]
        return known[size]
    return expect

def fill_expect(width, height):
    """expect(size) of a baseline program's window of width x height."""
    fill = [(px, py, MINIMAL_FILL, 0) for px, py in points(width, height)]
    return lambda size: fill if size == (width, height) else None

cases = []
for kind, image in pictures:
    width, height = qoi_size(image)
    cases.append((kind, image, width, height, picture_expect(kind, image, width, height)))

for name in paths:
    driver, baseline_program, baseline_title = PATHS[name]
    for kind, image, width, height, expect in cases:
        if all(colour == 0 for _, _, colour, _ in expect((width, height))):
            sys.exit(f"bench-window: the samples of {image} are all black")
        client = (width, height)
        if kind == "generated":
            # Not counted: learns the client size (and the reduced colours).
            _, _, _, client = time_to_show([wine_run, brindle, image], TITLE, expect, driver)
        if all(colour == 0 for _, _, colour, _ in expect(client)):
            sys.exit(f"bench-window: the samples of {image} in a {client[0]}x{client[1]} window "
                     "are all black")
        label = f"{name} {width}x{height}"
        if client != (width, height):
            label += f" (shown reduced to {client[0]}x{client[1]})"
        viewer, baseline = [], []
        for _ in range(runs):  # alternated, so that a slow spell of the machine hits both
            viewer.append(time_to_show([wine_run, brindle, image], TITLE, expect, driver,
                                       (BANNER, DECODED)))
            baseline.append(time_to_show([wine_run, baseline_program, str(client[0]), str(client[1])],
                                         baseline_title, fill_expect(*client), driver))
        sizes = {run[3] for run in viewer}
        if sizes != {client}:
            print(f"bench-window: {label}: the timed runs' windows were {sorted(sizes)}, the first "
                  f"run's {client}", file=sys.stderr)
        print(f"  {label} runs: brindle " + " ".join(f"{run[0]:.0f}" for run in viewer) +
              " ms; baseline " + " ".join(f"{run[0]:.0f}" for run in baseline) + " ms", flush=True)
        v = statistics.median(run[0] for run in viewer)
        b = statistics.median(run[0] for run in baseline)
        print(f"{label}: brindle {v:.0f} ms, baseline {b:.0f} ms, extra {v - b:.0f} ms", flush=True)
        # A run is (ms to the picture, memory, {mark: ms}, client size); a
        # step is the median time between two of its moments.
        started, shown = (lambda run: 0), (lambda run: run[0])
        def mark(key):
            return lambda run: run[2][key]
        def step(runs, since, until):
            return statistics.median(until(run) - since(run) for run in runs)
        print(f"{label}: steps (medians): brindle to its banner "
              f"{step(viewer, started, mark(BANNER)):.0f} ms, decoding "
              f"{step(viewer, mark(BANNER), mark(DECODED)):.0f} ms, mode set-up "
              f"{step(viewer, mark(DECODED), mark('titled')):.0f} ms, plotting and showing "
              f"{step(viewer, mark('titled'), shown):.0f} ms; baseline to its window "
              f"{step(baseline, started, mark('titled')):.0f} ms, showing "
              f"{step(baseline, mark('titled'), shown):.0f} ms", flush=True)
        vm = statistics.median(run[1] for run in viewer)
        bm = statistics.median(run[1] for run in baseline)
        share = (vm - bm) * 1024 / (width * height)
        # The viewer's own memory: the image and the framebuffer, 4 bytes per
        # pixel each, its text grid and a little more; a reduced window's
        # driver also holds the reduced picture, 4 bytes per window pixel.
        limit = (8.2 * width * height + 8 * 1024 * 1024) / (1024 * 1024)
        budget = f"budget 8.2 bytes per pixel + 8 MB = {limit:.1f} MB"
        if client != (width, height):
            reduced = 4 * client[0] * client[1] / (1024 * 1024)
            budget += f"; the reduced picture is 4 bytes per window pixel more, {reduced:.1f} MB"
        print(f"{label}: peak memory (VmHWM) brindle {vm / 1024:.1f} MB, "
              f"baseline {bm / 1024:.1f} MB, brindle's own {(vm - bm) / 1024:.1f} MB "
              f"= {share:.2f} bytes per pixel ({budget})", flush=True)
EOF
