// The console operations in graphics mode: while a mode is open, the
// runtime's keyboard, sleep, text, mouse, port and page operations come here
// instead of going to the text console.
#pragma once

#include <cstdint>

#include "runtime/console_hooks.h"

namespace gfx {

// Fills slots 1 to 27 of the runtime's hook table (slot 28 stays empty).
// Called by the mode set-up.
void install_console_hooks();
// Empties all 28 slots: the console operations act on the text console again.
void clear_console_hooks();

// The table that install_console_hooks copies into the runtime's.
extern const rt::ConsoleHooks graphics_console_hooks;

// The hooks that other parts of the graphics layer or tests reach directly.
int32_t graphics_sleep(int32_t milliseconds);
int32_t graphics_read_port(int32_t port);
int32_t graphics_write_port(int32_t port, int32_t value);
int32_t graphics_print_text(const char* bytes, uint32_t count);

// VGA palette and status registers emulated by the port hooks.
constexpr int32_t PORT_PALETTE_READ_INDEX = 0x3C7;
constexpr int32_t PORT_PALETTE_WRITE_INDEX = 0x3C8;
constexpr int32_t PORT_PALETTE_DATA = 0x3C9;
constexpr int32_t PORT_INPUT_STATUS = 0x3DA;
constexpr int32_t STATUS_VERTICAL_RETRACE = 8;

}  // namespace gfx
