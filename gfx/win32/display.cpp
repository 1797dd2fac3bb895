// The window core's part that deals with the monitor and the display: where
// a window goes, the display mode of full screen and its restore, the
// refresh rate, and the lists of display modes.
#include <cstdlib>
#include <cstring>

#include "gfx/screen.h"
#include "gfx/win32/window.h"

namespace gfx::win32 {

// dmSize is filled from sizeof below, so this holds DEVMODEA to the 156-byte layout that the ANSI
// display calls read.
static_assert(sizeof(DEVMODEA) == 156);

namespace {

// The display mode that full screen changed, to be given back: whether it
// did, and on which monitor (its device name; none for the primary one).
struct ChangedDisplay {
  // Set only after a mode change succeeds, and cleared by the restore, so a restore without a
  // change does nothing.
  bool changed;
  // Whether `device` names the monitor; when false the restore passes nullptr, the primary
  // display.
  bool known;
  char device[CCHDEVICENAME];
};
ChangedDisplay changed_display = {};

// Through ChangeDisplaySettingsExA where the platform has it (it names the
// monitor), else ChangeDisplaySettingsA; the platform's answer.
LONG change_display(const char* device, DEVMODEA* display, DWORD how) {
  const WindowState& w = window_state;
  return w.change_display_settings_ex
             ? w.change_display_settings_ex(device, display, nullptr, how, nullptr)
             : ChangeDisplaySettingsA(display, how);
}

}  // namespace

// Starts from the primary screen's size and the system work area (or that size again if the query
// fails), then takes the monitor's own rectangles and device name only when the platform has
// GetMonitorInfo, a monitor is known and the call succeeds.
Monitor window_monitor() {
  const WindowState& w = window_state;
  Monitor monitor = {};
  monitor.area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &monitor.work, 0)) monitor.work = monitor.area;
  MONITORINFOEXA info = {};
  info.cbSize = sizeof info;
  if (w.get_monitor_info && w.monitor &&
      w.get_monitor_info(w.monitor, reinterpret_cast<MONITORINFO*>(&info))) {
    monitor.area = info.rcMonitor;
    monitor.work = info.rcWork;
    monitor.known = true;
    std::memcpy(monitor.device, info.szDevice, sizeof monitor.device);
    monitor.device[sizeof monitor.device - 1] = '\0';
  }
  return monitor;
}

DWORD windowed_style(int32_t flags) {
  // A frameless window is a bare popup; REQUEST_NO_SWITCH keeps the caption but drops the maximize
  // box.
  if (flags & REQUEST_NO_FRAME) return WS_POPUP;
  const DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  return (flags & REQUEST_NO_SWITCH) ? style : style | WS_MAXIMIZEBOX;
}

POINT centred_window_position(int32_t outer_width, int32_t outer_height) {
  const RECT area = window_monitor().area;
  // Halves the leftover with >> 1; an area 1920 wide and a window 1000 wide gives left + 460, and
  // a window wider than the area gets a negative offset.
  return {area.left + (((area.right - area.left) - outer_width) >> 1),
          area.top + (((area.bottom - area.top) - outer_height) >> 1)};
}

SIZE fitted_client(int32_t width, int32_t height, int32_t room_width, int32_t room_height) {
  // A size that already fits is kept; otherwise the room is held to at least 1 pixel so the
  // proportion below stays within it.
  if (width <= room_width && height <= room_height) return {width, height};
  if (room_width < 1) room_width = 1;
  if (room_height < 1) room_height = 1;
  // The side that limits the other: the whole room across, the other side
  // in proportion, to the nearest pixel, at least 1 and within the room.
  const int64_t across = int64_t{width} * room_height, down = int64_t{height} * room_width;
  auto proportion = [](int64_t part, int64_t of, int32_t room) {
    // Rounds part / of to the nearest integer, halves upward.
    const int64_t side = (2 * part + of) / (2 * of);
    return static_cast<LONG>(side < 1 ? 1 : side > room ? room : side);
  };
  // Compares width/height with room_width/room_height by cross products in 64 bits. For 640x480 in
  // room 1000x300: across 192000 < down 480000, so height limits and width is (384000 + 480) / 960
  // = 400, giving 400x300.
  if (across >= down) return {room_width, proportion(down, width, room_height)};
  return {proportion(across, height, room_width), room_height};
}

