// The buffered big-endian stream and its bounded regions, over both sources:
// every case runs once on a file and once on memory, and must see the same
// bytes, positions, buffer steps and fallbacks on each.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "reader/CheckedMath.h"
#include "loader/Loader.h"
#include "reader/Document.h"
#include "reader/Stream.h"
#include "support/PsdBuilder.h"

using namespace radadi;
using fixture::ByteVector;

namespace {

// A Document reading bytes from the source under test.
class Input {
 public:
  // The bytes are moved into a member so that a memory source stays valid for as long as the
  // stream may read it. The counter gives each file its own name, which matters when a test keeps
  // two inputs open at once. The open status is stored because a constructor cannot return it.
  Input(Source::Kind kind, ByteVector bytes) : bytes_(std::move(bytes)), doc_(createDocument()) {
    if (kind == Source::Kind::File) {
      static std::atomic<unsigned> counter{0};
      path_ = fixture::writeTempFile(bytes_, "stream-" + std::to_string(counter++) + ".bin");
      status_ = openStream(doc_->stream, Source::file(path_.c_str()));
    } else {
      status_ = openStream(doc_->stream, Source::memory(bytes_));
    }
  }
  // The document goes first so that its file is closed before removal; Windows refuses to delete
  // an open file. An empty path means a memory source, with nothing to remove.
  ~Input() {
    releaseDocument(doc_);
    if (!path_.empty()) std::remove(path_.c_str());
  }
  // A copy would release the same document and remove the same file a second time.
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  LoadedDocument& operator*() const { return *doc_; }
  LoadedDocument* operator->() const { return doc_; }
  StatusCode openStatus() const { return status_; }

 private:
  ByteVector bytes_;
  std::string path_;
  LoadedDocument* doc_;
  StatusCode status_ = StatusOk;
};

// Byte i is 7i + 1 modulo 256: 1, 8, 15 and so on, with byte 37 wrapping from 260 to 4. As 7 is
// odd, any 256 neighbouring bytes all differ, so a read that lands a few bytes off is noticed.
ByteVector counting(size_t n) {
  ByteVector v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 1);
  return v;
}

class StreamOverBoth : public ::testing::TestWithParam<Source::Kind> {
 protected:
  // Returns the new object directly, which compiles despite the deleted copy because C++17 builds
  // it in the caller's variable.
  Input over(ByteVector bytes) const { return Input(GetParam(), std::move(bytes)); }
};

// Becomes the suffix of the test name, so it has to be made of letters, digits or underscores.
std::string sourceName(const ::testing::TestParamInfo<Source::Kind>& info) {
  return info.param == Source::Kind::File ? "File" : "Memory";
}

}  // namespace

namespace radadi {
// Test names and failures say which source ran.
void PrintTo(Source::Kind kind, std::ostream* out) { *out << (kind == Source::Kind::File ? "file" : "memory"); }
}  // namespace radadi

INSTANTIATE_TEST_SUITE_P(BothSources, StreamOverBoth,
                         ::testing::Values(Source::Kind::File, Source::Kind::Memory), sourceName);

// Requests for nothing, whether by a count of 0, a negative count or a null destination, return 0,
// leave the position alone and do not count as short reads, even though 16 bytes are available.
TEST_P(StreamOverBoth, ZeroCountOrNullDestinationReadsNothing) {
  Input s = over(counting(16));
  ASSERT_EQ(s.openStatus(), StatusOk);
  uint8_t b[4];
  EXPECT_EQ(readBytes(s->stream, 0, b), 0);
  EXPECT_EQ(readBytes(s->stream, 4, nullptr), 0);
  EXPECT_EQ(readBytes(s->stream, -3, b), 0);
  EXPECT_EQ(readBytes64(s->stream, 4, nullptr), 0);
  EXPECT_EQ(skipBytes(s->stream, -1), 0);
  EXPECT_EQ(s->stream.position, 0);
  EXPECT_FALSE(hadShortRead(s->stream));  // nothing was asked for
}

// The buffer holds 4096 bytes. Reading 4086 fills it and leaves 10; the next 4097 take those 10
// and need 4087 more. That is below 4096, so the buffer is filled again and 9 bytes stay in it.
TEST_P(StreamOverBoth, LargeReadAfterSmallOneUsesBufferedBytesThenOneRefill) {
  const auto bytes = counting(20000);
  Input s = over(bytes);
  uint8_t head[4086];
  ASSERT_EQ(readBytes(s->stream, 4086, head), 4086);  // leaves 10 bytes buffered
  EXPECT_EQ(s->stream.bufferFill - s->stream.bufferCursor, 10);
  std::vector<uint8_t> rest(4097);
  ASSERT_EQ(readBytes(s->stream, 4097, rest.data()), 4097);
  EXPECT_EQ(0, std::memcmp(rest.data(), bytes.data() + 4086, 4097));
  EXPECT_EQ(s->stream.position, 4086 + 4097);
  // The remainder (4087) fit the buffer, so it was refilled rather than bypassed.
  EXPECT_EQ(s->stream.bufferFill, 4096);
}

