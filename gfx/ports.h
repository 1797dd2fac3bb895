// The emulated VGA palette and status registers: the graphics-mode forms of
// rt::read_port and rt::write_port, reached through the console hooks.
#pragma once

#include <cstdint>

namespace gfx {

constexpr int32_t PORT_PALETTE_READ_INDEX = 0x3C7;
constexpr int32_t PORT_PALETTE_WRITE_INDEX = 0x3C8;
constexpr int32_t PORT_PALETTE_DATA = 0x3C9;
constexpr int32_t PORT_INPUT_STATUS = 0x3DA;
constexpr int32_t STATUS_VERTICAL_RETRACE = 8;

// The palette data port (depths up to 8) gives the 6-bit channels of the
// entry at the index, red, green, blue, then the next entry; the status port
// (any depth) waits for the driver's vertical retrace and answers with the
// retrace bit. -1 for any other port, or with no mode.
int32_t read_port(int32_t port);
// The index ports choose the entry (masked to the default palette); three
// writes to the data port give its red, green and blue as 6-bit channels.
// 0, or -1 for another port, a depth above 8 or no mode.
int32_t write_port(int32_t port, int32_t value);

}  // namespace gfx
