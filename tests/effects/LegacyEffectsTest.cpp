// "lrFX": the fixed-layout effects block.
#include <gtest/gtest.h>

#include <functional>

#include "layers/BlockTable.h"
#include "effects/LayerEffects.h"
#include "support/EffectsBuilder.h"

using namespace radadi;
using fixture::Bytes;
using fixture::EffectsRun;

namespace {

// Small builders write the entries of an lrFX block field by field, and block puts a version and
// an entry count before them. EffectsRun then passes the bytes through the reader, and the tests
// look at the status, the bytes consumed and the LayerEffects record attached to the layer. For
// shadows, glows and bevels the version also decides which trailing fields exist, so builder and
// reader have to agree on it.
Bytes rgbSpec(uint8_t r, uint8_t g, uint8_t b) {
  // Ten bytes: a leading word, three 16-bit components and a fourth that is 0. The 8-bit level
  // goes into the high byte, so 10 is stored as 0x0A00 and is expected back as 10.
  return Bytes().u16(0).u16(r << 8).u16(g << 8).u16(b << 8).u16(0);
}

// 16.16 fixed point, so whole has to stay within -32768 to 32767. Multiplying works for negative
// values too: -45 becomes -2949120.
Bytes fixed(int32_t whole) { return Bytes().i32(whole * 65536); }

Bytes blend(const std::string& key) { return Bytes().key("8BIM").key(key); }

Bytes entry(const std::string& key, const Bytes& data) {
  // The size covers the data alone, not the 12 bytes of signature, key and size before it.
  return Bytes().key("8BIM").key(key).u32(static_cast<uint32_t>(data.size())).raw(data);
}

Bytes commonState(bool visible, uint32_t version = 0) {
  return entry("cmnS", Bytes().u32(version).u8(visible ? 1 : 0).u16(0));
}

Bytes shadow(const std::string& key, uint32_t version, int32_t size, int32_t angle, int32_t distance) {
  Bytes d;
  d.u32(version).raw(fixed(size)).raw(fixed(0)).raw(fixed(angle)).raw(fixed(distance));
  d.raw(rgbSpec(10, 20, 30)).raw(blend("mul ")).u8(1).u8(0).u8(128);
  // Version 2 appends the native colour, which makes 51 bytes instead of 41.
  if (version == 2) d.raw(rgbSpec(40, 50, 60));
  return entry(key, d);
}

Bytes glow(const std::string& key, uint32_t version, int32_t size, int32_t choke, uint8_t sourceByte = 0) {
  Bytes d;
  d.u32(version).raw(fixed(size)).raw(fixed(choke)).raw(rgbSpec(255, 0, 0)).raw(blend("scrn")).u8(1).u8(64);
  if (version == 2) {
    // Only the inner glow has this byte, and it sits before the native colour, so the two version
    // 2 layouts differ by one byte.
    if (key == "iglw") d.u8(sourceByte);
    d.raw(rgbSpec(0, 255, 0));
  }
  return entry(key, d);
}

Bytes bevel(uint32_t version, uint8_t style) {
  Bytes d;
  d.u32(version).raw(fixed(-45)).raw(fixed(7)).raw(fixed(3));
  d.raw(blend("scrn")).raw(blend("mul ")).raw(rgbSpec(255, 255, 255)).raw(rgbSpec(0, 0, 0));
  d.u8(style).u8(100).u8(50).u8(1).u8(0).u8(1);
  if (version == 2) d.raw(rgbSpec(1, 2, 3)).raw(rgbSpec(4, 5, 6));
  return entry("bevl", d);
}

Bytes solidFill(uint32_t version) {
  return entry("sofi", Bytes().u32(version).raw(blend("norm")).raw(rgbSpec(0, 0, 255)).u8(200).u8(1)
                           .raw(rgbSpec(9, 9, 9)));
}

Bytes block(std::initializer_list<Bytes> entries, int16_t count = -1, uint16_t version = 0) {
  Bytes b;
  // A count of 0 or more replaces the real number of entries, so block({commonState(true)}, 2)
  // promises an entry that isn't there.
  b.u16(version).i16(count >= 0 ? count : static_cast<int16_t>(entries.size()));
  for (const Bytes& e : entries) b.raw(e);
  return b;
}

constexpr RgbColor rgb(uint8_t r, uint8_t g, uint8_t b) {
  // Opaque, with red above green above blue: rgb(10, 20, 30) is 0xFF0A141E.
  return 0xFF000000u | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}

}  // namespace

