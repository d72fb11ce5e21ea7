// "lfx2": the top-level walk, the value forms, and each kind's descriptor.
#include <gtest/gtest.h>

#include <string>

#include "layers/BlockTable.h"
#include "effects/EffectReaders.h"
#include "effects/LayerEffects.h"
#include "support/EffectsBuilder.h"

using namespace radadi;
using fixture::Bytes;
using fixture::Descriptor;
using fixture::EffectsRun;

namespace {

// Runs one value reader on bare bytes, with no block or descriptor around them. The stream member
// must stay declared before doc: members are initialised in declaration order, and doc is taken
// from stream.doc.
struct Over {
  fixture::StreamOver stream;
  LoadedDocument* doc;
  explicit Over(const Bytes& b) : stream(b.data), doc(stream.doc) {}
  LoadedDocument& d() { return *doc; }
};

// Runs a block whose top level holds the given items.
struct Fx {
  // fx() hands out a reference to the record held through run, so an Fx must be a named object
  // that outlives each reference taken from it. The tests keep f in scope for as long as they use
  // fx.
  EffectsRun run;
  explicit Fx(const Descriptor& top) : run(fixture::objectEffectsBlock(top), "lfx2") {}
  const LayerEffects& fx() const { return run.record<LayerEffects>(); }
};

// Packs a colour the way the records store it: opaque alpha in the top byte, then red, green and
// blue. rgb(1, 2, 3) gives 0xFF010203.
constexpr RgbColor rgb(uint8_t r, uint8_t g, uint8_t b) {
  return 0xFF000000u | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}

}  // namespace

// A bad version changes the returned status but not the layer's shape: each row, failing or not,
// must leave one ObjectEffects attachment with a zeroed record. Code that walks the attachments
// therefore finds an empty record after a failure, not a missing one. The last row holds four
// bytes, enough for the first version field and nothing after it.
TEST(ObjectEffects, VersionsAndEmptyBlock) {
  struct Row {
    Bytes bytes;
    StatusCode status;
  } rows[] = {
      {fixture::objectEffectsBlock(Descriptor()), StatusOk},
      {fixture::objectEffectsBlock(Descriptor(), 1), StatusBadEffectsVersion},
      {fixture::objectEffectsBlock(Descriptor(), 0, 15), StatusBadEffectsVersion},
      {Bytes().u32(0), StatusBadEffectsVersion},  // descriptor version cut short
  };
  for (const Row& row : rows) {
    EffectsRun run(row.bytes, "lfx2");
    EXPECT_EQ(run.status, row.status);
    // An ASSERT and not an EXPECT, because the lines below index attachments[0] and read its
    // record.
    ASSERT_EQ(run.layer.attachmentCount, 1);
    EXPECT_EQ(run.layer.attachments[0].kind, AttachmentKind::ObjectEffects);
    const auto& fx = run.record<LayerEffects>();
    EXPECT_EQ(fx.effectCount, 0);
    EXPECT_EQ(fx.effectsVisible, 0);
    for (int k = 0; k < kEffectKindCount; ++k) EXPECT_EQ(fx.present[k], 0);
    EXPECT_EQ(fx.outerGlow.size, 0);  // defaults only once a kind is read
  }
}

