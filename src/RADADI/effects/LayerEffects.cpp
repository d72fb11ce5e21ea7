// The effects record: the defaults each kind starts from, and its release.
#include "effects/LayerEffects.h"

#include <cstdlib>

namespace radadi {

namespace {

// Packed with red in bits 16 to 23, as kRed shows, then green and blue below it; the top byte is
// 0xFF in all four.
constexpr RgbColor kBlack = 0xFF000000u;
constexpr RgbColor kWhite = 0xFFFFFFFFu;
constexpr RgbColor kRed = 0xFFFF0000u;
constexpr RgbColor kPaleYellow = 0xFFFFFFBEu;  // the editors' default glow

// Maps each level to itself, 0 to 0 up to 255 to 255, so the contour changes nothing. A table left
// zero-filled would send every level to 0 instead. The index is wider than a byte because a
// uint8_t would wrap before reaching 256.
void identity(uint8_t (&table)[kContourSize]) {
  for (int32_t i = 0; i < kContourSize; ++i) table[i] = static_cast<uint8_t>(i);
}

// Serves both shadow records, so it may name only fields that both have; layerConceals is set by
// the drop shadow's own overload.
template <typename Shadow>
void shadowDefaults(Shadow& e) {
  e.blendMode = Multiply;
  e.color = kBlack;
  e.nativeColor = kBlack;
  // This is 75 percent on the 0 to 255 scale: 75 * 2.55 + 0.5 = 191.75, truncated to 191.
  e.opacity = 191;
  e.angle = 120;
  e.useGlobalAngle = 1;
  e.distance = 5;
  e.choke = 0;
  e.size = 5;
  identity(e.contour);
  e.antiAlias = 0;
  e.noise = 0;
}

// The gradient is not reset although fillKind returns to solid colour. It may own buffers from an
// earlier glow, and overwriting its pointers here would leak them.
template <typename Glow>
void glowDefaults(Glow& e) {
  e.blendMode = Screen;
  e.opacity = 191;
  e.noise = 0;
  e.fillKind = 0;
  e.color = kPaleYellow;
  e.nativeColor = kPaleYellow;
  e.technique = 0;
  e.choke = 0;
  e.size = 5;
  identity(e.contour);
  e.antiAlias = 0;
  e.range = 50;
  e.jitter = 0;
}

}  // namespace

void setDefaults(DropShadowEffect& e) {
  shadowDefaults(e);
  e.layerConceals = 0;
}

void setDefaults(InnerShadowEffect& e) { shadowDefaults(e); }

void setDefaults(OuterGlowEffect& e) { glowDefaults(e); }

void setDefaults(InnerGlowEffect& e) {
  glowDefaults(e);
  // The legacy reader relies on this value: it only ever changes source to 0, for a nonzero byte
  // in a version 2 entry, so edge stands in the other cases.
  e.source = 1;
}

// A legacy bevel entry carries no technique, depth, altitude, contour or texture fields, so for
// "lrFX" the values set here are the final ones.
void setDefaults(BevelEffect& e) {
  e.style = 1;
  e.technique = 2;
  e.depth = 100;
  e.direction = 0;
  e.size = 5;
  e.soften = 0;
  e.angle = 120;
  e.useGlobalAngle = 1;
  e.altitude = 30;
  identity(e.glossContour);
  e.glossAntiAlias = 0;
  e.highlightBlendMode = Screen;
  e.highlightColor = kWhite;
  e.highlightNativeColor = kWhite;
  e.highlightOpacity = 191;
  e.shadowBlendMode = Screen;
  e.shadowColor = kBlack;
  e.shadowNativeColor = kBlack;
  e.shadowOpacity = 191;
  e.useContour = 0;
  identity(e.contour);
  e.contourAntiAlias = 0;
  e.contourRange = 50;
  e.useTexture = 0;
  e.textureScale = 100;
  e.textureDepth = 100;
  e.textureInvert = 0;
  e.textureAlign = 1;
}

void setDefaults(SatinEffect& e) {
  e.blendMode = Multiply;
  e.color = kBlack;
  e.opacity = 128;
  e.angle = 19;
  e.distance = 11;
  e.size = 14;
  identity(e.contour);
  e.antiAlias = 0;
  e.invert = 1;
}

void setDefaults(ColorOverlayEffect& e) {
  e.blendMode = Normal;
  e.color = kRed;
  e.opacity = 255;
}

// The gradient and the offsets are left as they are; the gradient's buffers stay owned by the
// record until readEffectGradient or releaseContents frees them.
void setDefaults(GradientOverlayEffect& e) {
  e.blendMode = Normal;
  e.opacity = 255;
  e.reverse = 0;
  e.style = 0;
  e.align = 1;
  e.angle = 90;
  e.scale = 100;
}

void setDefaults(PatternOverlayEffect& e) {
  e.blendMode = Normal;
  e.opacity = 255;
  e.scale = 100;
  e.align = 1;
}

// Sets defaults for all three paint types at once, with paintType 0 selecting plain colour, so a
// descriptor that switches the type still finds usable angle and scale values.
void setDefaults(StrokeEffect& e) {
  e.size = 3;
  e.position = 0;
  e.blendMode = Normal;
  e.opacity = 255;
  e.paintType = 0;
  e.color = kRed;
  e.reverse = 0;
  e.gradientStyle = 0;
  e.align = 1;
  e.angle = 90;
  e.gradientScale = 100;
  e.patternScale = 100;
  e.linked = 1;
}

// Call this only on a record that owns its buffers. A copy made by copyKind or forEachEntry shares
// them with its source, and releasing both would free them twice.
void releaseContents(LayerEffects& effects) {
  releaseGradient(effects.outerGlow.gradient);
  releaseGradient(effects.innerGlow.gradient);
  releaseGradient(effects.gradientOverlay.gradient);
  releaseGradient(effects.stroke.gradient);
  releasePatternRef(effects.bevel.texturePattern);
  releasePatternRef(effects.patternOverlay.pattern);
  releasePatternRef(effects.stroke.pattern);
  // Each further entry is a full record with buffers of its own, so it is released by recursion
  // before the array holding it is freed. With moreCount 2, more[0] and more[1] are released, then
  // the array.
  for (int32_t i = 0; i < effects.moreCount && effects.more != nullptr; ++i) releaseContents(effects.more[i]);
  std::free(effects.more);
  effects.more = nullptr;
  effects.moreCount = 0;
}

bool kindHasEntries(int32_t kind) {
  return kind == EffectDropShadow || kind == EffectInnerShadow || kind == EffectColorOverlay ||
         kind == EffectGradientOverlay || kind == EffectStroke;
}

// Plain assignment copies buffer pointers, not buffers. Whatever the sub-record in `to` pointed at
// is overwritten without being freed, so `to` must not be its only owner.
void copyKind(LayerEffects& to, const LayerEffects& from, int32_t kind) {
  switch (kind) {
    case EffectDropShadow: to.dropShadow = from.dropShadow; break;
    case EffectInnerShadow: to.innerShadow = from.innerShadow; break;
    case EffectOuterGlow: to.outerGlow = from.outerGlow; break;
    case EffectInnerGlow: to.innerGlow = from.innerGlow; break;
    case EffectSatin: to.satin = from.satin; break;
    case EffectColorOverlay: to.colorOverlay = from.colorOverlay; break;
    case EffectGradientOverlay: to.gradientOverlay = from.gradientOverlay; break;
    case EffectPatternOverlay: to.patternOverlay = from.patternOverlay; break;
    case EffectStroke: to.stroke = from.stroke; break;
    case EffectBevel: to.bevel = from.bevel; break;
    // Returns before the line below can index present[] with a kind outside its range.
    default: return;
  }
  to.present[kind] = from.present[kind];
}

// The strings follow the EffectKind values, not the order of the sub-records: satin is 4 and bevel
// is 9. A kind out of range gives an empty string rather than null, and the caller never frees the
// result.
const char* effectKindName(int32_t kind) {
  static const char* const names[kEffectKindCount] = {
      "drop shadow",      "inner shadow",    "outer glow", "inner glow", "satin",
      "colour overlay",   "gradient overlay", "pattern overlay", "stroke", "bevel and emboss"};
  return kind >= 0 && kind < kEffectKindCount ? names[kind] : "";
}

// Indexed like effectKindName, so a new kind needs its string at the same position in both tables;
// an entry left out would be a null pointer.
const char* effectKindKey(int32_t kind) {
  static const char* const keys[kEffectKindCount] = {
      "dropShadow",   "innerShadow",     "outerGlow",      "innerGlow", "satin",
      "colorOverlay", "gradientOverlay", "patternOverlay", "stroke",    "bevel"};
  return kind >= 0 && kind < kEffectKindCount ? keys[kind] : "";
}

}  // namespace radadi
