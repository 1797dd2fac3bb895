/*
 * Wraps a counting semaphore behind an opaque pointer. On Windows the pointer is the kernel
 * semaphore handle itself, cast back on each call; elsewhere it points at a heap struct holding an
 * unnamed POSIX semaphore. Creation yields nullptr on failure, destroy accepts nullptr, and wait
 * blocks until a post.
 */
#include "gfx/sync.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <semaphore.h>

#include <cerrno>
#include <new>
#endif

namespace gfx {

#ifdef _WIN32
Semaphore* create_semaphore(int32_t initial, int32_t maximum) {
  return reinterpret_cast<Semaphore*>(CreateSemaphoreA(nullptr, initial, maximum, nullptr));
}
void destroy_semaphore(Semaphore* semaphore) {
  if (semaphore) CloseHandle(reinterpret_cast<HANDLE>(semaphore));
}
void wait_semaphore(Semaphore* semaphore) {
  WaitForSingleObject(reinterpret_cast<HANDLE>(semaphore), INFINITE);
}
void post_semaphore(Semaphore* semaphore) {
  ReleaseSemaphore(reinterpret_cast<HANDLE>(semaphore), 1, nullptr);
}
#else
// POSIX semaphores have no maximum; the queue's semaphore is binary by use.
struct Semaphore {
  sem_t handle;
};
Semaphore* create_semaphore(int32_t initial, int32_t /*maximum*/) {
  auto* semaphore = new (std::nothrow) Semaphore;
  if (semaphore && sem_init(&semaphore->handle, 0, static_cast<unsigned>(initial)) != 0) {
    delete semaphore;
    return nullptr;
  }
  return semaphore;
}
void destroy_semaphore(Semaphore* semaphore) {
  if (!semaphore) return;
  sem_destroy(&semaphore->handle);
  delete semaphore;
}
void wait_semaphore(Semaphore* semaphore) {
  // A signal can end sem_wait early with EINTR, so the loop waits again and returns only after a
  // real post.
  while (sem_wait(&semaphore->handle) != 0 && errno == EINTR) {
  }
}
void post_semaphore(Semaphore* semaphore) { sem_post(&semaphore->handle); }
#endif

}  // namespace gfx
