// The display drivers in their order of trial, and the null driver.
#include "gfx/driver.h"

#ifdef _WIN32
#include "gfx/win32/drivers.h"
#endif

namespace gfx {

namespace {

void nothing() {}

// The drivers built on the platform's window services, in their order of
// trial. OpenGL stays last: it takes only the requests with the OpenGL flag,
// which every other driver refuses.
const DisplayDriver* const PLATFORM_DRIVERS[] = {
#ifdef _WIN32
    &win32::direct2d_driver,
    &win32::ddraw_driver,
    &win32::gdi_driver,
    &win32::gl_driver,
#endif
    nullptr,
};

}  // namespace

const DisplayDriver* const* driver_list = PLATFORM_DRIVERS;

// Locking costs nothing; every other slot stays empty, which the core
// tests before each call.
const DisplayDriver null_driver = {
    .name = "Null",
    .lock = nothing,
    .unlock = nothing,
};

}  // namespace gfx