// The descriptors hold no items, so each value in the table comes from the defaults set when a
// kind is met. The test also separates two flags: present becomes 1 because the kind's key was
// found, while enabled stays 0 because it needs an "enab" item.
TEST(ObjectEffects, EveryKindSetsItsIndexWithItsDefaults) {
  const Descriptor empty;
  Fx f(Descriptor()
           .object("DrSh", empty).object("IrSh", empty).object("OrGl", empty).object("IrGl", empty)
           .object("ChFX", empty).object("SoFi", empty).object("GrFl", empty)
           .object("patternFill", empty).object("FrFX", empty).object("ebbl", empty));
  ASSERT_EQ(f.run.status, StatusOk);
  const LayerEffects& fx = f.fx();
  // Ten keys went in, one for each kind, so the count and the loop over kEffectKindCount together
  // show that no two keys share an index.
  EXPECT_EQ(fx.effectCount, 10);
  for (int k = 0; k < kEffectKindCount; ++k) EXPECT_EQ(fx.present[k], 1) << k;

  // Rows that add fields check them together: "stroke scales" expects 200 for 100 and 100. Satin's
  // default opacity is 128, although an "Opct" of 50 reads as 127, so that default cannot be
  // replaced by converting 50 percent.
  struct Row {
    const char* what;
    // 64 bits wide so that one column can hold both signed settings and unsigned colours;
    // 0xFF000000 does not fit in an int32_t.
    int64_t actual, expected;
  } rows[] = {
      {"shadow mode", fx.dropShadow.blendMode, Multiply},
      {"shadow colour", fx.dropShadow.color, 0xFF000000u},
      {"shadow opacity", fx.dropShadow.opacity, 191},
      {"shadow angle", fx.innerShadow.angle, 120},
      {"shadow global", fx.innerShadow.useGlobalAngle, 1},
      {"shadow distance", fx.innerShadow.distance, 5},
      {"shadow size", fx.innerShadow.size, 5},
      {"shadow contour", fx.innerShadow.contour[77], 77},
      {"glow mode", fx.outerGlow.blendMode, Screen},
      {"glow colour", fx.outerGlow.color, 0xFFFFFFBEu},
      {"glow native", fx.outerGlow.nativeColor, 0xFFFFFFBEu},
      {"glow opacity", fx.outerGlow.opacity, 191},
      {"glow size", fx.outerGlow.size, 5},
      {"glow range", fx.outerGlow.range, 50},
      {"glow technique", fx.outerGlow.technique, 0},
      {"inner glow source", fx.innerGlow.source, 1},
      {"satin mode", fx.satin.blendMode, Multiply},
      {"satin opacity", fx.satin.opacity, 128},
      {"satin angle", fx.satin.angle, 19},
      {"satin distance", fx.satin.distance, 11},
      {"satin size", fx.satin.size, 14},
      {"satin invert", fx.satin.invert, 1},
      {"overlay colour", fx.colorOverlay.color, 0xFFFF0000u},
      {"overlay opacity", fx.colorOverlay.opacity, 255},
      {"gradient align", fx.gradientOverlay.align, 1},
      {"gradient angle", fx.gradientOverlay.angle, 90},
      {"gradient scale", fx.gradientOverlay.scale, 100},
      {"pattern scale", fx.patternOverlay.scale, 100},
      {"pattern align", fx.patternOverlay.align, 1},
      {"stroke size", fx.stroke.size, 3},
      {"stroke colour", fx.stroke.color, 0xFFFF0000u},
      {"stroke angle", fx.stroke.angle, 90},
      {"stroke scales", fx.stroke.gradientScale + fx.stroke.patternScale, 200},
      {"stroke linked", fx.stroke.linked, 1},
      {"bevel style", fx.bevel.style, 1},
      {"bevel technique", fx.bevel.technique, 2},
      {"bevel depth", fx.bevel.depth, 100},
      {"bevel altitude", fx.bevel.altitude, 30},
      {"bevel highlight", fx.bevel.highlightColor, 0xFFFFFFFFu},
      {"bevel shadow mode", fx.bevel.shadowBlendMode, Screen},
      {"bevel contour range", fx.bevel.contourRange, 50},
      {"bevel texture", fx.bevel.textureScale + fx.bevel.textureDepth, 200},
      {"bevel texture align", fx.bevel.textureAlign, 1},
      {"enabled untouched", fx.stroke.enabled + fx.bevel.enabled + fx.dropShadow.enabled, 0},
  };
  for (const Row& row : rows) EXPECT_EQ(row.actual, row.expected) << row.what;
}

// The switch is found by its position after "Scl ", not by its name. In "any key" the flag "abcd"
// directly after the scale sets effectsVisible to 1, and the walk then goes on to read "DrSh",
// giving a count of 1. In "scale last" no item follows, so effectsVisible keeps its 0 while the
// shadow before it still counts.
TEST(ObjectEffects, ScaleIsFollowedByTheMasterSwitch) {
  struct Row {
    const char* what;
    Descriptor top;
    uint8_t visible;
    int16_t count;
  } rows[] = {
      {"switch on", Descriptor().unit("Scl ", 100).flag("masterFXSwitch", true), 1, 0},
      {"switch off", Descriptor().unit("Scl ", 100).flag("masterFXSwitch", false), 0, 0},
      // The item after the scale is the switch whatever its key.
      {"any key", Descriptor().unit("Scl ", 100).flag("abcd", true).object("DrSh", Descriptor()), 1, 1},
      {"scale last", Descriptor().object("DrSh", Descriptor()).unit("Scl ", 100), 0, 1},
      // Counted items end the walk: the switch past the count is not read.
      {"count ends at scale", Descriptor().unit("Scl ", 100).flag("masterFXSwitch", true).countAs(1), 0, 0},
      // A text key "Scl " is not the scale: both items are skipped.
      {"text key", Descriptor().unit("Scl ", 100, "#Prc", true).flag("masterFXSwitch", true), 0, 0},
  };
  for (const Row& row : rows) {
    Fx f(row.top);
    ASSERT_EQ(f.run.status, StatusOk) << row.what;
    // The scale and the switch do not count as effects: "switch on" reads both and still expects
    // an effectCount of 0.
    EXPECT_EQ(f.fx().effectsVisible, row.visible) << row.what;
    EXPECT_EQ(f.fx().effectCount, row.count) << row.what;
  }
}

