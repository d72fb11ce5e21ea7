// Vector masks and strokes through the C interface and the JSON: a built
// document with a shape, a pixel layer holding both mask blocks and a layer
// without any; and every vector mask of the corpus against what its content
// file says.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "support/DescriptorBuilder.h"
#include "support/MiniJson.h"
#include "tessarine/tessarine.hpp"
#include "VectorFixtures.h"

using namespace vectorfix;
using fixture::Desc;
using fixture::DescList;
using fixture::textKey;
namespace fs = std::filesystem;

namespace {

// Writes a small document in memory, opens it and compares what comes back with the numbers that
// went in. stroke and twoSubpaths supply block data, builtDocument places it on layers 0 to 2, and
// the tests ask for layers by that order, so moving one changes the expected answers. Opened keeps
// a document open for the length of a test, which matters because the knot and subpath arrays live
// only as long as the document. The last test takes its documents and expected counts from the
// corpus folder instead, and is skipped where its content folder is missing.
fixture::Layer layerWith(const std::string& name, std::vector<fixture::TaggedBlock> blocks) {
  fixture::Layer layer;
  layer.name = name;
  layer.blocks = std::move(blocks);
  return layer;
}

Bytes solidFill(double r, double g, double b) {
  Desc d("null");
  d.object("Clr ", fixture::rgbColor(r, g, b));
  return d.block();
}

// Join and alignment are left unwritten, so StrokeAndJson can see their defaults, 0 and 1. The
// blend mode goes in as "Mltp" and is expected back as "mul ".
Bytes stroke() {
  DescList dashes;
  dashes.item("UntF", Bytes().key("#Nne").f64(4)).item("UntF", Bytes().key("#Nne").f64(2));
  Desc content(textKey("solidColorLayer"));
  content.object("Clr ", fixture::rgbColor(255, 0, 0));
  Desc d(textKey("strokeStyle"));
  d.integer(textKey("strokeStyleVersion"), 2)
      .boolean(textKey("strokeEnabled"), true)
      .boolean(textKey("fillEnabled"), true)
      .unitFloat(textKey("strokeStyleLineWidth"), "#Pxl", 3.5)
      .enumerated(textKey("strokeStyleLineCapType"), textKey("strokeStyleLineCapType"),
                  textKey("strokeStyleRoundCap"))
      .list(textKey("strokeStyleLineDashSet"), dashes)
      .enumerated(textKey("strokeStyleBlendMode"), "BlnM", "Mltp")
      .unitFloat(textKey("strokeStyleOpacity"), "#Prc", 40)
      .object(textKey("strokeStyleContent"), content);
  return d.block();
}

// A closed triangle that subtracts, then an open two-knot line continuing it.
Bytes twoSubpaths() {
  Bytes r;
  // Selector 8 carries the initial fill rule, here 1. The triangle states three knots, operation
  // 2, fill rule 1 and origin index 4; the line states two knots and operation -1. Selectors 1 and
  // 2 are linked and unlinked knots of a closed subpath, 4 and 5 the same for an open one. Knots
  // are numbered through the whole mask, so the line starts at knot 3.
  r.raw(record(6)).raw(record(8, 1))
      .raw(lengthRecord(true, 3, 2, 1, 4))
      .raw(knotRecord(1, 0.5, 0.25, 0.125, 0.75, -0.5, 1.5))
      .raw(knotAt(2, 0.75, 0.5))
      .raw(knotAt(2, 0.25, 0.5))
      .raw(lengthRecord(false, 2, -1, 2))
      .raw(knotAt(4, 0.1, 0.1))
      .raw(knotAt(5, 0.9, 0.9));
  return r;
}

// Owns the document handle and closes it on destruction; copying is deleted because two owners
// would close the same handle twice. A failed EXPECT in the constructor does not stop the test, so
// callers still assert that doc is not null.
struct Opened {
  tessarine_document* doc = nullptr;
  explicit Opened(const fixture::ByteVector& bytes) {
    EXPECT_EQ(tessarine_open_memory(bytes.data(), bytes.size(), nullptr, &doc, nullptr), TESSARINE_OK);
  }
  // The status is dropped here, so a file that fails to open shows up only as a null doc, which
  // the corpus test checks along with the path.
  explicit Opened(const std::string& path) { (void)tessarine_open_file(path.c_str(), nullptr, &doc, nullptr); }
  ~Opened() { tessarine_close(doc); }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
};

fixture::ByteVector builtDocument() {
  fixture::Psd psd;
  // Width and height differ so that swapped axes show: a fraction of 0.5 is 100 pixels across but
  // 50 down.
  psd.width = 200;
  psd.height = 100;
  Bytes square;
  square.raw(lengthRecord(true, 4)).raw(knotAt(1, 0, 0)).raw(knotAt(1, 1, 0)).raw(knotAt(1, 1, 1)).raw(knotAt(1, 0, 1));
  Bytes squareThenEmpty = square;
  // A length record of zero knots still counts as a subpath. The "vmsk" of layer 1 therefore has
  // two subpaths and four knots while its "vsms" has one and four, and the subpath count tells
  // which block was read.
  squareThenEmpty.raw(lengthRecord(true, 0));
  psd.layers = {
      layerWith("Shape", {{.key = "SoCo", .data = solidFill(0, 0, 255)},
                          {.key = "vmsk", .data = maskBlock(TESSARINE_VECTOR_MASK_INVERTED | TESSARINE_VECTOR_MASK_DISABLED, twoSubpaths())},
                          {.key = "vstk", .data = stroke()}}),
      layerWith("Both", {{.key = "vsms", .data = maskBlock(0, square)},
                         {.key = "vmsk", .data = maskBlock(TESSARINE_VECTOR_MASK_NOT_LINKED, squareThenEmpty)}}),
      layerWith("Plain", {}),
  };
  return fixture::buildPsd(psd);
}

}  // namespace

