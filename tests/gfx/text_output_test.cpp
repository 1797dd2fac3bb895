// Text in graphics mode: the grid, the cursor, scrolling, text sizes and
// colours.
#include "gfx/text_output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx/draw.h"
#include "gfx/screen.h"
#include "runtime/console.h"
#include "tests/gfx/graphics_mode.h"
#include "tests/gfx/test_drivers.h"

namespace {

using namespace graphics_mode;

using TextOutput = GraphicsMode;

std::string row_text(int32_t row) {
  int32_t columns = 0;
  rt::text_size(&columns, nullptr);
  std::string s;
  for (int32_t column = 1; column <= columns; ++column)
    s += static_cast<char>(rt::screen_char(row, column, 0));
  return s;
}

TEST_F(TextOutput, SizeComesFromTheGridAndLocateClampsIntoIt) {
  open(100, 30, 32);
  int32_t columns = 0, rows = 0;
  rt::text_size(&columns, &rows);
  EXPECT_EQ(columns, 12);
  EXPECT_EQ(rows, 3);
  struct Case {
    int32_t row, column, result;
  };
  for (const Case& c : {Case{2, 5, 2 * 256 + 5}, Case{0, 7, 2 * 256 + 7}, Case{3, -1, 3 * 256 + 7},
                        Case{9, 99, 3 * 256 + 12}}) {
    EXPECT_EQ(rt::locate(c.row, c.column), c.result);
    int32_t column = 0, row = 0;
    rt::cursor_position(&column, &row);
    EXPECT_EQ(row * 256 + column, c.result);
  }
}

TEST_F(TextOutput, LocateSetsThePrintColumnForZones) {
  open(160, 16, 32);  // 20 columns
  rt::locate(1, 5);
  rt::print(0, rt::literal("a"), rt::PRINT_NEXT_ZONE);
  EXPECT_EQ(rt::text_column(), 15) << "the zone ends after 14 columns";
  EXPECT_EQ(row_text(1), "    a               ");
}

TEST_F(TextOutput, TheLastLineScrollsOnlyWhenMoreFollows) {
  open(32, 24, 32);  // 4 x 3 cells
  rt::print(0, rt::literal("one"), rt::PRINT_NEWLINE);
  rt::print(0, rt::literal("two"), rt::PRINT_NEWLINE);
  rt::print(0, rt::literal("six"), rt::PRINT_NEWLINE);
  EXPECT_EQ(row_text(1), "one ");
  EXPECT_EQ(rt::text_row(), 3);
  rt::print(0, rt::literal("abcdef"), 0);  // wraps after four
  EXPECT_EQ(row_text(1), "six ");
  EXPECT_EQ(row_text(2), "abcd");
  EXPECT_EQ(row_text(3), "ef  ");

  rt::locate(3, 4);  // positioning cancels a pending scroll
  rt::print(0, rt::literal("Z"), 0);
  rt::locate(3, 1);
  rt::print(0, rt::literal("!"), 0);
  EXPECT_EQ(row_text(1), "six ");
  EXPECT_EQ(row_text(3), "!f Z");
}

TEST_F(TextOutput, ScrollMovesThePixelsUp) {
  open(16, 16, 8);  // 2 x 2 cells, one byte per pixel
  const uint8_t* page = gfx::screen_mode->pages[0];
  rt::print(0, rt::literal("A"), rt::PRINT_NEWLINE);
  rt::print(0, rt::literal("B"), rt::PRINT_NEWLINE);
  const std::vector<uint8_t> second_row(page + 8 * 16, page + 16 * 16);
  rt::print(0, rt::literal("C"), 0);
  EXPECT_EQ(std::vector<uint8_t>(page, page + 8 * 16), second_row);
  EXPECT_EQ(row_text(1), "B ");
  EXPECT_EQ(row_text(2), "C ");
}

TEST_F(TextOutput, TextSizeChangesOnlyToAFontCell) {
  open(64, 32, 32);  // 8 x 4 cells of 8 x 8
  rt::print(0, rt::literal("x"), 0);
  struct Case {
    int32_t columns, rows;
    int32_t previous;
    int32_t font_height, new_columns, new_rows;
  };
  const Case cases[] = {
      {0, 2, 8 + 4 * 65536, 16, 8, 2},   // 8 x 16
      {0, 3, 8 + 2 * 65536, 16, 8, 2},   // 32 / 3 is no font: refused
      {16, 0, 8 + 2 * 65536, 16, 8, 2},  // 4 wide: refused
      {8, 4, 8 + 2 * 65536, 8, 8, 4},    // back to 8 x 8
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rt::set_text_size(c.columns, c.rows), c.previous) << c.columns << "x" << c.rows;
    int32_t columns = 0, rows = 0;
    rt::text_size(&columns, &rows);
    EXPECT_EQ(columns, c.new_columns);
    EXPECT_EQ(rows, c.new_rows);
    EXPECT_EQ(gfx::screen_mode->font->cell_height, c.font_height);
  }
  EXPECT_EQ(rt::screen_char(1, 1, 0), ' ') << "an accepted change clears the screen";
}

// Every page gets a grid of the new size, however many pages the mode has.
TEST_F(TextOutput, TextSizeChangesOnEveryPageOfAManyPagedMode) {
  open(64, 32, 32, 70);
  EXPECT_EQ(rt::set_text_size(0, 2), 8 + 4 * 65536);
  int32_t columns = 0, rows = 0;
  rt::text_size(&columns, &rows);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(gfx::screen_mode->font->cell_height, 16);
  // The last page's grid is the new size: a copy of page 0's grid into it
  // stays inside it.
  EXPECT_EQ(rt::copy_page(0, 69), 0);
}

// A grid of 32,768 rows or more: the previous size comes back as the sum
// taken modulo 2^32, not an overflow.
TEST_F(TextOutput, PreviousSizeOfATallGridWraps) {
  ASSERT_EQ(test_drivers::open_memory_mode(8, 8 * 32768, 8), 0);
  EXPECT_EQ(rt::set_text_size(0, 0), static_cast<int32_t>(1u + (32768u << 16)));
}

TEST_F(TextOutput, ColoursAreConvertedAndCellsRememberThem) {
  open(16, 8, 16);
  uint32_t old_fg = 0, old_bg = 1;
  EXPECT_EQ(rt::set_colours(0xFFFF8040, 0xFF000080, rt::SET_FOREGROUND | rt::SET_BACKGROUND,
                            &old_fg, &old_bg),
            0);
  EXPECT_EQ(old_fg, 0xFFFFu);
  EXPECT_EQ(old_bg, 0u);
  rt::print(0, rt::literal("c"), 0);
  EXPECT_EQ(rt::screen_char(1, 1, 1), 0xFC08);
  EXPECT_EQ(rt::screen_char(1, 1, 2), 0x0010);
  EXPECT_EQ(rt::screen_char(2, 1, 0), -1) << "outside the grid";
  rt::set_colours(0, 0x1234, rt::SET_BACKGROUND, nullptr, nullptr);
  rt::clear_screen(rt::CLEAR_ALL);
  uint16_t pixel;
  std::memcpy(&pixel, gfx::screen_mode->pages[0] + 8 * gfx::screen_mode->pitch - 2, 2);
  EXPECT_EQ(pixel, gfx::convert_colour(2, 0x1234));
  EXPECT_EQ(rt::screen_char(1, 1, 0), ' ');
  EXPECT_EQ(rt::text_column(), 1);
}

}  // namespace
