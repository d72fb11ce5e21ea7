/*
 * Builds pattern records byte by byte, runs readPattern over them and checks the status, the
 * stream position and the decoded BGRA pixels. patternRecord turns a PatternSpec and its Array
 * entries into bytes, with overrides for writing lengths that disagree with the data. PatternRun
 * puts those bytes in a stream, sets the document's depth, reads one record and keeps the outcome
 * for the test. The tests that need several records in a row drive the stream themselves, because
 * consecutive patterns share the document's list and plane buffer.
 */
#include <gtest/gtest.h>

#include "adjustments/Patterns.h"
#include "layers/LayerRecord.h"
#include "loader/LoadedDocument.h"
#include "reader/Document.h"
#include "reader/Stream.h"
#include "support/PsdBuilder.h"

using namespace radadi;
using fixture::Bytes;
using fixture::ByteVector;

namespace {

// One channel array of a record; the defaults describe a written, raw, 8-bit one. Tests fill it by
// position, as in {1, 0, data, {}, 1}, so the order of the fields must stay as it is.
struct Array {
  uint32_t written = 1;
  uint8_t compression = 0;
  ByteVector data;
  std::optional<uint32_t> lengthOverride;  // D; below 23 nothing follows it
  uint32_t depth = 8;
};

// The defaults give a valid RGB pattern, 4 wide and 2 high, with no arrays, so a test sets only
// what it is about.
struct PatternSpec {
  uint32_t version = 1;
  uint32_t mode = RGB;
  int16_t height = 2;
  int16_t width = 4;
  std::u16string name = u"P";
  std::string id = "abc";
  std::vector<Array> arrays;
  std::optional<uint32_t> lengthOverride;  // L
};

// One pattern record, its length field first, padded to its extent.
Bytes patternRecord(const PatternSpec& s) {
  // The body is built first because the length field in front of it counts the body's bytes.
  Bytes body;
  body.u32(s.version).u32(s.mode).i16(s.height).i16(s.width).unicode(s.name);
  body.u8(static_cast<uint32_t>(s.id.size())).text(s.id);
  // Only indexed patterns carry a palette: 256 entries of 3 bytes, 768 in all, between the id and
  // the array list.
  if (s.mode == Indexed)
    for (int i = 0; i < 256; ++i) body.u8(i).u8(255 - i).u8(i / 2);
  // The last two words are the rectangle's bottom and right, which the tests read back from the
  // pattern.
  body.u32(3).u32(0).u32(0).u32(0).u32(s.height).u32(s.width);
  body.u32(static_cast<uint32_t>(s.arrays.size()));
  for (const Array& a : s.arrays) {
    // D counts the 23 bytes ahead of the samples plus the samples: 8 samples give 31.
    const uint32_t d = a.lengthOverride.value_or(static_cast<uint32_t>(23 + a.data.size()));
    body.u32(a.written).u32(d);
    // The 23 bytes are 4 for the depth, 16 zeros, 2 for the depth again and 1 for the compression.
    // With a smaller D the array ends after its 8 header bytes.
    if (d >= 23) body.u32(a.depth).zeros(16).u16(a.depth).u8(a.compression).raw(a.data);
  }
  Bytes record;
  // The length leaves out both its own 4 bytes and the padding added below: a body of 101 bytes is
  // written as 101 and then filled to 104.
  record.u32(s.lengthOverride.value_or(static_cast<uint32_t>(body.size())));
  record.raw(body);
  while ((record.size() - 4) % 4 != 0) record.u8(0);
  return record;
}

// One reading of one record. stream has to be declared before doc, since members are initialised
// in declaration order and doc is taken from stream.
struct PatternRun {
  fixture::StreamOver stream;
  LoadedDocument* doc;
  StatusCode status = 0;
  int64_t end = 0;
  PatternRun(const ByteVector& bytes, uint16_t depth = 8) : stream(bytes), doc(stream.doc) {
    doc->depth = depth;
    // The status is stored, not asserted, so that failure cases can check it together with the
    // position reached.
    status = readPattern(*doc, *doc);
    end = doc->stream.position;
  }
  // The destructor body runs before the members are destroyed, so the document is released while
  // stream still exists.
  ~PatternRun() { releaseLayers(*doc); }
  const Pattern& pattern(int i = 0) const { return doc->patterns[i]; }
  // B, G, R, A of pixel i of pattern 0.
  std::array<uint8_t, 4> pixel(int i) const {
    // Rows follow each other without padding: in a 4-wide pattern, pixel 7 is the last of row 1
    // and starts at byte 28.
    const uint8_t* p = doc->patterns[0].pixels + 4 * i;
    return {p[0], p[1], p[2], p[3]};
  }
};

ByteVector ramp(int n, int from) {
  ByteVector v;
  for (int i = 0; i < n; ++i) v.push_back(static_cast<uint8_t>(from + i));
  return v;
}

using Px = std::array<uint8_t, 4>;

}  // namespace