TEST(VectorInterface, MaskKnotsFlagsAndShape) {
  Opened o(builtDocument());
  ASSERT_NE(o.doc, nullptr);
  tessarine_vector_mask m;
  tessarine_vector_mask_init(&m);
  ASSERT_EQ(tessarine_layer_vector_mask(o.doc, 0, &m), TESSARINE_OK);
  EXPECT_STREQ(m.block, "vmsk");
  EXPECT_EQ(m.version, 3);
  EXPECT_EQ(m.flags, TESSARINE_VECTOR_MASK_INVERTED | TESSARINE_VECTOR_MASK_DISABLED);
  EXPECT_EQ(m.inverted, 1);
  EXPECT_EQ(m.not_linked, 0);
  EXPECT_EQ(m.disabled, 1);
  EXPECT_EQ(m.shape, 1);
  EXPECT_EQ(m.initial_fill_rule, 1);
  EXPECT_EQ(m.path_fill_rule, 1);
  EXPECT_EQ(m.has_clipboard, 0);
  EXPECT_EQ(m.canvas_width, 200);
  EXPECT_EQ(m.canvas_height, 100);
  EXPECT_EQ(m.cut, 0);
  ASSERT_EQ(m.subpath_count, 2);
  ASSERT_EQ(m.knot_count, 5);
  const tessarine_vector_subpath* first = tessarine_vector_subpath_at(&m, 0);
  const tessarine_vector_subpath* second = tessarine_vector_subpath_at(&m, 1);
  EXPECT_EQ(first->size, sizeof(tessarine_vector_subpath));
  EXPECT_EQ(first->closed, 1);
  EXPECT_EQ(first->operation, TESSARINE_PATH_SUBTRACT);
  EXPECT_EQ(first->fill_rule, 1);
  EXPECT_EQ(first->origin_index, 4);
  EXPECT_EQ(first->first_knot, 0);
  EXPECT_EQ(first->knot_count, 3);
  EXPECT_EQ(second->closed, 0);
  // The stored operation stays -1, "continues", while shape_operation holds what it resolves to:
  // the subtract of the triangle before it.
  EXPECT_EQ(second->operation, TESSARINE_PATH_CONTINUES);
  EXPECT_EQ(second->shape_operation, TESSARINE_PATH_SUBTRACT);
  EXPECT_EQ(second->first_knot, 3);
  EXPECT_EQ(second->knot_count, 2);
  const tessarine_vector_knot* k = tessarine_vector_knot_at(&m, 0);
  EXPECT_EQ(k->linked, 1);
  // The fractions are scaled by 200 across and 100 down: the anchor (0.5, 0.25) becomes (100, 25),
  // the incoming control (0.125, 0.75) becomes (25, 75) and the outgoing one (-0.5, 1.5) becomes
  // (-100, 150). Points off the canvas are not clamped.
  EXPECT_DOUBLE_EQ(k->x, 100.0);
  EXPECT_DOUBLE_EQ(k->y, 25.0);
  EXPECT_DOUBLE_EQ(k->in_x, 25.0);
  EXPECT_DOUBLE_EQ(k->in_y, 75.0);
  EXPECT_DOUBLE_EQ(k->out_x, -100.0);
  EXPECT_DOUBLE_EQ(k->out_y, 150.0);
  // The stored numbers keep the record's order, vertical before horizontal and incoming control
  // before anchor, so index 3 is the anchor's x.
  EXPECT_EQ(k->stored[3], fixed(0.5));
  EXPECT_EQ(tessarine_vector_knot_at(&m, 1)->linked, 0);
  EXPECT_EQ(tessarine_vector_knot_at(&m, 4)->linked, 0);
  // 0.9 has no exact 8.24 value. Rounding is off by at most half a step of 1/16777216, about
  // 0.000006 pixel over a width of 200, well inside the tolerance.
  EXPECT_NEAR(tessarine_vector_knot_at(&m, 4)->x, 0.9 * 200, 1e-4);  // 8.24 fixed point

  // Asked again, the same arrays: they live as long as the document.
  tessarine_vector_mask again;
  tessarine_vector_mask_init(&again);
  ASSERT_EQ(tessarine_layer_vector_mask(o.doc, 0, &again), TESSARINE_OK);
  // This compares addresses, not values, and has to come before m is filled again for layer 1.
  EXPECT_EQ(again.knots, m.knots);

  // A layer holding both blocks is given its "vmsk"; a pixel layer with a
  // mask and no fill is no shape.
  ASSERT_EQ(tessarine_layer_vector_mask(o.doc, 1, &m), TESSARINE_OK);
  EXPECT_STREQ(m.block, "vmsk");
  EXPECT_EQ(m.not_linked, 1);
  EXPECT_EQ(m.shape, 0);
  EXPECT_EQ(m.subpath_count, 2);
  EXPECT_EQ(m.knot_count, 4);
  tessarine_vector_mask_init(&m);
  EXPECT_EQ(tessarine_layer_vector_mask(o.doc, 2, &m), TESSARINE_ERROR_NO_PICTURE);
}

