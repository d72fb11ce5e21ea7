/*
 * Decodes a PNG through libpng's simplified API into RGBA rows without gaps; ok is set last, once
 * both read steps succeed.
 */
#include "support/PngReader.h"

#include <png.h>

namespace fixture {

PngImage readPng(const std::string& path) {
  PngImage out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  image.format = PNG_FORMAT_RGBA;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  // A failure here leaves rgba sized, so test ok.
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return out;
  }
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.ok = true;
  return out;
}

}  // namespace fixture
