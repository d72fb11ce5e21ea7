#include "layerfx/Blur.h"

#include <algorithm>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace radadi {
namespace {

// Rows blurred across side by side, one in each lane of a pixel: the
// running sum of a row is a chain of dependent additions, and eight
// independent chains in step make one vector operation of each addition.
constexpr int32_t kLanes = 8;
// Columns blurred down in strips this wide, so that the sums and the ring
// of rows a strip needs stay in the first-level cache.
constexpr int32_t kStrip = 256;

struct Box {
  int32_t k;    // whole taps on each side
  float f;      // weight of the two outermost, fractional, taps
  float norm;   // 1 / (2r + 1)
  explicit Box(double r)
      : k(static_cast<int32_t>(r)), f(static_cast<float>(r - static_cast<int32_t>(r))),
        norm(static_cast<float>(1.0 / (2.0 * r + 1.0))) {}
};

// One pass across lanes of n pixels, from `in` to `out` (both with k + 1
// pixels of zeros at each end, which the pass leaves as they are). The sums
// are kept in double, each step rounded to float as one row's would be.
void boxLanes(const float* __restrict in, float* __restrict out, int32_t n, const Box& b) {
  const size_t pad = static_cast<size_t>(b.k) + 1;
  const float* o = in + pad * kLanes;
#if defined(__SSE2__) || defined(_M_X64)
  __m128d sum[kLanes / 2];
  for (__m128d& s : sum) s = _mm_setzero_pd();
  auto add = [&](__m128 lo, __m128 hi) {
    sum[0] = _mm_add_pd(sum[0], _mm_cvtps_pd(lo));
    sum[1] = _mm_add_pd(sum[1], _mm_cvtps_pd(_mm_movehl_ps(lo, lo)));
    sum[2] = _mm_add_pd(sum[2], _mm_cvtps_pd(hi));
    sum[3] = _mm_add_pd(sum[3], _mm_cvtps_pd(_mm_movehl_ps(hi, hi)));
  };
  for (int32_t j = -b.k; j <= b.k; ++j) {
    const float* at = o + static_cast<std::ptrdiff_t>(j) * kLanes;
    add(_mm_loadu_ps(at), _mm_loadu_ps(at + 4));
  }
  const __m128 f = _mm_set1_ps(b.f), norm = _mm_set1_ps(b.norm);
  for (int32_t i = 0; i < n; ++i) {
    const float* before = o + static_cast<std::ptrdiff_t>(i - b.k - 1) * kLanes;
    const float* leaving = before + kLanes;
    const float* entering = o + static_cast<std::ptrdiff_t>(i + b.k + 1) * kLanes;
    float* d = out + (pad + static_cast<size_t>(i)) * kLanes;
    const __m128 e0 = _mm_loadu_ps(entering), e1 = _mm_loadu_ps(entering + 4);
    const __m128 s0 = _mm_movelh_ps(_mm_cvtpd_ps(sum[0]), _mm_cvtpd_ps(sum[1]));
    const __m128 s1 = _mm_movelh_ps(_mm_cvtpd_ps(sum[2]), _mm_cvtpd_ps(sum[3]));
    _mm_storeu_ps(d, _mm_mul_ps(_mm_add_ps(s0, _mm_mul_ps(f, _mm_add_ps(_mm_loadu_ps(before), e0))), norm));
    _mm_storeu_ps(d + 4, _mm_mul_ps(_mm_add_ps(s1, _mm_mul_ps(f, _mm_add_ps(_mm_loadu_ps(before + 4), e1))), norm));
    add(_mm_sub_ps(e0, _mm_loadu_ps(leaving)), _mm_sub_ps(e1, _mm_loadu_ps(leaving + 4)));
  }
#else
  double sum[kLanes] = {};
  for (int32_t j = -b.k; j <= b.k; ++j)
    for (int32_t l = 0; l < kLanes; ++l) sum[l] += o[static_cast<std::ptrdiff_t>(j) * kLanes + l];
  for (int32_t i = 0; i < n; ++i) {
    const float* before = o + static_cast<std::ptrdiff_t>(i - b.k - 1) * kLanes;
    const float* leaving = before + kLanes;
    const float* entering = o + static_cast<std::ptrdiff_t>(i + b.k + 1) * kLanes;
    float* d = out + (pad + static_cast<size_t>(i)) * kLanes;
    for (int32_t l = 0; l < kLanes; ++l) d[l] = (static_cast<float>(sum[l]) + b.f * (before[l] + entering[l])) * b.norm;
    for (int32_t l = 0; l < kLanes; ++l) sum[l] += entering[l] - leaving[l];
  }
#endif
}

// One pass down the columns of a strip (its rows `stride` apart), in
// place: a running sum of rows, the rows it has overwritten kept as they
// were in a ring of k + 2 rows.
void boxStripDown(float* v, int32_t w, int32_t h, size_t stride, double r, double* acc, float* ring) {
  const int32_t k = static_cast<int32_t>(r);
  const double f = r - k;
  const float norm = static_cast<float>(1.0 / (2.0 * r + 1.0));
  const size_t width = static_cast<size_t>(w);
  const int32_t slots = k + 2;
  auto row = [&](int32_t y) { return v + static_cast<size_t>(y) * stride; };
  // The original row y: still in place ahead of the row being written, in
  // the ring behind it.
  auto original = [&](int32_t y, int32_t at) -> const float* {
    if (y < 0 || y >= h) return nullptr;
    return y > at ? row(y) : ring + static_cast<size_t>(y % slots) * width;
  };
  std::fill(acc, acc + w, 0.0);
  for (int32_t y = 0; y <= k && y < h; ++y) {
    const float* in = row(y);
    for (size_t x = 0; x < width; ++x) acc[x] += in[x];
  }
  for (int32_t y = 0; y < h; ++y) {
    float* out = row(y);
    std::copy(out, out + width, ring + static_cast<size_t>(y % slots) * width);
    const float* before = f > 0.0 ? original(y - k - 1, y) : nullptr;
    const float* after = f > 0.0 ? original(y + k + 1, y) : nullptr;
    if (before != nullptr && after != nullptr) {
      for (size_t x = 0; x < width; ++x) out[x] = static_cast<float>(acc[x] + f * before[x] + f * after[x]) * norm;
    } else if (before != nullptr) {
      for (size_t x = 0; x < width; ++x) out[x] = static_cast<float>(acc[x] + f * before[x]) * norm;
    } else if (after != nullptr) {
      for (size_t x = 0; x < width; ++x) out[x] = static_cast<float>(acc[x] + f * after[x]) * norm;
    } else {
      for (size_t x = 0; x < width; ++x) out[x] = static_cast<float>(acc[x]) * norm;
    }
    const float* entering = original(y + k + 1, y);
    const float* leaving = original(y - k, y);
    if (entering != nullptr)
      for (size_t x = 0; x < width; ++x) acc[x] += entering[x];
    if (leaving != nullptr)
      for (size_t x = 0; x < width; ++x) acc[x] -= leaving[x];
  }
}

}  // namespace