// A key must match in length, in content and in form. The embedded terminator row passes the
// length 13 explicitly (11 letters, a zero byte and an X); without it the string would end at the
// zero byte and become the valid key "patternFill". "DrSh" written as text, through the last
// argument, does not match the four-character code.
TEST(ObjectEffects, TextKeysMatchWhole) {
  const Descriptor overlay = Descriptor().flag("enab", true);
  // An unmatched key still has to be consumed to its full length, or the walk would take the rest
  // of its characters for the next item. The "FrFX" placed after this key shows that the walk is
  // still in step.
  const std::string longKey(300, 'k');
  struct Row {
    const char* what;
    Descriptor top;
    int kind;  // -1: nothing present
  } rows[] = {
      {"patternFill", Descriptor().object("patternFill", overlay), EffectPatternOverlay},
      {"one more character", Descriptor().object("patternFillX", overlay), -1},
      {"embedded terminator", Descriptor().object(std::string("patternFill\0X", 13), overlay), -1},
      {"DrSh as text", Descriptor().object("DrSh", overlay, true), -1},
      // Longer than any key buffer: consumed whole, the next item still read.
      {"overlong key", Descriptor().object(longKey, overlay).object("FrFX", overlay), EffectStroke},
      {"Multi list skipped", Descriptor()
                                 .item("dropShadowMulti", "VlLs",
                                       Bytes().u32(1).key("Objc").raw(overlay.bytes()))
                                 .object("DrSh", overlay),
       EffectDropShadow},
  };
  for (const Row& row : rows) {
    Fx f(row.top);
    ASSERT_EQ(f.run.status, StatusOk) << row.what;
    // For rows with kind -1 no index equals row.kind, so the same loop demands 0 for each kind.
    for (int k = 0; k < kEffectKindCount; ++k) EXPECT_EQ(f.fx().present[k], k == row.kind ? 1 : 0) << row.what << k;
    EXPECT_EQ(f.fx().effectCount, row.kind >= 0 ? 1 : 0) << row.what;
  }
}

TEST(ObjectEffects, RepeatedKindsCountAndHugeCountsStopAtTheBlockEnd) {
  {
    // "DrSh" comes twice among four items. effectCount counts the descriptors read and reaches 4,
    // while present is a flag per kind and adds up to 3, so effectCount must not be used as the
    // number of different kinds.
    Fx f(Descriptor().object("DrSh", Descriptor()).object("OrGl", Descriptor())
             .object("FrFX", Descriptor()).object("DrSh", Descriptor()));
    EXPECT_EQ(f.fx().effectCount, 4);
    EXPECT_EQ(f.fx().present[EffectDropShadow] + f.fx().present[EffectOuterGlow] +
                  f.fx().present[EffectStroke],
              3);
  }
  {
    // A count of 4 billion with one real item, at both levels.
    Fx f(Descriptor().object("DrSh", Descriptor().flag("enab", true).countAs(0xFFFFFFF0u)).countAs(0xFFFFFFFFu));
    // The declared counts are upper limits, not promises: the walk has to end with the block's
    // bytes and still report success. The one real "enab" item inside the shadow is kept, and the
    // phantom items after it add nothing to effectCount.
    ASSERT_EQ(f.run.status, StatusOk);
    EXPECT_EQ(f.fx().effectCount, 1);
    EXPECT_EQ(f.fx().dropShadow.enabled, 1);
  }
}

