#include "api/DibSection.h"

#include <cstring>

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
  if (height <= 0 || width <= 0 || pixels == nullptr || bits == nullptr) return bitmap;

  const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  const uint8_t* src = pixels;
  auto* dst = static_cast<uint8_t*>(bits);
  for (uint64_t i = 0; i < count; ++i, src += 4, dst += 4) {
    const uint32_t a = src[3];
    // Opaque and clear pixels, the common cases, need no arithmetic.
    if (a == 255) {
      std::memcpy(dst, src, 4);
      continue;
    }
    if (a == 0) {
      std::memset(dst, 0, 4);
      continue;
    }
    // x / 255 for x = c * a <= 65025, exactly, by multiply and shift.
    dst[0] = static_cast<uint8_t>((src[0] * a * 0x8081u) >> 23);
    dst[1] = static_cast<uint8_t>((src[1] * a * 0x8081u) >> 23);
    dst[2] = static_cast<uint8_t>((src[2] * a * 0x8081u) >> 23);
    dst[3] = static_cast<uint8_t>(a);
  }
  return bitmap;
}

}  // namespace radadi
