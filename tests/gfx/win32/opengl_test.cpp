// The OpenGL display driver: the rules of its pixel-format request and its
// extension list as tables (the platform offers one implementation, which
// cannot be made to answer otherwise), and real OpenGL windows opened
// through the normal set-up on the opening thread.
#include "gfx/win32/opengl.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/draw.h"
#include "gfx/screen.h"
#include "gfx/win32/drivers.h"
#include "gfx/win32/window.h"
#include "runtime/console.h"
#include "runtime/text.h"
#include "tests/gfx/test_drivers.h"

namespace gfx::win32 {

// Found by the test framework through the record's namespace.
bool operator==(const GlRequest& a, const GlRequest& b) {
  // Compares the two records byte for byte, so every field counts, the sample count included.
  // EXPECT_EQ on two requests finds this operator through the record's namespace.
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Prints a request when an expectation fails. The fields appear in the same order as the columns
// of the tables below: stencil after depth, then accumulation, then samples.
std::ostream& operator<<(std::ostream& out, const GlRequest& r) {
  return out << "{colour " << r.color_bits << ", rgba " << r.red_bits << "/" << r.green_bits << "/"
             << r.blue_bits << "/" << r.alpha_bits << ", depth " << r.depth_bits << ", stencil "
             << r.stencil_bits << ", accum " << r.accum_bits << " rgba " << r.accum_red_bits << "/"
             << r.accum_green_bits << "/" << r.accum_blue_bits << "/" << r.accum_alpha_bits
             << ", samples " << r.samples << "}";
}

}  // namespace gfx::win32

namespace {

using gfx::screen_mode;
using gfx::win32::gl_request;
using gfx::win32::GlRequest;
using gfx::win32::window_state;

// The process-wide request is never reset by the driver; each test that
// depends on it starts from its own and leaves the previous one behind it.
class KeepsGlRequest {
 public:
  // Copies the process-wide request before installing the case's start. The destructor puts the
  // copy back even when an ASSERT ends the test early.
  explicit KeepsGlRequest(const GlRequest& start) : saved_(gl_request) { gl_request = start; }
  ~KeepsGlRequest() { gl_request = saved_; }

