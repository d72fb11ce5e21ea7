// Path records of vector masks and shape outlines: subpaths and knots in
// canvas pixels, operations, fill rules, and records that end early or
// count too far.
#include <gtest/gtest.h>

#include "reader/Document.h"
#include "vectors/VectorPaths.h"
#include "VectorFixtures.h"

using namespace radadi;
using namespace vectorfix;

namespace {

// Reads hand-built path records and checks the subpaths, knots and counters that result. Mask runs
// readVectorMask over a block through runBlock as it is constructed, on a 200 x 100 canvas by
// default, and releases the record's contents when it goes out of scope, which is why it cannot be
// copied. Its declared argument lets a test promise more bytes than it supplies. The tests for
// bare records and for the memory budget call the parser or the reader themselves, so they also
// release what they get.
struct Mask {
  VectorMaskRecord record{};
  StatusCode status = 0;
  int64_t consumed = 0;
  explicit Mask(const Bytes& block, int32_t width = 200, int32_t height = 100, int64_t declared = -1) {
    status = runBlock(block.data, record, readVectorMask, width, height, declared, &consumed);
  }
  ~Mask() { releaseContents(record); }
  Mask(const Mask&) = delete;
  Mask& operator=(const Mask&) = delete;
  const VectorPaths& paths() const { return record.paths; }
};

// Four knots from 0.25 to 0.75 of each side, the second one linked and the rest not. The knot
// selectors follow the kind of subpath: 1 and 2 when closed, 4 and 5 when open.
Bytes square(bool closed = true, int32_t operation = 1, uint32_t index = 0) {
  const uint32_t linked = closed ? 1 : 4;
  const uint32_t unlinked = closed ? 2 : 5;
  Bytes r;
  r.raw(lengthRecord(closed, 4, operation, 1, index))
      .raw(knotAt(unlinked, 0.25, 0.25))
      .raw(knotAt(linked, 0.75, 0.25))
      .raw(knotAt(unlinked, 0.75, 0.75))
      .raw(knotAt(unlinked, 0.25, 0.75));
  return r;
}

}  // namespace

TEST(VectorMask, KnotsInCanvasPixelsAndAsStored) {
  Bytes records;
  records.raw(record(6)).raw(record(8, 1)).raw(lengthRecord(true, 1, 2, 2, 7))
      .raw(knotRecord(1, 0.5, 0.25, 0.125, 0.75, -0.5, 1.5));
  Mask m(maskBlock(0, records));
  ASSERT_EQ(m.status, StatusOk);
  const VectorPaths& p = m.paths();
  EXPECT_EQ(p.canvasWidth, 200);
  EXPECT_EQ(p.canvasHeight, 100);
  // Selector 6 has no value to check, just its presence; selector 8 brings the initial rule 1. The
  // subpath's own fill rule is 2, so a mix-up of the two would show.
  EXPECT_TRUE(p.hasPathFillRule);
  EXPECT_TRUE(p.hasInitialFillRule);
  EXPECT_EQ(p.initialFillRule, 1);
  ASSERT_EQ(p.subpathCount, 1);
  const VectorSubpath& s = p.subpaths[0];
  EXPECT_TRUE(s.closed);
  EXPECT_EQ(s.operation, PathOperationSubtract);
  EXPECT_EQ(s.fillRule, 2);
  EXPECT_EQ(s.originIndex, 7);
  EXPECT_EQ(s.declaredKnots, 1);
  EXPECT_FALSE(s.cut);
  ASSERT_EQ(p.knotCount, 1);
  const VectorKnot& k = p.knots[0];
  EXPECT_TRUE(k.linked);
  // Horizontal fractions of the width, vertical of the height; negative
  // and beyond-the-canvas points stay as they are.
  EXPECT_DOUBLE_EQ(k.x, 100.0);
  EXPECT_DOUBLE_EQ(k.y, 25.0);
  EXPECT_DOUBLE_EQ(k.inX, 25.0);
  EXPECT_DOUBLE_EQ(k.inY, 75.0);
  EXPECT_DOUBLE_EQ(k.outX, -100.0);
  EXPECT_DOUBLE_EQ(k.outY, 150.0);
  EXPECT_EQ(k.stored[0], fixed(0.75));   // preceding, vertical first
  EXPECT_EQ(k.stored[1], fixed(0.125));
  EXPECT_EQ(k.stored[2], fixed(0.25));   // anchor
  EXPECT_EQ(k.stored[3], fixed(0.5));
  EXPECT_EQ(k.stored[4], fixed(1.5));    // leaving
  EXPECT_EQ(k.stored[5], fixed(-0.5));
}

