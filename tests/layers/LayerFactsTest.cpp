// Layer facts through every door: the stored and the drawn blend key, the
// nested section divider, the pixel mask beside a vector mask, the ids,
// tags, locks, knockout and clipped blending, and the newer adjustments.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "adjustments/ColorLookup.h"
#include "layers/BlockTable.h"
#include "layers/LayerRecord.h"
#include "support/BlockRun.h"
#include "support/DescriptorBuilder.h"
#include "support/MiniJson.h"
#include "support/PsdBuilder.h"
#include "tessarine/PSDFile.h"
#include "tessarine/tessarine.h"

using namespace fixture;
using radadi::LayerType;

namespace {

Layer pixelLayer(const std::string& name, const std::string& blendKey = "norm") {
  Layer layer;
  layer.name = name;
  layer.blendKey = blendKey;
  layer.channels = {{.id = 0, .plane = {10}}, {.id = 1, .plane = {20}}, {.id = 2, .plane = {30}}};
  return layer;
}

// A group's record or end marker, from the key given ("lsct" or "lsdk").
Layer section(const std::string& key, int32_t type, const std::string& name, const std::string& blend = "pass") {
  Layer layer;
  layer.bottom = layer.right = 0;
  layer.name = name;
  layer.blocks.push_back({.key = key, .data = Bytes().i32(type).key("8BIM").key(blend)});
  return layer;
}

Psd withLayers(std::vector<Layer> layers) {
  Psd psd;
  psd.layers = std::move(layers);
  return psd;
}

struct Opened {
  tessarine_document* doc = nullptr;
  explicit Opened(const ByteVector& bytes, int threads = 1) {
    tessarine_options options;
    tessarine_options_init(&options);
    options.threads = threads;
    EXPECT_EQ(tessarine_open_memory(bytes.data(), bytes.size(), &options, &doc, nullptr), TESSARINE_OK);
  }
  ~Opened() { tessarine_close(doc); }
  tessarine_layer layer(int i) const {
    tessarine_layer l;
    tessarine_layer_init(&l);
    EXPECT_EQ(tessarine_get_layer(doc, i, &l), TESSARINE_OK);
    return l;
  }
  Json json() const {
    const char* text = nullptr;
    EXPECT_EQ(tessarine_document_json(doc, &text), TESSARINE_OK);
    return Json::parse(text != nullptr ? text : "{}");
  }
};

int count(const Opened& o) { return tessarine_layer_count(o.doc); }

}  // namespace

// Keys the blend mode table reads as Normal come back as stored; a
// pass-through group says "pass" where its record says "norm".
TEST(LayerFacts, BlendKeysAsStoredAndAsDrawn) {
  Layer group = section("lsct", 1, "G");
  Layer groupOfMultiply = section("lsct", 2, "M", "mul ");
  const ByteVector bytes = buildPsd(withLayers({section("lsct", 3, "</G>"), pixelLayer("divide", "fdiv"),
                                                pixelLayer("subtract", "fsub"), pixelLayer("darker", "dkCl"),
                                                pixelLayer("lighter", "lgCl"), group, section("lsct", 3, "</M>"),
                                                groupOfMultiply, pixelLayer("stray", "pass")}));
  Opened o(bytes);
  ASSERT_EQ(count(o), 7);
  struct Want {
    const char* drawn;
    const char* stored;
    int passThrough;
  } want[] = {{"fdiv", "fdiv", 0}, {"fsub", "fsub", 0}, {"dkCl", "dkCl", 0}, {"lgCl", "lgCl", 0},
              {"pass", "norm", 1}, {"mul ", "norm", 0}, {"norm", "pass", 0}};
  const Json records = o.json()["records"];
  for (int i = 0; i < count(o); ++i) {
    const tessarine_layer l = o.layer(i);
    SCOPED_TRACE(l.name);
    EXPECT_STREQ(l.blend_mode, want[i].drawn);
    EXPECT_STREQ(l.blend_key, want[i].stored);
    EXPECT_EQ(l.pass_through, want[i].passThrough);
    const Json& r = records.items[static_cast<size_t>(l.record)];
    EXPECT_EQ(r["blend"].text, want[i].drawn);
    EXPECT_EQ(r["blendKey"].text, want[i].stored);
  }
  // The record's own mode by name stays as the blend mode table reads it.
  EXPECT_EQ(records.items[1]["blendMode"].text, "Normal");
  EXPECT_EQ(records.items[5]["blendMode"].text, "Normal");
}

