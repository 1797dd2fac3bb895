#include "gfx/draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "gfx/context.h"
#include "gfx/screen.h"
#include "gfx/setup.h"
#include "runtime/error.h"
#include "tests/gfx/test_drivers.h"

namespace {

using namespace test_drivers;

const gfx::DisplayDriver COUNTING = recording_driver<10>("Counting");
const gfx::DisplayDriver* const COUNTING_LIST[] = {&COUNTING, nullptr};

class Draw : public testing::Test {
 protected:
  void SetUp() override {
    saved_list_ = gfx::driver_list;
    gfx::driver_list = COUNTING_LIST;
    reset();
    accepting = {"Counting"};
    set_viriz(nullptr);
  }
  void TearDown() override {
    gfx::close_screen();
    gfx::driver_list = saved_list_;
  }
  void open(int32_t width, int32_t height, int32_t depth, int32_t flags = 0) {
    ASSERT_EQ(gfx::set_mode_by_size(width, height, depth, 1, flags, 0), 0);
    std::memset(gfx::screen_mode->dirty, 0, static_cast<size_t>(height));
  }
  uint32_t pixel32(int32_t x, int32_t y) const {
    return reinterpret_cast<const uint32_t*>(
        gfx::screen_mode->pages[0])[y * gfx::screen_mode->width + x];
  }
  const gfx::DisplayDriver* const* saved_list_;
};

bool processor_has_sse2() { return (rt::processor_features() & rt::CPU_FEATURE_SSE2) != 0; }

// The conversions plotting can use on this machine: the plain one, and SSE2
// where the processor has it (x86 builds only).
std::vector<uint32_t> conversion_flags() {
  std::vector<uint32_t> flags = {0};
#if defined(__i386__) || defined(__x86_64__)
  if (processor_has_sse2()) flags.push_back(gfx::MODE_SSE2);
#endif
  return flags;
}

// Plotting converts coordinates with SSE2 or without, by the mode's flag.
void use_conversion(uint32_t flag) {
  gfx::screen_mode->flags = (gfx::screen_mode->flags & ~gfx::MODE_SSE2) | flag;
}

TEST_F(Draw, RoundingAndClipping) {
  open(10, 5, 32);
  struct Case {
    float x, y;
    int32_t px, py;  // -1: clipped
  } const cases[] = {
      {2.5f, 0, 3, 0},        {2.49f, 1, 2, 1},
      {0.49f, 0, 0, 0},       {-0.5f, 0, -1, -1},
      {-0.49f, 2, 0, 2},      {9.5f, 0, -1, -1},
      {9.4f, 4, 9, 4},        {3, 4.5f, -1, -1},
      {3, 4.4f, 3, 4},        {1e30f, 0, -1, -1},
      {-1e30f, 0, -1, -1},    {NAN, 0, -1, -1},
      {0.49999997f, 0, 0, 0}, {-0.0f, -0.49999997f, 0, 0},
      {INFINITY, 0, -1, -1},
  };
  for (uint32_t conversion : conversion_flags()) {
    use_conversion(conversion);
    for (const Case& c : cases) {
      std::memset(gfx::screen_mode->pages[0], 0, 10 * 5 * 4);
      std::memset(gfx::screen_mode->dirty, 0, 5);
      gfx::put_point(nullptr, c.x, c.y, 0xFFABCDEF, gfx::FORM_ABSOLUTE, 0);
      int drawn = 0;
      for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 10; ++x)
          if (pixel32(x, y)) {
            ++drawn;
            EXPECT_EQ(x, c.px) << c.x << "," << c.y << " conversion " << conversion;
            EXPECT_EQ(y, c.py) << c.x << "," << c.y << " conversion " << conversion;
            EXPECT_EQ(gfx::screen_mode->dirty[y], 1);
          }
      EXPECT_EQ(drawn, c.px < 0 ? 0 : 1) << c.x << "," << c.y << " conversion " << conversion;
    }
  }
  EXPECT_EQ(gfx::screen_mode->lock_count, 0);
}