TEST(Patterns, RgbPlanesByCompressionWithOptionalTransparency) {
  struct Case {
    const char* name;
    uint8_t compression;
    int planes;
  };
  const Case cases[] = {{"raw", 0, 3}, {"raw + alpha", 0, 4}, {"packbits", 1, 3},
                        {"zip", 2, 3}, {"zip predicted", 3, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PatternSpec s;
    for (int k = 0; k < c.planes; ++k) {
      // Each plane starts 40 above the one before (0, 40, 80, 120), so a swapped or misplaced
      // plane shows up in the pixel values.
      const ByteVector plane = ramp(8, 40 * k);
      Array a;
      a.compression = c.compression;
      // Each array is compressed by itself, so the encoder gets a list of one plane.
      a.data = fixture::encodePlanes({plane}, 4, 2, static_cast<fixture::Compression>(c.compression), 4, 8);
      s.arrays.push_back(a);
    }
    PatternRun run(patternRecord(s).data);
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.doc->patternCount, 1);
    const Pattern& p = run.pattern();
    EXPECT_EQ(p.channelsRead, c.planes);
    EXPECT_EQ(run.doc->planeSize, 8);
    // Room for four planes is expected even when only three arrays are present.
    EXPECT_GE(static_cast<int64_t>(run.doc->planeData.size()), 8 * 4);
    EXPECT_EQ(p.bottom, 2);
    EXPECT_EQ(p.right, 4);
    EXPECT_STREQ(p.id, "abc");
    // Without a fourth array the alpha is 255; with one, pixel 0 takes that plane's first sample,
    // 120.
    EXPECT_EQ(run.pixel(0), (Px{80, 40, 0, static_cast<uint8_t>(c.planes == 4 ? 120 : 255)}));
    EXPECT_EQ(run.pixel(7), (Px{87, 47, 7, static_cast<uint8_t>(c.planes == 4 ? 127 : 255)}));
  }
}

TEST(Patterns, GrayBitmapAndIndexedPictures) {
  {
    PatternSpec s;
    s.mode = Grayscale;
    s.arrays = {{1, 0, ramp(8, 10), {}}, {1, 0, ramp(8, 200), {}}};
    PatternRun run(patternRecord(s).data);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.pixel(1), (Px{11, 11, 11, 201}));  // transparency after the gray plane
  }
  {
    // 9 pixels wide in a 1-bit document: each row takes 2 bytes.
    PatternSpec s;
    s.mode = Bitmap;
    s.width = 9;
    // A set bit is black, highest bit first. In row 0 both bytes are 0x80, so pixels 0 and 8 are
    // black. In row 1, 0x7F has its top bit clear, so pixel 17 is white and the seven set bits
    // after it are padding that must not show.
    s.arrays = {{1, 0, {0x80, 0x80, 0x00, 0x7F}, {}, 1}};
    PatternRun run(patternRecord(s).data, 1);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.doc->planeSize, 4);
    EXPECT_EQ(run.pixel(0), (Px{0, 0, 0, 255}));
    EXPECT_EQ(run.pixel(8), (Px{0, 0, 0, 255}));
    EXPECT_EQ(run.pixel(9), (Px{255, 255, 255, 255}));
    EXPECT_EQ(run.pixel(17), (Px{255, 255, 255, 255}));
  }
  {
    // The pattern's own palette: entry i is (i, 255 - i, i / 2).
    PatternSpec s;
    s.mode = Indexed;
    s.width = 1;
    s.height = 1;
    s.arrays = {{1, 0, {200}, {}}};
    PatternRun run(patternRecord(s).data);
    ASSERT_EQ(run.status, 0);
    // Entry 200 is red 200, green 55, blue 100, which reads 100, 55, 200 in BGR order.
    EXPECT_EQ(run.pixel(0), (Px{100, 55, 200, 255}));
  }
}

