// Source over backdrop for RGBA rows of floats (one pixel, one vector of
// four) in the separable modes effects use most beside normal (the
// renderer's own kernel): the formula of its compositeSpan with a pixel's
// three channels in one vector step, so every channel sees the very
// operations it would alone.
#ifndef RADADI_RENDER_COMPOSITEKERNELS_H
#define RADADI_RENDER_COMPOSITEKERNELS_H

#include <cstdint>
#include <cstring>

#include "render/BlendModes.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define RADADI_COMPOSITE_KERNELS 1
#endif

namespace radadi {

// The modes compositeRgbaSpan draws.
constexpr bool hasRgbaKernel(Blend m) {
#ifdef RADADI_COMPOSITE_KERNELS
  return m == Blend::Multiply || m == Blend::Screen;
#else
  (void)m;
  return false;
#endif
}

#ifdef RADADI_COMPOSITE_KERNELS
template <Blend M>
inline void compositeRgbaSpan(float* d, const float* s, int32_t n) {
  for (int32_t i = 0; i < n; ++i, d += 4, s += 4) {
    const float as = s[3];
    if (as <= 0.0f) continue;
    const float ab = d[3];
    if (ab <= 0.0f) {
      std::memcpy(d, s, 4 * sizeof(float));
      continue;
    }
    const __m128 vs = _mm_loadu_ps(s), vd = _mm_loadu_ps(d);
    __m128 b = _mm_mul_ps(vd, vs);
    // screen(b, s) = b + s - b s, as blendmath has it.
    if constexpr (M == Blend::Screen) b = _mm_sub_ps(_mm_add_ps(vd, vs), b);
    const float ao = as + ab - as * ab;
    const float keep = (1.0f - as) * ab;
    const float inv = 1.0f / ao;
    const __m128 mixed = _mm_add_ps(vs, _mm_mul_ps(_mm_set1_ps(ab), _mm_sub_ps(b, vs)));
    const __m128 out = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(as), mixed), _mm_mul_ps(_mm_set1_ps(keep), vd)),
                                  _mm_set1_ps(inv));
    _mm_storeu_ps(d, out);
    d[3] = ao;
  }
}
#endif

}  // namespace radadi

#endif