TEST_F(Draw, TheModeHasTheSse2FlagExactlyWhenTheProcessorHasSse2) {
  open(4, 4, 32);
#if defined(__i386__) || defined(__x86_64__)
  EXPECT_EQ((gfx::screen_mode->flags & gfx::MODE_SSE2) != 0, processor_has_sse2());
#else
  EXPECT_EQ(gfx::screen_mode->flags & gfx::MODE_SSE2, 0u);
#endif
}

// Every conversion against the exact rounding of the value (the truncated
// value and the part cut off), for floats of every kind: whole and half
// values, the floats next to halves, the ends of the range, very large and
// very small ones, infinities and no numbers.
TEST(PointRounding, EveryConversionGivesTheExactPixelForEveryKindOfFloat) {
  std::vector<float> values = {0.0f,           -0.0f,         0.5f,
                               -0.5f,          1.5f,          -1.5f,
                               2.5f,           -2.5f,         1e-45f,
                               -1e-45f,        1e-38f,        8388607.5f,
                               -8388607.5f,    8388609.0f,    1073741760.0f,
                               -1073741760.0f, 1073741824.0f, -1073741824.0f,
                               2147483520.0f,  2147483648.0f, -2147483648.0f,
                               3e38f,          -3e38f,        INFINITY,
                               -INFINITY,      NAN,           -NAN};
  for (float half = 0.5f; half < 1e8f; half = half * 2 + 0.5f)
    for (float v : {half, -half}) {
      values.push_back(v);
      values.push_back(std::nextafter(v, 0.0f));
      values.push_back(std::nextafter(v, v * 2));
    }
  std::mt19937 random(12);
  for (int i = 0; i < 200000; ++i) {
    const uint32_t bits = random();
    float v;
    std::memcpy(&v, &bits, 4);
    values.push_back(v);
    values.push_back(static_cast<float>(static_cast<int32_t>(bits) % 5000) / 8.0f);
  }

  // The exact result: |v| below 2^30, truncated, one step away from zero
  // when the part cut off is a half or more (long double holds every float
  // and its truncation exactly). Nothing for a value beyond any pixel.
  using Pixel = std::optional<int32_t>;
  auto exact = [](float v) -> Pixel {
    if (!(std::fabs(v) < 1073741824.0f)) return std::nullopt;
    const long double t = std::trunc(static_cast<long double>(v));
    const long double cut = v - t;
    return static_cast<int32_t>(t) + (cut >= 0.5L) - (cut <= -0.5L);
  };
  auto portable = [](float v) -> Pixel {
    int32_t out;
    return gfx::draw_detail::round_to_pixel(v, out) ? Pixel(out) : std::nullopt;
  };
  for (const float v : values) {
    const Pixel expected = exact(v);
    ASSERT_EQ(portable(v), expected) << v;
#if defined(__i386__) || defined(__x86_64__)
    int32_t out;
    const Pixel x87 = gfx::draw_detail::round_to_pixel_x87(v, out) ? Pixel(out) : std::nullopt;
    ASSERT_EQ(x87, expected) << v;
    if (processor_has_sse2()) {
      int32_t px, py;
      gfx::draw_detail::truncate_away_sse2(v, -v, px, py);
      const Pixel sse2_x = gfx::draw_detail::in_pixel_range(px) ? Pixel(px) : std::nullopt;
      const Pixel sse2_minus_x = gfx::draw_detail::in_pixel_range(py) ? Pixel(-py) : std::nullopt;
      ASSERT_EQ(sse2_x, expected) << v;
      ASSERT_EQ(sse2_minus_x, expected) << v;
    }
#endif
  }
}

// Values that no float can hold, as a logical window gives them: adding 0.5
// in double precision would take the largest double below a half up to 1.
TEST(PointRounding, DoublesRoundExactly) {
  const double below_half = std::nextafter(0.5, 0.0);
  struct Case {
    double v;
    bool inside;
    int32_t pixel;
  } const cases[] = {
      {below_half, true, 0},
      {-below_half, true, 0},
      {0.5, true, 1},
      {-0.5, true, -1},
      {2.5, true, 3},
      {-2.5, true, -3},
      {1e9 + 0.5, true, 1000000001},
      {std::nextafter(1073741824.0, 0.0), true, 1073741824},
      {1073741824.0, false, 0},
      {-1073741824.0, false, 0},
      {NAN, false, 0},
  };
  for (const Case& c : cases) {
    int32_t got = 0;
    const bool inside = gfx::draw_detail::round_to_pixel(c.v, got);
    EXPECT_EQ(inside, c.inside) << c.v;
    EXPECT_EQ(inside ? got : 0, c.pixel) << c.v;
  }
}