 private:
  GlRequest saved_;
};

// ------------------------------------------------------------ request defaults

struct DefaultsCase {
  // Shown by SCOPED_TRACE, so a failing row can be told apart from the others.
  const char* what;
  // The request as it stands before the defaults are filled; zero fields are the ones still to be
  // filled.
  GlRequest start;
  // Bits per pixel of the memory mode that is open while the defaults are filled; colour and
  // channel sizes follow it.
  int32_t mode_depth;
  // The gfx::REQUEST_* bits handed to the fill.
  int32_t flags;
  GlRequest expected;
};

constexpr int32_t STENCIL = gfx::REQUEST_STENCIL;
constexpr int32_t ACCUMULATION = gfx::REQUEST_ACCUMULATION;
constexpr int32_t MULTISAMPLE = gfx::REQUEST_MULTISAMPLE;

// Worked rows: given channels 5/6/5 sum to 16 colour bits, and those 16 bits leave alpha at 0 even
// in a 32-bit mode. A given accumulation red of 16 makes 16 accumulation bits, and those 16 bits
// fill green and blue with 5 and alpha with 0. A request already at 24 colour bits gets 8/8/8 and
// no alpha. Its depth of 24, stencil of 1 and 2 samples outlive the STENCIL and MULTISAMPLE flags.
const DefaultsCase DEFAULTS_CASES[] = {
    // colour, r, g, b, a, depth, stencil, accum, accum r, g, b, a, samples
    {"a 16-bit mode asks for 5 bits a channel, green too, and no alpha",
     {},
     16,
     0,
     {16, 5, 5, 5, 0, 16, 0, 0, 0, 0, 0, 0, 0}},
    {"a 32-bit mode asks for 8 bits a channel and alpha",
     {},
     32,
     0,
     {32, 8, 8, 8, 8, 16, 0, 0, 0, 0, 0, 0, 0}},
    {"an 8-bit mode asks for no particular channel size",
     {},
     8,
     0,
     {8, 0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0}},
    {"stencil, accumulation and multisampling flags",
     {},
     32,
     STENCIL | ACCUMULATION | MULTISAMPLE,
     {32, 8, 8, 8, 8, 16, 8, 32, 8, 8, 8, 8, 4}},
    {"accumulation is 8 bits a channel whatever the mode's depth",
     {},
     16,
     ACCUMULATION,
     {16, 5, 5, 5, 0, 16, 0, 32, 8, 8, 8, 8, 0}},
    {"given channels make the colour bits, which choose the rest",
     {0, 5, 6, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     32,
     0,
     {16, 5, 6, 5, 0, 16, 0, 0, 0, 0, 0, 0, 0}},
    {"a given accumulation channel makes the accumulation bits",
     {0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0},
     32,
     0,
     {32, 8, 8, 8, 8, 16, 0, 16, 16, 5, 5, 0, 0}},
    {"wide accumulation counts as 8 bits a channel",
     {0, 0, 0, 0, 0, 0, 0, 64, 0, 0, 0, 0, 0},
     32,
     0,
     {32, 8, 8, 8, 8, 16, 0, 64, 8, 8, 8, 8, 0}},
    {"values already in the request stay, flags or not",
     {24, 0, 0, 0, 0, 24, 1, 0, 0, 0, 0, 0, 2},
     16,
     STENCIL | MULTISAMPLE,
     {24, 8, 8, 8, 0, 24, 1, 0, 0, 0, 0, 0, 2}},
};

// Each row opens a 4 x 4 memory mode first, because the fill reads the open mode's depth. Closing
// after each row lets the next row open its own depth.
TEST(GlRequestDefaults, FillEveryFieldStillZero) {
  for (const DefaultsCase& c : DEFAULTS_CASES) {
    SCOPED_TRACE(c.what);
    const KeepsGlRequest keep(c.start);
    ASSERT_EQ(test_drivers::open_memory_mode(4, 4, c.mode_depth), 0);
    gfx::win32::fill_gl_request_defaults(c.flags);
    EXPECT_EQ(gl_request, c.expected);
    gfx::close_screen();
  }
}

// The second fill finds every field already nonzero from the 32-bit fill, so the 16-bit mode
// changes nothing.
TEST(GlRequestDefaults, StayForALaterModeOfAnotherDepth) {
  const KeepsGlRequest keep({});
  ASSERT_EQ(test_drivers::open_memory_mode(4, 4, 32), 0);
  gfx::win32::fill_gl_request_defaults(0);
  ASSERT_EQ(test_drivers::open_memory_mode(4, 4, 16), 0);
  gfx::win32::fill_gl_request_defaults(0);
  EXPECT_EQ(gl_request, (GlRequest{32, 8, 8, 8, 8, 16, 0, 0, 0, 0, 0, 0, 0}));
  gfx::close_screen();
}

// ------------------------------------------------------------ extension list

struct ExtensionCase {
  // Shown by SCOPED_TRACE.
  const char* what;
  // May be null; the list is then taken from the WGL text alone.
  const char* gl_text;
  // Added straight after the OpenGL text with no separator of its own, as the running-together row
  // shows.
  const char* wgl_text;
  const char* name;
  int32_t has;     // has_extension(name)
  int32_t result;  // of taking the list: 0 with "GL_EXT_bgra", else 1
};

// Trace of the running-together row: "GL_ARB_a GL_EXT_bgra" followed by "WGL_ARB_pixel_format"
// reads as "...GL_EXT_bgraWGL_ARB...". The name is then followed by 'W', not by a space or the
// end, so it is not found and the result is 1.
const ExtensionCase EXTENSION_CASES[] = {
    {"whole word at the end", "GL_ARB_a GL_EXT_bgra", nullptr, "GL_EXT_bgra", 1, 0},
    {"whole word before a space", "GL_EXT_bgra GL_ARB_a", nullptr, "GL_EXT_bgra", 1, 0},
    {"only the start of a longer name", "GL_EXT_bgra_x GL_ARB_a", nullptr, "GL_EXT_bgra", 0, 1},
    {"a partial match followed by a real one", "GL_EXT_bgra_x GL_EXT_bgra ", nullptr, "GL_EXT_bgra",
     1, 0},
    {"only a space or the end ends a word", "GL_EXT_bgra\tGL_ARB_a", nullptr, "GL_EXT_bgra", 0, 1},
    {"the character before is not examined", "XGL_EXT_bgra", nullptr, "GL_EXT_bgra", 1, 0},
    {"the same name with a suffix at the end", "WGL_ARB_pixel_format_float", nullptr,
     "WGL_ARB_pixel_format", 0, 1},
    {"the WGL text follows the OpenGL one", "GL_EXT_bgra ",
     "WGL_ARB_pixel_format_float WGL_ARB_pixel_format", "WGL_ARB_pixel_format", 1, 0},
    {"without a separator the last OpenGL name runs into the WGL text", "GL_ARB_a GL_EXT_bgra",
     "WGL_ARB_pixel_format", "GL_EXT_bgra", 0, 1},
    {"a name in the WGL text counts too", nullptr, "GL_EXT_bgra", "GL_EXT_bgra", 1, 0},
    {"no text at all", nullptr, nullptr, "GL_EXT_bgra", 0, 1},
    {"an empty list", "", "", "GL_EXT_bgra", 0, 1},
};

// The list is taken before each query because has_extension answers from the list taken last. The
// next row's list replaces it.
TEST(GlExtensionList, NamesCountOnlyAsWholeWords) {
  for (const ExtensionCase& c : EXTENSION_CASES) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(gfx::win32::take_extension_list(c.gl_text, c.wgl_text), c.result);
    EXPECT_EQ(gfx::win32::has_extension(c.name), c.has);
  }
}

// Worked limit: 16371 'A's plus " GL_EXT_bgra" (12 characters) make 16383, which fits. With 16372
// the total is 16384, the final 'a' is cut, and "GL_EXT_bgr" does not match.
TEST(GlExtensionList, HoldsAtMost16383Characters) {
  // " GL_EXT_bgra" ending exactly at the limit fits; one character more
  // cuts its last letter off. The same when the WGL text crosses the limit.
  struct Case {
    // gl_fill is the number of 'A's; wgl_fill is the number of 'B's, or 0 when there is no WGL
    // text.
    size_t gl_fill, wgl_fill;
    int32_t result;
  } const cases[] = {
      {16371, 0, 0}, {16372, 0, 1}, {16000, 371, 0}, {16000, 372, 1}, {20000, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.gl_fill) + " + " + std::to_string(c.wgl_fill));
    // Both fills are made of letters and have no spaces, so only the appended name can match.
    std::string gl_text(c.gl_fill, 'A'), wgl_text;
    if (c.wgl_fill == 0) {
      gl_text += " GL_EXT_bgra";
    } else {
      // With a WGL text, the OpenGL text's last character becomes the separator, since nothing is
      // put between the two texts. Then 16000 + 371 + 12 = 16383 fits, and 372 does not.
      gl_text.back() = ' ';
      wgl_text = std::string(c.wgl_fill, 'B') + " GL_EXT_bgra";
    }
    EXPECT_EQ(
        gfx::win32::take_extension_list(gl_text.c_str(), c.wgl_fill ? wgl_text.c_str() : nullptr),
        c.result);
  }
}

// ------------------------------------------------------------ pixel format request

TEST(GlPixelFormatRequest, ListsFixedPairsThenTheNonzeroOptionalOnes) {
  // Each request is checked twice: once against the attribute list sent to the extension and once
  // against the classic descriptor built from the same request.
  struct Case {
    const char* what;
    GlRequest request;
    // Key/value pairs ending in a single 0. The first seven pairs appear in every row, a zero
    // alpha among them. Accumulation and stencil pairs follow only when nonzero. A nonzero sample
    // count adds two pairs, and the second carries the count.
    std::vector<int32_t> attributes;
    // The sample count has no slot here; the descriptor carries only bit counts.
    BYTE descriptor[12];  // colour, r, g, b, a, depth, accum, accum r, g, b, a, stencil
  } const cases[] = {
      {"a 16-bit mode's request",
       {16, 5, 5, 5, 0, 16, 0, 0, 0, 0, 0, 0, 0},
       {0x2001, 1, 0x2003, 0x2027, 0x2011, 1, 0x2014, 16, 0x2015, 5, 0x2017, 5, 0x2019, 5, 0x201B,
        0, 0x2022, 16, 0},
       {16, 5, 5, 5, 0, 16, 0, 0, 0, 0, 0, 0}},
      {"every buffer",
       {32, 8, 8, 8, 8, 24, 8, 64, 16, 16, 16, 16, 4},
       {0x2001, 1,  0x2003, 0x2027, 0x2011, 1,  0x2014, 32, 0x2015, 8,  0x2017, 8,
        0x2019, 8,  0x201B, 8,      0x2022, 24, 0x201D, 64, 0x201E, 16, 0x201F, 16,
        0x2020, 16, 0x2021, 16,     0x2023, 8,  0x2041, 1,  0x2042, 4,  0},
       {32, 8, 8, 8, 8, 24, 64, 16, 16, 16, 16, 8}},
      {"stencil alone among the optional ones",
       {32, 8, 8, 8, 8, 16, 8, 0, 0, 0, 0, 0, 0},
       {0x2001, 1,      0x2003, 0x2027, 0x2011, 1,      0x2014, 32,     0x2015, 8, 0x2017,
        8,      0x2019, 8,      0x201B, 8,      0x2022, 16,     0x2023, 8,      0},
       {32, 8, 8, 8, 8, 16, 0, 0, 0, 0, 0, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The builder fills a fixed-size array whose capacity the driver defines.
    int32_t attributes[gfx::win32::PIXEL_FORMAT_ATTRIBUTES];
    // A filler that cannot be taken for the 0 terminator. Any slot the builder leaves unwritten
    // inside the expected length shows up as 0x55555555.
    std::memset(attributes, 0x55, sizeof attributes);
    // Zeroed, so any bit count the builder does not write compares as 0.
    PIXELFORMATDESCRIPTOR descriptor = {};
    gfx::win32::build_pixel_format_request(c.request, attributes, descriptor);
    // Only the expected length is compared, terminator included; slots after it are not examined.
    EXPECT_EQ(std::vector<int32_t>(attributes, attributes + c.attributes.size()), c.attributes);
    const BYTE got[12] = {
        descriptor.cColorBits,     descriptor.cRedBits,        descriptor.cGreenBits,
        descriptor.cBlueBits,      descriptor.cAlphaBits,      descriptor.cDepthBits,
        descriptor.cAccumBits,     descriptor.cAccumRedBits,   descriptor.cAccumGreenBits,
        descriptor.cAccumBlueBits, descriptor.cAccumAlphaBits, descriptor.cStencilBits};
    EXPECT_EQ(std::memcmp(got, c.descriptor, sizeof got), 0);
  }
}

// A wglChoosePixelFormatARB that finds format `format` once the sample
// count asked for is at most `answers_at`, and records each count it is
// asked for (-1: the list has none).
struct FakeChoice {
  // One entry per call, in call order.
  static inline std::vector<int32_t> asked;
  // Calls asking for at most this many samples find a format. A missing sample pair (-1) is found
  // when this is 0 or more; NEVER (-100) finds nothing.
  static inline int32_t answers_at = 0;
  static inline int found_format = 0;
  // Selects the answer for a call that finds nothing: TRUE with a count of 0, instead of FALSE.
  static inline bool empty_success = false;  // "not found" as success with no format

  // Stands in for wglChoosePixelFormatARB, so the retry sequence can be driven without a driver
  // that answers differently.
  static BOOL WINAPI choose(HDC, const int* attributes, const FLOAT*, UINT max_formats,
                            int* formats, UINT* count) {
    // Walks the list two entries at a time up to the 0 key. It keeps the last sample value it
    // finds, and -1 when there is none.
    int32_t samples = -1;
    for (int i = 0; attributes[i] != 0; i += 2)
      if (attributes[i] == gfx::win32::WGL_SAMPLES_ARB) samples = attributes[i + 1];
    asked.push_back(samples);
    // The call is logged before this check, so a refused call still shows in asked.
    if (max_formats < 1) return FALSE;
    if (samples <= answers_at) {
      *formats = found_format;
      *count = 1;
      return TRUE;
    }
    *count = 0;
    return empty_success ? TRUE : FALSE;
  }
};

// A plain window of the test's own, whose device context takes the
// classic choice.
class ProbeWindow {
 public:
  // CS_OWNDC gives the window a device context of its own. The one taken here stays valid for the
  // window's lifetime.
  ProbeWindow() {
    WNDCLASSA window_class = {};
    window_class.style = CS_OWNDC;
    window_class.lpfnWndProc = DefWindowProcA;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = "brindle_test_gl_choice";
    RegisterClassA(&window_class);
    window_ = CreateWindowExA(0, "brindle_test_gl_choice", "choice", WS_POPUP, 0, 0, 8, 8, nullptr,
                              nullptr, window_class.hInstance, nullptr);
    dc_ = GetDC(window_);
  }
  // Releases in the reverse order of creation. Unregistering the class lets the next ProbeWindow
  // register the same name again.
  ~ProbeWindow() {
    ReleaseDC(window_, dc_);
    DestroyWindow(window_);
    UnregisterClassA("brindle_test_gl_choice", GetModuleHandleA(nullptr));
  }
  HDC dc() const { return dc_; }

 private:
  HWND window_ = nullptr;
  HDC dc_ = nullptr;
};

// Traced counts: each retry lowers the request by two while the count stays at 0 or more. A
// request of 4 asks 4, 2, 0, and a request of 3 asks 3, 1. The multisample result is true only
// when the count that found a format was above 0. It stays true when the fake returns format 0,
// because the last count asked was still 4.
TEST(GlPixelFormatChoice, AsksForFewerSamplesThenTakesTheClassicChoice) {
  // Below the -1 of a missing sample pair, so the fake never finds a format.
  constexpr int32_t NEVER = -100;
  constexpr int CLASSIC = -1;  // the expected format is ChoosePixelFormat's
  struct Case {
    const char* what;
    // With 0, the list has no sample pair at all, and the fake logs a single -1.
    int32_t samples;  // in the request; 0: none in the list
    int32_t answers_at;
    int found_format;
    bool empty_success;
    std::vector<int32_t> asked;
    int format;
    bool multisample;
  } const cases[] = {
      {"4 samples found at once", 4, 4, 7, false, {4}, 7, true},
      {"2 samples after 4", 4, 2, 7, false, {4, 2}, 7, true},
      {"found with 0 samples: no multisampling", 4, 0, 7, false, {4, 2, 0}, 7, false},
      {"nothing found: the classic choice", 4, NEVER, 7, false, {4, 2, 0}, CLASSIC, false},
      {"success with no format counts as nothing found",
       4,
       NEVER,
       7,
       true,
       {4, 2, 0},
       CLASSIC,
       false},
      {"format 0 goes to the classic choice, still with 4 samples",
       4,
       4,
       0,
       false,
       {4},
       CLASSIC,
       true},
      {"an odd count goes 3, 1", 3, NEVER, 7, false, {3, 1}, CLASSIC, false},
      {"no samples asked for: one question", 0, NEVER, 7, false, {-1}, CLASSIC, false},
      {"no samples asked for, found", 0, 0, 9, false, {-1}, 9, false},
  };
  ProbeWindow window;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A 32-bit request whose only optional field is the case's sample count.
    GlRequest request = {32, 8, 8, 8, 8, 16, 0, 0, 0, 0, 0, 0, c.samples};
    int32_t attributes[gfx::win32::PIXEL_FORMAT_ATTRIBUTES];
    PIXELFORMATDESCRIPTOR descriptor = {};
    // Size, version and flags are set here so ChoosePixelFormat receives a complete descriptor, as
    // in a real open.
    descriptor.nSize = sizeof descriptor;
    descriptor.nVersion = 1;
    descriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    gfx::win32::build_pixel_format_request(request, attributes, descriptor);
    // The reference answer comes from the same descriptor. It must be a real format for the
    // CLASSIC rows to prove anything.
    const int classic = ChoosePixelFormat(window.dc(), &descriptor);
    ASSERT_GT(classic, 0);

    FakeChoice::asked.clear();
    FakeChoice::answers_at = c.answers_at;
    FakeChoice::found_format = c.found_format;
    FakeChoice::empty_success = c.empty_success;
    // Starts as the opposite of the expected value, so the check only passes if
    // choose_pixel_format writes it.
    bool multisample = !c.multisample;
    const int32_t format = gfx::win32::choose_pixel_format(FakeChoice::choose, window.dc(),
                                                           attributes, descriptor, &multisample);
    EXPECT_EQ(FakeChoice::asked, c.asked);
    EXPECT_EQ(format, c.format == CLASSIC ? classic : c.format);
    EXPECT_EQ(multisample, c.multisample);
  }
}

// A null choice function stands for a missing extension. The format then comes from
// ChoosePixelFormat alone, with no call made for it.
TEST(GlPixelFormatChoice, WithoutTheExtensionTakesTheClassicChoice) {
  ProbeWindow window;
  GlRequest request = {32, 8, 8, 8, 8, 16, 0, 0, 0, 0, 0, 0, 4};
  int32_t attributes[gfx::win32::PIXEL_FORMAT_ATTRIBUTES];
  PIXELFORMATDESCRIPTOR descriptor = {};
  descriptor.nSize = sizeof descriptor;
  descriptor.nVersion = 1;
  descriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  gfx::win32::build_pixel_format_request(request, attributes, descriptor);
  bool multisample = false;
  EXPECT_EQ(
      gfx::win32::choose_pixel_format(nullptr, window.dc(), attributes, descriptor, &multisample),
      ChoosePixelFormat(window.dc(), &descriptor));
  // The request still has 4 samples in its list.
  EXPECT_TRUE(multisample);
}

// ------------------------------------------------------------ real OpenGL windows

// An entry point of the OpenGL library that the open mode loaded.
template <typename Function>
Function gl_entry(const char* name) {
  // GetModuleHandleA loads nothing; it returns null while no open mode has loaded the library. The
  // helpers then return null.
  HMODULE module = GetModuleHandleA("opengl32.dll");
  if (!module) return nullptr;
  // Casts through a plain function-pointer type, because GetProcAddress returns a generic
  // procedure pointer.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

HGLRC current_context() {
  // Null when the library is not loaded, which counts as no context being current.
  auto get = gl_entry<HGLRC(WINAPI*)()>("wglGetCurrentContext");
  return get ? get() : nullptr;
}

HDC current_dc() {
  auto get = gl_entry<HDC(WINAPI*)()>("wglGetCurrentDC");
  return get ? get() : nullptr;
}

// An enumeration callback: the count arrives through the LPARAM. Returning TRUE keeps the
// enumeration going over all of the thread's windows.
BOOL CALLBACK count_graphics_window(HWND window, LPARAM found) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  // The prefix is 11 characters long, so any class name that starts with it counts.
  if (std::strncmp(name, "kxgfxclass_", 11) == 0) ++*reinterpret_cast<int*>(found);
  return TRUE;
}

// The graphics layer's windows (the class prefix) that this thread has.
int count_graphics_windows() {
  int count = 0;
  // Only this thread's top-level windows are visited. That is enough here, because the OpenGL mode
  // runs on the opening thread.
  EnumThreadWindows(GetCurrentThreadId(), count_graphics_window, reinterpret_cast<LPARAM>(&count));
  return count;
}

std::string window_text() {
  // Longer titles are cut at 255 characters.
  char text[256] = {};
  GetWindowTextA(window_state.hwnd, text, sizeof text);
  return text;
}

PIXELFORMATDESCRIPTOR window_pixel_format() {
  PIXELFORMATDESCRIPTOR descriptor = {};
  // Reads the format of whichever window holds the current context. The result stays all zeros
  // when no context is current.
  HDC dc = current_dc();
  if (dc) DescribePixelFormat(dc, GetPixelFormat(dc), sizeof descriptor, &descriptor);
  return descriptor;
}

class OpenGlMode : public ::testing::Test {
 protected:
  // Clears any driver a test named with set_viriz, so each test starts from the normal driver
  // order.
  void SetUp() override { test_drivers::set_viriz(nullptr); }
  // Restores the real platform table here, because a failed ASSERT in a test that swapped it would
  // skip the test's own restore.
  void TearDown() override {
    gfx::close_screen();
    gfx::win32::gl_platform = &gfx::win32::GL_PLATFORM;
  }
  // Open means a mode exists, the OpenGL driver serves it, and a window exists.
  static bool gl_is_open() {
    return screen_mode && screen_mode->driver == &gfx::win32::gl_driver && window_state.hwnd;
  }
};

TEST_F(OpenGlMode, OpensWithAContextCurrentOnTheOpeningThread) {
  gfx::set_title(rt::literal("Brindle OpenGL test"));
  ASSERT_EQ(gfx::set_mode_by_size(64, 48, 32, 1, gfx::REQUEST_OPENGL, 0), 0);
  ASSERT_TRUE(gl_is_open());
  EXPECT_STREQ(screen_mode->driver->name, "OpenGL");
  EXPECT_TRUE(screen_mode->flags & gfx::MODE_OPENGL);
  // No window thread: the window and context belong to the thread that opened the mode.
  EXPECT_EQ(gfx::win32::window_thread, nullptr);
  EXPECT_TRUE(IsWindowVisible(window_state.hwnd));
  EXPECT_EQ(window_text(), "Brindle OpenGL test");
  RECT client;
  GetClientRect(window_state.hwnd, &client);
  EXPECT_EQ(client.right, 64);
  EXPECT_EQ(client.bottom, 48);

  ASSERT_NE(current_context(), nullptr);
  EXPECT_EQ(WindowFromDC(current_dc()), window_state.hwnd);
  const PIXELFORMATDESCRIPTOR format = window_pixel_format();
  EXPECT_TRUE(format.dwFlags & PFD_DOUBLEBUFFER);
  EXPECT_TRUE(format.dwFlags & PFD_SUPPORT_OPENGL);
  EXPECT_EQ(format.cRedBits, 8);
  EXPECT_EQ(format.cGreenBits, 8);
  EXPECT_EQ(format.cBlueBits, 8);
  EXPECT_GE(format.cDepthBits, 16);

  // The context draws: a cleared back buffer reads back exactly.
  auto clear_colour = gl_entry<void(WINAPI*)(float, float, float, float)>("glClearColor");
  auto clear = gl_entry<void(WINAPI*)(unsigned)>("glClear");
  auto read =
      gl_entry<void(WINAPI*)(int, int, int, int, unsigned, unsigned, void*)>("glReadPixels");
  ASSERT_TRUE(clear_colour && clear && read);
  // Each channel is a byte divided by 255, so it reads back as that same byte from an 8-bit
  // channel.
  clear_colour(0x20 / 255.0f, 0x40 / 255.0f, 0xC0 / 255.0f, 1.0f);
  clear(0x4000);  // GL_COLOR_BUFFER_BIT
  uint8_t pixel[4] = {};
  // (10, 10) lies inside the 64 x 48 back buffer.
  read(10, 10, 1, 1, 0x1908, 0x1401, pixel);  // GL_RGBA, GL_UNSIGNED_BYTE
  EXPECT_EQ(pixel[0], 0x20);
  EXPECT_EQ(pixel[1], 0x40);
  EXPECT_EQ(pixel[2], 0xC0);
}

// The 0x04 and 0x08 flags are the request bits named in each case's description.
TEST_F(OpenGlMode, WindowStyleFollowsTheRequestAndTheWindowIsCentred) {
  struct Case {
    const char* what;
    int32_t flags;
    DWORD present, absent;
  } const cases[] = {
      {"a framed window with a maximize box", 0, WS_CAPTION | WS_SYSMENU | WS_MAXIMIZEBOX,
       WS_POPUP | WS_THICKFRAME},
      {"no switching: no maximize box", 0x04, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
       WS_POPUP | WS_THICKFRAME | WS_MAXIMIZEBOX},
      {"no frame: a popup", 0x08, WS_POPUP, WS_CAPTION | WS_THICKFRAME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(gfx::set_mode_by_size(100, 60, 32, 1, gfx::REQUEST_OPENGL | c.flags, 0), 0);
    ASSERT_TRUE(gl_is_open());
    const auto style = static_cast<DWORD>(GetWindowLongA(window_state.hwnd, GWL_STYLE));
    EXPECT_EQ(style & c.present, c.present);
    EXPECT_EQ(style & c.absent, 0u);
    RECT client;
    GetClientRect(window_state.hwnd, &client);
    EXPECT_EQ(client.right, 100);
    EXPECT_EQ(client.bottom, 60);

    // Placed at half of what the screen leaves beside the adjusted
    // rectangle, at the size that is also the window's fixed outer size.
    RECT adjusted = {0, 0, 100, 60};
    // The adjusted rectangle grows past {0, 0, 100, 60} on every side. The centring uses only its
    // right and bottom edges.
    AdjustWindowRect(&adjusted, style, FALSE);
    RECT outer;
    GetWindowRect(window_state.hwnd, &outer);
    // Worked: on a 1920-pixel screen with an adjusted right edge of 108, the left edge is (1920 -
    // 108) >> 1 = 906.
    EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - adjusted.right) >> 1);
    EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - adjusted.bottom) >> 1);
    EXPECT_EQ(outer.right - outer.left, window_state.outer_width);
    EXPECT_EQ(outer.bottom - outer.top, window_state.outer_height);
    // The stored outer width is the whole adjusted width, frame included.
    EXPECT_EQ(window_state.outer_width, adjusted.right - adjusted.left);
    gfx::close_screen();
  }
}

