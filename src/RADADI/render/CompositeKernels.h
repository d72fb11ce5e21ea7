// Source over backdrop for RGBA rows of floats (one pixel, one vector of
// four) in the separable modes effects use most beside normal (the
// renderer's own kernel): the formula of its compositeSpan with a pixel's
// three channels in one vector step, so every channel sees the very
// operations it would alone.
#ifndef RADADI_RENDER_COMPOSITEKERNELS_H
#define RADADI_RENDER_COMPOSITEKERNELS_H

#include <cstdint>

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
  // Without branches, each lane as the scalar loop works it out: noisy or
  // soft alpha makes the scalar loop's two tests mispredict.
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  const __m128 alphaLane = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
  for (int32_t i = 0; i < n; ++i, d += 4, s += 4) {
    const __m128 vs = _mm_loadu_ps(s), vd = _mm_loadu_ps(d);
    const __m128 as = _mm_shuffle_ps(vs, vs, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128 ab = _mm_shuffle_ps(vd, vd, _MM_SHUFFLE(3, 3, 3, 3));
    __m128 b = _mm_mul_ps(vd, vs);
    // screen(b, s) = b + s - b s, as blendmath has it.
    if constexpr (M == Blend::Screen) b = _mm_sub_ps(_mm_add_ps(vd, vs), b);
    const __m128 ao = _mm_sub_ps(_mm_add_ps(as, ab), _mm_mul_ps(as, ab));
    const __m128 keep = _mm_mul_ps(_mm_sub_ps(one, as), ab);
    const __m128 mixed = _mm_add_ps(vs, _mm_mul_ps(ab, _mm_sub_ps(b, vs)));
    const __m128 colour = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(as, mixed), _mm_mul_ps(keep, vd)), _mm_div_ps(one, ao));
    const __m128 over = _mm_or_ps(_mm_and_ps(alphaLane, ao), _mm_andnot_ps(alphaLane, colour));
    const __m128 copy = _mm_cmple_ps(ab, zero);
    const __m128 drawn = _mm_or_ps(_mm_and_ps(copy, vs), _mm_andnot_ps(copy, over));
    const __m128 skip = _mm_cmple_ps(as, zero);
    _mm_storeu_ps(d, _mm_or_ps(_mm_and_ps(skip, vd), _mm_andnot_ps(skip, drawn)));
  }
}
#endif

}  // namespace radadi

#endif