#if defined(__i386__) || defined(__x86_64__)
// The precision flag (bit 5) of the x87 status word and of MXCSR: set by a
// conversion that drops a fraction, on the unit that made it.
constexpr uint32_t PRECISION_FLAG = 0x20;
void clear_precision_flags() {
  asm volatile("fnclex");
  uint32_t csr;
  asm volatile("stmxcsr %0" : "=m"(csr));
  csr &= ~PRECISION_FLAG;
  asm volatile("ldmxcsr %0" : : "m"(csr));
}
bool x87_precision_flag() {
  uint16_t status;
  asm volatile("fnstsw %0" : "=m"(status));
  return (status & PRECISION_FLAG) != 0;
}
bool sse_precision_flag() {
  uint32_t csr;
  asm volatile("stmxcsr %0" : "=m"(csr));
  return (csr & PRECISION_FLAG) != 0;
}

// Whatever the processor would choose, each conversion is really the one
// that runs when the mode's flag names it: a point between pixels leaves
// its trace on the x87 unit, or on the SSE unit, and only there.
TEST_F(Draw, EachConversionRunsOnItsOwnUnit) {
  if (!processor_has_sse2()) GTEST_SKIP() << "no SSE2 on this processor";
  open(8, 8, 32);
  for (uint32_t conversion : {0u, gfx::MODE_SSE2}) {
    use_conversion(conversion);
    std::memset(gfx::screen_mode->pages[0], 0, 8 * 8 * 4);
    clear_precision_flags();
    gfx::put_point(nullptr, 2.25f, 3.75f, 0xFF102030, gfx::FORM_ABSOLUTE, 0);
    const bool x87 = x87_precision_flag(), sse = sse_precision_flag();
    EXPECT_EQ(x87, conversion == 0) << "conversion " << conversion;
    EXPECT_EQ(sse, conversion != 0) << "conversion " << conversion;
    EXPECT_EQ(pixel32(2, 4), 0xFF102030u);
  }
  clear_precision_flags();
}
#endif