TEST_F(OpenGlMode, RenamingWorksLockedOrNot) {
  // A window-thread driver before it made and deleted the window core's
  // lock; the OpenGL mode has no thread and must not touch that lock.
  test_drivers::set_viriz("GDI");
  // This open and close leave the window core's lock behind, deleted.
  ASSERT_EQ(gfx::set_mode_by_size(32, 16, 32, 1, 0, 0), 0);
  gfx::close_screen();
  test_drivers::set_viriz(nullptr);

  ASSERT_EQ(gfx::set_mode_by_size(64, 48, 32, 1, gfx::REQUEST_OPENGL, 0), 0);
  ASSERT_TRUE(gl_is_open());
  gfx::set_title(rt::literal("Renamed unlocked"));
  EXPECT_EQ(window_text(), "Renamed unlocked");

  // Keeps the lock's raw bytes; the byte comparison at the end shows that no call below changed
  // them.
  const CRITICAL_SECTION before = gfx::win32::window_lock;
  gfx::lock_screen();
  gfx::lock_screen();
  gfx::set_title(rt::literal("Renamed while locked"));
  EXPECT_EQ(window_text(), "Renamed while locked");
  // Locks nest: two locks give a count of 2, and it takes two unlocks to return to 0.
  EXPECT_EQ(screen_mode->lock_count, 2);
  gfx::unlock_screen(-1, -1);
  gfx::unlock_screen(-1, -1);
  EXPECT_EQ(screen_mode->lock_count, 0);
  EXPECT_EQ(std::memcmp(&before, &gfx::win32::window_lock, sizeof before), 0)
      << "the window core's lock was used";
}

