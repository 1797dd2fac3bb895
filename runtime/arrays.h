// Allocation of the program's dynamic arrays.
#pragma once

#include <cstdint>

namespace rt {

// Allocates `count` zeroed elements of `element_size` bytes into `out`.
// Array indices are signed 32-bit numbers, so an array of more than
// 2^31 - 1 elements, or one whose byte size the address space cannot hold,
// cannot be had: error 4, as for any failed allocation. The count is taken
// in 64 bits so that a product of two dimensions never wraps.
int32_t allocate_array(void*& out, uint64_t count, uint32_t element_size);

void release_array(void*& array);

}  // namespace rt
