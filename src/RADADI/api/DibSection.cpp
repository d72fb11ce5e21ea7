/*
 * Creates a 32-bit GDI bitmap and fills its memory with premultiplied pixels in a single pass.
 */
#include "api/DibSection.h"

#include <cstring>

#include "api/PixelFormats.h"

namespace radadi {

HBITMAP makeDibSection(int32_t height, int32_t width, const uint8_t* pixels) {
  BITMAPINFO info;
  std::memset(&info, 0, sizeof info);
  BITMAPINFOHEADER& h = info.bmiHeader;
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = -height;  // negative: the first row in memory is the top row
  h.biPlanes = 1;
  h.biBitCount = 32;
  h.biCompression = BI_RGB;
  h.biSizeImage = static_cast<DWORD>(static_cast<uint64_t>(width > 0 ? width : 0) *
                                     static_cast<uint64_t>(height > 0 ? height : 0) * 4u);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return nullptr;
  // Without pixels or a positive size there is nothing to copy, yet the bitmap itself is still
  // returned.
  if (height <= 0 || width <= 0 || pixels == nullptr || bits == nullptr) return bitmap;

  // Rows of 4-byte pixels need no padding in a DIB, so the picture is converted as one long row.
  const int64_t count = int64_t{width} * int64_t{height};
  premultiplyBgraRow(pixels, count, static_cast<uint8_t*>(bits));
  return bitmap;
}

}  // namespace radadi