TEST(LegacyEffects, SevenEntriesFillTheirKinds) {
  EffectsRun run(block({commonState(true), shadow("dsdw", 2, 5, 120, 5), shadow("isdw", 0, 9, -30, 2),
                        glow("oglw", 0, 41, 10), glow("iglw", 2, 18, 0, 1), bevel(2, 3), solidFill(2)}),
                 "lrFX");
  ASSERT_EQ(run.status, StatusOk);
  ASSERT_EQ(run.layer.attachmentCount, 1);
  EXPECT_EQ(run.layer.attachments[0].kind, AttachmentKind::LegacyEffects);
  const auto& fx = run.record<LayerEffects>();
  EXPECT_EQ(fx.effectCount, 7);
  EXPECT_EQ(fx.effectsVisible, 1);
  // Six kinds are marked although seven entries were read: cmnS adds to effectCount and sets
  // effectsVisible, but marks no kind.
  const uint8_t present[kEffectKindCount] = {1, 1, 1, 1, 0, 1, 0, 0, 0, 1};
  for (int k = 0; k < kEffectKindCount; ++k) EXPECT_EQ(fx.present[k], present[k]) << k;

  const DropShadowEffect& ds = fx.dropShadow;
  EXPECT_EQ(ds.size, 5);
  EXPECT_EQ(ds.choke, 0);
  EXPECT_EQ(ds.angle, 120);
  EXPECT_EQ(ds.distance, 5);
  EXPECT_EQ(ds.color, rgb(10, 20, 30));
  EXPECT_EQ(ds.nativeColor, rgb(40, 50, 60));
  EXPECT_EQ(ds.blendMode, Multiply);
  EXPECT_EQ(ds.enabled, 1);
  EXPECT_EQ(ds.useGlobalAngle, 0);
  EXPECT_EQ(ds.opacity, 128);
  EXPECT_EQ(ds.contour[200], 200);  // defaults outside the layout

  // Version 0 keeps the default native colour; a negative angle stays negative.
  EXPECT_EQ(fx.innerShadow.angle, -30);
  EXPECT_EQ(fx.innerShadow.size, 9);
  EXPECT_EQ(fx.innerShadow.nativeColor, 0xFF000000u);

  // Glow sizes and chokes are 16.16: their integer part is kept.
  EXPECT_EQ(fx.outerGlow.size, 41);
  EXPECT_EQ(fx.outerGlow.choke, 10);
  EXPECT_EQ(fx.outerGlow.color, rgb(255, 0, 0));
  // A version 0 glow carries no native colour, so this is the default, as is the range below.
  EXPECT_EQ(fx.outerGlow.nativeColor, 0xFFFFFFBEu);
  EXPECT_EQ(fx.outerGlow.range, 50);
  EXPECT_EQ(fx.innerGlow.size, 18);
  EXPECT_EQ(fx.innerGlow.source, 0);
  EXPECT_EQ(fx.innerGlow.nativeColor, rgb(0, 255, 0));
  EXPECT_EQ(fx.innerGlow.opacity, 64);

  const BevelEffect& bv = fx.bevel;
  EXPECT_EQ(bv.angle, -45);
  EXPECT_EQ(bv.size, 7);
  EXPECT_EQ(bv.soften, 3);
  EXPECT_EQ(bv.style, 3);  // the byte as stored
  EXPECT_EQ(bv.highlightBlendMode, Screen);
  EXPECT_EQ(bv.shadowBlendMode, Multiply);
  EXPECT_EQ(bv.highlightOpacity, 100);
  EXPECT_EQ(bv.shadowOpacity, 50);
  EXPECT_EQ(bv.enabled, 1);
  EXPECT_EQ(bv.direction, 1);
  EXPECT_EQ(bv.highlightNativeColor, rgb(1, 2, 3));
  EXPECT_EQ(bv.shadowNativeColor, rgb(4, 5, 6));
  EXPECT_EQ(bv.depth, 100);

  EXPECT_EQ(fx.colorOverlay.color, rgb(0, 0, 255));
  EXPECT_EQ(fx.colorOverlay.nativeColor, rgb(9, 9, 9));
  EXPECT_EQ(fx.colorOverlay.opacity, 200);
  EXPECT_EQ(fx.colorOverlay.enabled, 1);
}

TEST(LegacyEffects, GlowVersionDecidesTheBytesRead) {
  // Version 0 stops after the opacity; version 2 adds the source byte (inner
  // glow) and the native colour.
  struct Row {
    Bytes entry;
    // Includes the 4-byte size field: 4 + 32 for version 0, then 10 more for the native colour and
    // 1 more for the inner glow's source byte.
    int64_t dataBytes;  // after signature and key
    // The stored byte is inverted: 0 gives 1 and 1 gives 0. Version 0 has no such byte and leaves
    // the default 1; -1 marks the outer glow rows.
    int32_t source;     // inner glow only
  } rows[] = {
      {glow("oglw", 0, 5, 0), 36, -1},
      {glow("oglw", 2, 5, 0), 46, -1},
      {glow("iglw", 0, 5, 0), 36, 1},
      {glow("iglw", 2, 5, 0, 0), 47, 1},
      {glow("iglw", 2, 5, 0, 1), 47, 0},
  };
  for (const Row& row : rows) {
    Bytes bytes = block({row.entry});
    bytes.zeros(8);  // the reader must stop at the entry's end
    EffectsRun run(bytes, "lrFX");
    ASSERT_EQ(run.status, StatusOk);
    // 4 bytes of block version and count, 8 of signature and key; a block with a version 0 glow
    // thus ends at 48, before the zeros.
    EXPECT_EQ(run.consumed, 4 + 8 + row.dataBytes);
    if (row.source >= 0) {
      EXPECT_EQ(run.record<LayerEffects>().innerGlow.source, row.source);
    }
  }
}

