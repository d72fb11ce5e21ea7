// The buffered big-endian stream and its bounded regions.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "reader/Document.h"
#include "reader/Stream.h"
#include "support/PsdBuilder.h"

using namespace radadi;

namespace {

struct StreamFixture {
  Document* doc;
  explicit StreamFixture(const fixture::ByteVector& bytes) : doc(fixture::streamOver(bytes)) {}
  ~StreamFixture() { releaseDocument(doc); }
  Document& operator*() { return *doc; }
};

fixture::ByteVector counting(size_t n) {
  fixture::ByteVector v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 1);
  return v;
}

}  // namespace

TEST(Stream, ZeroCountOrNullDestinationReadsNothing) {
  StreamFixture s(counting(16));
  uint8_t b[4];
  EXPECT_EQ(readBytes(*s, 0, b), 0);
  EXPECT_EQ(readBytes(*s, 4, nullptr), 0);
  EXPECT_EQ(readBytes(*s, -3, b), 0);
  EXPECT_EQ((*s).position, 0);
}

TEST(Stream, LargeReadAfterSmallOneUsesBufferedBytesThenOneRefill) {
  const auto bytes = counting(20000);
  StreamFixture s(bytes);
  uint8_t head[4086];
  ASSERT_EQ(readBytes(*s, 4086, head), 4086);  // leaves 10 bytes buffered
  EXPECT_EQ((*s).bufferFill - (*s).bufferCursor, 10);
  std::vector<uint8_t> rest(4097);
  ASSERT_EQ(readBytes(*s, 4097, rest.data()), 4097);
  EXPECT_EQ(0, std::memcmp(rest.data(), bytes.data() + 4086, 4097));
  EXPECT_EQ((*s).position, 4086 + 4097);
  // The remainder (4087) fit the buffer, so it was refilled rather than bypassed.
  EXPECT_EQ((*s).bufferFill, 4096);
}

TEST(Stream, ReadAbove4096FromEmptyBufferBypassesIt) {
  const auto bytes = counting(10000);
  StreamFixture s(bytes);
  std::vector<uint8_t> big(5000);
  ASSERT_EQ(readBytes(*s, 5000, big.data()), 5000);
  EXPECT_EQ((*s).bufferFill, 0);
  EXPECT_EQ(readU16(*s), static_cast<uint16_t>((bytes[5000] << 8) | bytes[5001]));
  EXPECT_EQ((*s).bufferFill, 4096);
}

TEST(Stream, ShortReadsConsumeWhatIsThereAndFallBack) {
  StreamFixture s({1, 2, 3});
  uint8_t b[3];
  ASSERT_EQ(skipBytes(*s, 1), 1);
  EXPECT_EQ(readBytes(*s, 3, b), 2);
  EXPECT_EQ((*s).position, 3);

  StreamFixture t({0xAB, 0xCD, 0xEF});
  skipBytes(*t, 2);
  EXPECT_EQ(readU16(*t), 0);  // one byte left: fallback, and the byte is consumed
  EXPECT_EQ((*t).position, 3);
  EXPECT_EQ(readU32(*t), 0u);
  EXPECT_FALSE(readFlag(*t));
  EXPECT_EQ(readDouble(*t), 0.0);
  EXPECT_EQ(readBlendModeKey(*t), Normal);
}

TEST(Stream, LargeSkipPastTheEndCountsItsWholeLength) {
  StreamFixture s(counting(1000));
  skipBytes(*s, 900);
  EXPECT_EQ(skipBytes(*s, 10000), 10000);
  EXPECT_EQ((*s).position, 10900);
  EXPECT_EQ(readU32(*s), 0u);
}