TEST_F(OpenGlMode, WindowMessagesWaitForThePageCopy) {
  ASSERT_EQ(gfx::set_mode_by_size(64, 48, 32, 1, gfx::REQUEST_OPENGL, 0), 0);
  ASSERT_TRUE(gl_is_open());
  while (rt::key_waiting()) rt::wait_key();  // nothing left from earlier tests

  // The close button's message waits in the queue until the program polls.
  PostMessageA(window_state.hwnd, WM_CLOSE, 0, 0);
  // Gives the window time; with no window thread, the message is still queued after the wait.
  Sleep(50);
  EXPECT_EQ(rt::key_waiting(), 0);
  // The page copy is where the queued message gets served, and the close turns into the key
  // checked below.
  EXPECT_EQ(rt::copy_page(0, 0), 0);  // flips, then serves the window
  ASSERT_NE(rt::key_waiting(), 0);
  EXPECT_EQ(rt::wait_key(), 0x6BFF);
}

// An implementation whose extension list lacks "GL_EXT_bgra".
int without_bgra_calls = 0;
// Only the extension list is set. The driver calls it through gl_platform, and the counter proves
// it did.
const gfx::win32::GlPlatform WITHOUT_BGRA = {
    .extensions =
        [] {
          ++without_bgra_calls;
          // Its names come near "GL_EXT_bgra", but none is that whole word, so the list is
          // refused.
          return "GL_ARB_multitexture GL_EXT_abgr GL_EXT_bgr ";
        },
};

