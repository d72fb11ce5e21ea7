// The running-sum box blurs blurPlane is made of, along a plane's rows and
// down its columns, in place.
#ifndef RADADI_LAYERFX_BLUR_H
#define RADADI_LAYERFX_BLUR_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace radadi {

// Scratch the passes share; grown on first use.
struct BlurScratch {
  std::vector<float> lanes[2];  // rows across, side by side
  std::vector<double> sums;     // the running sums down
  std::vector<float> ring;      // the rows a pass down has overwritten
};

// `passes` box blurs of radius r (fractional: the two outermost taps weigh
// what is left of r) along each row of a w x h plane.
void boxBlurAcross(float* values, int32_t w, int32_t h, double r, int32_t passes, BlurScratch& scratch);
// The same down each column.
void boxBlurDown(float* values, int32_t w, int32_t h, double r, int32_t passes, BlurScratch& scratch);

// The bytes of scratch both take for a plane w pixels wide.
uint64_t boxBlurWorkBytes(int64_t w, double r);

}  // namespace radadi

#endif