TEST(Patterns, ArraysThatAddNoPlane) {
  PatternSpec s;
  Array unwritten;
  unwritten.written = 0;
  unwritten.data = ByteVector(77, 0xAA);  // D = 100
  Array tiny;
  tiny.written = 1;
  tiny.lengthOverride = 10;  // D - 23 < 0: only the 8 header bytes
  Array flagged;
  flagged.written = 0x0101;  // low 8 bits 1: written
  flagged.data = ramp(8, 1);
  Array notFlagged;
  notFlagged.written = 0x0100;
  notFlagged.data = ramp(8, 9);
  s.arrays = {unwritten, flagged, notFlagged};
  Bytes bytes = patternRecord(s);
  // The tiny array's header sits between the others, without its 23 bytes.
  PatternSpec t = s;
  t.arrays = {unwritten, flagged};
  PatternRun run(patternRecord(s).data);
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.pattern().channelsRead, 1);
  // The unwritten array comes first, yet the flagged one still lands in red: a skipped array does
  // not use up a plane.
  EXPECT_EQ(run.pixel(0)[2], 1);
  EXPECT_EQ(run.end, static_cast<int64_t>(bytes.size()));

  PatternSpec withTiny;
  withTiny.arrays = {tiny, flagged};
  PatternRun second(patternRecord(withTiny).data);
  ASSERT_EQ(second.status, 0);
  EXPECT_EQ(second.pattern().channelsRead, 1);
  // Sample 3 of ramp(8, 1) is 4. Finding it in red shows that reading resumed right after the tiny
  // array's 8 bytes, not 10 bytes further on.
  EXPECT_EQ(second.pixel(3)[2], 4);
}

TEST(Patterns, ArraysBeyondTheModesPlanesAreSkipped) {
  PatternSpec s;
  s.mode = Grayscale;  // two planes reserved
  // The third array has compression 9. Status 0 shows that it is passed over without being
  // decoded, and alpha must stay at the second array's 100.
  s.arrays = {{1, 0, ramp(8, 10), {}}, {1, 0, ramp(8, 100), {}}, {1, 9, ramp(8, 50), {}}};
  PatternRun run(patternRecord(s).data);
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.pattern().channelsRead, 2);
  EXPECT_EQ(run.pixel(0), (Px{10, 10, 10, 100}));
}

TEST(Patterns, RecordExtentAndFailures) {
  // L = 101: the next record starts 4 + 104 bytes on, whatever was read.
  {
    PatternSpec s;
    s.arrays = {{1, 0, ramp(8, 0), {}}};
    Bytes b = patternRecord(s);
    b.data.resize(108, 0);
    // 101 rounds up to 104, and the 4 bytes of the length field make 108.
    b.patchU32(0, 101);
    // These bytes belong to whatever follows, so the position must stop in front of them.
    b.u32(0xCAFEF00D);
    PatternRun run(b.data);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.end, 108);
  }
  struct Case {
    const char* name;
    PatternSpec spec;
    StatusCode status;
  };
  PatternSpec version2;
  version2.version = 2;
  PatternSpec mode5;
  mode5.mode = 5;
  PatternSpec compression4;
  compression4.arrays = {{1, 4, ramp(8, 0), {}}};
  PatternSpec longArray;
  // The array claims far more bytes than its record holds.
  longArray.arrays = {{1, 0, ramp(8, 0), 0x7FFFFF00u}};
  PatternSpec wide;
  // 30001 still fits in int16_t, so the width arrives positive and it is the limit that refuses
  // it.
  wide.width = 30001;
  PatternSpec hugeName;
  hugeName.arrays = {{1, 0, ramp(8, 0), {}}};
  const Case cases[] = {
      {"version 2", version2, -531},
      {"mode 5", mode5, -19},
      {"compression 4", compression4, -20},
      {"array longer than the record", longArray, -5},
      {"wider than the limit", wide, -6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = patternRecord(c.spec);
    PatternRun run(b.data);
    EXPECT_EQ(run.status, c.status);
    // A record that fails must not be counted in the list.
    EXPECT_EQ(run.doc->patternCount, 0);
    EXPECT_EQ(run.end, static_cast<int64_t>(b.size()));  // the caller resumes at the next record
  }
}