// Names outside the reader's table, such as "lddg" and "pass", fall back to Normal instead of
// failing. The fallback must still consume the whole name, which the 400-character row puts to the
// test.
TEST(EffectValues, BlendModeNames) {
  struct Row {
    Bytes value;
    BlendMode mode;
  } rows[] = {
      {fixture::identifier("Mltp"), Multiply},
      {fixture::identifier("linearBurn"), LinearBurn},
      {fixture::identifier("hardMix"), HardMix},
      {fixture::identifier("H   "), Hue},
      {fixture::identifier("Lmns"), Luminosity},
      {fixture::identifier("Nrml"), Normal},
      {fixture::identifier("lddg"), Normal},
      {fixture::identifier("pass"), Normal},
      {fixture::identifier("Mltp", true), Normal},  // a name in text form is not a key
      {fixture::identifier(std::string(400, 'x')), Normal},
  };
  for (const Row& row : rows) {
    // The tail goes on a copy, so row.value.size() below remains the length of the value alone.
    Bytes b = row.value;
    b.key("Tail");
    Over o(b);
    EXPECT_EQ(readBlendModeName(o.d()), row.mode);
    // Checks the exact end of the value: stopping short or running into "Tail" would both put the
    // caller out of step with the next item, even when the mode returned is right.
    EXPECT_EQ(o.d().stream.position, static_cast<int64_t>(row.value.size()));
  }
}

// Opacity scales 0 to 100 percent onto 0 to 255, and 50 percent, exactly 127.5, must give 127.
// Values out of range wrap in a byte instead of being clamped: 101 percent is 257.55, which
// becomes 258 and wraps to 2; -1 percent is -2.55, which becomes -2 and wraps to 254.
TEST(EffectValues, OpacityRoundingAndNumberTruncation) {
  const struct {
    double percent;
    int opacity;
  } opacities[] = {{50, 127}, {75, 191}, {90, 229}, {100, 255}, {0, 0}, {101, 2}, {-1, 254}};
  for (const auto& row : opacities) EXPECT_EQ(opacityFromPercent(row.percent), row.opacity) << row.percent;

  // Numbers are cut toward zero, so -30.7 gives -30 where rounding down would give -31. Values
  // beyond 32 bits stop at the limits; a plain cast of 1e300 to int32_t would be undefined
  // behaviour in C++.
  const struct {
    double value;
    int32_t number;
  } numbers[] = {{-30.7, -30}, {59.9, 59}, {1e300, INT32_MAX}, {-1e300, INT32_MIN}};
  for (const auto& row : numbers) {
    // The reader starts at the value itself, a unit code followed by a double, so no item key is
    // written before it.
    Over o(Bytes().key("#Ang").f64(row.value));
    EXPECT_EQ(readEffectNumber(o.d()), row.number) << row.value;
  }
}

// One descriptor is read under both shadow keys, so the two readers are compared on the same
// bytes. "unknownFlag" stands before the contour and "layerConceals" on purpose: those two arrive
// correctly only if the unknown item's value is skipped at its exact length.
TEST(ShadowGlowDescriptors, DropShadowItems) {
  Descriptor d = Descriptor("DrSh")
                     .flag("enab", true)
                     .enumCode("Md  ", "BlnM", "Mltp")
                     .rgb("Clr ", 255, 0, 0)
                     .unit("Opct", 75)
                     .flag("uglg", true)
                     .unit("lagl", 120, "#Ang")
                     .unit("Dstn", 8, "#Pxl")
                     .unit("Ckmt", 10, "#Pxl")
                     .unit("blur", 6, "#Pxl")
                     .unit("Nose", 0)
                     .flag("AntA", false)
                     .item("unknownFlag", "bool", Bytes().u8(1))
                     .object("TrnS", fixture::contour({{0, 255}, {255, 0}}))
                     .flag("layerConceals", true);
  Fx f(Descriptor().object("DrSh", d).object("IrSh", d));
  const DropShadowEffect& ds = f.fx().dropShadow;
  EXPECT_EQ(ds.enabled, 1);
  EXPECT_EQ(ds.blendMode, Multiply);
  EXPECT_EQ(ds.color, 0xFFFF0000u);
  // For an RGB colour the native colour is the same packed value as the converted one.
  EXPECT_EQ(ds.nativeColor, 0xFFFF0000u);
  EXPECT_EQ(ds.opacity, 191);
  EXPECT_EQ(ds.angle, 120);
  EXPECT_EQ(ds.distance, 8);
  EXPECT_EQ(ds.choke, 10);
  EXPECT_EQ(ds.size, 6);
  // Contour points are input and output pairs, and the table is indexed by input. The points {0,
  // 255} and {255, 0} make a falling curve, so entry 0 holds 255 and entry 255 holds 0.
  EXPECT_EQ(ds.contour[0], 255);
  EXPECT_EQ(ds.contour[255], 0);
  EXPECT_EQ(ds.layerConceals, 1);
  // The inner shadow does not know "layerConceals" and reads the rest alike.
  const InnerShadowEffect& is = f.fx().innerShadow;
  EXPECT_EQ(is.size, 6);
  EXPECT_EQ(is.contour[0], 255);
  EXPECT_EQ(f.fx().effectCount, 2);
}

