/*
 * Checks inflating zlib streams into a buffer of limited size, plain and with the row prediction
 * undone afterwards. Inputs are compressed on the spot by the fixture, then decoded into buffers
 * prefilled with 0xEE, so the comparisons cover both the decoded bytes and those that must stay
 * untouched. A stream that is longer or shorter than the limit returns 0, while a damaged one
 * returns -101 from either function.
 */
#include <gtest/gtest.h>

#include <vector>

#include "codecs/Zip.h"
#include "support/PsdBuilder.h"

namespace {

using fixture::ByteVector;
using radadi::inflateChannel;
using radadi::inflatePredictedChannel;

TEST(InflateChannel, LimitAndStreamEnd) {
  const ByteVector plain = {1, 2, 3, 4, 5, 6};
  const ByteVector z = fixture::zlibCompress(plain);
  struct Case {
    int64_t limit;
    ByteVector expected;  // destination of limit + 2 bytes, guard bytes 0xEE
  } cases[] = {
      {6, {1, 2, 3, 4, 5, 6, 0xEE, 0xEE}},           // ends exactly at the limit
      {4, {1, 2, 3, 4, 0xEE, 0xEE}},                 // more to give: cut, no error
      {8, {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 0xEE, 0xEE}},  // shorter than the limit
  };
  for (const Case& c : cases) {
    ByteVector out(static_cast<size_t>(c.limit) + 2, 0xEE);
    EXPECT_EQ(inflateChannel(z.data(), static_cast<int64_t>(z.size()), out.data(), c.limit), 0)
        << c.limit;
    EXPECT_EQ(out, c.expected) << c.limit;
  }
}

TEST(InflateChannel, DamagedStreamsFail) {
  ByteVector big(1000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7 + (i >> 3));
  const ByteVector z = fixture::zlibCompress(big);
  ByteVector out(big.size());
  // Input used up before the end of the stream while room remains.
  EXPECT_EQ(inflateChannel(z.data(), static_cast<int64_t>(z.size() / 2), out.data(), 1000), -101);
  // Not a zlib header.
  const ByteVector junk = {0x12, 0x34, 0x56, 0x78, 0x9A};
  EXPECT_EQ(inflateChannel(junk.data(), 5, out.data(), 1000), -101);
  // No input at all.
  EXPECT_EQ(inflateChannel(nullptr, 0, out.data(), 1000), -101);
  // Corrupt checksum.
  ByteVector bad = z;
  // The last byte belongs to the zlib trailer's Adler-32, so the data itself still decodes and
  // fills all 1000 bytes; the call must read on to the trailer to fail.
  bad.back() ^= 0xFF;
  EXPECT_EQ(inflateChannel(bad.data(), static_cast<int64_t>(bad.size()), out.data(), 1000), -101);
}

TEST(InflatePredictedChannel, UndoesPrediction) {
  struct Case {
    const char* what;
    ByteVector inflated;
    // Counted in samples, not bytes: width 3 at depth 16 is one row of 6 bytes. The running sum
    // starts afresh at each row.
    int32_t rowWidth;
    // At 16, big-endian pairs are summed modulo 65536: 0x00FF + 0x0001 carries to 0x0100, and
    // 0xFFFF + 2 wraps to 1. A lone last byte, the 9 under "16-bit odd limit", is left as it is.
    int16_t depth;
    ByteVector expected;
  } cases[] = {
      {"8-bit row", {0x10, 0x01, 0xFF, 0x02}, 4, 8, {0x10, 0x11, 0x10, 0x12}},
      {"16-bit carry", {0x00, 0xFF, 0x00, 0x01, 0x01, 0x00}, 3, 16, {0x00, 0xFF, 0x01, 0x00, 0x02, 0x00}},
      {"16-bit wraps", {0xFF, 0xFF, 0x00, 0x02}, 2, 16, {0xFF, 0xFF, 0x00, 0x01}},
      {"rows restart", {0x05, 0x01, 0x07, 0x01}, 2, 8, {0x05, 0x06, 0x07, 0x08}},
      {"partial last row", {1, 1, 1, 1, 1}, 3, 8, {1, 2, 3, 1, 2}},
      {"16-bit odd limit", {0, 1, 0, 1, 9}, 4, 16, {0, 1, 0, 2, 9}},
      {"depth 1 is bytewise", {1, 1, 1}, 3, 1, {1, 2, 3}},
      {"row width 0 untouched", {1, 1, 1}, 0, 8, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    const ByteVector z = fixture::zlibCompress(c.inflated);
    ByteVector out(c.inflated.size() + 1, 0xEE);
    // The limit is the exact inflated size, so the one extra byte in the buffer must still be
    // 0xEE.
    const int64_t limit = static_cast<int64_t>(c.inflated.size());
    EXPECT_EQ(inflatePredictedChannel(z.data(), static_cast<int64_t>(z.size()), out.data(), limit,
                                      c.rowWidth, c.depth),
              0)
        << c.what;
    ByteVector expected = c.expected;
    expected.push_back(0xEE);
    EXPECT_EQ(out, expected) << c.what;
  }
}

TEST(InflatePredictedChannel, FailureIsPassedOn) {
  const ByteVector junk = {0, 0, 0};
  ByteVector out(4);
  EXPECT_EQ(inflatePredictedChannel(junk.data(), 3, out.data(), 4, 2, 8), -101);
}

}  // namespace