TEST(Patterns, ListGrowsAcrossRecords) {
  Bytes all;
  for (int i = 0; i < 6; ++i) {
    PatternSpec s;
    // The widths run from 1 to 6, so each pattern can be told from its neighbours after the list
    // has grown.
    s.width = static_cast<int16_t>(i + 1);
    s.height = 1;
    s.arrays = {{1, 0, ramp(i + 1, i), {}}, {1, 0, ramp(i + 1, 0), {}}, {1, 0, ramp(i + 1, 0), {}}};
    all.raw(patternRecord(s));
  }
  fixture::StreamOver stream(all.data);
  LoadedDocument* doc = stream.doc;
  doc->depth = 8;
  // Each call starts where the previous one left the stream, so a wrong end position would make
  // the next record fail.
  for (int i = 0; i < 6; ++i) ASSERT_EQ(readPattern(*doc, *doc), 0) << i;
  EXPECT_EQ(doc->patternCount, 6);
  EXPECT_GE(doc->patternCapacity, 6);
  EXPECT_EQ(doc->patterns[5].width, 6);
  EXPECT_EQ(doc->patterns[5].pixels[2], 5);  // red of pixel 0
  EXPECT_EQ(doc->stream.position, static_cast<int64_t>(all.size()));
  releasePatterns(*doc);
  EXPECT_EQ(doc->patterns, nullptr);
}

// The planes are shared with the pattern before: rows an array's data does
// not reach read as 0, not as that pattern's samples.
TEST(Patterns, ShortArraysNeverShowThePatternBefore) {
  PatternSpec full;
  // All samples here are non-zero, so anything left over in the shared planes would be visible in
  // the second pattern.
  full.arrays = {{1, 0, ramp(8, 100), {}}, {1, 0, ramp(8, 120), {}}, {1, 0, ramp(8, 140), {}}};
  PatternSpec shortArrays;
  shortArrays.arrays = {{1, 0, {7}, {}},                                        // raw, 1 of 8 bytes
                        {1, 1, {0, 2, 0, 0, 0xFF, 9}, {}},                      // PackBits, row 2 empty
                        {1, 2, fixture::zlibCompress({5, 5, 5}), {}}};          // ZIP ending early
  Bytes both;
  both.raw(patternRecord(full)).raw(patternRecord(shortArrays));
  fixture::StreamOver stream(both.data);
  LoadedDocument* doc = stream.doc;
  doc->depth = 8;
  ASSERT_EQ(readPattern(*doc, *doc), 0);
  ASSERT_EQ(readPattern(*doc, *doc), 0);
  const uint8_t* pixels = doc->patterns[1].pixels;
  for (int i = 0; i < 8; ++i) {
    const uint8_t red = i == 0 ? 7 : 0;
    // The PackBits row lengths are 2 and 0. Row 0 is FF 09, which repeats 9 twice, so only pixels
    // 0 and 1 are green.
    const uint8_t green = i < 2 ? 9 : 0;
    // The ZIP data inflates to three bytes, which cover pixels 0 to 2.
    const uint8_t blue = i < 3 ? 5 : 0;
    EXPECT_EQ((Px{pixels[4 * i], pixels[4 * i + 1], pixels[4 * i + 2], pixels[4 * i + 3]}),
              (Px{blue, green, red, 255}))
        << "pixel " << i;
  }
}
