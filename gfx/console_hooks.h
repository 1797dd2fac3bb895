// The console operations in graphics mode: while a mode is open, the
// runtime's keyboard, sleep, text, mouse, port and page operations come here
// instead of going to the text console (runtime/console_hooks.h). Their
// handlers live by concern (gfx/text_output.h, gfx/key_input.h, gfx/keys.h,
// gfx/mouse.h, gfx/ports.h, gfx/pages.h), each named as the runtime
// operation it serves.
#pragma once

#include "runtime/console_hooks.h"

namespace gfx {

// Slots 1 to 27 filled; slot 28 stays empty.
extern const rt::ConsoleHooks graphics_console_hooks;

// Copies graphics_console_hooks into the runtime's table. Called by the mode
// set-up.
void install_console_hooks();
// Empties all 28 slots: the console operations act on the text console again.
void clear_console_hooks();

}  // namespace gfx