TEST_F(OpenGlMode, WithoutBgraNoDriverAcceptsTheRequestAndNothingIsLeft) {
  gfx::win32::gl_platform = &WITHOUT_BGRA;
  without_bgra_calls = 0;
  // A result of 1 means no driver accepted the request, because only the OpenGL driver serves that
  // flag.
  EXPECT_EQ(gfx::set_mode_by_size(64, 48, 32, 1, gfx::REQUEST_OPENGL, 0), 1);
  EXPECT_GT(without_bgra_calls, 0);
  EXPECT_EQ(screen_mode, nullptr);
  // Probe window and window gone, no context current.
  EXPECT_EQ(count_graphics_windows(), 0);
  EXPECT_EQ(current_context(), nullptr);
  EXPECT_EQ(window_state.is_running, 0);

  // The other drivers still open a mode without the OpenGL flag: the first
  // of the list.
  gfx::win32::gl_platform = &gfx::win32::GL_PLATFORM;
  ASSERT_EQ(gfx::set_mode_by_size(64, 48, 32, 1, 0, 0), 0);
  EXPECT_EQ(screen_mode->driver, gfx::driver_list[0]);
  EXPECT_TRUE(IsWindowVisible(window_state.hwnd));
}

TEST_F(OpenGlMode, FullScreenTheDisplayCannotShowFailsAndLeavesNothing) {
  // The display has no 64 x 48 mode: the open fails after making its window.
  const gfx::DisplayDriver& driver = gfx::win32::gl_driver;
  // Calling the driver directly skips the set-up's fallback to a window, so the failure reaches
  // the caller.
  EXPECT_NE(driver.open("refused", 64, 48, 32, 0, gfx::REQUEST_OPENGL | gfx::REQUEST_FULL_SCREEN),
            0);
  // Closed as the set-up would close it; the checks below show nothing remains.
  driver.close();
  EXPECT_EQ(count_graphics_windows(), 0);
  EXPECT_EQ(current_context(), nullptr);
  EXPECT_EQ(window_state.is_running, 0);
  EXPECT_EQ(window_state.hwnd, nullptr);

  // Through the set-up the request falls back to a window.
  ASSERT_EQ(gfx::set_mode_by_size(64, 48, 32, 1, gfx::REQUEST_OPENGL | gfx::REQUEST_FULL_SCREEN, 0),
            0);
  ASSERT_TRUE(gl_is_open());
  // The fallback clears the full-screen bit from the stored flags.
  EXPECT_EQ(window_state.flags & gfx::REQUEST_FULL_SCREEN, 0);
  EXPECT_NE(current_context(), nullptr);
}