// Colour and gradient items each set fillKind when they are read, so the later one decides: "Grad"
// then "Clr " ends at 0, the reverse order at 1. For the source, 1 is the default, and the
// "centre" row shows the code "SrcC" changing it to 0. The same name in text form is not
// recognised and leaves the 1.
TEST(ShadowGlowDescriptors, GlowFillKindFollowsTheLastItemAndSource) {
  const Descriptor grad = fixture::gradient(u"g", 4096);
  struct Row {
    const char* what;
    Descriptor glow;
    int32_t fillKind;
    int32_t source;
  } rows[] = {
      {"colour then gradient", Descriptor().rgb("Clr ", 1, 2, 3).object("Grad", grad), 1, 1},
      {"gradient then colour", Descriptor().object("Grad", grad).rgb("Clr ", 1, 2, 3), 0, 1},
      {"centre", Descriptor().enumCode("glwS", "IGSr", "SrcC"), 0, 0},
      {"edge", Descriptor().enumCode("glwS", "IGSr", "SrcE"), 0, 1},
      {"text value", Descriptor().enumText("glwS", "IGSr", "SrcC"), 0, 1},
  };
  for (const Row& row : rows) {
    // Each kind twice: the second reading replaces the first gradient.
    Fx f(Descriptor().object("OrGl", row.glow).object("IrGl", row.glow).object("IrGl", row.glow));
    EXPECT_EQ(f.fx().outerGlow.fillKind, row.fillKind) << row.what;
    EXPECT_EQ(f.fx().innerGlow.fillKind, row.fillKind) << row.what;
    EXPECT_EQ(f.fx().innerGlow.source, row.source) << row.what;
  }
  // A colour after a gradient switches fillKind back but does not wipe the gradient already read,
  // so both sets of data are in the record and fillKind has to be consulted to choose between
  // them.
  Fx f(Descriptor().object("OrGl", Descriptor().object("Grad", grad).rgb("Clr ", 1, 2, 3)));
  EXPECT_EQ(f.fx().outerGlow.gradient.interpolation, 4096);  // kept
  EXPECT_EQ(f.fx().outerGlow.color, rgb(1, 2, 3));
  EXPECT_EQ(f.fx().outerGlow.nativeColor, rgb(1, 2, 3));
}

// An unknown style ends at 1, the same value as the default. Style accepts the text name
// "strokeEmboss", but direction takes codes alone: "Out " as text leaves 0. The "up" row writes
// "Out " first and then "In  ", so its 0 proves that "In  " resets the direction, which a lone "In
// " could not tell apart from the default.
TEST(BevelSatinDescriptors, StyleAndDirectionTables) {
  struct Row {
    const char* what;
    Descriptor bevel;
    int32_t style, direction;
  } rows[] = {
      {"emboss", Descriptor().enumCode("bvlS", "BESl", "Embs"), 2, 0},
      {"outer", Descriptor().enumCode("bvlS", "BESl", "OtrB"), 0, 0},
      {"pillow", Descriptor().enumCode("bvlS", "BESl", "PlEb"), 3, 0},
      {"stroke emboss", Descriptor().enumText("bvlS", "BESl", "strokeEmboss"), 4, 0},
      {"unknown style", Descriptor().enumCode("bvlS", "BESl", "xxxx"), 1, 0},
      {"down", Descriptor().enumCode("bvlD", "BESs", "Out "), 1, 1},
      {"up", Descriptor().enumCode("bvlD", "BESs", "Out ").enumCode("bvlD", "BESs", "In  "), 1, 0},
      {"text direction", Descriptor().enumText("bvlD", "BESs", "Out "), 1, 0},
  };
  for (const Row& row : rows) {
    Fx f(Descriptor().object("ebbl", row.bevel));
    EXPECT_EQ(f.fx().bevel.style, row.style) << row.what;
    EXPECT_EQ(f.fx().bevel.direction, row.direction) << row.what;
    EXPECT_EQ(f.fx().present[EffectBevel], 1);
    EXPECT_EQ(f.fx().present[EffectSatin], 0);
  }
}