TEST_F(Draw, RelativeFormFollowsTheLastPoint) {
  open(20, 20, 32);
  gfx::put_point(nullptr, 10, 10, 0xFF000001, gfx::FORM_ABSOLUTE, 0);
  gfx::put_point(nullptr, 1, 1, 0xFF000002, gfx::FORM_RELATIVE, 0);
  gfx::put_point(nullptr, 1, 1, 0xFF000003, gfx::FORM_RELATIVE, 0);
  EXPECT_EQ(pixel32(10, 10), 0xFF000001u);
  EXPECT_EQ(pixel32(11, 11), 0xFF000002u);
  EXPECT_EQ(pixel32(12, 12), 0xFF000003u);
  // No colour given: the foreground, or the background when asked.
  gfx::put_point(nullptr, 0, 0, 0x12345678, gfx::FORM_ABSOLUTE | gfx::FORM_NO_COLOUR, 0);
  gfx::put_point(nullptr, 1, 0, 0x12345678, gfx::FORM_ABSOLUTE | gfx::FORM_NO_COLOUR, 1);
  EXPECT_EQ(pixel32(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(pixel32(1, 0), 0xFF000000u);
}

TEST_F(Draw, ColourConversionByTargetWidth) {
  EXPECT_EQ(gfx::convert_colour(2, 0xFFFF8040), 0xFC08u);
  EXPECT_EQ(gfx::convert_colour(2, 0x00FFFFFF), 0xFFFFu);
  EXPECT_EQ(gfx::convert_colour(1, 0x12345678), 0x78u);
  EXPECT_EQ(gfx::convert_colour(4, 0x12345678), 0x12345678u);
  open(4, 1, 16);
  gfx::put_point(nullptr, 1, 0, 0xFFFF8040, gfx::FORM_ABSOLUTE, 0);
  EXPECT_EQ(reinterpret_cast<uint16_t*>(gfx::screen_mode->pages[0])[1], 0xFC08);
}

// d + floor((s - d) * a / 256) for one byte.
uint32_t blend_byte(uint32_t s, uint32_t d, uint32_t a) {
  return static_cast<uint32_t>(
      static_cast<int>(d) + static_cast<int>(std::floor((static_cast<double>(s) - d) * a / 256.0)));
}

TEST(Blend, PlainAndMmxAgreeOnColourAndDifferOnlyInAlpha) {
  std::mt19937 random(7);
  for (int i = 0; i < 200000; ++i) {
    const uint32_t s = random(), d = random(), a = s >> 24;
    uint32_t colour = 0;
    for (int shift : {0, 8, 16})
      colour |= blend_byte((s >> shift) & 0xFF, (d >> shift) & 0xFF, a) << shift;
    ASSERT_EQ(gfx::blend_plain(s, d), colour | (a << 24)) << std::hex << s << " " << d;
#if defined(__i386__) || defined(__x86_64__)
    ASSERT_EQ(gfx::blend_mmx(s, d), colour | (blend_byte(a, d >> 24, a) << 24))
        << std::hex << s << " " << d;
#endif
  }
  EXPECT_EQ(gfx::blend_plain(0x80FF0000, 0xFF000000), 0x807F0000u);
#if defined(__i386__) || defined(__x86_64__)
  EXPECT_EQ(gfx::blend_mmx(0x80FF0000, 0xFF000000), 0xBF7F0000u);
#endif
}

TEST_F(Draw, AlphaModeBlendsOnlyTranslucentColours) {
  open(4, 1, 32, 0x40);
  const bool mmx = gfx::screen_mode->flags & gfx::MODE_MMX;
  gfx::put_point(nullptr, 0, 0, 0x80FF0000, gfx::FORM_ABSOLUTE, 0);
  gfx::put_point(nullptr, 1, 0, 0xFF123456, gfx::FORM_ABSOLUTE, 0);
  gfx::put_point(nullptr, 2, 0, 0x00123456, gfx::FORM_ABSOLUTE, 0);
  EXPECT_EQ(pixel32(0, 0), mmx ? 0xBF7F0000u : 0x807F0000u);
  EXPECT_EQ(pixel32(1, 0), 0xFF123456u);
  EXPECT_EQ(pixel32(2, 0) & 0xFFFFFF, 0u);

  // The span routines: every pixel, the odd last one included.
  gfx::DrawContext* context = gfx::get_draw_context();
  gfx::select_colour_routines(context, 0x80FF0000);
  uint32_t span[5] = {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000};
  context->fill_span(span, 0x80FF0000, 5);
  for (uint32_t p : span) EXPECT_EQ(p, mmx ? 0xBF7F0000u : 0x807F0000u);
  // Without the alpha flag the colour is stored as it is.
  open(4, 1, 32);
  gfx::put_point(nullptr, 0, 0, 0x80FF0000, gfx::FORM_ABSOLUTE, 0);
  EXPECT_EQ(pixel32(0, 0), 0x80FF0000u);
}

TEST_F(Draw, LockNestingCallsTheDriverOnlyAtTheOutermostLevel) {
  open(4, 8, 32);
  gfx::unlock_screen(0, 0);  // no lock held: nothing to release
  EXPECT_EQ(unlock_calls, 0);
  EXPECT_EQ(gfx::screen_mode->lock_count, 0);
  gfx::lock_screen();
  gfx::lock_screen();
  gfx::put_point(nullptr, 0, 0, 0xFFFFFFFF, gfx::FORM_ABSOLUTE, 0);
  EXPECT_EQ(lock_calls, 1);
  gfx::unlock_screen(5, 3);  // marks nothing, releases one level
  EXPECT_EQ(unlock_calls, 0);
  EXPECT_EQ(gfx::screen_mode->lock_count, 1);
  gfx::unlock_screen(-1, -1);
  EXPECT_EQ(unlock_calls, 1);
  EXPECT_EQ(gfx::screen_mode->lock_count, 0);
  for (int32_t y = 0; y < 8; ++y) EXPECT_EQ(gfx::screen_mode->dirty[y], 1) << y;
  // A point on an unlocked screen takes the driver's lock for itself.
  gfx::put_point(nullptr, 1, 1, 0xFFFFFFFF, gfx::FORM_ABSOLUTE, 0);
  EXPECT_EQ(lock_calls, 2);
  EXPECT_EQ(unlock_calls, 2);
  EXPECT_EQ(gfx::screen_mode->lock_count, 0);
}

TEST_F(Draw, DirtyMarkingRanges) {
  open(2, 8, 32);
  struct Case {
    int32_t start, end;
    const char* marked;
  } const cases[] = {
      {-1, -1, "11111111"}, {2, 4, "00111000"},  {5, 3, "00000000"},
      {0, 8, "00000000"},   {-5, 1, "11000000"},
  };
  for (const Case& c : cases) {
    std::memset(gfx::screen_mode->dirty, 0, 8);
    gfx::unlock_screen(c.start, c.end);
    std::string seen;
    for (int32_t y = 0; y < 8; ++y) seen += gfx::screen_mode->dirty[y] ? '1' : '0';
    EXPECT_EQ(seen, c.marked) << c.start << ".." << c.end;
  }
}

TEST_F(Draw, ImageBufferTargetsInBothHeaderForms) {
  open(8, 8, 32);
  // 32-byte header: 7, bytes per pixel, width, height, pitch.
  std::vector<uint32_t> big(8 + 3 * 2 * 2, 0);
  big[0] = 7;
  big[1] = 4;
  big[2] = 3;
  big[3] = 2;
  big[4] = 3 * 4 * 2;  // a padded pitch: 6 pixels per line
  gfx::put_point(big.data(), 2, 1, 0xFF00FF00, gfx::FORM_ABSOLUTE, 0);
  gfx::put_point(big.data(), 3, 1, 0xFF0000FF, gfx::FORM_ABSOLUTE, 0);  // outside: clipped
  EXPECT_EQ(big[8 + 6 + 2], 0xFF00FF00u);
  EXPECT_EQ(std::count(big.begin() + 8, big.end(), 0xFF0000FFu), 0);
  // 4-byte header: width in bits 3.., height in the second word; mode's pixel size.
  std::vector<uint32_t> small(1 + 5 * 2, 0);
  auto* header = reinterpret_cast<uint8_t*>(small.data());
  header[0] = static_cast<uint8_t>(5 << 3);
  header[1] = 0;
  header[2] = 2;
  header[3] = 0;
  gfx::put_point(small.data(), 4, 1, 0xFFFF0000, gfx::FORM_ABSOLUTE, 0);
  EXPECT_EQ(small[1 + 5 + 4], 0xFFFF0000u);
  // Back to the screen: its view and lines again.
  gfx::put_point(nullptr, 7, 7, 0xFF0000FF, gfx::FORM_ABSOLUTE, 0);
  EXPECT_EQ(pixel32(7, 7), 0xFF0000FFu);
  // The same buffer once more is a new choice of target, not a repeat of the
  // last one; and the screen after it is the screen again.
  const uint32_t screen_before = pixel32(3, 0);
  gfx::put_point(small.data(), 3, 0, 0xFF00FF00, gfx::FORM_ABSOLUTE, 0);
  EXPECT_EQ(small[1 + 3], 0xFF00FF00u);
  gfx::put_point(nullptr, 6, 7, 0xFF0000FF, gfx::FORM_ABSOLUTE, 0);
  gfx::put_point(nullptr, 5, 7, 0xFF0000FF, gfx::FORM_ABSOLUTE, 0);
  EXPECT_EQ(pixel32(6, 7), 0xFF0000FFu);
  EXPECT_EQ(pixel32(5, 7), 0xFF0000FFu);
  EXPECT_EQ(pixel32(3, 0), screen_before);
}

TEST_F(Draw, TitleIsCutAt127AndReachesTheDriver) {
  open(4, 4, 32);
  const std::string long_title(200, 't');
  gfx::set_title(rt::new_temporary(long_title));
  EXPECT_EQ(std::string(gfx::current_title()), long_title.substr(0, 127));
  ASSERT_FALSE(titles.empty());
  EXPECT_EQ(titles.back(), long_title.substr(0, 127));
  gfx::set_title(rt::literal(""));
  EXPECT_EQ(std::string(gfx::current_title()), "");
}

}  // namespace
