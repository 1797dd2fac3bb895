// The baseline of the start-up benchmark's Direct2D path: the smallest
// Windows program that shows a picture of W x H pixels through a Direct2D
// render target bound to its window, as the viewer's Direct2D driver does.
// Plain Win32 on one thread: d2d1.dll loaded by name, a window framed like
// the viewer's whose client area is W x H, a B8G8R8A8 bitmap of that size
// filled from memory with one colour, drawn on every paint, and a message
// loop that ends at the first key or at the close button.
// Usage: minimal-d2d-window W H
#include <d2d1.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/baseline_window.h"

namespace {

// The fill that the benchmark waits for: red 0x2A, green 0x7F, blue 0x5C.
constexpr uint32_t FILL = 0xFF2A7F5C;
constexpr char TITLE[] = "Minimal Direct2D window";
constexpr GUID FACTORY_IID = {
    0x06152247, 0x6F50, 0x465A, {0x92, 0x45, 0x11, 0x8B, 0xFD, 0x3B, 0x60, 0x07}};

using CreateFactoryFn = HRESULT(WINAPI*)(D2D1_FACTORY_TYPE, REFIID, const D2D1_FACTORY_OPTIONS*,
                                         void**);

ID2D1HwndRenderTarget* target;
ID2D1Bitmap* bitmap;
UINT32 width, height;

void draw() {
  const D2D1_RECT_F all = {0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)};
  target->BeginDraw();
  target->DrawBitmap(bitmap, &all, 1.0f, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR, &all);
  target->EndDraw();
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_PAINT) return baseline::handle_message(window, message, wparam, lparam);
  PAINTSTRUCT paint;
  BeginPaint(window, &paint);
  if (target) draw();
  EndPaint(window, &paint);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  baseline::become_dpi_aware();
  const int w = argc == 3 ? std::atoi(argv[1]) : 0;
  const int h = argc == 3 ? std::atoi(argv[2]) : 0;
  if (w <= 0 || h <= 0) {
    std::fprintf(stderr, "usage: minimal-d2d-window W H\n");
    return 2;
  }
  width = static_cast<UINT32>(w);
  height = static_cast<UINT32>(h);

  HMODULE library = LoadLibraryA("d2d1.dll");
  const auto create_factory = reinterpret_cast<CreateFactoryFn>(reinterpret_cast<void (*)()>(
      library ? GetProcAddress(library, "D2D1CreateFactory") : nullptr));
  D2D1_FACTORY_OPTIONS options = {D2D1_DEBUG_LEVEL_NONE};
  void* made = nullptr;
  if (!create_factory ||
      FAILED(create_factory(D2D1_FACTORY_TYPE_SINGLE_THREADED, FACTORY_IID, &options, &made)))
    return 1;
  auto* factory = static_cast<ID2D1Factory*>(made);

  HWND window = baseline::make_window(window_procedure, "minimal_d2d_window", TITLE, w, h);
  if (!window) return 1;

  D2D1_RENDER_TARGET_PROPERTIES properties = {};
  properties.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE};
  D2D1_HWND_RENDER_TARGET_PROPERTIES window_properties = {};
  window_properties.hwnd = window;
  window_properties.pixelSize = {width, height};
  window_properties.presentOptions = D2D1_PRESENT_OPTIONS_IMMEDIATELY;
  if (FAILED(factory->CreateHwndRenderTarget(&properties, &window_properties, &target))) return 1;
  const D2D1_BITMAP_PROPERTIES bitmap_properties = {
      {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE}, 0.0f, 0.0f};
  if (FAILED(
          target->CreateBitmap({width, height}, nullptr, width * 4, &bitmap_properties, &bitmap)))
    return 1;
  {
    // The picture comes from memory, as the viewer's framebuffer does.
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, FILL);
    const D2D1_RECT_U all = {0, 0, width, height};
    bitmap->CopyFromMemory(&all, pixels.data(), width * 4);
  }
  // An empty frame before the window shows: under Wine the first frame of a
  // new target may otherwise be lost, and this program, unlike the viewer,
  // draws no second one to make up for it.
  target->BeginDraw();
  target->EndDraw();
  baseline::show_and_serve(window);
  bitmap->Release();
  target->Release();
  factory->Release();
  FreeLibrary(library);
  return 0;
}
