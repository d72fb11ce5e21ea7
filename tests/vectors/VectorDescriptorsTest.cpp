// The live-shape origination, the stroke and the shape's fill, from
// descriptors as editors write them, and from hostile ones.
#include <gtest/gtest.h>

#include "composite/Color.h"
#include "reader/CheckedMath.h"
#include "support/DescriptorBuilder.h"
#include "vectors/ShapeOrigination.h"
#include "vectors/VectorContent.h"
#include "vectors/VectorPaths.h"
#include "vectors/VectorStroke.h"
#include "VectorFixtures.h"

using namespace radadi;
using namespace vectorfix;
using fixture::Desc;
using fixture::DescList;
using fixture::textKey;

namespace {

// Runs a reader over a block as it is constructed, on a 100 x 100 canvas, and keeps the outcome
// for the test to look at. The destructor releases the record's contents, so values taken from it
// by pointer must not outlive this object.
template <typename Record>
struct Read {
  Record record{};
  StatusCode status = 0;
  int64_t consumed = 0;
  template <typename F>
  Read(const Bytes& block, F read) {
    // The status is kept, not checked, because a test may want to look at the record whatever it
    // is. The consumed count lets the tests for broken input check that the reader stayed within
    // the block.
    status = runBlock(block.data, record, read, 100, 100, -1, &consumed);
  }
  ~Read() { releaseContents(record); }
  // Two copies would both release the same contents.
  Read(const Read&) = delete;
  Read& operator=(const Read&) = delete;
};

// The sides are passed as top, left, bottom, right, the order in which they are written, and are
// stated in pixels.
Desc unitRect(double top, double left, double bottom, double right) {
  Desc r(textKey("unitRect"));
  r.integer(textKey("unitValueQuadVersion"), 1)
      .unitFloat("Top ", "#Pxl", top)
      .unitFloat("Left", "#Pxl", left)
      .unitFloat("Btom", "#Pxl", bottom)
      .unitFloat("Rght", "#Pxl", right);
  return r;
}

// Horizontal comes first, so in the arrays read from points the even places hold x and the odd
// ones y.
Desc point(double h, double v) {
  Desc p("Pnt ");
  p.dbl("Hrzn", h).dbl("Vrtc", v);
  return p;
}

// The block is a version of its own followed by a whole descriptor. Passing another version keeps
// the descriptor intact, so a test can show that the version alone makes the reader turn it down.
Bytes origination(const DescList& shapes, uint32_t version = 1) {
  Desc d("null");
  d.list(textKey("keyDescriptorList"), shapes);
  Bytes b;
  b.u32(version).raw(d.block());
  return b;
}

// A shape with every optional part but a line. Its values do not agree with each other on purpose
// of no geometry: the box spans 40 to 300 across while the corners span 6 to 16, so a part filled
// from the wrong object shows up.
Desc roundedRectangle() {
  Desc radii(textKey("radii"));
  radii.integer(textKey("unitValueQuadVersion"), 1)
      .unitFloat(textKey("topRight"), "#Pxl", 1)
      .unitFloat(textKey("topLeft"), "#Pxl", 2)
      .unitFloat(textKey("bottomLeft"), "#Pxl", 3)
      .unitFloat(textKey("bottomRight"), "#Pxl", 4);
  // Corners A to D run clockwise from the top left on a canvas whose y grows downwards: (6, 7),
  // (16, 7), (16, 17), (6, 17).
  Desc corners("null");
  corners.object(textKey("rectangleCornerA"), point(6, 7)).object(textKey("rectangleCornerB"), point(16, 7))
      .object(textKey("rectangleCornerC"), point(16, 17)).object(textKey("rectangleCornerD"), point(6, 17));
  // A scale of one half and a shift by (3, 4). The items are expected in this order in the record,
  // xx at place 0 and ty at place 5.
  Desc transform("Trnf");
  transform.dbl(textKey("xx"), 0.5).dbl(textKey("xy"), 0).dbl(textKey("yx"), 0).dbl(textKey("yy"), 0.5)
      .dbl(textKey("tx"), 3).dbl(textKey("ty"), 4);
  Desc s("null");
  s.integer(textKey("keyOriginType"), 2)
      .dbl(textKey("keyOriginResolution"), 150)
      .object(textKey("keyOriginShapeBBox"), unitRect(364, 40, 648, 300))
      .object(textKey("keyOriginRRectRadii"), radii)
      .object(textKey("keyOriginBoxCorners"), corners)
      .object("Trnf", transform)
      .integer(textKey("keyOriginIndex"), 3);
  return s;
}

}  // namespace

