// The bevel and emboss family (Bevel.cpp).
#ifndef RADADI_LAYERFX_BEVEL_H
#define RADADI_LAYERFX_BEVEL_H

#include <vector>

#include "layerfx/EffectDrawing.h"

namespace radadi {

enum class EffectFidelity : int32_t;

StatusCode prepareBevel(const EffectSource& source, std::vector<EffectPart>& parts);
EffectFidelity bevelFidelity(const LoadedDocument& doc, const LayerEffects& fx, const char*& why);
// How far past the layer's rectangle the bevel draws or reads, in pixels.
int32_t bevelReach(const LayerEffects& fx);

}  // namespace radadi

#endif
