// The display drivers in their order of trial, and the null driver.
#include "gfx/driver.h"

#ifdef _WIN32
#include "gfx/win32/drivers.h"
#endif

namespace gfx {

namespace {

void nothing() {}

// Drivers built on the platform's window services, in the order Direct2D,
// DirectX, GDI, OpenGL; those not built yet are left out, and the others
// keep that order.
const DisplayDriver* const PLATFORM_DRIVERS[] = {
#ifdef _WIN32
    &win32::direct2d_driver,
    &win32::gdi_driver,
#endif
    nullptr,
};

}  // namespace

const DisplayDriver* const* driver_list = PLATFORM_DRIVERS;

const DisplayDriver null_driver = {
    "Null",  nullptr, nullptr, nothing, nothing, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace gfx
