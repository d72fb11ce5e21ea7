// The vector mask's rendering (channel -2 beside a pixel mask in -3)
// through the C interface.
#include <cstring>

#include "api/CDocument.h"

// Copies a layer's stored vector mask, 8-bit gray and tightly packed, row by row into the caller's
// buffer at the caller's stride. The padding between rows is left untouched.
int tessarine_layer_vector_raster_pixels(const tessarine_document* d, int index, int format, void* buffer,
                                         size_t size, size_t stride) {
  if (d == nullptr || d->doc == nullptr || index < 0 || static_cast<size_t>(index) >= d->layers.size() ||
      format != TESSARINE_GRAY8 || buffer == nullptr)
    return TESSARINE_ERROR_ARGUMENT;
  const radadi::LayerRecord& r = d->doc->layers[d->layers[static_cast<size_t>(index)].record];
  if (r.vectorMaskPixels == nullptr || r.vectorMaskWidth <= 0 || r.vectorMaskHeight <= 0)
    return TESSARINE_ERROR_NO_PICTURE;
  const size_t w = static_cast<size_t>(r.vectorMaskWidth);
  const size_t h = static_cast<size_t>(r.vectorMaskHeight);
  // The last row needs no padding: 10 by 3 pixels at stride 16 take 2 * 16 + 10 = 42 bytes, not
  // 48.
  if (stride < w || size < stride * (h - 1) + w) return TESSARINE_ERROR_BUFFER;
  auto* dst = static_cast<uint8_t*>(buffer);
  for (size_t y = 0; y < h; ++y) std::memcpy(dst + y * stride, r.vectorMaskPixels + y * w, w);
  return TESSARINE_OK;
}
