#include "gfx/events.h"

#include <cstring>

#include "gfx/sync.h"

namespace gfx {

namespace {

bool queue_usable(const ScreenMode* mode) {
  // Without its semaphore the queue cannot be shared safely with the window
  // thread, so it is treated as absent.
  return mode && mode->event_buffer && mode->event_lock;
}

}  // namespace

void post_event(const InputEvent& event) {
  ScreenMode* mode = screen_mode;
  if (!queue_usable(mode)) return;
  wait_semaphore(mode->event_lock);
  std::memcpy(mode->event_buffer + mode->event_tail * EVENT_SIZE, &event, EVENT_SIZE);
  mode->event_tail = (mode->event_tail + 1) & (EVENT_QUEUE_LENGTH - 1);
  if (mode->event_tail == mode->event_head)  // full: the oldest event goes
    mode->event_head = (mode->event_head + 1) & (EVENT_QUEUE_LENGTH - 1);
  post_semaphore(mode->event_lock);
}

int32_t take_event(InputEvent* event) {
  ScreenMode* mode = screen_mode;
  if (!event || !queue_usable(mode)) return 0;
  wait_semaphore(mode->event_lock);
  int32_t taken = 0;
  if (mode->event_head != mode->event_tail) {
    std::memcpy(event, mode->event_buffer + mode->event_head * EVENT_SIZE, EVENT_SIZE);
    mode->event_head = (mode->event_head + 1) & (EVENT_QUEUE_LENGTH - 1);
    taken = 1;
  }
  post_semaphore(mode->event_lock);
  return taken;
}

}  // namespace gfx
