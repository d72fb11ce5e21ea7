// The inner shadow, inner glow and satin families (InnerEffects.cpp).
#ifndef RADADI_LAYERFX_INNEREFFECTS_H
#define RADADI_LAYERFX_INNEREFFECTS_H

#include <vector>

#include "layerfx/EffectDrawing.h"

namespace radadi {

enum class EffectFidelity : int32_t;

// Each prepare function appends at most one part, and only when it succeeds; a layer with no
// pixels inside the bounds gives StatusOk and adds nothing.
StatusCode prepareInnerShadow(const EffectSource& source, std::vector<EffectPart>& parts);
StatusCode prepareInnerGlow(const EffectSource& source, std::vector<EffectPart>& parts);
StatusCode prepareSatin(const EffectSource& source, std::vector<EffectPart>& parts);
// The fidelity functions write why only when the result is not Exact.
EffectFidelity innerShadowFidelity(const LoadedDocument& doc, const LayerEffects& fx, const char*& why);
EffectFidelity innerGlowFidelity(const LoadedDocument& doc, const LayerEffects& fx, const char*& why);
EffectFidelity satinFidelity(const LoadedDocument& doc, const LayerEffects& fx, const char*& why);

}  // namespace radadi

#endif
