// Pages in graphics mode.
#include "gfx/pages.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "gfx/context.h"
#include "gfx/screen.h"
#include "runtime/console.h"
#include "tests/gfx/graphics_mode.h"

namespace {

using namespace graphics_mode;

using Pages = GraphicsMode;

// Opens a 16x8 mode with two pages. Copying onto page 1 while page 0 is shown causes no flip. Once
// page 1 is shown, copying onto it flips once and polls once. Page numbers outside 0 and 1 make
// both calls return 1, except that a negative work page in set_pages is left unchanged and the
// call succeeds.
TEST_F(Pages, CopyAndChooseWithinThePages) {
  open(16, 8, 32, 2);
  rt::print(0, rt::literal("p"), 0);
  gfx::ScreenMode& mode = *gfx::screen_mode;
  EXPECT_EQ(rt::copy_page(0, 1), 0);
  EXPECT_EQ(std::memcmp(mode.pages[0], mode.pages[1], 8 * mode.pitch), 0);
  EXPECT_EQ(log_->flips, 0) << "page 1 is not shown";

  EXPECT_EQ(rt::set_pages(1, 1), 0);
  EXPECT_EQ(mode.visible_buffer, mode.pages[1]);
  EXPECT_EQ(gfx::get_draw_context()->work_page, 1);
  EXPECT_EQ(rt::screen_char(1, 1, 0), 'p') << "the copy took the text grid along";
  rt::clear_screen(rt::CLEAR_ALL);
  EXPECT_NE(std::memcmp(mode.pages[0], mode.pages[1], 8 * mode.pitch), 0)
      << "drawing goes to page 1";

  EXPECT_EQ(rt::copy_page(0, 1), 0);
  EXPECT_EQ(log_->flips, 1);
  EXPECT_EQ(log_->polls, 1);
  for (auto pages : {std::array<int32_t, 2>{2, 0}, {0, 2}, {-1, 0}})
    EXPECT_EQ(rt::copy_page(pages[0], pages[1]), 1);
  EXPECT_EQ(rt::set_pages(2, 0), 1);
  EXPECT_EQ(rt::set_pages(-1, 0), 0) << "negative leaves the work page";
  EXPECT_EQ(mode.visible_page, 0);
}

}  // namespace