TEST_F(OpenGlMode, FullScreenAtTheDisplaysSizeCoversTheScreen) {
  // The display's own size, which the display can always show.
  const int32_t width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  ASSERT_EQ(gfx::set_mode_by_size(width, height, 32, 1,
                                  gfx::REQUEST_OPENGL | gfx::REQUEST_FULL_SCREEN, 0),
            0);
  ASSERT_TRUE(gl_is_open());
  EXPECT_TRUE(window_state.flags & gfx::REQUEST_FULL_SCREEN);
  const auto style = static_cast<DWORD>(GetWindowLongA(window_state.hwnd, GWL_STYLE));
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_EQ(style & WS_CAPTION, 0u);
  RECT outer;
  GetWindowRect(window_state.hwnd, &outer);
  EXPECT_EQ(outer.left, 0);
  EXPECT_EQ(outer.top, 0);
  EXPECT_EQ(outer.right, width);
  EXPECT_EQ(outer.bottom, height);
  EXPECT_NE(current_context(), nullptr);
}

TEST_F(OpenGlMode, AltEnterThatCannotGoFullScreenKeepsTheWindowAndTheContext) {
  ASSERT_EQ(gfx::set_mode_by_size(64, 48, 32, 1, gfx::REQUEST_OPENGL, 0), 0);
  ASSERT_TRUE(gl_is_open());
  const HWND window = window_state.hwnd;
  const HGLRC context = current_context();
  // Marked active before the key arrives.
  window_state.is_active = 1;
  // SendMessageA runs the window procedure on this thread before returning, so the checks below
  // see the handler's result.
  SendMessageA(window, WM_SYSKEYDOWN, VK_RETURN, 1 << 29);  // Alt held
  EXPECT_EQ(window_state.hwnd, window);
  EXPECT_EQ(current_context(), context);
  EXPECT_EQ(window_state.flags & gfx::REQUEST_FULL_SCREEN, 0);
  EXPECT_TRUE(IsWindowVisible(window));
  RECT client;
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 64);
  EXPECT_EQ(client.bottom, 48);
}

