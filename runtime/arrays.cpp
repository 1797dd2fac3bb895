/*
 * Allocates zero-filled arrays with calloc and frees them, reporting each allocation's outcome
 * through set_error.
 */
#include "runtime/arrays.h"

#include <cstdint>
#include <cstdlib>

#include "runtime/error.h"

namespace rt {

int32_t allocate_array(void*& out, uint64_t count, uint32_t element_size) {
  out = nullptr;
  // These limits keep count * element_size within PTRDIFF_MAX, and a zero count or a zero element
  // size also fails.
  if (count == 0 || count > INT32_MAX || element_size == 0 ||
      count > static_cast<uint64_t>(PTRDIFF_MAX) / element_size)
    return set_error(ERR_OUT_OF_MEMORY);
  out = std::calloc(static_cast<size_t>(count), element_size);
  return set_error(out ? 0 : ERR_OUT_OF_MEMORY);
}

void release_array(void*& array) {
  std::free(array);
  array = nullptr;
}

}  // namespace rt