// Inside "ebbl" the key "Scl " is the texture's scale and has no switch after it: the next item,
// textureDepth, is read under its own key and keeps its sign, -100. The shadow mode is given as
// Multiply because the default is Screen, so the check can tell a value that was read from one
// left alone.
TEST(BevelSatinDescriptors, ShadingTextureAndTextKeys) {
  Fx f(Descriptor().object(
      "ebbl", Descriptor()
                  .enumCode("hglM", "BlnM", "Scrn")
                  .rgb("hglC", 255, 255, 255)
                  .unit("hglO", 75)
                  .enumCode("sdwM", "BlnM", "Mltp")
                  .rgb("sdwC", 0, 0, 0)
                  .unit("sdwO", 75)
                  .enumCode("bvlT", "bvlT", "PrBL")
                  .flag("antialiasGloss", true)
                  .flag("useShape", true)
                  .flag("AntA", true, true)  // text "AntA" is not the contour's anti-alias
                  .flag("useTexture", true)
                  .object("Ptrn", fixture::patternDescriptor(u"dots", u"id-1"))
                  .unit("Scl ", 50)
                  .unit("textureDepth", -100)
                  .flag("InvT", false)
                  .flag("Algn", true)
                  .point("phase", 3, -4)));
  const BevelEffect& b = f.fx().bevel;
  EXPECT_EQ(b.highlightBlendMode, Screen);
  EXPECT_EQ(b.highlightColor, 0xFFFFFFFFu);
  EXPECT_EQ(b.highlightNativeColor, 0xFFFFFFFFu);
  EXPECT_EQ(b.highlightOpacity, 191);
  EXPECT_EQ(b.shadowBlendMode, Multiply);
  EXPECT_EQ(b.shadowNativeColor, 0xFF000000u);
  EXPECT_EQ(b.shadowOpacity, 191);
  EXPECT_EQ(b.technique, 1);
  EXPECT_EQ(b.glossAntiAlias, 1);
  EXPECT_EQ(b.useContour, 1);
  EXPECT_EQ(b.contourAntiAlias, 0);
  EXPECT_EQ(b.useTexture, 1);
  // The name length leaves out any terminator: "dots" gives 4.
  EXPECT_EQ(b.texturePattern.nameLength, 4);
  // Building a std::string from the id's bytes relies on the stored id ending in a zero byte.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.texturePattern.id)), "id-1");
  EXPECT_EQ(b.textureScale, 50);
  EXPECT_EQ(b.textureDepth, -100);
  EXPECT_EQ(b.textureInvert, 0);
  EXPECT_EQ(b.textureAlign, 1);
  EXPECT_EQ(b.texturePhaseX, 3);  // the bevel keeps its phase
  EXPECT_EQ(b.texturePhaseY, -4);
}

// Satin starts inverted, so a missing "Invr" and a false one differ: the first block sets it to 0
// explicitly, the second has no such item and stays at 1.
TEST(BevelSatinDescriptors, Satin) {
  Fx on(Descriptor().object("ChFX", Descriptor().flag("Invr", false).rgb("Clr ", 0, 0, 255).unit("Opct", 50)));
  EXPECT_EQ(on.fx().satin.invert, 0);
  EXPECT_EQ(on.fx().satin.color, rgb(0, 0, 255));
  EXPECT_EQ(on.fx().satin.opacity, 127);
  EXPECT_EQ(on.fx().present[EffectSatin], 1);
  Fx off(Descriptor().object("ChFX", Descriptor().unit("lagl", 45, "#Ang")));
  EXPECT_EQ(off.fx().satin.invert, 1);
  EXPECT_EQ(off.fx().satin.angle, 45);
}

