// The effects of one layer, read from one "lrFX" (legacy, fixed layout),
// "lfx2" (object-based, an action descriptor) or "lmfx" (the object-based
// form of newer editors, with several effects of some kinds) block.
//
// Records are zero-filled when attached; a kind's setDefaults runs when the
// block reader meets that kind, so an effect the block never names stays all
// zero. Fields a kind's defaults do not reset (enabled, gradients, pattern
// references, offsets, phases, the colour overlay's nativeColor) keep what an
// earlier occurrence of the same kind left.
#ifndef RADADI_EFFECTS_LAYEREFFECTS_H
#define RADADI_EFFECTS_LAYEREFFECTS_H

#include <cstdint>

#include "reader/ColorTypes.h"
#include "descriptors/TypedValues.h"
#include "reader/BlendMode.h"
#include "reader/Status.h"

namespace radadi {

struct Document;

// Index into LayerEffects::present. Not the order of the sub-records.
enum EffectKind : int32_t {
  EffectDropShadow = 0,
  EffectInnerShadow = 1,
  EffectOuterGlow = 2,
  EffectInnerGlow = 3,
  EffectSatin = 4,
  EffectColorOverlay = 5,
  EffectGradientOverlay = 6,
  EffectPatternOverlay = 7,
  EffectStroke = 8,
  EffectBevel = 9,
};

inline constexpr int32_t kEffectKindCount = 10;
inline constexpr int32_t kContourSize = 256;

// Flags are one byte, 0 or 1; opacities 0 (transparent) to 255.

struct InnerShadowEffect {
  uint8_t enabled;
  BlendMode blendMode;
  RgbColor color;
  RgbColor nativeColor;  // legacy: the version-2 colour; lfx2: same as color
  uint8_t opacity;
  int32_t angle;  // degrees
  uint8_t useGlobalAngle;
  int32_t distance;  // pixels
  int32_t choke;     // percent
  int32_t size;      // pixels
  uint8_t contour[kContourSize];
  uint8_t antiAlias;
  int32_t noise;  // percent
  StoredColor stored;  // lfx2: the colour object as read (class 0 elsewhere)
};

// Same layout as InnerShadowEffect up to noise, so one legacy reader serves
// both shadows.
struct DropShadowEffect {
  uint8_t enabled;
  BlendMode blendMode;
  RgbColor color;
  RgbColor nativeColor;
  uint8_t opacity;
  int32_t angle;
  uint8_t useGlobalAngle;
  int32_t distance;
  int32_t choke;
  int32_t size;
  uint8_t contour[kContourSize];
  uint8_t antiAlias;
  int32_t noise;
  uint8_t layerConceals;
  StoredColor stored;  // lfx2: the colour object as read (class 0 elsewhere)
};

struct OuterGlowEffect {
  uint8_t enabled;
  BlendMode blendMode;
  uint8_t opacity;
  int32_t noise;     // percent
  int32_t fillKind;  // 0 solid colour, 1 gradient
  RgbColor color;
  RgbColor nativeColor;
  Gradient gradient;
  int32_t technique;  // 0 softer, 1 precise, 2 slope limit
  int32_t choke;      // percent
  int32_t size;       // pixels
  uint8_t contour[kContourSize];
  uint8_t antiAlias;
  int32_t range;   // percent
  int32_t jitter;  // percent
  StoredColor stored;  // lfx2: the colour object as read (class 0 elsewhere)
};

struct InnerGlowEffect {
  uint8_t enabled;
  BlendMode blendMode;
  uint8_t opacity;
  int32_t noise;
  int32_t fillKind;
  RgbColor color;
  RgbColor nativeColor;
  Gradient gradient;
  int32_t technique;
  int32_t source;  // 0 centre, 1 edge
  int32_t choke;
  int32_t size;
  uint8_t contour[kContourSize];
  uint8_t antiAlias;
  int32_t range;
  int32_t jitter;
  StoredColor stored;  // lfx2: the colour object as read (class 0 elsewhere)
};

struct BevelEffect {
  uint8_t enabled;
  // lfx2: 0 outer bevel, 1 inner bevel, 2 emboss, 3 pillow emboss, 4 stroke
  // emboss; lrFX: the style byte as stored.
  int32_t style;
  int32_t technique;
  int32_t depth;      // percent
  int32_t direction;  // lfx2: 0 up ("In  "), 1 down ("Out "); lrFX: the byte
  int32_t size;
  int32_t soften;
  int32_t angle;
  uint8_t useGlobalAngle;
  int32_t altitude;
  uint8_t glossContour[kContourSize];
  uint8_t glossAntiAlias;
  BlendMode highlightBlendMode;
  RgbColor highlightColor;
  RgbColor highlightNativeColor;
  uint8_t highlightOpacity;
  BlendMode shadowBlendMode;
  RgbColor shadowColor;
  RgbColor shadowNativeColor;
  uint8_t shadowOpacity;
  uint8_t useContour;
  uint8_t contour[kContourSize];
  uint8_t contourAntiAlias;
  int32_t contourRange;
  uint8_t useTexture;
  PatternRef texturePattern;
  int32_t textureScale;
  int32_t textureDepth;
  uint8_t textureInvert;
  uint8_t textureAlign;
  int32_t texturePhaseX;
  int32_t texturePhaseY;
  StoredColor highlightStored;  // lfx2: the colour objects as read
  StoredColor shadowStored;
};

struct SatinEffect {
  uint8_t enabled;
  BlendMode blendMode;
  RgbColor color;
  uint8_t opacity;
  int32_t angle;
  int32_t distance;
  int32_t size;
  uint8_t contour[kContourSize];
  uint8_t antiAlias;
  uint8_t invert;
  StoredColor stored;  // lfx2: the colour object as read (class 0 elsewhere)
};

struct ColorOverlayEffect {
  uint8_t enabled;
  BlendMode blendMode;
  RgbColor color;
  uint8_t opacity;
  RgbColor nativeColor;
  StoredColor stored;  // lfx2: the colour object as read (class 0 elsewhere)
};

struct GradientOverlayEffect {
  uint8_t enabled;
  BlendMode blendMode;
  uint8_t opacity;
  Gradient gradient;
  uint8_t reverse;
  int32_t style;  // 0 linear, 1 radial, 2 angle, 3 reflected, 4 diamond
  uint8_t align;
  int32_t angle;
  int32_t scale;
  int32_t offsetX;
  int32_t offsetY;
};

struct PatternOverlayEffect {
  uint8_t enabled;
  BlendMode blendMode;
  uint8_t opacity;
  int32_t scale;
  uint8_t align;
  PatternRef pattern;
  int32_t phaseX;  // always 0 after reading
  int32_t phaseY;
};

struct StrokeEffect {
  uint8_t enabled;
  int32_t size;
  int32_t position;  // 0 outside, 1 inside, 2 centre
  BlendMode blendMode;
  uint8_t opacity;
  int32_t paintType;  // 0 colour, 1 gradient, 2 pattern
  RgbColor color;
  Gradient gradient;
  uint8_t reverse;
  int32_t gradientStyle;
  uint8_t align;
  int32_t angle;
  int32_t gradientScale;
  int32_t offsetX;
  int32_t offsetY;
  PatternRef pattern;
  int32_t patternScale;
  uint8_t linked;
  int32_t phaseX;  // always 0 after reading
  int32_t phaseY;
  StoredColor stored;  // lfx2: the colour object as read (class 0 elsewhere)
};

struct LayerEffects {
  // lrFX: the count stored in the block; lfx2: effect descriptors read.
  int16_t effectCount;
  // lrFX: the "cmnS" visible flag; lfx2: the switch item after "Scl ".
  uint8_t effectsVisible;
  DropShadowEffect dropShadow;
  InnerShadowEffect innerShadow;
  OuterGlowEffect outerGlow;
  InnerGlowEffect innerGlow;
  BevelEffect bevel;
  SatinEffect satin;
  ColorOverlayEffect colorOverlay;
  GradientOverlayEffect gradientOverlay;
  PatternOverlayEffect patternOverlay;
  StrokeEffect stroke;
  uint8_t present[kEffectKindCount];  // by EffectKind; never cleared once set
  // "lmfx" only: entry i + 2 of each list of several effects of one kind in
  // more[i] (its present[] marks the kinds whose list is that long); each
  // list's first entry is the sub-record above. The editor draws a list's
  // first entry on top.
  LayerEffects* more;
  int32_t moreCount;
};

// The editor offers at most ten effects of one kind; entries beyond them
// are stepped over.
inline constexpr int32_t kMaxEffectsOfAKind = 10;

// The kinds an "lmfx" block may list several of.
bool kindHasEntries(int32_t kind);

// Copies the sub-record of `kind` from `from` into `to` (shallow: buffers
// stay owned by `from`).
void copyKind(LayerEffects& to, const LayerEffects& from, int32_t kind);

// Calls fn(entry) for every entry of `kind` in fx, bottom first (an
// "lmfx" list's last entry first, fx itself last): entry is fx, or a copy of
// fx holding another entry of that kind. Kinds fx does not hold are passed
// over by the caller (present[], enabled).
template <typename Fn>
void forEachEntry(const LayerEffects& fx, int32_t kind, Fn&& fn) {
  for (int32_t i = fx.moreCount - 1; i >= 0 && fx.more != nullptr; --i) {
    if (fx.more[i].present[kind] == 0) continue;
    LayerEffects entry = fx;
    copyKind(entry, fx.more[i], kind);
    entry.more = nullptr;
    entry.moreCount = 0;
    fn(static_cast<const LayerEffects&>(entry));
  }
  fn(fx);
}

void setDefaults(DropShadowEffect& e);
void setDefaults(InnerShadowEffect& e);
void setDefaults(OuterGlowEffect& e);
void setDefaults(InnerGlowEffect& e);
void setDefaults(BevelEffect& e);
void setDefaults(SatinEffect& e);
void setDefaults(ColorOverlayEffect& e);
void setDefaults(GradientOverlayEffect& e);
void setDefaults(PatternOverlayEffect& e);
void setDefaults(StrokeEffect& e);

// Frees the gradient and pattern buffers the record owns (the record itself
// belongs to the block table).
void releaseContents(LayerEffects& effects);

// Block readers, called inside the block's region with the layer's empty
// record (kind LegacyEffects / ObjectEffects).
StatusCode readLegacyEffectsBlock(Document& doc, LayerEffects& fx);
StatusCode readObjectEffectsBlock(Document& doc, LayerEffects& fx);
// "lmfx": the "lfx2" layout with lists ("frameFXMulti") in place of some
// kinds' descriptors. Not a block of the original format: a version it does
// not know leaves the record empty (effectCount 0) instead of failing the
// load.
StatusCode readMultiEffectsBlock(Document& doc, LayerEffects& fx);

// Display name of a kind ("drop shadow"), for listings.
const char* effectKindName(int32_t kind);
// Key of the per-kind object in the JSON listing ("dropShadow").
const char* effectKindKey(int32_t kind);

}  // namespace radadi

#endif