TEST(VectorMask, FlagsAndVersion) {
  struct Case {
    uint32_t flags;
    uint32_t version;
    uint8_t inverted, notLinked, disabled;
    int32_t subpaths;
  };
  // Bits 1, 2 and 4 stand for inverted, not linked and disabled, and 7 sets all three. 0xFFFFFFF8
  // sets none of them, yet the flags must come back whole. An unfamiliar version still returns
  // StatusOk.
  const Case cases[] = {
      {0, 3, 0, 0, 0, 1}, {1, 3, 1, 0, 0, 1}, {2, 3, 0, 1, 0, 1}, {4, 3, 0, 0, 1, 1},
      {7, 3, 1, 1, 1, 1}, {0xFFFFFFF8u, 3, 0, 0, 0, 1},
      // Another version's layout is unknown: flags kept, no paths.
      {1, 2, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Mask m(maskBlock(c.flags, square(), c.version));
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(m.status, StatusOk);
    EXPECT_EQ(m.record.version, c.version);
    EXPECT_EQ(m.record.flags, c.flags);
    EXPECT_EQ(m.record.inverted, c.inverted);
    EXPECT_EQ(m.record.notLinked, c.notLinked);
    EXPECT_EQ(m.record.disabled, c.disabled);
    EXPECT_EQ(m.paths().subpathCount, c.subpaths);
  }
}

TEST(VectorMask, OperationsOfShapesMadeOfSeveralSubpaths) {
  // Combine, then two subpaths of the same shape, then subtract, then one
  // more of the subtracted shape; a first subpath that continues nothing
  // combines.
  Bytes records;
  records.raw(square(true, -1)).raw(square(true, 1)).raw(square(true, -1)).raw(square(true, -1))
      .raw(square(true, 2, 1)).raw(square(true, -1, 1)).raw(square(false, 0, 2)).raw(square(true, 3, 3));
  Mask m(maskBlock(0, records));
  const int16_t stored[] = {-1, 1, -1, -1, 2, -1, 0, 3};
  // A stored -1 takes the combined operation of the subpath before it: the sixth follows a 2 and
  // becomes 2. The first has nothing before it and becomes 1. A stored 0 is an operation of its
  // own and stays 0.
  const int16_t combined[] = {1, 1, 1, 1, 2, 2, 0, 3};
  ASSERT_EQ(m.paths().subpathCount, 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(m.paths().subpaths[i].operation, stored[i]) << i;
    EXPECT_EQ(m.paths().subpaths[i].combinedOperation, combined[i]) << i;
    // Knots of all subpaths share one array, so with four in each, subpath 6 starts at knot 24.
    EXPECT_EQ(m.paths().subpaths[i].firstKnot, 4 * i);
  }
  EXPECT_FALSE(m.paths().subpaths[6].closed);
  EXPECT_EQ(m.paths().knotCount, 32);
}

TEST(VectorMask, RecordsThatEndEarlyOrCountTooFar) {
  struct Case {
    const char* what;
    Bytes records;
    int64_t keep;  // bytes of the block that are there (-1: all); the block still declares them all
    int32_t subpaths;
    int32_t knots;
    uint8_t cut;
    int32_t stray, unknown, trailing;
  };
  Bytes threeOfFive;
  threeOfFive.raw(lengthRecord(true, 5)).raw(knotAt(1, 0, 0)).raw(knotAt(1, 1, 0)).raw(knotAt(1, 1, 1));
  Bytes countedPastTheNext;
  // The next length record ends the first subpath after one of its nine knots. The square that
  // follows still gets its four, which makes two subpaths and five knots, with the mask marked as
  // cut.
  countedPastTheNext.raw(lengthRecord(true, 9)).raw(knotAt(1, 0, 0)).raw(square());
  Bytes huge;
  huge.raw(lengthRecord(true, 0xFFFF)).raw(knotAt(2, 0.5, 0.5));
  Bytes stray;
  // One knot comes before any length record and one after the square's four are used up. Both
  // count as stray and stay out of knotCount.
  stray.raw(knotAt(1, 0, 0)).raw(square()).raw(knotAt(2, 0, 0));
  Bytes unknown;
  unknown.raw(record(9)).raw(record(0xFFFF)).raw(square());
  Bytes padded = square();
  padded.zeros(2);
  Bytes halfRecord = square();
  halfRecord.raw(knotAt(1, 0, 0).data.data(), 13);
  // A record is 26 bytes and the block header 8. Keeping 8 + 26 * 3 + 13 = 99 bytes leaves the
  // length record, two whole knots and 13 bytes of the third, hence two knots, a cut and 13
  // trailing bytes. With 8 + 25 bytes not even the length record is whole, so there is no subpath
  // to be cut.
  const Case cases[] = {
      {"three of five knots", threeOfFive, -1, 1, 3, 1, 0, 0, 0},
      {"a count past the next subpath", countedPastTheNext, -1, 2, 5, 1, 0, 0, 0},
      {"a count of 65535", huge, -1, 1, 1, 1, 0, 0, 0},
      {"knots outside any count", stray, -1, 1, 4, 0, 2, 0, 0},
      {"unknown selectors", unknown, -1, 1, 4, 0, 0, 2, 0},
      {"two bytes of padding", padded, -1, 1, 4, 0, 0, 0, 2},
      {"half a record at the end", halfRecord, -1, 1, 4, 0, 0, 0, 13},
      // The block says more than the file holds: the whole records that
      // arrived are read.
      {"a block cut inside its third knot", square(), 8 + 26 * 3 + 13, 1, 2, 1, 0, 0, 13},
      {"a block cut inside its first record", square(), 8 + 25, 0, 0, 0, 0, 0, 25},
      {"no records", Bytes{}, -1, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes block = maskBlock(0, c.records);
    // The length is taken before the data is shortened, so the reader is told the full size.
    const auto declared = static_cast<int64_t>(block.size());
    if (c.keep >= 0) block.data.resize(static_cast<size_t>(c.keep));
    Mask m(block, 200, 100, declared);
    EXPECT_EQ(m.status, StatusOk);
    const VectorPaths& p = m.paths();
    EXPECT_EQ(p.subpathCount, c.subpaths);
    EXPECT_EQ(p.knotCount, c.knots);
    EXPECT_EQ(p.cut, c.cut);
    EXPECT_EQ(p.strayKnots, c.stray);
    EXPECT_EQ(p.unknownRecords, c.unknown);
    EXPECT_EQ(p.trailingBytes, c.trailing);
    int32_t sum = 0;
    for (int32_t i = 0; i < p.subpathCount; ++i) {
      EXPECT_LE(p.subpaths[i].knotCount, p.subpaths[i].declaredKnots);
      // Subpaths lie end to end in the knot array: each starts where the one before stopped, and
      // together they account for every knot.
      EXPECT_EQ(p.subpaths[i].firstKnot, sum);
      sum += p.subpaths[i].knotCount;
    }
    EXPECT_EQ(sum, p.knotCount);
  }
}

TEST(VectorMask, ClipboardRecordAndCutHeader) {
  Bytes clip;
  clip.u16(7).i32(fixed(0.25)).i32(fixed(0.5)).i32(fixed(0.75)).i32(fixed(1.0)).i32(72 << 16).zeros(4);
  Mask m(maskBlock(0, clip));
  EXPECT_TRUE(m.paths().hasClipboard);
  // The bounds are stored as top, left, bottom, right and scaled like knots: 0.25 of 100 is 25,
  // 0.5 of 200 is 100. The fifth number is checked as stored.
  EXPECT_DOUBLE_EQ(m.paths().clipboardTop, 25.0);
  EXPECT_DOUBLE_EQ(m.paths().clipboardLeft, 100.0);
  EXPECT_DOUBLE_EQ(m.paths().clipboardBottom, 75.0);
  EXPECT_DOUBLE_EQ(m.paths().clipboardRight, 200.0);
  EXPECT_EQ(m.paths().clipboardStored[4], 72 << 16);

  // A block that ends inside its flags: version kept, nothing else.
  Bytes header;
  // Six bytes of the eight-byte header: a whole version and half of the flags.
  header.u32(3).u16(0);
  Mask cut(header);
  EXPECT_EQ(cut.status, StatusOk);
  EXPECT_EQ(cut.record.version, 3u);
  EXPECT_EQ(cut.paths().subpathCount, 0);
}

TEST(VectorMask, ParsesRecordsOnTheirOwn) {
  // The records of a saved path resource are the same; the parser takes
  // them without the block's header, and no data at all is no paths.
  const Bytes records = square(false);
  // The stream is empty because the records are passed by pointer. On a 40 x 20 canvas the third
  // knot at (0.75, 0.75) lands on (30, 15).
  fixture::StreamOver stream(ByteVector{});
  VectorPaths paths{};
  EXPECT_EQ(parsePathRecords(*stream, records.data.data(), static_cast<int64_t>(records.size()), 40, 20, paths),
            StatusOk);
  ASSERT_EQ(paths.subpathCount, 1);
  EXPECT_FALSE(paths.subpaths[0].closed);
  EXPECT_DOUBLE_EQ(paths.knots[2].x, 30.0);
  EXPECT_DOUBLE_EQ(paths.knots[2].y, 15.0);
  releaseContents(paths);
  EXPECT_EQ(paths.subpaths, nullptr);
  VectorPaths none{};
  // A null pointer means no records even when the length claims 26 bytes.
  EXPECT_EQ(parsePathRecords(*stream, nullptr, 26, 40, 20, none), StatusOk);
  EXPECT_EQ(none.subpathCount, 0);
}

TEST(VectorMask, ArraysBeyondTheBudgetAreAnAllocationFailure) {
  Bytes records;
  // 64 squares of five records make 8320 bytes, 8328 with the header, which is about half the
  // budget before 64 subpaths and 256 knots are stored.
  for (int i = 0; i < 64; ++i) records.raw(square());
  const Bytes block = maskBlock(0, records);
  fixture::StreamOver stream(block.data);
  stream->limits.memoryBudget = 16384;  // the block's copy and its subpaths fit, its knots do not
  VectorMaskRecord mask{};
  StatusCode status = 0;
  {
    StreamRegion region(stream->stream, static_cast<int64_t>(block.size()));
    status = readVectorMask(*stream, mask, static_cast<int64_t>(block.size()));
  }
  EXPECT_EQ(status, StatusOutOfMemory);
  // A failed read must not leave a half-built result: the subpaths that did fit are gone too, and
  // the count is back to 0 to match the null arrays.
  EXPECT_EQ(mask.paths.subpaths, nullptr);
  EXPECT_EQ(mask.paths.knots, nullptr);
  EXPECT_EQ(mask.paths.subpathCount, 0);
  releaseContents(mask);
}