// Bottom to top: outer end, P1, inner end ("lsdk"), P2, inner group
// ("lsdk"), P3, outer group. The inner group is a group and its end marker
// no layer, for PSDFile too.
TEST(LayerFacts, NestedSectionDividerIsASection) {
  const ByteVector bytes =
      buildPsd(withLayers({section("lsct", 3, "</outer>"), pixelLayer("P1"), section("lsdk", 3, "</inner>"),
                           pixelLayer("P2"), section("lsdk", 1, "inner"), pixelLayer("P3"),
                           section("lsct", 1, "outer")}));
  Loaded l = load(bytes);
  ASSERT_EQ(l.status, 0);
  EXPECT_EQ(l.doc->layers[2].type, LayerType::SectionDivider);
  EXPECT_EQ(l.doc->layers[4].type, LayerType::Group);
  EXPECT_EQ(l.doc->layers[3].enclosingGroup, &l.doc->layers[4]);

  const std::string path = writeTempFile(bytes, "nested-lsdk.psd");
  PSDFile psd;
  ASSERT_TRUE(psd.open(path.c_str()));
  ASSERT_EQ(psd.layerCount(), 3);
  EXPECT_STREQ(psd.layerName(0), "P1");
  EXPECT_STREQ(psd.layerName(1), "P2");
  EXPECT_STREQ(psd.layerName(2), "P3");

  Opened o(bytes);
  ASSERT_EQ(count(o), 5);  // P1, P2, inner, P3, outer
  const tessarine_layer p2 = o.layer(1), inner = o.layer(2), p3 = o.layer(3);
  EXPECT_EQ(inner.kind, TESSARINE_LAYER_GROUP);
  EXPECT_EQ(p2.parent, inner.index);
  EXPECT_EQ(inner.parent, 4);
  EXPECT_EQ(p3.parent, 4);
  EXPECT_EQ(o.layer(0).parent, 4);
  // "parent" of every record, nested; an end marker's is the group it closes.
  const Json records = o.json()["records"];
  const double parents[] = {6, 6, 4, 4, 6, 6, -1};
  for (size_t r = 0; r < 7; ++r) {
    const Json& p = records.items[r]["parent"];
    if (parents[r] < 0) {
      EXPECT_EQ(p.kind, Json::Kind::Null) << r;
    } else {
      EXPECT_EQ(p.number, parents[r]) << r;
    }
  }
  // The group field keeps the innermost group of pixel layers only, as ever.
  EXPECT_EQ(records.items[1]["group"].kind, Json::Kind::Null);
}