// Reads three overlay kinds from one block, each with its own item keys. The unknown "extra" flag
// sits before the colour and opacity, which must still be read.
TEST(OverlayStrokeDescriptors, Overlays) {
  Fx f(Descriptor()
           .object("SoFi", Descriptor()
                               .flag("enab", true)
                               .enumCode("Md  ", "BlnM", "Nrml")
                               .item("extra", "bool", Bytes().u8(1))
                               .rgb("Clr ", 0, 0, 255)
                               .unit("Opct", 100))
           .object("GrFl", Descriptor()
                               .object("Grad", fixture::gradient(u"ab", 1024))
                               .enumCode("Type", "GrdT", "Rdl ")
                               .unit("Angl", -45.5, "#Ang")
                               .point("Ofst", -25, 40))
           .object("patternFill", Descriptor()
                                      .object("Ptrn", fixture::patternDescriptor(u"p", u"x"))
                                      .unit("Scl ", 25)
                                      .point("phase", 10, 20)));
  const LayerEffects& fx = f.fx();
  EXPECT_EQ(fx.colorOverlay.enabled, 1);
  EXPECT_EQ(fx.colorOverlay.blendMode, Normal);
  EXPECT_EQ(fx.colorOverlay.color, rgb(0, 0, 255));
  EXPECT_EQ(fx.colorOverlay.nativeColor, rgb(0, 0, 255));
  EXPECT_EQ(fx.colorOverlay.opacity, 255);
  EXPECT_EQ(fx.gradientOverlay.style, 1);
  // -45.5 is cut toward zero, as for the other effect numbers.
  EXPECT_EQ(fx.gradientOverlay.angle, -45);
  // Offsets are signed and are kept, unlike the pattern's phase below.
  EXPECT_EQ(fx.gradientOverlay.offsetX, -25);
  EXPECT_EQ(fx.gradientOverlay.offsetY, 40);
  EXPECT_EQ(fx.gradientOverlay.gradient.nameLength, 2);
  EXPECT_EQ(fx.gradientOverlay.gradient.interpolation, 1024);
  EXPECT_EQ(fx.patternOverlay.scale, 25);
  EXPECT_EQ(fx.patternOverlay.phaseX, 0);  // read, then cleared
  EXPECT_EQ(fx.patternOverlay.phaseY, 0);
  EXPECT_EQ(fx.patternOverlay.pattern.id[0], 'x');
  EXPECT_EQ(fx.effectCount, 3);
}

// "Scl " goes to the scale of the paint type in force at the moment it is read. After "GrFl", 150
// lands in gradientScale and patternScale keeps 100. When "Scl " comes first the type is still 0,
// so the 150 is dropped, and the later "GrFl" does not bring it back. The order of the items
// therefore matters, and the reader cannot sort or defer them without changing these results.
TEST(OverlayStrokeDescriptors, StrokeScaleFollowsThePaintType) {
  struct Row {
    const char* what;
    Descriptor stroke;
    int32_t paintType, gradientScale, patternScale, position;
  } rows[] = {
      {"gradient", Descriptor().enumCode("PntT", "FrFl", "GrFl").unit("Scl ", 150), 1, 150, 100, 0},
      {"pattern", Descriptor().enumCode("PntT", "FrFl", "Ptrn").unit("Scl ", 150), 2, 100, 150, 0},
      {"colour drops it", Descriptor().unit("Scl ", 150).enumCode("Styl", "FStl", "InsF"), 0, 100, 100, 1},
      {"scale before type", Descriptor().unit("Scl ", 150).enumCode("PntT", "FrFl", "GrFl"), 1, 100, 100, 0},
      {"centre", Descriptor().enumCode("Styl", "FStl", "CtrF"), 0, 100, 100, 2},
      {"text position", Descriptor().enumText("Styl", "FStl", "CtrF"), 0, 100, 100, 0},
      {"unknown paint", Descriptor().enumCode("PntT", "FrFl", "zzzz"), 0, 100, 100, 0},
  };
  for (const Row& row : rows) {
    Fx f(Descriptor().object("FrFX", row.stroke));
    const StrokeEffect& s = f.fx().stroke;
    EXPECT_EQ(s.paintType, row.paintType) << row.what;
    EXPECT_EQ(s.gradientScale, row.gradientScale) << row.what;
    EXPECT_EQ(s.patternScale, row.patternScale) << row.what;
    EXPECT_EQ(s.position, row.position) << row.what;
  }
  Fx f(Descriptor().object("FrFX", Descriptor()
                                       .unit("Sz  ", 6, "#Pxl")
                                       .rgb("Clr ", 255, 255, 255)
                                       .flag("Lnkd", false)
                                       .point("phase", 5, 5)
                                       .object("Ptrn", fixture::patternDescriptor(u"a", u"b"))
                                       .object("Ptrn", fixture::patternDescriptor(u"cd", u"e"))));
  const StrokeEffect& s = f.fx().stroke;
  EXPECT_EQ(s.size, 6);
  EXPECT_EQ(s.color, 0xFFFFFFFFu);
  EXPECT_EQ(s.linked, 0);
  // The block gave 5 and 5; as with the pattern overlay, the stroke's phase does not reach the
  // record.
  EXPECT_EQ(s.phaseX + s.phaseY, 0);
  EXPECT_EQ(s.pattern.nameLength, 2);  // the second pattern replaces the first
}

