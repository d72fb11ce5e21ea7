// The decode by compression code that the merged image, the layer channels
// and the patterns share: what each code writes, how much of the plane it
// reports as filled, and the plane's end as a hard limit.
#include <gtest/gtest.h>

#include <vector>

#include "codecs/ChannelDecode.h"
#include "support/PsdBuilder.h"

namespace {

using fixture::ByteVector;
using radadi::decodeChannel;
using radadi::PlaneTarget;

constexpr uint8_t kGuard = 0xEE;

TEST(DecodeChannel, EveryCodeReportsWhatItFilled) {
  struct Case {
    const char* what;
    int32_t compression;
    ByteVector source;
    int64_t planeSize, inflateLimit, rows;
    int32_t rowWidth, depth;
    radadi::StatusCode status;
    ByteVector plane;  // the plane after the decode; it starts as guard bytes
    int64_t written;
  };
  const ByteVector ramp = {1, 2, 3, 4, 5, 6};
  const std::vector<Case> cases = {
      {"raw", 0, {7, 8, 9}, 4, 4, 2, 2, 8, 0, {7, 8, 9, kGuard}, 3},
      {"raw longer than the plane", 0, {7, 8, 9, 10, 11}, 4, 4, 2, 2, 8, 0, {7, 8, 9, 10}, 4},
      {"packbits rows", 1, {0, 2, 0, 2, 0xFF, 5, 0x00, 6}, 4, 4, 2, 2, 8, 0, {5, 5, 6, kGuard}, 3},
      {"packbits table cut", 1, {0}, 4, 4, 2, 2, 8, 0, ByteVector(4, kGuard), 0},
      {"zip", 2, fixture::zlibCompress(ramp), 6, 6, 2, 3, 8, 0, ramp, 6},
      {"zip ending before the plane", 2, fixture::zlibCompress({1, 2}), 4, 4, 2, 2, 8, 0,
       {1, 2, kGuard, kGuard}, 2},
      {"zip limit beyond the plane is cut to it", 2, fixture::zlibCompress(ramp), 4, 48, 2, 2, 8, 0,
       {1, 2, 3, 4}, 4},
      {"zip below its limit", 2, fixture::zlibCompress(ramp), 6, 3, 2, 3, 8, 0,
       {1, 2, 3, kGuard, kGuard, kGuard}, 3},
      // The bytes the stream never wrote take no part in the prediction.
      {"predicted stream ending mid-row", 3, fixture::zlibCompress({5, 1, 1}), 6, 6, 2, 3, 8, 0,
       {5, 6, 7, kGuard, kGuard, kGuard}, 3},
      {"predicted 16-bit", 3, fixture::zlibCompress({0, 0xFF, 0, 1}), 4, 4, 1, 2, 16, 0,
       {0, 0xFF, 1, 0}, 4},
      {"bad zip", 2, {1, 2, 3}, 4, 4, 1, 4, 8, radadi::StatusBadZip, ByteVector(4, kGuard), 0},
      {"code 4", 4, {1, 2, 3}, 4, 4, 1, 4, 8, radadi::StatusBadCompression, ByteVector(4, kGuard), 0},
      {"code -1", -1, {1, 2, 3}, 4, 4, 1, 4, 8, radadi::StatusBadCompression, ByteVector(4, kGuard), 0},
  };
  for (const Case& c : cases) {
    // One guard byte past the plane: nothing may land there.
    ByteVector plane(static_cast<size_t>(c.planeSize) + 1, kGuard);
    PlaneTarget target;
    target.data = plane.data();
    target.size = c.planeSize;
    target.inflateLimit = c.inflateLimit;
    target.rows = c.rows;
    target.rowWidth = c.rowWidth;
    target.depth = c.depth;
    int64_t written = -1;
    EXPECT_EQ(decodeChannel(c.compression, c.source.data(), static_cast<int64_t>(c.source.size()),
                            target, &written),
              c.status)
        << c.what;
    EXPECT_EQ(written, c.written) << c.what;
    ByteVector want = c.plane;
    want.push_back(kGuard);
    EXPECT_EQ(plane, want) << c.what;
  }
}

TEST(DecodeChannel, RawDataAlreadyInPlaceAndEmptySources) {
  ByteVector plane = {1, 2, 3, 4};
  PlaneTarget target;
  target.data = plane.data();
  target.size = 4;
  int64_t written = -1;
  EXPECT_EQ(decodeChannel(0, plane.data(), 3, target, &written), 0);
  EXPECT_EQ(written, 3);
  EXPECT_EQ(plane, (ByteVector{1, 2, 3, 4}));
  // No source at all: raw and PackBits fill nothing, ZIP has no stream.
  for (int32_t code : {0, 1}) {
    EXPECT_EQ(decodeChannel(code, nullptr, 0, target, &written), 0) << code;
    EXPECT_EQ(written, 0) << code;
  }
  target.inflateLimit = 4;
  EXPECT_EQ(decodeChannel(2, nullptr, 0, target, &written), radadi::StatusBadZip);
}

TEST(DecodeChannel, FillRestOfPlaneStopsAtTheEnd) {
  struct Case {
    int64_t written;
    ByteVector want;
  } cases[] = {{0, {9, 9, 9, 9, kGuard}},
               {3, {1, 2, 3, 9, kGuard}},
               {4, {1, 2, 3, 4, kGuard}},
               {7, {1, 2, 3, 4, kGuard}},
               {-5, {9, 9, 9, 9, kGuard}}};
  for (const Case& c : cases) {
    ByteVector plane = {1, 2, 3, 4, kGuard};
    PlaneTarget target;
    target.data = plane.data();
    target.size = 4;
    radadi::fillRestOfPlane(target, c.written, 9);
    EXPECT_EQ(plane, c.want) << c.written;
  }
}

}  // namespace