// Both masks: the long form's first rectangle and flags are the vector
// mask's (channel -2), the real ones the pixel mask's (-3), whose bytes the
// mask is, one thread or several.
TEST(LayerFacts, PixelMaskIsChannelMinus3BesideAVectorMask) {
  Layer layer = pixelLayer("masked");
  layer.channels.push_back({.id = -2, .plane = {0x11, 0x22}});
  layer.channels.push_back({.id = -3, .plane = {0xAA, 0xBB}});
  layer.maskData = Bytes()
                       .i32(0).i32(0).i32(2).i32(1)  // vector mask: 1 wide, 2 tall
                       .u8(0).u8(0x08)               // its default colour and flags
                       .u8(0x04).u8(255)             // real flags (inverted), background
                       .i32(0).i32(0).i32(1).i32(2)  // pixel mask: 2 wide, 1 tall
                       .u16(0);
  const ByteVector bytes = buildPsd(withLayers({layer}));
  writeTempFile(bytes, "both-masks.psd");  // for the tool and the bindings by hand
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    Opened o(bytes, threads);
    const tessarine_layer l = o.layer(0);
    EXPECT_EQ(l.mask_present, 1);
    EXPECT_EQ(l.mask_bounds.right, 2);
    EXPECT_EQ(l.mask_bounds.bottom, 1);
    EXPECT_EQ(l.mask_inverted, 1);
    EXPECT_EQ(l.mask_default_color, 255);
    uint8_t mask[2] = {};
    ASSERT_EQ(tessarine_layer_mask_pixels(o.doc, 0, TESSARINE_GRAY8, mask, sizeof mask, 2), TESSARINE_OK);
    EXPECT_EQ(mask[0], 0xAA);
    EXPECT_EQ(mask[1], 0xBB);
    EXPECT_EQ(l.vector_raster_present, 1);
    EXPECT_EQ(l.vector_raster_bounds.right, 1);
    EXPECT_EQ(l.vector_raster_bounds.bottom, 2);
    EXPECT_EQ(l.vector_raster_default_color, 0);
    EXPECT_EQ(l.vector_raster_inverted, 0);
    uint8_t vector[2] = {};
    ASSERT_EQ(tessarine_layer_vector_raster_pixels(o.doc, 0, TESSARINE_GRAY8, vector, sizeof vector, 1),
              TESSARINE_OK);
    EXPECT_EQ(vector[0], 0x11);
    EXPECT_EQ(vector[1], 0x22);
    const Json raster = o.json()["records"].items[0]["vectorMaskRaster"];
    EXPECT_EQ(raster["bottom"].number, 2);
  }
  // One mask alone is channel -2, its rectangle the one stored, as before.
  Layer single = pixelLayer("one");
  single.channels.push_back({.id = -2, .plane = {0x33, 0x44}});
  single.maskData = Bytes().i32(0).i32(0).i32(1).i32(2).u8(0).u8(0).u16(0);
  Opened o(buildPsd(withLayers({single})));
  const tessarine_layer l = o.layer(0);
  EXPECT_EQ(l.vector_raster_present, 0);
  uint8_t none[2] = {};
  EXPECT_EQ(tessarine_layer_vector_raster_pixels(o.doc, 0, TESSARINE_GRAY8, none, sizeof none, 1),
            TESSARINE_ERROR_NO_PICTURE);
  uint8_t mask[2] = {};
  ASSERT_EQ(tessarine_layer_mask_pixels(o.doc, 0, TESSARINE_GRAY8, mask, sizeof mask, 2), TESSARINE_OK);
  EXPECT_EQ(mask[0], 0x33);
  EXPECT_EQ(mask[1], 0x44);
}

TEST(LayerFacts, IdsTagsLocksKnockoutAndClippedBlending) {
  Layer tagged = pixelLayer("tagged");
  tagged.blocks = {{.key = "lyid", .data = Bytes().u32(0x01020304)},
                   {.key = "lclr", .data = Bytes().u16(5).zeros(6)},
                   {.key = "lspf", .data = Bytes().u32(0x80000005)},
                   {.key = "knko", .data = Bytes().u8(1).zeros(3)},
                   {.key = "clbl", .data = Bytes().u8(0).zeros(3)}};
  Opened o(buildPsd(withLayers({tagged, pixelLayer("plain")})));
  const tessarine_layer a = o.layer(0), b = o.layer(1);
  EXPECT_EQ(a.layer_id, 0x01020304u);
  EXPECT_EQ(a.color_tag, 5);
  EXPECT_EQ(a.locks, TESSARINE_LOCK_ALL | TESSARINE_LOCK_TRANSPARENCY | TESSARINE_LOCK_POSITION);
  EXPECT_EQ(a.knockout, 1);
  EXPECT_EQ(a.blend_clipped, 0);
  EXPECT_EQ(b.layer_id, 0u);
  EXPECT_EQ(b.color_tag, 0);
  EXPECT_EQ(b.locks, 0u);
  EXPECT_EQ(b.knockout, 0);
  EXPECT_EQ(b.blend_clipped, 1);  // the default
  const Json r = o.json()["records"].items[0];
  EXPECT_EQ(r["layerId"].number, 0x01020304);
  EXPECT_EQ(r["colorTag"].number, 5);
  EXPECT_EQ(r["locks"].number, 0x80000005u);
  EXPECT_TRUE(r["knockout"].flag);
  EXPECT_FALSE(r["blendClipped"].flag);

  // A host built against the struct before these fields holds less of it:
  // nothing past its size is written.
  tessarine_layer old;
  std::memset(&old, 0x5A, sizeof old);
  old.size = static_cast<uint32_t>(offsetof(tessarine_layer, blend_key));
  ASSERT_EQ(tessarine_get_layer(o.doc, 0, &old), TESSARINE_OK);
  EXPECT_EQ(old.blend_key[0], 0x5A);
  EXPECT_EQ(old.layer_id, 0x5A5A5A5Au);
}

