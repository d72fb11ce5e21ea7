// The vector readers on the blocks real editors wrote: every "vmsk" and
// "vsms" block of the corpus against what an independent reader found in
// it (the content files: subpaths, knots, inverted, disabled), the live
// shapes' boxes against the outlines they made, and the strokes and fills
// of the files that hold them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "composite/Color.h"
#include "support/BlockLocator.h"
#include "vectors/ShapeOrigination.h"
#include "vectors/VectorContent.h"
#include "vectors/VectorPaths.h"
#include "vectors/VectorStroke.h"
#include "VectorFixtures.h"

using namespace radadi;
namespace fs = std::filesystem;

namespace {

// The corpus folder is fixed when the test is built. Where it is absent, the tests below skip
// instead of failing.
const std::string kCorpus = TESSARINE_CORPUS_DIR;

// Both sides of the mask comparison use this type: what a content file lists and what the reader
// found. A count or flag that a content file leaves out keeps its default here, so it is compared
// as 0 or false.
struct Expected {
  int32_t paths = 0, knots = 0;
  bool inverted = false, disabled = false;
};

// The layers of a content file that have a vector mask, by record index.
// The file is flat JSON written by one tool: each layer object starts with
// its "record" and holds no nested objects.
std::map<int32_t, Expected> expectedMasks(const std::string& path) {
  // A file that cannot be opened gives an empty text, and so an empty map.
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  std::map<int32_t, Expected> out;
  const std::string recordKey = "{\"record\": ";
  // The text is cut into slices, one from each record key to the next, and the last slice runs to
  // the end of the text. A key lookup inside a slice therefore cannot pick up a value of the
  // following layer.
  for (size_t at = text.find(recordKey); at != std::string::npos;) {
    const size_t next = text.find(recordKey, at + 1);
    const std::string layer = text.substr(at, next == std::string::npos ? std::string::npos : next - at);
    // The position moves on before the checks below, because the continue for a layer without a
    // mask would otherwise search the same slice forever.
    at = next;
    // The 4 added to the key's length covers its two quotes, the colon and the space: "record" has
    // 6 letters, so its number starts 10 characters after the opening quote. stoi stops at the
    // comma behind the digits. A missing key leaves value as it was.
    auto number = [&layer](const std::string& key, int32_t& value) {
      const size_t k = layer.find("\"" + key + "\": ");
      if (k == std::string::npos) return false;
      value = std::stoi(layer.substr(k + key.size() + 4));
      return true;
    };
    auto boolean = [&layer](const std::string& key) {
      const size_t k = layer.find("\"" + key + "\": ");
      return k != std::string::npos && layer.compare(k + key.size() + 4, 4, "true") == 0;
    };
    int32_t record = 0;
    Expected e;
    // The path count decides whether a layer has a mask at all. A layer without it stays out of
    // the map, while one that lacks just the knot count stays in with 0 knots.
    if (!number("record", record) || !number("vmask_paths", e.paths)) continue;
    number("vmask_knots", e.knots);
    e.inverted = boolean("vmask_inverted");
    e.disabled = boolean("vmask_disabled");
    out[record] = e;
  }
  return out;
}

// Runs a reader on a located block of the document, on its canvas.
template <typename Record, typename Read>
StatusCode readLocated(const fixture::LocatedDocument& d, const fixture::LocatedBlock& b, Record& record,
                       Read read) {
  // The reader gets a copy that holds this block and nothing of its neighbours, so the end of its
  // input is the end of the block. The offset and length have to lie within the document's bytes.
  const auto begin = d.bytes.begin() + b.offset;
  fixture::ByteVector bytes(begin, begin + b.length);
  return vectorfix::runBlock(bytes, record, read, d.width, d.height);
}

// Releases what a reader put into the record when the scope ends. A failing ASSERT or a skip
// returns from the test at once, and the destructor runs on that way out too. The record starts
// zeroed, so it has a defined state even if no reader ran on it.
template <typename Record>
struct Owned {
  Record r{};
  ~Owned() { releaseContents(r); }
};

// Takes the .psd and .psb files that lie directly in the three folders; subfolders are not
// entered, and a missing folder adds nothing. Directory iteration has no set order, so the list is
// sorted to make runs visit and report the files alike.
std::vector<fs::path> corpusFiles() {
  std::vector<fs::path> files;
  for (const char* dir : {"files", "beyond", "render"}) {
    const fs::path folder = fs::path(kCorpus) / dir;
    if (!fs::is_directory(folder)) continue;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string ext = entry.path().extension().string();
      if (entry.is_regular_file() && (ext == ".psd" || ext == ".psb")) files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

// The comparison goes both ways: a listed mask has to be found with the same values, and a found
// mask has to be listed. Files without a content file are passed over.
TEST(VectorCorpus, EveryMaskAgreesWithTheContentFiles) {
  if (!fs::is_directory(kCorpus + "/content")) GTEST_SKIP() << "skipped: no corpus at " << kCorpus;
  int32_t blocks = 0, files = 0, knots = 0, listed = 0;
  for (const fs::path& file : corpusFiles()) {
    const fs::path content = fs::path(kCorpus) / "content" / (file.filename().string() + ".json");
    if (!fs::exists(content)) continue;
    const std::map<int32_t, Expected> expected = expectedMasks(content.string());
    listed += static_cast<int32_t>(expected.size());
    fixture::LocatedDocument doc;
    ASSERT_TRUE(fixture::locateBlocks(file.string(), doc)) << file;
    std::map<int32_t, Expected> found;
    for (const fixture::LocatedBlock& b : doc.blocks) {
      // The first mask block of a record is the one that counts, under either key. Blocks with a
      // negative record index are left out, since the content files list masks by layer record.
      if (b.record < 0 || (b.key != "vmsk" && b.key != "vsms") || found.count(b.record) != 0) continue;
      Owned<VectorMaskRecord> mask;
      ASSERT_EQ(readLocated(doc, b, mask.r, readVectorMask), StatusOk) << file << " record " << b.record;
      const VectorPaths& p = mask.r.paths;
      // Equal counts alone could hide input that was dropped, so the reader must also report that
      // nothing was cut off, left over or unknown.
      EXPECT_FALSE(p.cut) << file << " record " << b.record;
      EXPECT_EQ(p.strayKnots + p.unknownRecords, 0) << file << " record " << b.record;
      found[b.record] = {p.subpathCount, p.knotCount, mask.r.inverted != 0, mask.r.disabled != 0};
      ++blocks;
      knots += p.knotCount;
    }
    for (const auto& [record, e] : expected) {
      SCOPED_TRACE(file.filename().string() + " record " + std::to_string(record));
      // This has to stop the test before found[record] is used: operator[] would insert an empty
      // entry for a missing record and compare that instead.
      ASSERT_EQ(found.count(record), 1u);
      EXPECT_EQ(found[record].paths, e.paths);
      EXPECT_EQ(found[record].knots, e.knots);
      EXPECT_EQ(found[record].inverted, e.inverted);
      EXPECT_EQ(found[record].disabled, e.disabled);
    }
    for (const auto& [record, f] : found)
      EXPECT_EQ(expected.count(record), 1u) << file.filename() << ": a mask the content file does not list, record "
                                            << record;
    if (!found.empty()) ++files;
  }
  std::printf("vector masks: %d blocks in %d files, %d knots, all as the content files say\n", blocks, files, knots);
  // Without this, a corpus whose content files list no masks would pass with 0 equal to 0.
  EXPECT_GT(listed, 0);
  EXPECT_EQ(blocks, listed);
}

// Ties two blocks of the same layer together: the box stated in the origination block must match
// the extent of the anchors in the vector mask.
TEST(VectorCorpus, LiveShapeBoxesHoldTheirOutlines) {
  if (!fs::is_directory(kCorpus + "/files")) GTEST_SKIP() << "skipped: no corpus at " << kCorpus;
  int32_t checked = 0;
  for (const fs::path& file : corpusFiles()) {
    fixture::LocatedDocument doc;
    // A file that cannot be located is passed over here, while the mask test above fails on one
    // that has a content file.
    if (!fixture::locateBlocks(file.string(), doc)) continue;
    // The masks are gathered in a pass of their own, so the order of the two blocks within a layer
    // does not matter. The map points into doc.blocks, which must stay unchanged while it is in
    // use.
    std::map<int32_t, const fixture::LocatedBlock*> masks;
    for (const fixture::LocatedBlock& b : doc.blocks)
      if ((b.key == "vmsk" || b.key == "vsms") && masks.count(b.record) == 0) masks[b.record] = &b;
    for (const fixture::LocatedBlock& b : doc.blocks) {
      if (b.key != "vogk" || masks.count(b.record) == 0) continue;
      Owned<ShapeOriginationRecord> origin;
      ASSERT_EQ(readLocated(doc, b, origin.r, readShapeOrigination), StatusOk);
      ASSERT_GT(origin.r.shapeCount, 0) << file;
      Owned<VectorMaskRecord> mask;
      ASSERT_EQ(readLocated(doc, *masks[b.record], mask.r, readVectorMask), StatusOk);
      for (int32_t i = 0; i < origin.r.shapeCount; ++i) {
        const ShapeOrigin& s = origin.r.shapes[i];
        // An invalidated shape or one without a box has nothing to compare, so it does not add to
        // the checked count either.
        if (s.invalidated || !s.hasBox) continue;
        SCOPED_TRACE(file.filename().string() + " record " + std::to_string(b.record));
        EXPECT_TRUE(s.type == ShapeRectangle || s.type == ShapeRoundedRectangle || s.type == ShapeEllipse);
        EXPECT_GT(s.resolution, 0);
        // The anchors of a rectangle, rounded rectangle or ellipse touch
        // each side of its box (8.24 fractions keep them within a
        // thousandth of a pixel on these canvases).
        double top = 1e18, left = 1e18, bottom = -1e18, right = -1e18;
        // The limits above start the wrong way round, so the first anchor replaces all four. The
        // count tells whether that ever happened.
        int32_t anchors = 0;
        const VectorPaths& p = mask.r.paths;
        for (int32_t sp = 0; sp < p.subpathCount; ++sp) {
          // Subpaths are matched by the index the shape states, not by its place i in the list;
          // the two can differ.
          if (p.subpaths[sp].originIndex != s.index) continue;
          for (int32_t k = 0; k < p.subpaths[sp].knotCount; ++k) {
            // The knots of all subpaths lie in one array. A subpath with firstKnot 4 and knotCount
            // 4 owns knots 4 to 7. The anchor alone is used, since a control point need not lie on
            // the outline.
            const VectorKnot& knot = p.knots[p.subpaths[sp].firstKnot + k];
            top = std::min(top, knot.y);
            bottom = std::max(bottom, knot.y);
            left = std::min(left, knot.x);
            right = std::max(right, knot.x);
            ++anchors;
          }
        }
        // With no anchors the limits would still be 1e18 and -1e18, and the four comparisons below
        // would say nothing useful.
        ASSERT_GT(anchors, 0);
        EXPECT_NEAR(top, s.top, 1e-3);
        EXPECT_NEAR(left, s.left, 1e-3);
        EXPECT_NEAR(bottom, s.bottom, 1e-3);
        EXPECT_NEAR(right, s.right, 1e-3);
        ++checked;
      }
    }
  }
  std::printf("live shapes: %d boxes hold their outlines\n", checked);
  // Fails a run in which no shape got as far as the comparison.
  EXPECT_GT(checked, 0);
}

TEST(VectorCorpus, KnotsOfAKnownOutline) {
  // An 11 x 11 canvas with a square from (4, 4) to (8, 8), the first knot
  // at its top right corner.
  fixture::LocatedDocument doc;
  if (!fixture::locateBlocks(kCorpus + "/files/psdrb__path.psd", doc))
    GTEST_SKIP() << "skipped: no corpus at " << kCorpus;
  const auto b = std::find_if(doc.blocks.begin(), doc.blocks.end(), [](const auto& x) { return x.key == "vmsk"; });
  // Guards the dereference below, in case the file holds no such block.
  ASSERT_NE(b, doc.blocks.end());
  Owned<VectorMaskRecord> mask;
  ASSERT_EQ(readLocated(doc, *b, mask.r, readVectorMask), StatusOk);
  const VectorPaths& p = mask.r.paths;
  ASSERT_EQ(p.subpathCount, 1);
  EXPECT_TRUE(p.subpaths[0].closed);
  EXPECT_EQ(p.subpaths[0].operation, PathOperationCombine);
  EXPECT_TRUE(p.hasPathFillRule);
  EXPECT_TRUE(p.hasInitialFillRule);
  EXPECT_EQ(p.initialFillRule, 0);
  // The block has 8 bytes of header and 7 records of 26 bytes: two fill rules, one subpath length
  // and four knots. That makes 190, and 2 bytes of padding bring it to 192, a multiple of 4.
  EXPECT_EQ(p.trailingBytes, 2);
  // As x, y, in the order of the knots in the file: top right, top left, bottom left, bottom
  // right.
  const double corners[4][2] = {{8, 4}, {4, 4}, {4, 8}, {8, 8}};
  ASSERT_EQ(p.knotCount, 4);
  // The sides are straight, so the control points fall on their anchors. Positions are stored as
  // 8.24 fractions of the canvas, a step of 11 / 2^24 or about 0.0000007 pixels here; 4/11 has no
  // exact binary form, hence a tolerance instead of equality.
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(p.knots[i].x, corners[i][0], 1e-5) << i;
    EXPECT_NEAR(p.knots[i].y, corners[i][1], 1e-5) << i;
    EXPECT_NEAR(p.knots[i].inX, corners[i][0], 1e-5) << i;
    EXPECT_NEAR(p.knots[i].outY, corners[i][1], 1e-5) << i;
  }
}

TEST(VectorCorpus, KnotsAsAnotherReaderPlacesThem) {
  // Preceding control, anchor and leaving control in canvas pixels, as
  // ag-psd (run as a black box) gives them for these knots.
  struct Case {
    const char* file;
    int32_t record;
    int32_t knot;  // into the mask's knots, all subpaths counted
    // In the order of got below: inX, inY, x, y, outX, outY. In the first case the controls lie
    // about 12.7 pixels on either side of the anchor, so swapping them would be off by about 25
    // pixels.
    double points[6];
  };
  const Case cases[] = {
      {"beyond/psdtools__tests__psd_files__masks.psb", 8, 0,
       {461.19762420654297, 979.4931176900864, 448.49815368652344, 979.4931176900864, 435.79864501953125,
        979.4931176900864}},
      {"beyond/psdtools__tests__psd_files__masks.psb", 22, 0,
       {617.8853225708008, 48.91575002670288, 617.9034805297852, 48.86597979068756, 617.9280471801758,
        48.79726529121399}},
      {"files/psdjs__examples__images__example.psd", 2, 68,
       {456.05889558792114, 276.0000228881836, 466.0000205039978, 276.0000228881836, 475.94114542007446,
        276.0000228881836}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " record " + std::to_string(c.record));
    fixture::LocatedDocument doc;
    // A skip leaves the whole test, so the remaining cases are not run once one file cannot be
    // located.
    if (!fixture::locateBlocks(kCorpus + "/" + c.file, doc)) GTEST_SKIP() << "skipped: no corpus at " << kCorpus;
    // The key alone would find the first mask of the file; the record picks the layer the expected
    // points belong to.
    const auto b = std::find_if(doc.blocks.begin(), doc.blocks.end(),
                                [&c](const auto& x) { return x.record == c.record && x.key == "vmsk"; });
    ASSERT_NE(b, doc.blocks.end());
    Owned<VectorMaskRecord> mask;
    ASSERT_EQ(readLocated(doc, *b, mask.r, readVectorMask), StatusOk);
    // Checked before indexing: knot 68 of the last case needs a mask with at least 69 knots.
    ASSERT_LT(c.knot, mask.r.paths.knotCount);
    const VectorKnot& k = mask.r.paths.knots[c.knot];
    const double got[6] = {k.inX, k.inY, k.x, k.y, k.outX, k.outY};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], c.points[i], 1e-6) << i;
    EXPECT_TRUE(k.linked);
  }
}