Placement place_window(DWORD style) {
  const WindowState& w = window_state;
  const Monitor monitor = window_monitor();
  // Full screen has no frame: the window covers the monitor from its corner at its own size.
  if (full_screen()) {
    const RECT area = monitor.area;
    return {area.left, area.top, w.width, w.height, w.width, w.height};
  }
  RECT outer = {0, 0, w.width, w.height};
  AdjustWindowRect(&outer, style, FALSE);
  const int32_t frame_width = (outer.right - outer.left) - w.width;
  const int32_t frame_height = (outer.bottom - outer.top) - w.height;
  const RECT work = monitor.work;
  const int32_t work_width = work.right - work.left, work_height = work.bottom - work.top;
  // A shaped window keeps its full size even if it overflows the work area.
  const SIZE client =
      (w.flags & REQUEST_SHAPED)
          ? SIZE{w.width, w.height}
          : fitted_client(w.width, w.height, work_width - frame_width, work_height - frame_height);
  const int32_t outer_width = client.cx + frame_width, outer_height = client.cy + frame_height;
  // An unshrunk window is centred on the whole monitor; a shrunk one is centred on the work area
  // it was fitted to.
  if (client.cx == w.width && client.cy == w.height) {
    const POINT at = centred_window_position(outer_width, outer_height);
    return {at.x, at.y, outer_width, outer_height, w.width, w.height};
  }
  return {work.left + ((work_width - outer_width) >> 1),
          work.top + ((work_height - outer_height) >> 1),
          outer_width,
          outer_height,
          client.cx,
          client.cy};
}

bool change_to_full_screen(Frequency frequency) {
  const WindowState& w = window_state;
  DEVMODEA display = {};
  display.dmSize = sizeof display;
  display.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
  display.dmPelsWidth = static_cast<DWORD>(w.width);
  display.dmPelsHeight = static_cast<DWORD>(w.height);
  display.dmBitsPerPel = static_cast<DWORD>(w.depth);
  // The refresh rate is asked for only when requested; otherwise the platform picks one.
  if (frequency == Frequency::asked) {
    display.dmFields |= DM_DISPLAYFREQUENCY;
    display.dmDisplayFrequency = static_cast<DWORD>(w.refresh_rate);
  }
  const Monitor monitor = window_monitor();
  if (change_display(monitor.device_name(), &display, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL)
    return false;
  // The monitor is recorded only after success, so the restore acts on the display that was
  // changed.
  changed_display.changed = true;
  changed_display.known = monitor.known;
  std::memcpy(changed_display.device, monitor.device, sizeof changed_display.device);
  return true;
}

void restore_display_mode() {
  if (!changed_display.changed) return;
  // Cleared before the call, so a repeated restore does nothing; a null mode with no flags returns
  // the monitor to its registry mode.
  changed_display.changed = false;
  change_display(changed_display.known ? changed_display.device : nullptr, nullptr, 0);
}

void take_refresh_rate() {
  ScreenMode* mode = screen_mode;
  // Without a screen mode there is nothing to fill in.
  if (!mode) return;
  DEVMODEA current = {};
  current.dmSize = sizeof current;
  const Monitor monitor = window_monitor();
  const int32_t rate = EnumDisplaySettingsA(monitor.device_name(), ENUM_CURRENT_SETTINGS, &current)
                           ? static_cast<int32_t>(current.dmDisplayFrequency)
                           : 0;
  // 0 and 1 both stand for the hardware's default rate: no rate known.
  mode->refresh_rate = rate > 1 ? rate : 0;
}

ModeList::~ModeList() { std::free(entries_); }

void ModeList::add(uint32_t width, uint32_t height) {
  // Set before the dropped check, so it records that a mode was offered even after the list was
  // given up.
  added_ = true;
  if (dropped_) return;
  if (count_ == capacity_) {
    // Capacity goes 16, 32, 64 and so on; if realloc fails the whole list is freed and every later
    // add is ignored.
    const int32_t capacity = capacity_ ? 2 * capacity_ : 16;
    void* grown = std::realloc(entries_, static_cast<size_t>(capacity) * sizeof(uint32_t));
    if (!grown) {
      std::free(entries_);
      entries_ = nullptr;
      count_ = capacity_ = 0;
      dropped_ = true;
      return;
    }
    entries_ = static_cast<uint32_t*>(grown);
    capacity_ = capacity;
  }
  // Width in the high 16 bits, height in the low: 1024x768 becomes 0x04000300.
  entries_[count_++] = (width << 16) | (height & 0xFFFF);
}

// Hands the realloc'd array to the caller, who frees it with free; the list is left empty so its
// destructor frees nothing. Gives nullptr and 0 when nothing was kept.
uint32_t* ModeList::take(int32_t* count) {
  uint32_t* entries = entries_;
  if (count) *count = count_;
  entries_ = nullptr;
  count_ = capacity_ = 0;
  return entries;
}

uint32_t* list_display_settings(int32_t depth, bool (*matches)(int32_t listed, int32_t depth),
                                int32_t* count) {
  ModeList list;
  DEVMODEA display = {};
  display.dmSize = sizeof display;
  // Walks mode indices of the primary display from 0 until the query fails, keeping each mode
  // whose depth the callback accepts; repeated sizes are kept as listed.
  for (DWORD i = 0; EnumDisplaySettingsA(nullptr, i, &display); ++i)
    if (matches(static_cast<int32_t>(display.dmBitsPerPel), depth))
      list.add(display.dmPelsWidth, display.dmPelsHeight);
  return list.take(count);
}

}  // namespace gfx::win32
