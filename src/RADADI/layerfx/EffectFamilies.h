// The functions of the effect families (EffectDrawing.cpp's table): each
// turns one kind's settings into parts, and tells how close what it draws
// of these settings comes to the editor's picture.
#ifndef RADADI_LAYERFX_EFFECTFAMILIES_H
#define RADADI_LAYERFX_EFFECTFAMILIES_H

#include <vector>

#include "effects/LayerEffects.h"
#include "layerfx/EffectDrawing.h"

namespace radadi {

enum class EffectFidelity : int32_t {
  Exact,        // the editor's picture as far as the corpus shows
  Approximate,  // drawn, close to it; `why` says what differs
  NotDrawn,     // these settings are not drawn at all
};
using EffectFidelityFn = EffectFidelity (*)(const LoadedDocument& doc, const LayerEffects& fx, const char*& why);

// Overlays.cpp
StatusCode prepareColorOverlay(const EffectSource& source, std::vector<EffectPart>& parts);
StatusCode prepareGradientOverlay(const EffectSource& source, std::vector<EffectPart>& parts);
StatusCode preparePatternOverlay(const EffectSource& source, std::vector<EffectPart>& parts);
EffectFidelity gradientOverlayFidelity(const LoadedDocument& doc, const LayerEffects& fx, const char*& why);
EffectFidelity patternOverlayFidelity(const LoadedDocument& doc, const LayerEffects& fx, const char*& why);

// Stroke.cpp
StatusCode prepareStroke(const EffectSource& source, std::vector<EffectPart>& parts);
EffectFidelity strokeFidelity(const LoadedDocument& doc, const LayerEffects& fx, const char*& why);

// ShadowGlow.cpp
StatusCode prepareDropShadow(const EffectSource& source, std::vector<EffectPart>& parts);
StatusCode prepareOuterGlow(const EffectSource& source, std::vector<EffectPart>& parts);
EffectFidelity dropShadowFidelity(const LoadedDocument& doc, const LayerEffects& fx, const char*& why);
EffectFidelity outerGlowFidelity(const LoadedDocument& doc, const LayerEffects& fx, const char*& why);
// Whether the shape a group's effects are drawn around (its members' alpha
// at their opacities and fills) is the group's own alpha as the editor
// composites it.
bool groupShapeIsExact(const LoadedDocument& doc, const LayerRecord& group);

// Shared by the families: the blend of an effect's mode, a colour as three
// floats, the gradient of an effect's settings over the layer (aligned) or
// the canvas.
Blend blendOfEffect(BlendMode mode);
// A part of an effect's blend mode and opacity (0 to 255).
EffectPart partOf(BlendMode mode, uint8_t opacity);
void colorOf(RgbColor color, float (&out)[4]);
// Where a pattern part's tiles start, linked with the layer or not.
void linkPattern(const EffectSource& source, bool linked, EffectPart& part);
// Aligned with the layer, the gradient fits the layer's rectangle, or with
// toShape the bounds of its half-opaque pixels (an overlay's).
bool prepareEffectGradient(const EffectSource& source, const Gradient& gradient, int32_t style, int32_t angle,
                           int32_t scale, bool reverse, bool align, int32_t offsetX, int32_t offsetY,
                           GradientPaint& paint, bool toShape = false);

}  // namespace radadi

#endif