// A shape layer keeps its stroke and its fill in two separate blocks, so this gathers both for one
// record and then compares them with the table.
TEST(VectorCorpus, StrokesAndFillsOfShapeLayers) {
  struct Case {
    const char* file;
    int32_t record;
    uint8_t enabled;
    int32_t alignment;
    double resolution;
    RgbColor strokeColor;
    int32_t fillKind;
    RgbColor fillColor;  // for solid fills
  };
  // The Lab entries go through the same conversion as the reader is expected to use, so they check
  // the components that were read, not the conversion itself. The plain colours are written as
  // alpha, red, green, blue: 0xFF000000 is opaque black.
  const Case cases[] = {
      // Colour-book Lab colours, whose raw-data book key comes before the
      // stroke's resolution.
      {"files/psdtools__descriptors__stroke-color-descriptors-lab.psd", 1, 1, StrokeAlignCenter, 150,
       labToRgb(255, 45, 1, 2), VectorFillSolid, labToRgb(255, 0, 0, 0)},
      {"files/psdtools__descriptors__stroke-color-descriptors-lab.psd", 2, 1, StrokeAlignCenter, 150,
       labToRgb(255, 65, 13, 69), VectorFillSolid, labToRgb(255, 0, 0, 0)},
      {"render/psdtools__tests__psd_files__effects__stroke-effects.psd", 17, 1, StrokeAlignOutside, 72,
       0xFF000000u, VectorFillGradient, 0},
      {"render/psdtools__tests__psd_files__effects__stroke-effects.psd", 18, 1, StrokeAlignInside, 72,
       0xFF000000u, VectorFillGradient, 0},
      {"render/agpsd__test__read__group-drop-shadows__src.psd", 2, 0, StrokeAlignCenter, 300, 0xFF000000u,
       VectorFillSolid, 0xFF000000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " record " + std::to_string(c.record));
    fixture::LocatedDocument doc;
    if (!fixture::locateBlocks(kCorpus + "/" + c.file, doc)) GTEST_SKIP() << "skipped: no corpus at " << kCorpus;
    // Declared outside the loop over the blocks because either block may come first and both are
    // needed after it.
    Owned<VectorStrokeRecord> stroke;
    Owned<VectorContentRecord> fill;
    int32_t seen = 0;
    for (const fixture::LocatedBlock& b : doc.blocks) {
      if (b.record != c.record) continue;
      if (b.key == "vstk") {
        ASSERT_EQ(readLocated(doc, b, stroke.r, readVectorStroke), StatusOk);
        ++seen;
      } else if (b.key == "vscg") {
        ASSERT_EQ(readLocated(doc, b, fill.r, readVectorContent), StatusOk);
        ++seen;
      }
    }
    // Stops here if a block is missing, as the comparisons below would otherwise look at a zeroed
    // record.
    ASSERT_EQ(seen, 2);
    EXPECT_EQ(stroke.r.styleVersion, 2);
    // The last case has its stroke switched off and still expects the width, caps and resolution,
    // so a disabled stroke must be read in full.
    EXPECT_EQ(stroke.r.enabled, c.enabled);
    EXPECT_TRUE(stroke.r.fillEnabled);
    EXPECT_DOUBLE_EQ(stroke.r.width, 1);
    EXPECT_EQ(stroke.r.lineCap, LineCapButt);
    EXPECT_EQ(stroke.r.lineJoin, LineJoinMiter);
    EXPECT_EQ(stroke.r.alignment, c.alignment);
    EXPECT_DOUBLE_EQ(stroke.r.resolution, c.resolution);
    EXPECT_DOUBLE_EQ(stroke.r.opacity, 100);
    EXPECT_EQ(stroke.r.dashCount, 0);
    EXPECT_EQ(stroke.r.content.kind, VectorFillSolid);
    EXPECT_EQ(stroke.r.content.solid.color, c.strokeColor);
    EXPECT_EQ(fill.r.fill.kind, c.fillKind);
    // The kind says which part of the fill has a meaning, so the solid colour is not compared for
    // a gradient.
    if (c.fillKind == VectorFillSolid) {
      EXPECT_EQ(fill.r.fill.solid.color, c.fillColor);
    }
    if (c.fillKind == VectorFillGradient) {
      EXPECT_DOUBLE_EQ(fill.r.fill.gradient.angle, 60);
      EXPECT_TRUE(fill.r.fill.gradient.dither);
      // Guards the access to the second colour stop. That stop is opaque red, while the second
      // transparency stop has opacity 0: colour and opacity are kept in separate lists.
      ASSERT_EQ(fill.r.fill.gradient.gradient.colorStopCount, 2);
      EXPECT_EQ(fill.r.fill.gradient.gradient.colorStops[1].color, 0xFFFF0000u);
      EXPECT_EQ(fill.r.fill.gradient.gradient.transparencyStops[1].opacity, 0);
    }
  }
}
