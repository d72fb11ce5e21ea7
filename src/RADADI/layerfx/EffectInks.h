// Layer effects of a CMYK or Lab document that blends in its own space
// (render/DocumentSpace.h): the parts paint the document's channels as the
// rows hold them (CMYK 1 no ink), from the colours the effects stored in
// that space where they did, else from their RGB taken back.
#ifndef RADADI_LAYERFX_EFFECTINKS_H
#define RADADI_LAYERFX_EFFECTINKS_H

#include <cstdint>
#include <vector>

#include "reader/Status.h"

namespace radadi {

struct EffectSource;
struct Gradient;
struct LayerEffectsPaint;
struct LoadedDocument;

// Colour channels of the document's rows: CMYK 4, Lab 3.
int32_t inkChannels(const LoadedDocument& doc);

// The gradient's colour stops in the document's space, four floats a stop
// (prepareGradient's stopColors).
void inkStops(const LoadedDocument& doc, const Gradient& gradient, std::vector<float>& out);

// The parts' colours in the document's space and the paint's stride; the
// wider gradient tables counted against the allowance.
StatusCode inkParts(const EffectSource& source, LayerEffectsPaint& paint);

}  // namespace radadi

#endif