TEST_F(OpenGlMode, RequestFlagsReachThePixelFormatAndStayForLaterModes) {
  // Starts from an empty request, so the flags decide every default, and the previous request is
  // restored afterwards.
  const KeepsGlRequest keep({});
  auto is_enabled = [] {
    auto get = gl_entry<unsigned char(WINAPI*)(unsigned)>("glIsEnabled");
    return get && get(0x809D) != 0;  // GL_MULTISAMPLE
  };
  ASSERT_EQ(gfx::set_mode_by_size(64, 48, 32, 1, gfx::REQUEST_OPENGL | STENCIL | MULTISAMPLE, 0),
            0);
  ASSERT_TRUE(gl_is_open());
  // The MULTISAMPLE flag fills in 4 samples.
  EXPECT_EQ(gl_request.samples, 4);
  EXPECT_GE(window_pixel_format().cStencilBits, 8);
  EXPECT_TRUE(is_enabled());

  // A 16-bit mode later, without the flags: the same request.
  ASSERT_EQ(gfx::set_mode_by_size(64, 48, 16, 1, gfx::REQUEST_OPENGL, 0), 0);
  ASSERT_TRUE(gl_is_open());
  EXPECT_EQ(gl_request, (GlRequest{32, 8, 8, 8, 8, 16, 8, 0, 0, 0, 0, 0, 4}));
  const PIXELFORMATDESCRIPTOR format = window_pixel_format();
  EXPECT_EQ(format.cRedBits, 8);
  EXPECT_GE(format.cStencilBits, 8);
  EXPECT_TRUE(is_enabled());
}

