// Pages in graphics mode: the graphics-mode forms of rt::copy_page and
// rt::set_pages, reached through the console hooks.
#pragma once

#include <cstdint>

namespace gfx {

// Copies one page and its text grid to another, in memory. A copy to the
// visible page is shown by a driver that presents only when asked (flip),
// which then also serves its window. Error 1 for a page that does not exist.
int32_t copy_page(int32_t source, int32_t destination);
// Sets the page that drawing goes to and the one that is shown; a negative
// number leaves that one. Error 1 for a page that does not exist.
int32_t set_pages(int32_t work_page, int32_t visible_page);

}  // namespace gfx
