// "lrFX": the fixed-layout effects block of older writers.
//
// Block (offsets from the start of the block data):
//   0 | 2 | version, must be 0
//   2 | 2 | effect count, signed
//   4 |   | entries: "8BIM", 4-byte key, entry data by key
//
// Every entry starts with a 4-byte size (not trusted: the fields listed are
// read whatever it says) and a 4-byte version. Statuses:
//   -516 block version not 0           -517 entry signature not "8BIM"
//   -518 entry key missing or unknown  -519 "cmnS" version not 0
//   -520 shadow version not 0 or 2     -521 / -522 outer / inner glow version
//   -523 bevel version not 0 or 2      -524 "sofi" version not 2
//   -500 the signature before a blend key is not "8BIM"
#include "composite/Color.h"
#include "effects/EffectReaders.h"

#include "reader/CheckedMath.h"
#include "reader/Document.h"
#include "reader/Stream.h"

namespace radadi {

namespace {

// Sizes, angles and chokes are 16.16 fixed point in the files editors write
// (a glow of 41 pixels is stored as 41 * 65536); the integer part, upper 16
// bits with their sign, is what an effect uses.
int32_t readFixedInteger(Document& doc) {
  return static_cast<int16_t>(static_cast<uint16_t>(readU32(doc.stream) >> 16));
}

bool readBlendKey(Document& doc, BlendMode& mode) {
  if (!readU32Is(doc.stream, fourCC("8BIM"))) return false;
  mode = readBlendModeKey(doc.stream);
  return true;
}

bool versionIs0or2(uint32_t v) { return v == 0 || v == 2; }

template <typename Shadow>
StatusCode readShadowEntry(Document& doc, Shadow& e) {
  setDefaults(e);
  readU32(doc.stream);  // size
  const uint32_t version = readU32(doc.stream);
  if (!versionIs0or2(version)) return StatusBadShadowVersion;
  // Four 16.16 numbers: size, choke, angle, distance. Taking each as a whole
  // signed number keeps negative angles (light from below) negative.
  e.size = readFixedInteger(doc);
  e.choke = readFixedInteger(doc);
  e.angle = readFixedInteger(doc);
  e.distance = readFixedInteger(doc);
  e.color = readColorSpec(doc);
  if (!readBlendKey(doc, e.blendMode)) return StatusBadLayerSignature;
  e.enabled = readFlag(doc.stream) ? 1 : 0;
  e.useGlobalAngle = readFlag(doc.stream) ? 1 : 0;
  e.opacity = readU8(doc.stream);
  if (version == 2) e.nativeColor = readColorSpec(doc);
  return StatusOk;
}

// Outer and inner glow share everything but the inner glow's source byte.
template <typename Glow>
StatusCode readGlowEntry(Document& doc, Glow& e, StatusCode badVersion) {
  setDefaults(e);
  readU32(doc.stream);  // size
  const uint32_t version = readU32(doc.stream);
  if (!versionIs0or2(version)) return badVersion;
  e.size = readFixedInteger(doc);
  e.choke = readFixedInteger(doc);
  e.color = readColorSpec(doc);
  if (!readBlendKey(doc, e.blendMode)) return StatusBadLayerSignature;
  e.enabled = readFlag(doc.stream) ? 1 : 0;
  e.opacity = readU8(doc.stream);
  if (version == 2) {
    if constexpr (requires { e.source; }) {
      if (readU8(doc.stream) != 0) e.source = 0;
    }
    e.nativeColor = readColorSpec(doc);
  }
  return StatusOk;
}

}  // namespace

StatusCode readLegacyShadow(Document& doc, DropShadowEffect& e) { return readShadowEntry(doc, e); }
StatusCode readLegacyShadow(Document& doc, InnerShadowEffect& e) { return readShadowEntry(doc, e); }

StatusCode readLegacyOuterGlow(Document& doc, OuterGlowEffect& e) {
  return readGlowEntry(doc, e, StatusBadOuterGlowVersion);
}

StatusCode readLegacyInnerGlow(Document& doc, InnerGlowEffect& e) {
  return readGlowEntry(doc, e, StatusBadInnerGlowVersion);
}

StatusCode readLegacyBevel(Document& doc, BevelEffect& e) {
  setDefaults(e);
  readU32(doc.stream);  // size
  const uint32_t version = readU32(doc.stream);
  if (!versionIs0or2(version)) return StatusBadBevelVersion;
  e.angle = readFixedInteger(doc);
  e.size = readFixedInteger(doc);
  e.soften = readFixedInteger(doc);
  if (!readBlendKey(doc, e.highlightBlendMode)) return StatusBadLayerSignature;
  if (!readBlendKey(doc, e.shadowBlendMode)) return StatusBadLayerSignature;
  e.highlightColor = readColorSpec(doc);
  e.shadowColor = readColorSpec(doc);
  e.style = readU8(doc.stream);
  e.highlightOpacity = readU8(doc.stream);
  e.shadowOpacity = readU8(doc.stream);
  e.enabled = readFlag(doc.stream) ? 1 : 0;
  e.useGlobalAngle = readFlag(doc.stream) ? 1 : 0;
  e.direction = readU8(doc.stream);
  if (version == 2) {
    e.highlightNativeColor = readColorSpec(doc);
    e.shadowNativeColor = readColorSpec(doc);
  }
  return StatusOk;
}

StatusCode readLegacyColorOverlay(Document& doc, ColorOverlayEffect& e) {
  setDefaults(e);
  readU32(doc.stream);  // size
  if (!readU32Is(doc.stream, 2)) return StatusBadSolidFillVersion;
  if (!readBlendKey(doc, e.blendMode)) return StatusBadLayerSignature;
  e.color = readColorSpec(doc);
  e.opacity = readU8(doc.stream);
  e.enabled = readFlag(doc.stream) ? 1 : 0;
  e.nativeColor = readColorSpec(doc);
  return StatusOk;
}

StatusCode readLegacyEffectsBlock(Document& doc, LayerEffects& fx) {
  uint16_t version = 0;
  if (tryReadU16(doc.stream, version) && version != 0) return StatusBadEffectsVersion;
  fx.effectCount = readI16(doc.stream);
  for (int32_t i = 0; i < fx.effectCount; ++i) {
    if (!readU32Is(doc.stream, fourCC("8BIM"))) return StatusBadEffectSignature;
    uint32_t key = 0;
    if (!tryReadU32(doc.stream, key)) return StatusBadEffectKey;
    StatusCode entry = StatusOk;
    switch (key) {
      case fourCC("cmnS"): {
        readU32(doc.stream);  // size
        if (readU32(doc.stream) != 0) return StatusBadCommonStateVersion;
        fx.effectsVisible = readFlag(doc.stream) ? 1 : 0;
        readU16(doc.stream);  // reserved
        break;
      }
      case fourCC("dsdw"):
        entry = readLegacyShadow(doc, fx.dropShadow);
        fx.present[EffectDropShadow] = 1;
        break;
      case fourCC("isdw"):
        entry = readLegacyShadow(doc, fx.innerShadow);
        fx.present[EffectInnerShadow] = 1;
        break;
      case fourCC("oglw"):
        entry = readLegacyOuterGlow(doc, fx.outerGlow);
        fx.present[EffectOuterGlow] = 1;
        break;
      case fourCC("iglw"):
        entry = readLegacyInnerGlow(doc, fx.innerGlow);
        fx.present[EffectInnerGlow] = 1;
        break;
      case fourCC("bevl"):
        entry = readLegacyBevel(doc, fx.bevel);
        fx.present[EffectBevel] = 1;
        break;
      case fourCC("sofi"):
        entry = readLegacyColorOverlay(doc, fx.colorOverlay);
        fx.present[EffectColorOverlay] = 1;
        break;
      default:
        return StatusBadEffectKey;
    }
    if (entry != StatusOk) return entry;
  }
  return StatusOk;
}

}  // namespace radadi