namespace {

Layer adjustment(const std::string& name, const std::string& key, const Bytes& data) {
  Layer layer;
  layer.name = name;
  layer.bottom = layer.right = 0;
  layer.blocks.push_back({.key = key, .data = data});
  return layer;
}

Bytes colorLookupBlock(const ByteVector& profile, const std::string& table) {
  Desc d;
  d.enumerated(textKey("lookupType"), textKey("colorLookupType"), textKey("3DLUT"))
      .text("Nm  ", u"Candle.CUBE")
      .boolean("Dthr", true)
      .item(textKey("profile"), "tdta", Bytes().u32(static_cast<uint32_t>(profile.size())).raw(profile))
      .enumerated(textKey("LUTFormat"), textKey("LUTFormatType"), textKey("LUTFormatCUBE"))
      .item(textKey("LUT3DFileData"), "tdta", Bytes().u32(static_cast<uint32_t>(table.size())).text(table))
      .text(textKey("LUT3DFileName"), u"Candle.CUBE");
  return Bytes().u16(1).raw(d.block());
}

}  // namespace

// The adjustments the reader did not know: their kinds and fields, and
// PSDFile still lists them, as it did.
TEST(LayerFacts, NewerAdjustmentKinds) {
  Desc vibrance;
  vibrance.integer(textKey("vibrance"), 21).integer("Strt", -4);
  Desc blackAndWhite;
  blackAndWhite.integer("Rd  ", -40).integer("Yllw", 235).integer("Grn ", 144).integer("Cyn ", -68)
      .integer("Bl  ", -3).integer("Mgnt", -107).boolean(textKey("useTint"), true)
      .object(textKey("tintColor"), rgbColor(255, 128, 0)).integer(textKey("bwPresetKind"), 3);
  const ByteVector profile = {'a', 'c', 's', 'p', 0, 1};
  const ByteVector bytes = buildPsd(withLayers(
      {pixelLayer("base"),
       adjustment("exposure", "expA", Bytes().u16(1).f32(-2.0f).f32(0.25f).f32(1.5f).u16(0)),
       adjustment("vibrance", "vibA", vibrance.block()), adjustment("bw", "blwh", blackAndWhite.block()),
       adjustment("lookup", "clrL", colorLookupBlock(profile, "LUT_3D_SIZE 2\n"))}));
  Opened o(bytes);
  ASSERT_EQ(count(o), 5);
  const char* keys[] = {"", "expA", "vibA", "blwh", "clrL"};
  const char* kinds[] = {"Pixel", "Exposure", "Vibrance", "BlackAndWhite", "ColorLookup"};
  for (int i = 0; i < 5; ++i) {
    const tessarine_layer l = o.layer(i);
    EXPECT_STREQ(l.kind_key, keys[i]);
    EXPECT_STREQ(l.kind_name, kinds[i]);
    EXPECT_EQ(l.kind, i == 0 ? TESSARINE_LAYER_PIXEL : TESSARINE_LAYER_ADJUSTMENT);
  }
  const Json records = o.json()["records"];
  const Json exposure = records.items[1]["attachments"].items[0];
  EXPECT_EQ(exposure["kind"].text, "Exposure");
  EXPECT_EQ(exposure["exposure"].number, -2.0);
  EXPECT_EQ(exposure["offset"].number, 0.25);
  EXPECT_EQ(exposure["gamma"].number, 1.5);
  const Json vib = records.items[2]["attachments"].items[0];
  EXPECT_EQ(vib["vibrance"].number, 21);
  EXPECT_EQ(vib["saturation"].number, -4);
  const Json bw = records.items[3]["attachments"].items[0];
  EXPECT_EQ(bw["yellow"].number, 235);
  EXPECT_EQ(bw["magenta"].number, -107);
  EXPECT_TRUE(bw["useTint"].flag);
  ASSERT_EQ(bw["tintColor"].items.size(), 3u);
  EXPECT_EQ(bw["tintColor"].items[1].number, 128);
  EXPECT_EQ(bw["presetKind"].number, 3);
  const Json lut = records.items[4]["attachments"].items[0];
  EXPECT_EQ(lut["lookupType"].text, "3DLUT");
  EXPECT_EQ(lut["format"].text, "LUTFormatCUBE");
  EXPECT_EQ(lut["name"].text, "Candle.CUBE");
  EXPECT_EQ(lut["profileSize"].number, 6);
  EXPECT_EQ(lut["tableSize"].number, 14);

  tessarine_color_lookup c;
  tessarine_color_lookup_init(&c);
  ASSERT_EQ(tessarine_layer_color_lookup(o.doc, 4, &c), TESSARINE_OK);
  ASSERT_EQ(c.present, 1);
  EXPECT_STREQ(c.name, "Candle.CUBE");
  EXPECT_STREQ(c.file_name, "Candle.CUBE");
  EXPECT_EQ(c.dither, 1);
  ASSERT_EQ(c.profile_size, profile.size());
  EXPECT_EQ(ByteVector(c.profile, c.profile + c.profile_size), profile);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.table), c.table_size), "LUT_3D_SIZE 2\n");
  tessarine_color_lookup none;
  tessarine_color_lookup_init(&none);
  ASSERT_EQ(tessarine_layer_color_lookup(o.doc, 1, &none), TESSARINE_OK);
  EXPECT_EQ(none.present, 0);
  EXPECT_EQ(tessarine_layer_color_lookup(o.doc, 5, &none), TESSARINE_ERROR_ARGUMENT);

  // A brightness/contrast that is not legacy keeps its values in "CgEd".
  Desc settings;
  settings.integer("Vrsn", 1).integer("Brgh", -95).integer("Cntr", 47).integer(textKey("means"), 127)
      .boolean("Lab ", false).boolean(textKey("useLegacy"), false).boolean("Auto", false);
  Desc preset;
  preset.integer("Vrsn", 1).integer(textKey("curvesPresetKind"), 1)
      .text(textKey("curvesPresetFileName"), u"Increase Contrast (RGB)");
  Layer britLayer = adjustment("bc", "brit", Bytes().zeros(8));
  britLayer.blocks.push_back({.key = "CgEd", .data = settings.block()});
  Opened withSettings(buildPsd(withLayers({britLayer, adjustment("curves", "CgEd", preset.block())})));
  const Json more = withSettings.json()["records"];
  const Json bc = more.items[0]["attachments"].items[1];
  EXPECT_EQ(bc["kind"].text, "AdjustmentSettings");
  EXPECT_EQ(bc["brightness"].number, -95);
  EXPECT_EQ(bc["contrast"].number, 47);
  EXPECT_FALSE(bc["useLegacy"].flag);
  EXPECT_FALSE(bc.has("presetKind"));
  EXPECT_EQ(more.items[0]["type"].text, "BrightnessContrast");
  const Json curves = more.items[1]["attachments"].items[0];
  EXPECT_EQ(curves["presetFileName"].text, "Increase Contrast (RGB)");
  EXPECT_FALSE(curves.has("brightness"));

  const std::string path = writeTempFile(bytes, "newer-adjustments.psd");
  PSDFile psd;
  ASSERT_TRUE(psd.open(path.c_str()));
  EXPECT_EQ(psd.layerCount(), 5);
}

