#ifndef RADADI_RENDER_ADJUSTMENT_H
#define RADADI_RENDER_ADJUSTMENT_H

#include <cstdint>

namespace radadi {

// An adjustment prepared once from its record, applied to straight RGBA floats in [0, 1] in place; alpha is left alone.
struct PixelAdjustment {
  virtual ~PixelAdjustment() = default;
  virtual void apply(float* rgba, int32_t pixels) const = 0;
};

}  // namespace radadi

#endif