// Goes through a whole document load instead of a single block run. Each effects block gets its
// own attachment, in the order of the blocks, and neither is merged into the other or replaces it.
TEST(LayerEffectsRecord, LegacyAndObjectBlocksOnOneLayerGiveTwoRecords) {
  fixture::Psd psd;
  fixture::Layer layer;
  layer.name = "fx";
  layer.blocks.push_back({"lrFX", Bytes().u16(0).u16(0)});
  layer.blocks.push_back({"lfx2", fixture::objectEffectsBlock(Descriptor().object("FrFX", Descriptor()))});
  psd.layers.push_back(layer);
  fixture::Loaded loaded = fixture::load(fixture::buildPsd(psd));
  ASSERT_EQ(loaded.status, StatusOk);
  ASSERT_EQ(loaded.doc->layerCount, 1);
  const LayerRecord& rec = loaded.doc->layers[0];
  // Both attachments are indexed below, so the test has to stop here if one is absent.
  ASSERT_EQ(rec.attachmentCount, 2);
  EXPECT_EQ(rec.attachments[0].kind, AttachmentKind::LegacyEffects);
  EXPECT_EQ(rec.attachments[1].kind, AttachmentKind::ObjectEffects);
  EXPECT_EQ(rec.attachments[1].as<LayerEffects>()->present[EffectStroke], 1);
  // Effects blocks leave the layer's type alone; it remains an ordinary pixel layer.
  EXPECT_EQ(rec.type, LayerType::Pixel);
}

TEST(LayerEffectsRecord, CutBlocksStayInsideTheirExtent) {
  // Every prefix of a rich block, read inside a region of that length with
  // more bytes after it: the readers stop at the region's end and keep what
  // they had (the sanitizer build checks the rest).
  const Bytes full = fixture::objectEffectsBlock(
      Descriptor()
          .unit("Scl ", 100)
          .flag("masterFXSwitch", true)
          .object("OrGl", Descriptor().object("Grad", fixture::gradient(u"g", 4096)).object(
                              "TrnS", fixture::contour({{0, 0}, {128, 200}, {255, 255}})))
          .object("ebbl", Descriptor().object("Ptrn", fixture::patternDescriptor(u"p", u"id")).point("phase", 1, 2))
          .object("FrFX", Descriptor().enumText("Styl", "FStl", "CtrF").rgb("Clr ", 1, 2, 3)));
  // The bound is inclusive: the first pass has an empty region and the last one holds the whole
  // block, which the check on cut == full.size() depends on.
  for (size_t cut = 0; cut <= full.size(); ++cut) {
    Bytes bytes;
    // The 64 zero bytes after the cut keep the stream itself from ending there. A reader that
    // ignored the region could go on reading, and the position check would catch it past the cut.
    bytes.raw(full.data.data(), cut).zeros(64);
    fixture::StreamOver stream(bytes.data);
    LoadedDocument* doc = stream.doc;
    LayerRecord layer{};
    setLayerDefaults(layer);
    {
      // The inner braces limit the region to this one read, and the position is checked while the
      // region is still in force.
      StreamRegion region(doc->stream, static_cast<int64_t>(cut));
      readTaggedBlock(*doc, layer, fixture::BlockRun::keyOf("lfx2"), static_cast<int64_t>(cut));
      EXPECT_LE(doc->stream.position, static_cast<int64_t>(cut));
    }
    // Contents are compared on the uncut pass alone, since a shorter prefix may lack some or all
    // of the kinds. The scale and switch at the front are not counted, which leaves 3 effects, and
    // the contour's middle point {128, 200} is found at index 128.
    if (cut == full.size()) {
      const auto& fx = *layer.attachments[0].as<LayerEffects>();
      EXPECT_EQ(fx.effectCount, 3);
      EXPECT_EQ(fx.effectsVisible, 1);
      EXPECT_EQ(fx.outerGlow.contour[128], 200);
      EXPECT_EQ(fx.bevel.texturePhaseY, 2);
    }
    // Each pass fills a fresh layer, so it is released on each pass, after the last use of fx,
    // which refers to the record held by the attachment.
    releaseLayerRecord(layer);
  }
}