TEST(ShapeOrigination, ShapesWithTheirBoxesRadiiCornersAndTransform) {
  // Holds just an index and the invalidated mark, so the fields it does not state show what the
  // reader leaves in them.
  Desc edited("null");
  edited.integer(textKey("keyOriginIndex"), 1).boolean(textKey("keyShapeInvalidated"), true);
  Desc line("null");
  line.integer(textKey("keyOriginType"), 4)
      .object(textKey("keyOriginLineStart"), point(1, 2))
      .object(textKey("keyOriginLineEnd"), point(30, 40))
      .dbl(textKey("keyOriginLineWeight"), 2.5)
      .text(textKey("keyOriginUnknown"), u"stepped over");
  DescList shapes;
  shapes.object(roundedRectangle()).object(edited).object(line);
  Read<ShapeOriginationRecord> r(origination(shapes), readShapeOrigination);
  ASSERT_EQ(r.status, StatusOk);
  EXPECT_EQ(r.record.version, 1u);
  // Stops before the shapes are indexed below.
  ASSERT_EQ(r.record.shapeCount, 3);
  const ShapeOrigin& s = r.record.shapes[0];
  EXPECT_EQ(s.type, ShapeRoundedRectangle);
  // The index is the one stated in the descriptor; the shape itself is at place 0 of the list.
  EXPECT_EQ(s.index, 3);
  EXPECT_DOUBLE_EQ(s.resolution, 150);
  ASSERT_TRUE(s.hasBox);
  EXPECT_DOUBLE_EQ(s.top, 364);
  EXPECT_DOUBLE_EQ(s.left, 40);
  EXPECT_DOUBLE_EQ(s.bottom, 648);
  EXPECT_DOUBLE_EQ(s.right, 300);
  ASSERT_TRUE(s.hasRadii);
  // The radii keep the order they were written in: top right, top left, bottom left, bottom right.
  // The first and last are enough to show a reversed order.
  EXPECT_DOUBLE_EQ(s.radii[0], 1);
  EXPECT_DOUBLE_EQ(s.radii[3], 4);
  ASSERT_TRUE(s.hasCorners);
  const double corners[8] = {6, 7, 16, 7, 16, 17, 6, 17};
  for (int i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(s.corners[i], corners[i]) << i;
  ASSERT_TRUE(s.hasTransform);
  EXPECT_DOUBLE_EQ(s.transform[0], 0.5);
  EXPECT_DOUBLE_EQ(s.transform[5], 4);
  EXPECT_FALSE(s.invalidated);

  // Each shape starts afresh: the type and box of the rounded rectangle before it must not carry
  // over to this one.
  EXPECT_TRUE(r.record.shapes[1].invalidated);
  EXPECT_EQ(r.record.shapes[1].type, 0);
  EXPECT_FALSE(r.record.shapes[1].hasBox);

  const ShapeOrigin& l = r.record.shapes[2];
  EXPECT_EQ(l.type, ShapeLine);
  ASSERT_TRUE(l.hasLine);
  // Place 1 of the start is its y and place 0 of the end is its x, so both axes are covered.
  EXPECT_DOUBLE_EQ(l.lineStart[1], 2);
  EXPECT_DOUBLE_EQ(l.lineEnd[0], 30);
  EXPECT_DOUBLE_EQ(l.lineWeight, 2.5);
}

TEST(ShapeOrigination, OperationComesFromTheShapesSubpaths) {
  // The third argument is the operation and the last the index of the shape. Shape 0 has two
  // subpaths, with operations 1 and -1; shape 1 has one with 2; shape 2 has one with -1, which
  // takes over the operation of the subpath before it, here 2. The subpaths need no knots for
  // this.
  Bytes records;
  records.raw(lengthRecord(true, 0, 1, 1, 0)).raw(lengthRecord(true, 0, -1, 0, 0))
      .raw(lengthRecord(true, 0, 2, 1, 1)).raw(lengthRecord(true, 0, -1, 0, 2));
  // The records are passed directly by pointer and length, so the stream holds no bytes.
  fixture::StreamOver stream(ByteVector{});
  VectorPaths paths{};
  ASSERT_EQ(parsePathRecords(*stream, records.data.data(), static_cast<int64_t>(records.size()), 10, 10, paths),
            StatusOk);
  EXPECT_EQ(shapeOperation(paths, 0), PathOperationCombine);
  EXPECT_EQ(shapeOperation(paths, 1), PathOperationSubtract);
  EXPECT_EQ(shapeOperation(paths, 2), PathOperationSubtract);  // continues the one before
  EXPECT_EQ(shapeOperation(paths, 9), PathOperationCombine);   // no subpath names it
  // These paths are not inside a Read, so they are released by hand, after the last use.
  releaseContents(paths);
}

TEST(ShapeOrigination, HostileDescriptors) {
  // A list count far beyond the block, objects nested past the depth limit,
  // a key that claims more text than there is, an unknown version.
  DescList many;
  // The list holds one shape but claims 2147483647. The reader must deliver the one that is there
  // and stop where the block ends.
  many.object(roundedRectangle()).countOverride(0x7FFFFFFF);
  Desc deep("null");
  // Each turn wraps what was built so far in another object, so the innermost one lies 200 levels
  // below the outermost.
  for (int i = 0; i < 200; ++i) {
    Desc outer("null");
    outer.object("Dpth", deep);
    deep = outer;
  }
  // A well-formed shape follows the deep one. It is not expected in the result, because the walk
  // has lost its place by then.
  DescList nested;
  nested.object(deep).object(roundedRectangle());
  // Written by hand, since the builder writes matching lengths. After both versions, an empty name
  // and the class comes one item, whose key claims 2147483632 bytes where 8 follow.
  Bytes unterminated;
  unterminated.u32(1).u32(16).u32(0).u32(0).u32(fourCC("null")).u32(1).u32(0x7FFFFFF0).text("keyDescr");
  struct Case {
    const char* what;
    Bytes block;
    int32_t shapes;
  };
  // The shape counts show how much survives. The version 2 block holds the same descriptor as the
  // first case, which gives one shape there and none here. The last block ends 2 bytes into the
  // field after the version.
  const Case cases[] = {
      {"huge list count", origination(many), 1},
      // The walk stops at the depth limit inside the first shape's item; what
      // follows is out of step and stops at the block's end.
      {"nesting past the limit", origination(nested), 1},
      {"unterminated key", unterminated, 0},
      {"version 2", origination(many, 2), 0},
      {"cut after the version", Bytes{0, 0, 0, 1, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Read<ShapeOriginationRecord> r(c.block, readShapeOrigination);
    // Broken input costs shapes, not the load: the reader reports success and stays within the
    // block.
    EXPECT_EQ(r.status, StatusOk);
    EXPECT_EQ(r.record.shapeCount, c.shapes);
    EXPECT_LE(r.consumed, static_cast<int64_t>(c.block.size()));
  }
}

namespace {

// The settings differ from the defaults checked further down, for example width 3.5 against 1 and
// opacity 40 against 100, so a field that was not read cannot pass as read. The resolution comes
// after the content on purpose of order: it is right only if the content was stepped over by its
// exact length.
Desc strokeStyle(const Desc& content) {
  DescList dashes;
  dashes.item("UntF", Bytes().key("#Nne").f64(4)).item("UntF", Bytes().key("#Nne").f64(2));
  Desc d(textKey("strokeStyle"));
  d.integer(textKey("strokeStyleVersion"), 2)
      .boolean(textKey("strokeEnabled"), true)
      .boolean(textKey("fillEnabled"), false)
      .unitFloat(textKey("strokeStyleLineWidth"), "#Pxl", 3.5)
      .unitFloat(textKey("strokeStyleLineDashOffset"), "#Pnt", 1)
      .dbl(textKey("strokeStyleMiterLimit"), 50)
      .enumerated(textKey("strokeStyleLineCapType"), textKey("strokeStyleLineCapType"),
                  textKey("strokeStyleRoundCap"))
      .enumerated(textKey("strokeStyleLineJoinType"), textKey("strokeStyleLineJoinType"),
                  textKey("strokeStyleBevelJoin"))
      .enumerated(textKey("strokeStyleLineAlignment"), textKey("strokeStyleLineAlignment"),
                  textKey("strokeStyleAlignOutside"))
      .boolean(textKey("strokeStyleScaleLock"), true)
      .boolean(textKey("strokeStyleStrokeAdjust"), false)
      .list(textKey("strokeStyleLineDashSet"), dashes)
      .enumerated(textKey("strokeStyleBlendMode"), "BlnM", "Mltp")
      .unitFloat(textKey("strokeStyleOpacity"), "#Prc", 40)
      .object(textKey("strokeStyleContent"), content)
      .dbl(textKey("strokeStyleResolution"), 300);
  return d;
}

}  // namespace

TEST(VectorStroke, EveryFieldAndAColourBookColour) {
  // A colour from a colour book carries its key as raw data; the walk steps
  // over it by its length and reads the items after the content.
  Desc lab = fixture::labColor(50, 10, -10);
  // The book key is raw data with its own length, 6, in front of its 6 bytes.
  lab.text("Bk  ", u"book").text("Nm  ", u"name").integer(textKey("bookID"), 3068)
      .item(textKey("bookKey"), "tdta", Bytes().u32(6).text("10395C"));
  // The class of the content object, not an item inside it, says which kind of fill it is.
  Desc content(textKey("solidColorLayer"));
  content.object("Clr ", lab);
  Read<VectorStrokeRecord> r(strokeStyle(content).block(), readVectorStroke);
  ASSERT_EQ(r.status, StatusOk);
  const VectorStrokeRecord& s = r.record;
  EXPECT_EQ(s.styleVersion, 2);
  EXPECT_TRUE(s.enabled);
  EXPECT_FALSE(s.fillEnabled);
  EXPECT_DOUBLE_EQ(s.width, 3.5);
  // The unit is kept next to the number, as 3.5 means little without it.
  EXPECT_EQ(s.widthUnit, fourCC("#Pxl"));
  EXPECT_DOUBLE_EQ(s.dashOffset, 1);
  EXPECT_DOUBLE_EQ(s.miterLimit, 50);
  EXPECT_EQ(s.lineCap, LineCapRound);
  EXPECT_EQ(s.lineJoin, LineJoinBevel);
  EXPECT_EQ(s.alignment, StrokeAlignOutside);
  EXPECT_TRUE(s.scaleLock);
  EXPECT_FALSE(s.strokeAdjust);
  // Stops before the dashes are indexed.
  ASSERT_EQ(s.dashCount, 2);
  EXPECT_DOUBLE_EQ(s.dashes[0], 4);
  EXPECT_DOUBLE_EQ(s.dashes[1], 2);
  EXPECT_EQ(s.blendMode, Multiply);
  EXPECT_DOUBLE_EQ(s.opacity, 40);
  EXPECT_DOUBLE_EQ(s.resolution, 300);
  EXPECT_EQ(s.content.kind, VectorFillSolid);
  // The expected colour goes through the same Lab conversion at full alpha, so this checks the
  // components that were read.
  EXPECT_EQ(s.content.solid.color, labToRgb(255, 50, 10, -10));
}

TEST(VectorStroke, GradientAndPatternContentAndDefaults) {
  Desc gradientContent(textKey("gradientLayer"));
  gradientContent.unitFloat("Angl", "#Ang", 45).enumerated("Type", "GrdT", "Rdl ")
      .object("Grad", fixture::gradient(u"g", 4096, {{0, 50}, {4096, 50, fixture::rgbColor(255, 0, 0)}}, {}));
  Read<VectorStrokeRecord> g(strokeStyle(gradientContent).block(), readVectorStroke);
  EXPECT_EQ(g.record.content.kind, VectorFillGradient);
  EXPECT_DOUBLE_EQ(g.record.content.gradient.angle, 45);
  EXPECT_EQ(g.record.content.gradient.style, GradientRadial);
  // The content states no scale, so this is the default of 100 percent.
  EXPECT_EQ(g.record.content.gradient.scale, 100);
  ASSERT_EQ(g.record.content.gradient.gradient.colorStopCount, 2);
  EXPECT_EQ(g.record.content.gradient.gradient.colorStops[1].color, 0xFFFF0000u);

  Desc patternContent(textKey("patternLayer"));
  patternContent.object("Ptrn", fixture::patternRef(u"p", u"abc")).unitFloat("Scl ", "#Prc", 50);
  Read<VectorStrokeRecord> p(strokeStyle(patternContent).block(), readVectorStroke);
  EXPECT_EQ(p.record.content.kind, VectorFillPattern);
  EXPECT_EQ(p.record.content.pattern.scale, 50);
  // The identifier is held as bytes ending in a zero, hence the cast to compare it as a C string.
  EXPECT_STREQ(reinterpret_cast<const char*>(p.record.content.pattern.pattern.id), "abc");

  // Holds a valid colour under a class that is not known. No fill may come of it, which shows that
  // the colour item does not decide the kind.
  Desc other(textKey("somethingElse"));
  other.object("Clr ", fixture::rgbColor(1, 2, 3));
  Read<VectorStrokeRecord> o(strokeStyle(other).block(), readVectorStroke);
  EXPECT_EQ(o.record.content.kind, VectorFillNone);
  EXPECT_DOUBLE_EQ(o.record.resolution, 300);  // read in step after the unknown content

  // Nothing stated, or another version: the defaults.
  Read<VectorStrokeRecord> empty(Desc(textKey("strokeStyle")).block(), readVectorStroke);
  // The same full stroke under descriptor version 15. None of its settings may get through, so it
  // must end up like the empty one.
  Read<VectorStrokeRecord> v15(strokeStyle(other).block(15), readVectorStroke);
  for (const VectorStrokeRecord* s : {&empty.record, &v15.record}) {
    EXPECT_FALSE(s->enabled);
    EXPECT_DOUBLE_EQ(s->width, 1);
    EXPECT_EQ(s->lineCap, LineCapButt);
    EXPECT_EQ(s->lineJoin, LineJoinMiter);
    EXPECT_EQ(s->alignment, StrokeAlignCenter);
    EXPECT_DOUBLE_EQ(s->opacity, 100);
    EXPECT_EQ(s->blendMode, Normal);
    EXPECT_EQ(s->content.kind, VectorFillNone);
  }
}

TEST(VectorStroke, HostileDashesAndCuts) {
  DescList dashes;
  // One dash is written and 4294967295 are claimed, so the reader goes on looking for dashes in
  // the bytes of the miter limit that follows.
  dashes.dbl(1).countOverride(0xFFFFFFFFu);
  Desc d(textKey("strokeStyle"));
  d.list(textKey("strokeStyleLineDashSet"), dashes).dbl(textKey("strokeStyleMiterLimit"), 7);
  const Bytes block = d.block();
  Read<VectorStrokeRecord> huge(block, readVectorStroke);
  EXPECT_EQ(huge.status, StatusOk);
  // The count runs on into the next item, but never past what the block holds.
  EXPECT_GE(huge.record.dashCount, 1);
  // The upper bound grows with the block, not with the claimed count, so the claim cannot set the
  // size of the result.
  EXPECT_LE(huge.record.dashCount, static_cast<int32_t>(block.size() / 16));
  EXPECT_DOUBLE_EQ(huge.record.dashes[0], 1);

  // Every cut of a whole stroke block reads without going past its end.
  Desc content(textKey("solidColorLayer"));
  content.object("Clr ", fixture::rgbColor(1, 2, 3));
  const Bytes whole = strokeStyle(content).block();
  // Steps of 7 make the cuts fall at different places within a 4-byte field: 0, 7, 14 and 21 leave
  // remainders of 0, 3, 2 and 1. The first turn reads an empty block.
  for (size_t keep = 0; keep < whole.size(); keep += 7) {
    Bytes cut;
    // The kept bytes go into a block of their own, so its length is the cut and the consumed count
    // can be held against it.
    cut.raw(whole.data.data(), keep);
    Read<VectorStrokeRecord> r(cut, readVectorStroke);
    EXPECT_EQ(r.status, StatusOk);
    EXPECT_LE(r.consumed, static_cast<int64_t>(keep));
  }
}

TEST(VectorContent, SolidGradientPatternAndUnknown) {
  Desc solid("null");
  solid.object("Clr ", fixture::rgbColor(10, 20, 30));
  // A fill block here is a four-character key followed by a descriptor. The key selects the kind
  // of fill, so the class of the descriptor can stay "null".
  Bytes soco;
  soco.key("SoCo").raw(solid.block());
  Read<VectorContentRecord> s(soco, readVectorContent);
  EXPECT_EQ(s.record.key, fourCC("SoCo"));
  EXPECT_EQ(s.record.fill.kind, VectorFillSolid);
  // 10, 20 and 30 are 0A, 14 and 1E in hexadecimal, behind a full alpha of FF.
  EXPECT_EQ(s.record.fill.solid.color, 0xFF0A141Eu);

  // The two transparency stops go from opacity 100 to 0. They are passed apart from the colour
  // stops and counted apart below.
  Desc grad("null");
  grad.boolean("Dthr", true).unitFloat("Angl", "#Ang", 60).enumerated("Type", "GrdT", "Lnr ")
      .object("Grad", fixture::gradient(u"g", 4096, {{0, 50}, {4096, 50}}, {{0, 50, 100}, {4096, 50, 0}}));
  Bytes gdfl;
  gdfl.key("GdFl").raw(grad.block());
  Read<VectorContentRecord> g(gdfl, readVectorContent);
  EXPECT_EQ(g.record.fill.kind, VectorFillGradient);
  EXPECT_TRUE(g.record.fill.gradient.dither);
  EXPECT_DOUBLE_EQ(g.record.fill.gradient.angle, 60);
  EXPECT_EQ(g.record.fill.gradient.gradient.transparencyStopCount, 2);

  Desc pattern("null");
  pattern.object("Ptrn", fixture::patternRef(u"p", u"id"));
  Bytes ptfl;
  ptfl.key("PtFl").raw(pattern.block());
  Read<VectorContentRecord> p(ptfl, readVectorContent);
  EXPECT_EQ(p.record.fill.kind, VectorFillPattern);

  // An unknown key and a fill of another version: no fill, and the load
  // goes on.
  Bytes unknown;
  // The descriptor is the valid one from above, so the key alone is what leaves the record without
  // a fill.
  unknown.key("Xxxx").raw(solid.block());
  Read<VectorContentRecord> u(unknown, readVectorContent);
  EXPECT_EQ(u.status, StatusOk);
  EXPECT_EQ(u.record.fill.kind, VectorFillNone);
  Bytes v15;
  // Here the key is known and the descriptor's version is not. The outcome is the same: success,
  // and no fill.
  v15.key("SoCo").raw(solid.block(15));
  Read<VectorContentRecord> v(v15, readVectorContent);
  EXPECT_EQ(v.status, StatusOk);
  EXPECT_EQ(v.record.fill.kind, VectorFillNone);
}