TEST(VectorInterface, ArgumentsAndAnOlderCallersStruct) {
  Opened o(builtDocument());
  ASSERT_NE(o.doc, nullptr);
  tessarine_vector_mask m;
  tessarine_vector_mask_init(&m);
  EXPECT_EQ(tessarine_layer_vector_mask(nullptr, 0, &m), TESSARINE_ERROR_ARGUMENT);
  EXPECT_EQ(tessarine_layer_vector_mask(o.doc, -1, &m), TESSARINE_ERROR_ARGUMENT);
  // The document has three layers, so 3 is the first index past the end.
  EXPECT_EQ(tessarine_layer_vector_mask(o.doc, 3, &m), TESSARINE_ERROR_ARGUMENT);
  EXPECT_EQ(tessarine_layer_vector_mask(o.doc, 0, nullptr), TESSARINE_ERROR_ARGUMENT);
  // The size field tells the library how much of the struct the caller knows. Zero is refused even
  // though the document and layer are valid.
  m.size = 0;
  EXPECT_EQ(tessarine_layer_vector_mask(o.doc, 0, &m), TESSARINE_ERROR_ARGUMENT);
  // A caller whose struct ends after `disabled` gets that much, nothing past.
  struct {
    tessarine_vector_mask m;
    unsigned char guard[8];
  } older;
  // The fill covers the size field too, so it must come before size is set. The bytes that must
  // stay untouched can then be recognised by 0xAB.
  std::memset(&older, 0xAB, sizeof older);
  const size_t known = offsetof(tessarine_vector_mask, shape);
  older.m.size = static_cast<uint32_t>(known);
  ASSERT_EQ(tessarine_layer_vector_mask(o.doc, 0, &older.m), TESSARINE_OK);
  EXPECT_EQ(older.m.size, known);
  EXPECT_EQ(older.m.disabled, 1);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&older);
  // The check starts at the first byte past the stated size, so it covers the remaining fields of
  // the mask as well as the guard behind it.
  for (size_t i = known; i < sizeof older; ++i) ASSERT_EQ(bytes[i], 0xAB) << "byte " << i;
}

