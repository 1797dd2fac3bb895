// The viewer's load path: the image file from its opening to its closing.
#pragma once

#include <cstdint>

#include "app/qoi.h"
#include "runtime/text.h"

// The image as the viewer loaded it: IMAGE (width * height + 1 elements,
// nullptr until it is allocated) and the header's dimensions.
struct LOADED_IMAGE {
  PIXEL* pixels;
  int32_t width;
  int32_t height;
};

// Opens `file_name` as file number 1, reads the header and prints its
// report, checks the magic and the dimensions, allocates IMAGE, decodes the
// chunk stream into it and closes the file. Returns false, having printed
// "Could not open image...", when the file cannot be opened.
//
// A file the viewer refuses ends the program (exit code 0) right after its
// message; an array that cannot be allocated, a run past the image or a
// failed read or close ends it with a runtime error. Reports name the main
// flow: module brindle, empty function name. `image` holds IMAGE from its
// allocation on, so that the caller releases it however the load went.
bool LOAD_IMAGE(rt::Text file_name, LOADED_IMAGE& image);