TEST(LegacyEffects, StatusesAttachTheRecordFirst) {
  Bytes badBlend = shadow("dsdw", 0, 5, 120, 5);
  // Offset 42 skips signature and key (8), size (4), version (4), four fixed-point numbers (16)
  // and the colour (10).
  badBlend.data[8 + 4 + 4 + 16 + 10] = 'X';  // the "8BIM" before the blend key
  Bytes shortKey;
  // 0x6473 is "ds", the first half of a key. The signature before it is complete, so the status is
  // that of a bad key.
  shortKey.u16(0).u16(1).key("8BIM").u16(0x6473);
  struct Row {
    const char* what;
    Bytes bytes;
    // Shadows accept versions 0 and 2 but not 1, and sofi refuses even 0. A count larger than the
    // entries shows up as a bad signature, since there is none left to read at the end of the
    // data.
    StatusCode status;
  } rows[] = {
      {"block version 1", block({}, 0, 1), StatusBadEffectsVersion},
      {"count 0", block({}, 0), StatusOk},
      {"negative count", block({}, -3), StatusOk},
      {"version cut short", Bytes().u8(0), StatusOk},
      {"entry signature", Bytes().u16(0).u16(1).key("8BIX").key("cmnS"), StatusBadEffectSignature},
      {"count beyond the entries", block({commonState(true)}, 2), StatusBadEffectSignature},
      {"unknown key", block({entry("xxxx", Bytes().u32(0))}), StatusBadEffectKey},
      {"key cut short", shortKey, StatusBadEffectKey},
      {"cmnS version", block({commonState(true, 1)}), StatusBadCommonStateVersion},
      {"shadow version", block({shadow("isdw", 1, 5, 120, 5)}), StatusBadShadowVersion},
      {"outer glow version", block({glow("oglw", 3, 5, 0)}), StatusBadOuterGlowVersion},
      {"inner glow version", block({glow("iglw", 1, 5, 0)}), StatusBadInnerGlowVersion},
      {"bevel version", block({bevel(1, 1)}), StatusBadBevelVersion},
      {"sofi version 0", block({solidFill(0)}), StatusBadSolidFillVersion},
      {"sofi cut before its version", Bytes().u16(0).u16(1).key("8BIM").key("sofi").u32(0).u16(2),
       StatusBadSolidFillVersion},
      {"blend signature", block({badBlend}), StatusBadLayerSignature},
  };
  for (const Row& row : rows) {
    EffectsRun run(row.bytes, "lrFX");
    EXPECT_EQ(run.status, row.status) << row.what;
    // The record is attached even when the block's own version is refused, so each row expects
    // exactly one.
    ASSERT_EQ(run.layer.attachmentCount, 1) << row.what;
    EXPECT_EQ(run.layer.attachments[0].kind, AttachmentKind::LegacyEffects);
  }
}

TEST(LegacyEffects, FailedEntryKeepsWhatWasRead) {
  Bytes badBlend = shadow("dsdw", 0, 7, 60, 4);
  badBlend.data[8 + 4 + 4 + 16 + 10] = 'X';
  EffectsRun run(block({badBlend}), "lrFX");
  ASSERT_EQ(run.status, StatusBadLayerSignature);
  // The blend key comes after the size, angle and colour but before the opacity, so the fields
  // already written stay and the later ones hold their defaults.
  const auto& ds = run.record<LayerEffects>().dropShadow;
  EXPECT_EQ(ds.size, 7);
  EXPECT_EQ(ds.angle, 60);
  EXPECT_EQ(ds.color, rgb(10, 20, 30));
  EXPECT_EQ(ds.opacity, 191);  // not reached: still the default
}

TEST(LegacyEffects, RepeatedKindStartsAgainFromItsDefaults) {
  // The second bevel is version 0: its native colours return to the defaults.
  EffectsRun run(block({bevel(2, 1), bevel(0, 2)}), "lrFX");
  ASSERT_EQ(run.status, StatusOk);
  // Without a reset before the second entry, the native colours (1, 2, 3) and (4, 5, 6) of the
  // first bevel would show through, as version 0 stores none.
  const auto& bv = run.record<LayerEffects>().bevel;
  EXPECT_EQ(bv.style, 2);
  EXPECT_EQ(bv.highlightNativeColor, 0xFFFFFFFFu);
  EXPECT_EQ(bv.shadowNativeColor, 0xFF000000u);
}
