// Small synchronisation objects of the graphics layer.
#pragma once

#include <cstdint>

namespace gfx {

// A counting semaphore; nullptr when it cannot be made.
struct Semaphore;
Semaphore* create_semaphore(int32_t initial, int32_t maximum);
void destroy_semaphore(Semaphore* semaphore);
void wait_semaphore(Semaphore* semaphore);
void post_semaphore(Semaphore* semaphore);

}  // namespace gfx