// Cut anywhere, the colour lookup keeps what came before the cut and the
// load goes on; a raw data length beyond the block allocates nothing.
TEST(LayerFacts, ColorLookupCutAnywhere) {
  const Bytes whole = colorLookupBlock({1, 2, 3, 4}, "table");
  for (size_t n = 0; n <= whole.size(); ++n) {
    Bytes cut;
    cut.raw(whole.data.data(), n);
    Loaded l = load(buildPsd(withLayers({adjustment("lookup", "clrL", cut)})));
    ASSERT_EQ(l.status, 0) << n;
    const auto& a = radadi::attachmentsOf(l.doc->layers[0]);
    ASSERT_EQ(a.size(), 1u) << n;
    const auto* r = a[0].as<radadi::ColorLookupAdjustment>();
    ASSERT_NE(r, nullptr);
    // A length cut short reads its missing bytes as 0 (the block's pad byte
    // among them): never more than the block holds.
    EXPECT_LE(r->profileSize, 4) << n;
    EXPECT_LE(r->tableSize, 5) << n;
    if (n == whole.size()) {
      EXPECT_EQ(r->profileSize, 4);
      EXPECT_EQ(r->tableSize, 5);
    }
  }
  Desc huge;
  huge.item(textKey("profile"), "tdta", Bytes().u32(0xFFFFFFF0u).u32(0));
  Loaded l = load(buildPsd(withLayers({adjustment("lookup", "clrL", Bytes().u16(1).raw(huge.block()))})));
  ASSERT_EQ(l.status, 0);
  EXPECT_EQ(radadi::attachmentsOf(l.doc->layers[0])[0].as<radadi::ColorLookupAdjustment>()->profile, nullptr);
}