TEST(Stream, TypedPrimitivesAreBigEndian) {
  StreamFixture s({0x12, 0x34, 0xDE, 0xAD, 0xBE, 0xEF, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x00, 0x07,
                   'p', 'a', 's', 's', 'x', 'y', 'z', 'w', 'm', 'u', 'l', ' '});
  EXPECT_EQ(readU16(*s), 0x1234);
  EXPECT_EQ(readU32(*s), 0xDEADBEEFu);
  EXPECT_EQ(readDouble(*s), 1.0);
  EXPECT_FALSE(readFlag(*s));
  EXPECT_TRUE(readFlag(*s));
  EXPECT_EQ(readBlendModeKey(*s), PassThrough);
  EXPECT_EQ(readBlendModeKey(*s), Normal);  // "xyzw" is not in the table
  EXPECT_EQ(readBlendModeKey(*s), Multiply);
}

TEST(BlendMode, EveryKeyMapsToItsMode) {
  const struct {
    const char* key;
    BlendMode mode;
  } table[] = {{"norm", Normal},      {"diss", Dissolve},    {"dark", Darken},      {"mul ", Multiply},
               {"idiv", ColorBurn},   {"lbrn", LinearBurn},  {"lite", Lighten},     {"scrn", Screen},
               {"div ", ColorDodge},  {"lddg", LinearDodge}, {"over", Overlay},     {"sLit", SoftLight},
               {"hLit", HardLight},   {"vLit", VividLight},  {"lLit", LinearLight}, {"pLit", PinLight},
               {"hMix", HardMix},     {"diff", Difference},  {"smud", Exclusion},   {"hue ", Hue},
               {"sat ", Saturation},  {"colr", Color},       {"lum ", Luminosity},  {"pass", PassThrough},
               {"dkCl", Normal},      {"fsub", Normal},      {"Norm", Normal},      {"mul\0", Normal}};
  for (const auto& row : table) {
    uint32_t key = 0;
    for (int i = 0; i < 4; ++i) key = (key << 8) | static_cast<uint8_t>(row.key[i]);
    EXPECT_EQ(blendModeFromKey(key), row.mode) << row.key;
  }
}

TEST(StreamRegion, ReadsStopAtTheRegionEndAndClosingLandsOnIt) {
  const auto bytes = counting(64);
  StreamFixture s(bytes);
  skipBytes(*s, 4);
  {
    StreamRegion region(*s, 6);
    uint8_t b[16];
    EXPECT_EQ(readBytes(*s, 16, b), 6);  // only the region's bytes
    EXPECT_EQ(readU32(*s), 0u);          // beyond: the fallback
    EXPECT_EQ(skipBytes(*s, 100), 0);
    EXPECT_EQ(bytesLeft(*s), 0);
  }
  EXPECT_EQ((*s).position, 10);
  EXPECT_EQ(readU8(*s), bytes[10]);
}

TEST(StreamRegion, ClosingAfterAShortReaderSkipsToTheEnd) {
  const auto bytes = counting(9000);
  StreamFixture s(bytes);
  {
    StreamRegion region(*s, 8000);
    readU16(*s);
    EXPECT_EQ(region.remaining(), 7998);
  }
  EXPECT_EQ((*s).position, 8000);
  EXPECT_EQ(readU8(*s), bytes[8000]);
}

TEST(StreamRegion, NestedRegionsNeverReachPastTheirParent) {
  const auto bytes = counting(64);
  StreamFixture s(bytes);
  {
    StreamRegion outer(*s, 10);
    skipBytes(*s, 2);
    {
      StreamRegion inner(*s, 100);  // claims more than the parent holds
      EXPECT_EQ(inner.end(), 10);
      uint8_t b[32];
      EXPECT_EQ(readBytes(*s, 32, b), 8);
    }
    EXPECT_EQ((*s).position, 10);
    {
      StreamRegion negative(*s, -5);
      EXPECT_EQ(readU8(*s), 0);
    }
  }
  EXPECT_EQ((*s).position, 10);
  EXPECT_EQ(readU8(*s), bytes[10]);
}

TEST(StreamRegion, ARegionPastTheEndOfTheFileStillEndsAtItsDeclaredEnd) {
  StreamFixture s(counting(20));
  {
    StreamRegion region(*s, 100);
    uint8_t b[50];
    EXPECT_EQ(readBytes(*s, 50, b), 20);
  }
  EXPECT_EQ((*s).position, 100);
}