// With nothing buffered, 5000 bytes go straight to the destination and the buffer stays empty. The
// two-byte read after it then has to fill the buffer from offset 5000, which proves that the
// direct read left the source in the right place: bytes 0xB9 and 0xC0 make 0xB9C0.
TEST_P(StreamOverBoth, ReadAbove4096FromEmptyBufferBypassesIt) {
  const auto bytes = counting(10000);
  Input s = over(bytes);
  std::vector<uint8_t> big(5000);
  ASSERT_EQ(readBytes(s->stream, 5000, big.data()), 5000);
  EXPECT_EQ(0, std::memcmp(big.data(), bytes.data(), 5000));
  EXPECT_EQ(s->stream.bufferFill, 0);
  EXPECT_EQ(readU16(s->stream), static_cast<uint16_t>((bytes[5000] << 8) | bytes[5001]));
  EXPECT_EQ(s->stream.bufferFill, 4096);
}

TEST_P(StreamOverBoth, ShortReadsConsumeWhatIsThereAndFallBack) {
  Input s = over({1, 2, 3});
  uint8_t b[3];
  ASSERT_EQ(skipBytes(s->stream, 1), 1);
  // Asks for 3 with 2 left: the bytes present are delivered and the count says how many.
  EXPECT_EQ(readBytes(s->stream, 3, b), 2);
  EXPECT_EQ(b[0], 2);
  EXPECT_EQ(s->stream.position, 3);

  Input t = over({0xAB, 0xCD, 0xEF});
  skipBytes(t->stream, 2);
  EXPECT_EQ(readU16(t->stream), 0);  // one byte left: fallback, and the byte is consumed
  EXPECT_EQ(t->stream.position, 3);
  // Nothing is left from here on, so each typed read gives its fallback (zero, false or Normal)
  // and the position stays at 3.
  EXPECT_EQ(readU32(t->stream), 0u);
  EXPECT_EQ(readI32(t->stream), 0);
  EXPECT_EQ(readU64(t->stream), 0u);
  EXPECT_FALSE(readFlag(t->stream));
  EXPECT_EQ(readDouble(t->stream), 0.0);
  EXPECT_EQ(readBlendModeKey(t->stream), Normal);
  EXPECT_EQ(t->stream.position, 3);
}

// The count that a skip returns depends on its size once the input runs out. After 900 bytes, 100
// are still buffered, and the other 9900 of the second skip exceed one buffer, so they are counted
// unread and the position becomes 10900, past the 1000 bytes there are.
TEST_P(StreamOverBoth, SkipsPastTheEnd) {
  // Beyond the buffer and above 4096 bytes: the whole length is counted.
  Input s = over(counting(1000));
  skipBytes(s->stream, 900);
  EXPECT_EQ(skipBytes(s->stream, 10000), 10000);
  EXPECT_EQ(s->stream.position, 10900);
  EXPECT_EQ(readU32(s->stream), 0u);
  EXPECT_TRUE(hadShortRead(s->stream));

  // Small enough for one refill: only the bytes present are counted.
  Input t = over(counting(1000));
  // 3000 fits one refill, which finds 1000 bytes, so the skip stops at the real end and reports
  // the shortfall.
  EXPECT_EQ(skipBytes(t->stream, 3000), 1000);
  EXPECT_EQ(t->stream.position, 1000);
  EXPECT_TRUE(hadShortRead(t->stream));
}

// The 36 bytes are used up exactly, and reaching the end that way is not a short read. 0x3FF0
// followed by six zero bytes is the IEEE double 1.0, and a flag byte of 7 is as true as 1 would
// be.
TEST_P(StreamOverBoth, TypedPrimitivesAreBigEndian) {
  Input s = over({0x12, 0x34, 0xDE, 0xAD, 0xBE, 0xEF, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x00, 0x07,
                  'p', 'a', 's', 's', 'x', 'y', 'z', 'w', 'm', 'u', 'l', ' ',
                  0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF});
  EXPECT_EQ(readU16(s->stream), 0x1234);
  EXPECT_EQ(readU32(s->stream), 0xDEADBEEFu);
  EXPECT_EQ(readDouble(s->stream), 1.0);
  EXPECT_FALSE(readFlag(s->stream));
  EXPECT_TRUE(readFlag(s->stream));
  EXPECT_EQ(readBlendModeKey(s->stream), PassThrough);
  // An unknown key still uses up its four bytes; otherwise the next read would not find Multiply.
  EXPECT_EQ(readBlendModeKey(s->stream), Normal);  // "xyzw" is not in the table
  EXPECT_EQ(readBlendModeKey(s->stream), Multiply);
  EXPECT_EQ(readU64(s->stream), 0x0123456789ABCDEFull);
  EXPECT_FALSE(hadShortRead(s->stream));
}

