// Writes the project's own test images (tools/test_images.h) into a folder:
// NAME.qoi and NAME.rgba for each. Usage: make-test-images FOLDER
#include <string>

#include "tools/test_images.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-test-images FOLDER\n");
    return 2;
  }
  for (const qoi_tools::TestImage& image : qoi_tools::TEST_IMAGES) {
    const std::string base = std::string(argv[1]) + "/" + image.name;
    if (!qoi_tools::write_file((base + ".qoi").c_str(), qoi_tools::test_image_file(image)) ||
        !qoi_tools::write_file((base + ".rgba").c_str(), qoi_tools::test_image_rgba(image)))
      return 1;
  }
  return 0;
}