TEST_F(OpenGlMode, RefusesRequestsWithoutTheOpenGlFlag) {
  const gfx::DisplayDriver& driver = gfx::win32::gl_driver;
  // -1 means refused. It is distinct from the nonzero failure of an accepted request that cannot
  // open.
  EXPECT_EQ(driver.open("refused", 64, 48, 32, 0, 0), -1);
  EXPECT_EQ(window_state.is_running, 0);
  driver.close();  // the set-up always closes a refused driver
  EXPECT_EQ(window_state.hwnd, nullptr);

  // Named first, it is tried and refuses; the request goes on to the list.
  test_drivers::set_viriz("OpenGL");
  // Named first, the OpenGL driver refuses, and the first driver in the list serves the mode.
  ASSERT_EQ(gfx::set_mode_by_size(64, 48, 32, 1, 0, 0), 0);
  EXPECT_EQ(screen_mode->driver, gfx::driver_list[0]);
}

TEST(OpenGlDriver, ListsTheDisplayModesOfExactlyThatDepth) {
  for (int32_t depth : {32, 24, 16, 8}) {
    SCOPED_TRACE(depth);
    std::vector<uint32_t> enumerated;
    DEVMODEA display = {};
    display.dmSize = sizeof display;
    // The display's own list is the reference, with each mode packed as width << 16 | height; 640
    // x 480 gives 0x028001E0.
    for (DWORD i = 0; EnumDisplaySettingsA(nullptr, i, &display); ++i)
      if (static_cast<int32_t>(display.dmBitsPerPel) == depth)
        enumerated.push_back((display.dmPelsWidth << 16) | display.dmPelsHeight);
    int32_t count = -1;
    uint32_t* modes = gfx::win32::gl_driver.list_modes(depth, &count);
    // Order and duplicates must match the enumeration. A count of 0 or below compares as an empty
    // list.
    EXPECT_EQ(std::vector<uint32_t>(modes, modes + (count > 0 ? count : 0)), enumerated);
    // The list is released with std::free, so the driver allocates it with malloc or a compatible
    // allocator.
    std::free(modes);
  }
}

}  // namespace
