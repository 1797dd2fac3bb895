// The input event queue of a mode: the window thread posts records of what
// happened in the window; a reader takes them in order. 128 records, the
// oldest dropped when full, guarded by the queue's own semaphore.
#pragma once

#include <cstdint>

#include "gfx/screen.h"

namespace gfx {

enum EventKind : int32_t {
  EVENT_NONE = 0,
  EVENT_KEY_DOWN = 1,             // scan code, character (0 for none)
  EVENT_KEY_UP = 2,               // scan code, character
  EVENT_KEY_AUTOREPEAT = 3,       // scan code, character
  EVENT_POINTER_MOTION = 4,       // x, y, dx, dy
  EVENT_BUTTON_DOWN = 5,          // button bits
  EVENT_BUTTON_UP = 6,            // button bits
  EVENT_BUTTON_DOUBLE_CLICK = 7,  // button bits
  EVENT_WHEEL_STEP = 8,           // new wheel position
  EVENT_POINTER_ENTERED = 9,
  EVENT_POINTER_LEFT = 10,
  EVENT_FOCUS_GAINED = 11,
  EVENT_FOCUS_LOST = 12,
  EVENT_CLOSE_REQUESTED = 13,
  EVENT_HWHEEL_STEP = 14,  // new horizontal wheel position
};

// Five 32-bit fields: the kind and four values whose meaning the kind gives.
struct InputEvent {
  int32_t kind;
  int32_t field[4];
};
static_assert(sizeof(InputEvent) == EVENT_SIZE, "an event record is 20 bytes");

// Copies the record into the open mode's queue; nothing without a mode.
void post_event(const InputEvent& event);
// Takes the oldest record into `event`: 1, or 0 when the queue is empty or
// no mode is open.
int32_t take_event(InputEvent* event);

}  // namespace gfx
