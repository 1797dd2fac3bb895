// Draws with Brindle's graphics layer: a mode of 320 x 200 pixels, a colour
// ramp plotted point by point, a line of text in the mode's font and a title;
// then it waits for a key and prints the display driver and the key's code.
// With VIRIZ=null the mode has no window (the picture stays in memory) and no
// key can come, so it does not wait.
#include "gfx/draw.h"

#include "gfx/screen.h"
#include "gfx/setup.h"
#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/startup.h"
#include "runtime/text.h"

int main(int argc, char** argv) {
  rt::start_runtime(argc, argv);
  const rt::ErrorScope scope("draw", "main");  // the names an abort report gives
  constexpr int32_t WIDTH = 320, HEIGHT = 200;
  // Every operation returns an error number, 0 for success; raising it ends
  // the program with a report naming this line, and the number as exit code.
  if (gfx::set_mode_by_size(WIDTH, HEIGHT, 32, 1, 0, 0) != 0) rt::raise_at_line(__LINE__, nullptr);
  gfx::set_title(rt::literal("Brindle example - press a key"));
  gfx::lock_screen();  // one lock around the whole picture: it is shown complete
  for (int32_t y = 0; y < HEIGHT; ++y)
    for (int32_t x = 0; x < WIDTH; ++x) {
      const uint32_t red = x * 255 / WIDTH, green = y * 255 / HEIGHT;
      gfx::put_point(nullptr, static_cast<float>(x), static_cast<float>(y),
                     0xFF000080u | red << 16 | green << 8, gfx::FORM_ABSOLUTE, 0);
    }
  gfx::unlock_screen(-1, -1);  // every line changed
  // While a mode is open, printing draws text into it.
  rt::print(0, rt::literal("Hello from Brindle"), rt::PRINT_NEWLINE);
  const gfx::DisplayDriver* driver = gfx::screen_mode->driver;
  const int32_t key = driver == &gfx::null_driver ? 0 : rt::wait_key();
  gfx::close_screen();  // printing goes to the console again
  const uint32_t end_line = rt::PRINT_NEWLINE;
  rt::print(0, rt::join_texts(rt::literal("Driver: "), rt::literal(driver->name)), end_line);
  rt::print(0, rt::join_texts(rt::literal("Key: "), rt::signed_to_text(key)), end_line);
  rt::end_program(0);
}