TEST(VectorInterface, StrokeAndJson) {
  Opened o(builtDocument());
  ASSERT_NE(o.doc, nullptr);
  tessarine_vector_stroke s;
  tessarine_vector_stroke_init(&s);
  ASSERT_EQ(tessarine_layer_vector_stroke(o.doc, 0, &s), TESSARINE_OK);
  EXPECT_EQ(s.enabled, 1);
  EXPECT_EQ(s.fill_enabled, 1);
  EXPECT_DOUBLE_EQ(s.width, 3.5);
  EXPECT_STREQ(s.width_unit, "#Pxl");
  EXPECT_EQ(s.line_cap, 1);
  EXPECT_EQ(s.line_join, 0);  // not stated: the default
  EXPECT_EQ(s.alignment, 1);
  EXPECT_STREQ(s.blend_mode, "mul ");
  EXPECT_DOUBLE_EQ(s.opacity, 40);
  EXPECT_EQ(s.content_kind, 1);
  // Alpha sits in the top byte, then red, green and blue: the content colour (255, 0, 0) reads
  // back as opaque red.
  EXPECT_EQ(s.color, 0xFFFF0000u);
  ASSERT_EQ(s.dash_count, 2);
  EXPECT_DOUBLE_EQ(s.dashes[1], 2);
  // Layer 1 has masks but no "vstk" block, and a missing stroke is reported with the same status
  // as a missing mask.
  EXPECT_EQ(tessarine_layer_vector_stroke(o.doc, 1, &s), TESSARINE_ERROR_NO_PICTURE);

  tessarine_layer facts;
  tessarine_layer_init(&facts);
  ASSERT_EQ(tessarine_get_layer(o.doc, 0, &facts), TESSARINE_OK);
  EXPECT_EQ(facts.kind, TESSARINE_LAYER_SOLID_COLOR_FILL);  // a shape keeps its fill's kind

  const char* json = nullptr;
  ASSERT_EQ(tessarine_layer_attachments_json(o.doc, 0, &json), TESSARINE_OK);
  // The text is copied because json is pointed at layer 1's answer further down.
  const std::string text = json;
  // In the JSON a knot is six numbers, x before y: anchor, incoming control, outgoing control.
  // That differs from the vertical-first order of the stored values.
  EXPECT_NE(text.find(R"({"kind":"VectorMask","block":"vmsk","version":3,"inverted":true,"notLinked":false,)"
                      R"("disabled":true,"initialFillRule":1,"pathFillRule":true,"paths":[{"closed":true,)"
                      R"("operation":"subtract","shapeOperation":"subtract","fillRule":1,"originIndex":4,)"
                      R"("declaredKnots":3,"knots":[[100.0,25.0,25.0,75.0,-100.0,150.0],)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("operation":"continue","shapeOperation":"subtract")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("linked":[true,false,false])"), std::string::npos) << text;
  EXPECT_NE(text.find(R"({"kind":"VectorStroke","block":"vstk","styleVersion":2,"enabled":true,)"),
            std::string::npos)
      << text;
  ASSERT_EQ(tessarine_layer_attachments_json(o.doc, 1, &json), TESSARINE_OK);
  // The attachments of layer 1 include its "vsms" block, although tessarine_layer_vector_mask
  // answers with the "vmsk" for the same layer.
  EXPECT_NE(std::string(json).find(R"({"kind":"VectorShapeMask","block":"vsms")"), std::string::npos) << json;
}

TEST(VectorInterface, TheWrapper) {
  const tessarine::Document doc = tessarine::Document::open(builtDocument());
  ASSERT_TRUE(tessarine::hasVectorMask(doc, 0));
  EXPECT_FALSE(tessarine::hasVectorMask(doc, 2));
  const tessarine::VectorMask mask = tessarine::layerVectorMask(doc, 0);
  EXPECT_EQ(mask.block(), "vmsk");
  EXPECT_TRUE(mask.inverted());
  EXPECT_TRUE(mask.disabled());
  EXPECT_TRUE(mask.shape());
  const auto subpaths = mask.subpaths();
  ASSERT_EQ(subpaths.size(), 2u);
  // The second subpath holds knots 3 and 4 of the mask, so line[1] is the one at 0.9, and 0.9 of
  // the height 100 is 90.
  const auto line = mask.knotsOf(*subpaths[1]);
  ASSERT_EQ(line.size(), 2u);
  EXPECT_NEAR(line[1]->y, 90.0, 1e-4);
  EXPECT_EQ(tessarine::layerVectorStroke(doc, 0).dash_count, 2);
  // Where the C calls return TESSARINE_ERROR_NO_PICTURE the wrapper throws, so hasVectorMask is
  // the way to ask first.
  EXPECT_THROW(tessarine::layerVectorMask(doc, 2), tessarine::Error);
  EXPECT_THROW(tessarine::layerVectorStroke(doc, 1), tessarine::Error);
}

