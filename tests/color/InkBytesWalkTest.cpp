// The 8-bit CMYK walk in lanes against the one by one walk: the same bytes
// for every sample value, tie of fractions, stride and run length, and
// alpha left as it was. The tables are random bytes, not a profile's, so
// that a channel mixed up or a weight misplaced cannot hide behind smooth
// colours.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "color/InkBytesWalk.h"
#include "color/SrgbTransform.h"

using namespace radadi;

namespace {

SrgbTransform randomTable(int32_t points, uint32_t seed) {
  SrgbTransform t;
  t.space = SampleSpace::Cmyk;
  t.inputs = 4;
  t.points = points;
  std::mt19937 random(seed);
  t.bytesTable.resize(static_cast<size_t>(points) * points * points * points);
  for (uint32_t& corner : t.bytesTable) corner = random() & 0xFFFFFFu;  // B, G, R and a zero
  return t;
}

// Each plane `stride` bytes a sample (0: one sample for all).
struct Planes {
  std::vector<uint8_t> bytes[4];
  SrgbPlanes view{};
};

Planes planesOf(const std::vector<uint8_t> (&samples)[4], const int64_t (&strides)[4]) {
  Planes p;
  for (int k = 0; k < 4; ++k) {
    const int64_t stride = strides[k];
    p.bytes[k].assign(stride == 0 ? 1 : samples[k].size() * static_cast<size_t>(stride), 0xA5);
    for (size_t i = 0; i < (stride == 0 ? 1 : samples[k].size()); ++i)
      p.bytes[k][i * static_cast<size_t>(stride)] = samples[k][i];
    p.view.data[k] = p.bytes[k].data();
    p.view.stride[k] = stride;
  }
  p.view.wide = false;
  return p;
}

// Both walks over the same planes, into pictures whose alpha is a pattern.
void expectSameBytes(const SrgbTransform& t, const SrgbPlanes& planes, int64_t pixels) {
  std::vector<uint8_t> lanes(static_cast<size_t>(pixels) * 4), oneByOne(lanes.size());
  for (size_t i = 0; i < lanes.size(); ++i) lanes[i] = oneByOne[i] = static_cast<uint8_t>(i * 37 + 11);
  inkBytesToBgra(t, planes, pixels, lanes.data());
  inkBytesToBgraOneByOne(t, planes, pixels, oneByOne.data());
  for (int64_t i = 0; i < pixels; ++i)
    for (int c = 0; c < 4; ++c)
      ASSERT_EQ(lanes[static_cast<size_t>(4 * i + c)], oneByOne[static_cast<size_t>(4 * i + c)])
          << "pixel " << i << " byte " << c << " of " << pixels << ", " << t.points << " points";
}

TEST(InkBytesWalk, LanesGiveTheOneByOneBytes) {
  if (!inkBytesWalkHasLanes(17)) GTEST_SKIP() << "skipped: this processor has no AVX2 lanes";
  // Every ink through all its values beside every other ink's, and a grid
  // of values at and around the cells' edges, where fractions tie (equal
  // inks) and the last cell is clamped (255).
  std::vector<uint8_t> sweep[4];
  for (uint32_t a = 0; a < 256; ++a)
    for (uint32_t b = 0; b < 256; b += 5)
      for (int k = 0; k < 4; ++k) sweep[k].push_back(static_cast<uint8_t>(k == static_cast<int>(a % 4) ? a : (b + 64 * k) & 0xFF));
  const uint8_t grid[] = {0, 1, 15, 16, 17, 127, 128, 239, 240, 254, 255};
  for (const uint8_t c : grid)
    for (const uint8_t m : grid)
      for (const uint8_t y : grid)
        for (const uint8_t k : grid) {
          sweep[0].push_back(c), sweep[1].push_back(m), sweep[2].push_back(y), sweep[3].push_back(k);
        }
  const int64_t count = static_cast<int64_t>(sweep[0].size());
  for (const int32_t points : {2, 5, 17, 31}) {
    SCOPED_TRACE(points);
    const SrgbTransform t = randomTable(points, static_cast<uint32_t>(points));
    const Planes p = planesOf(sweep, {1, 1, 1, 1});
    expectSameBytes(t, p.view, count);
  }
}

TEST(InkBytesWalk, EveryStrideAndRunLength) {
  if (!inkBytesWalkHasLanes(17)) GTEST_SKIP() << "skipped: this processor has no AVX2 lanes";
  const SrgbTransform t = randomTable(17, 28);
  std::mt19937 random(7);
  std::vector<uint8_t> samples[4];
  for (auto& plane : samples)
    for (int i = 0; i < 4099; ++i) plane.push_back(static_cast<uint8_t>(random()));
  // Contiguous planes, a missing plane (stride 0), 16-bit-like and
  // interleaved strides, and a mix.
  const int64_t strides[][4] = {{1, 1, 1, 1}, {1, 1, 1, 0}, {0, 0, 0, 0}, {2, 2, 2, 2}, {4, 4, 4, 4}, {1, 3, 0, 1}};
  for (const auto& s : strides) {
    const Planes p = planesOf(samples, s);
    // Runs shorter than a block, a block and a bit, and long ones.
    for (const int64_t pixels : {0, 1, 7, 8, 9, 15, 16, 4099}) {
      SCOPED_TRACE(testing::Message() << "strides " << s[0] << s[1] << s[2] << s[3] << ", " << pixels << " pixels");
      expectSameBytes(t, p.view, pixels);
    }
  }
}

}  // namespace