uint64_t boxBlurWorkBytes(int64_t w, double r) {
  if (w <= 0 || !(r > 0.0)) return 0;
  const uint64_t pad = static_cast<uint64_t>(r) + 1;
  const uint64_t strip = static_cast<uint64_t>(std::min<int64_t>(w, kStrip));
  // Two buffers of lanes across; the sums and the ring of a strip down.
  return 2 * (static_cast<uint64_t>(w) + 2 * pad) * kLanes * sizeof(float) + strip * sizeof(double) +
         (pad + 1) * strip * sizeof(float);
}

void boxBlurAcross(float* values, int32_t w, int32_t h, double r, int32_t passes, BlurScratch& scratch) {
  if (w <= 0 || h <= 0 || passes <= 0) return;
  const Box b(r);
  const size_t pad = static_cast<size_t>(b.k) + 1;
  const size_t span = (static_cast<size_t>(w) + 2 * pad) * kLanes;
  for (std::vector<float>& lane : scratch.lanes) lane.assign(span, 0.0f);
  float* a = scratch.lanes[0].data();
  float* c = scratch.lanes[1].data();
  for (int32_t y0 = 0; y0 < h; y0 += kLanes) {
    const int32_t rows = std::min(kLanes, h - y0);
    // Lanes past the plane's last row blur zeros.
    for (int32_t l = 0; l < kLanes; ++l) {
      float* lane = a + pad * kLanes + static_cast<size_t>(l);
      if (l >= rows) {
        for (int32_t x = 0; x < w; ++x) lane[static_cast<size_t>(x) * kLanes] = 0.0f;
        continue;
      }
      const float* in = values + static_cast<size_t>(y0 + l) * static_cast<size_t>(w);
      for (int32_t x = 0; x < w; ++x) lane[static_cast<size_t>(x) * kLanes] = in[x];
    }
    float* from = a;
    float* to = c;
    for (int32_t p = 0; p < passes; ++p) {
      boxLanes(from, to, w, b);
      std::swap(from, to);
    }
    for (int32_t l = 0; l < rows; ++l) {
      const float* lane = from + pad * kLanes + static_cast<size_t>(l);
      float* out = values + static_cast<size_t>(y0 + l) * static_cast<size_t>(w);
      for (int32_t x = 0; x < w; ++x) out[x] = lane[static_cast<size_t>(x) * kLanes];
    }
  }
}

void boxBlurDown(float* values, int32_t w, int32_t h, double r, int32_t passes, BlurScratch& scratch) {
  if (w <= 0 || h <= 0 || passes <= 0) return;
  const int32_t strip = std::min(w, kStrip);
  const size_t slots = static_cast<size_t>(r) + 2;
  scratch.sums.resize(static_cast<size_t>(strip));
  scratch.ring.resize(slots * static_cast<size_t>(strip));
  for (int32_t x0 = 0; x0 < w; x0 += strip)
    for (int32_t p = 0; p < passes; ++p)
      boxStripDown(values + x0, std::min(strip, w - x0), h, static_cast<size_t>(w), r, scratch.sums.data(),
                   scratch.ring.data());
}

}  // namespace radadi