// Every newer adjustment's block cut at every length, and behind a
// descriptor nested far deeper than the walk goes: read as far as it holds,
// never past its block, the load unharmed.
TEST(LayerFacts, NewerAdjustmentBlocksCutAndNested) {
  Desc vibrance;
  vibrance.integer(textKey("vibrance"), 21).integer("Strt", -4);
  Desc settings;
  settings.integer("Brgh", 5).text(textKey("presetFileName"), u"Old Style");
  Desc blackAndWhite;
  blackAndWhite.integer("Rd  ", 1).boolean(textKey("useTint"), true).object(textKey("tintColor"), rgbColor(1, 2, 3));
  // An item whose value is an object holding an object ... 5000 deep.
  Bytes bomb;
  bomb.u32(16).unicode(u"").raw(identifier("null")).u32(1);
  for (int i = 0; i < 5000; ++i) bomb.raw(identifier("Rd  ")).key("Objc").unicode(u"").raw(identifier("null")).u32(1);
  const struct {
    const char* key;
    Bytes body;
  } blocks[] = {{"expA", Bytes().u16(1).f32(1).f32(2).f32(3).u16(0)},
                {"vibA", vibrance.block()},
                {"blwh", blackAndWhite.block()},
                {"clrL", colorLookupBlock({1, 2, 3, 4}, "table")},
                {"CgEd", settings.block()},
                {"vibA", bomb},
                {"blwh", bomb},
                {"clrL", Bytes().u16(1).raw(bomb)},
                {"CgEd", bomb}};
  for (const auto& b : blocks) {
    for (size_t n = 0; n <= b.body.size(); n += (b.body.size() > 400 ? 97 : 1)) {
      SCOPED_TRACE(std::string(b.key) + " cut at " + std::to_string(n));
      ByteVector cut(b.body.data.begin(), b.body.data.begin() + static_cast<std::ptrdiff_t>(n));
      BlockRun run(cut, b.key);
      EXPECT_EQ(run.status, 0);
      EXPECT_LE(run.consumed, static_cast<int64_t>(n));
      EXPECT_EQ(radadi::attachmentsOf(run.layer).size(), 1u);
    }
  }
}