// Every vector mask the content files list, through the C interface: its
// subpath and knot counts and flags; and psd-tools' shape layers are the
// ones the interface calls shapes.
TEST(VectorInterface, EveryCorpusMaskAsTheContentFilesSay) {
  const std::string corpus = TESSARINE_CORPUS_DIR;
  if (!fs::is_directory(corpus + "/content")) GTEST_SKIP() << "skipped: no corpus at " << corpus;
  int32_t masks = 0, knots = 0, shapes = 0;
  for (const auto& entry : fs::directory_iterator(corpus + "/content")) {
    const std::string name = entry.path().stem().string();  // the document's file name
    std::string path;
    // The search does not stop at the first hit: a name present in several folders is taken from
    // the last of them.
    for (const char* dir : {"files", "beyond", "render"})
      if (fs::exists(fs::path(corpus) / dir / name)) path = (fs::path(corpus) / dir / name).string();
    if (path.empty()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const fixture::Json content =
        fixture::Json::parse({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    if (!content.has("layers") || content["layers"].kind != fixture::Json::Kind::Array) continue;
    // The map points into content, which must stay alive and unchanged while the layers are
    // compared.
    std::map<int64_t, const fixture::Json*> expected;
    for (const fixture::Json& l : content["layers"].items)
      if (l.has("vmask_paths")) expected[static_cast<int64_t>(l["record"].number)] = &l;
    if (expected.empty()) continue;
    Opened o(path);
    ASSERT_NE(o.doc, nullptr) << path;
    std::map<int64_t, bool> seen;
    const int count = tessarine_layer_count(o.doc);
    for (int i = 0; i < count; ++i) {
      tessarine_layer facts;
      tessarine_layer_init(&facts);
      ASSERT_EQ(tessarine_get_layer(o.doc, i, &facts), TESSARINE_OK);
      tessarine_vector_mask m;
      tessarine_vector_mask_init(&m);
      const int status = tessarine_layer_vector_mask(o.doc, i, &m);
      // Layers are matched by their record number, not by the loop index, because the content file
      // identifies them by record.
      const auto it = expected.find(facts.record);
      SCOPED_TRACE(name + " record " + std::to_string(facts.record));
      if (it == expected.end()) {
        // A layer the content file gives no mask must have none here either, so an invented mask
        // fails as surely as a lost one.
        EXPECT_EQ(status, TESSARINE_ERROR_NO_PICTURE);
        continue;
      }
      ASSERT_EQ(status, TESSARINE_OK);
      seen[facts.record] = true;
      const fixture::Json& e = *it->second;
      EXPECT_EQ(m.subpath_count, static_cast<int32_t>(e["vmask_paths"].number));
      EXPECT_EQ(m.knot_count, static_cast<int32_t>(e["vmask_knots"].number));
      EXPECT_EQ(m.inverted != 0, e["vmask_inverted"].flag);
      EXPECT_EQ(m.disabled != 0, e["vmask_disabled"].flag);
      int32_t inSubpaths = 0;
      for (int32_t s = 0; s < m.subpath_count; ++s) inSubpaths += tessarine_vector_subpath_at(&m, s)->knot_count;
      EXPECT_EQ(inSubpaths, m.knot_count);
      EXPECT_EQ(m.shape != 0, e["kind"].text == "shape");
      ++masks;
      knots += m.knot_count;
      shapes += m.shape != 0;
    }
    // Without this, an expected record that never appears among the layers would go unnoticed,
    // since the loop checks just the layers it meets.
    EXPECT_EQ(seen.size(), expected.size()) << name;
  }
  std::printf("vector masks through the C interface: %d masks, %d knots, %d shapes\n", masks, knots, shapes);
  // A corpus whose files yield no mask at all must fail rather than pass with nothing compared.
  EXPECT_GT(masks, 0);
}
