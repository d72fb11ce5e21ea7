#ifndef RADADI_API_DIBSECTION_H
#define RADADI_API_DIBSECTION_H

#include <cstdint>

#include "tessarine/win32.h"

namespace radadi {

// A 32-bit top-down DIB section of width x height, colours premultiplied by
// alpha, from straight-alpha BgraBuffer pixels. Null when the platform refuses.
HBITMAP makeDibSection(int32_t height, int32_t width, const uint8_t* pixels);

}  // namespace radadi

#endif