// Covers the lowest value, a small negative and, up to 32 bits, the highest, where a wrong sign
// extension would show. The last eight 0xFF bytes are read unsigned, giving UINT64_MAX and not -1.
TEST_P(StreamOverBoth, SignedReadsAreTwosComplement) {
  Input s = over({0x80, 0x00, 0xFF, 0xFF, 0x7F, 0xFF,                          // 16-bit
                  0x80, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFE,              // 32-bit
                  0x7F, 0xFF, 0xFF, 0xFF,
                  0x80, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFD,  // 64-bit
                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(readI16(s->stream), INT16_MIN);
  EXPECT_EQ(readI16(s->stream), -1);
  EXPECT_EQ(readI16(s->stream), INT16_MAX);
  EXPECT_EQ(readI32(s->stream), INT32_MIN);
  EXPECT_EQ(readI32(s->stream), -2);
  EXPECT_EQ(readI32(s->stream), INT32_MAX);
  EXPECT_EQ(readI64(s->stream), INT64_MIN);
  EXPECT_EQ(readI64(s->stream), -3);
  EXPECT_EQ(readU64(s->stream), UINT64_MAX);
  EXPECT_EQ(s->stream.position, 42);
  EXPECT_EQ(readI16(s->stream), 0);  // at the end: the fallback
  EXPECT_EQ(readI64(s->stream), 0);
}

TEST_P(StreamOverBoth, Read64DeliversAnyCountInOneCall) {
  const auto bytes = counting(10000);
  {
    Input s = over(bytes);
    std::vector<uint8_t> all(bytes.size());
    EXPECT_EQ(readBytes64(s->stream, 3, all.data()), 3);
    // After 3 bytes the buffer holds 4093, so this one call must combine buffered bytes with 5904
    // more, which is over a buffer's worth.
    EXPECT_EQ(readBytes64(s->stream, 9997, all.data() + 3), 9997);
    EXPECT_EQ(all, bytes);
    EXPECT_FALSE(hadShortRead(s->stream));
  }
  {
    // A count beyond 32 bits takes what the input holds and writes no more:
    // the destination is only as large as the input.
    Input s = over(bytes);
    std::vector<uint8_t> all(bytes.size());
    // Cut to 32 bits, this count would be 5. Getting all 10000 bytes shows that it is kept at full
    // width until the input runs out.
    EXPECT_EQ(readBytes64(s->stream, (int64_t{1} << 32) + 5, all.data()), 10000);
    EXPECT_EQ(all, bytes);
    EXPECT_EQ(s->stream.position, 10000);
    EXPECT_TRUE(hadShortRead(s->stream));
  }
}

TEST_P(StreamOverBoth, ShortReadFlagIsStickyUntilCleared) {
  const auto bytes = counting(32);
  Input s = over(bytes);
  readU32(s->stream);
  EXPECT_FALSE(hadShortRead(s->stream));
  {
    // The end of a region inside the input counts like the end of the input.
    StreamRegion region(s->stream, 6);
    EXPECT_EQ(readU32(s->stream), loadBE32(bytes.data() + 4));
    EXPECT_FALSE(hadShortRead(s->stream));
    EXPECT_EQ(readU32(s->stream), 0u);  // two bytes left in the region
    EXPECT_TRUE(hadShortRead(s->stream));
  }
  EXPECT_EQ(readU8(s->stream), bytes[10]);
  EXPECT_TRUE(hadShortRead(s->stream));  // a complete read does not clear it
  clearShortRead(s->stream);
  EXPECT_FALSE(hadShortRead(s->stream));

  // From 11 to 31. Reading the last byte is complete and leaves the flag clear; only the read
  // after it sets the flag.
  skipBytes(s->stream, 20);  // to the last byte of the input
  EXPECT_FALSE(hadShortRead(s->stream));
  EXPECT_EQ(readU8(s->stream), bytes[31]);
  EXPECT_FALSE(hadShortRead(s->stream));
  readU8(s->stream);
  EXPECT_TRUE(hadShortRead(s->stream));
}

// Watches nest: each starts clean, sees the short reads made during its own life, and on closing
// hands back what the outer one had seen plus its own. Code can therefore check one step without
// hiding an earlier failure from its caller.
TEST_P(StreamOverBoth, ShortReadWatchSeesOnlyItsOwnReadsAndKeepsTheOuterFlag) {
  Input s = over(counting(8));
  readU64(s->stream);
  readU8(s->stream);  // past the end
  ASSERT_TRUE(hadShortRead(s->stream));
  // Cleared so that the trips seen below come from the reads made under the watches.
  clearShortRead(s->stream);
  {
    ShortReadWatch outer(s->stream);
    {
      ShortReadWatch inner(s->stream);
      EXPECT_FALSE(inner.tripped());
      readU16(s->stream);
      EXPECT_TRUE(inner.tripped());
    }
    EXPECT_TRUE(outer.tripped());  // the inner watch's short read is kept
    {
      ShortReadWatch later(s->stream);
      EXPECT_FALSE(later.tripped());  // ...but a new watch starts clean
    }
    EXPECT_TRUE(outer.tripped());
  }
  EXPECT_TRUE(hadShortRead(s->stream));
}

// Inside a region its end acts like the end of the input. The six bytes from 4 to 10 are all that
// a request for 16 gets, although the input has 54 more after them.
TEST_P(StreamOverBoth, RegionReadsStopAtTheRegionEndAndClosingLandsOnIt) {
  const auto bytes = counting(64);
  Input s = over(bytes);
  skipBytes(s->stream, 4);
  {
    StreamRegion region(s->stream, 6);
    uint8_t b[16];
    EXPECT_EQ(readBytes(s->stream, 16, b), 6);  // only the region's bytes
    EXPECT_EQ(readU32(s->stream), 0u);          // beyond: the fallback
    EXPECT_EQ(skipBytes(s->stream, 100), 0);
    EXPECT_EQ(bytesLeft(s->stream), 0);
  }
  EXPECT_EQ(s->stream.position, 10);
  EXPECT_EQ(readU8(s->stream), bytes[10]);
}

// A parser may leave part of its region unread. Closing moves over the other 7998 bytes, more than
// the buffer holds, so the next section starts at 8000, and this does not count as a short read.
TEST_P(StreamOverBoth, ClosingARegionAfterAShortReaderSkipsToTheEnd) {
  const auto bytes = counting(9000);
  Input s = over(bytes);
  {
    StreamRegion region(s->stream, 8000);
    readU16(s->stream);
    EXPECT_EQ(region.remaining(), 7998);
  }
  EXPECT_EQ(s->stream.position, 8000);
  EXPECT_EQ(readU8(s->stream), bytes[8000]);
  EXPECT_FALSE(hadShortRead(s->stream));
}

TEST_P(StreamOverBoth, NestedRegionsNeverReachPastTheirParent) {
  const auto bytes = counting(64);
  Input s = over(bytes);
  {
    StreamRegion outer(s->stream, 10);
    skipBytes(s->stream, 2);
    {
      // The claimed end of 102 is cut to the parent's 10, so 8 bytes remain after the 2 skipped.
      StreamRegion inner(s->stream, 100);  // claims more than the parent holds
      EXPECT_EQ(inner.end(), 10);
      uint8_t b[32];
      EXPECT_EQ(readBytes(s->stream, 32, b), 8);
    }
    EXPECT_EQ(s->stream.position, 10);
    {
      // A negative length gives an empty region: reads fall back, and closing does not move the
      // position backwards.
      StreamRegion negative(s->stream, -5);
      EXPECT_EQ(readU8(s->stream), 0);
    }
  }
  EXPECT_EQ(s->stream.position, 10);
  EXPECT_EQ(readU8(s->stream), bytes[10]);
}

// A region is not cut to the size of the input. With 20 of 100 bytes present, closing still puts
// the position at 100, where the declared length says the next section begins, and the short-read
// flag records what was missing.
TEST_P(StreamOverBoth, ARegionPastTheEndOfTheInputStillEndsAtItsDeclaredEnd) {
  Input s = over(counting(20));
  {
    StreamRegion region(s->stream, 100);
    uint8_t b[50];
    EXPECT_EQ(readBytes(s->stream, 50, b), 20);
  }
  EXPECT_EQ(s->stream.position, 100);
  EXPECT_TRUE(hadShortRead(s->stream));
}

// Keys are compared on all four bytes, case included. "Norm" and "mul" ending in a zero byte
// instead of a space match nothing and give Normal, as do "dkCl" and "fsub".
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
    // Packs the first character into the highest byte, so "norm" becomes 0x6E6F726D, the value a
    // big-endian read gives. The loop counts to four rather than stopping at a zero byte, which
    // the last row needs.
    for (int i = 0; i < 4; ++i) key = (key << 8) | static_cast<uint8_t>(row.key[i]);
    EXPECT_EQ(blendModeFromKey(key), row.mode) << row.key;
  }
}
