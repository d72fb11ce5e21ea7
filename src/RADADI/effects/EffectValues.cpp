// The typed descriptor values of the effect readers.
#include <cstring>

#include "descriptors/Descriptor.h"
#include "effects/EffectReaders.h"

namespace radadi {

void skipValue(Document& doc, uint32_t valueType) { skipDescriptorValue(valueType, doc); }

RgbColor readEffectColor(Document& doc, StoredColor* stored) { return readColorDescriptor(doc, stored); }

void readEffectContour(Document& doc, uint8_t (&table)[kContourSize]) { readContour(doc, table); }

void readEffectGradient(Document& doc, Gradient& gradient) {
  // The interpolation method belongs to the effect's descriptor, which may
  // name it before its gradient.
  const uint32_t method = gradient.method;
  releaseGradient(gradient);
  std::memset(&gradient, 0, sizeof gradient);
  gradient.method = method;
  readGradient(doc, gradient);
}

void readEffectPattern(Document& doc, PatternRef& pattern) {
  releasePatternRef(pattern);
  std::memset(&pattern, 0, sizeof pattern);
  readPatternRef(doc, pattern);
}

void readEffectPoint(Document& doc, int32_t& horizontal, int32_t& vertical) {
  readOffsetPoint(doc, &horizontal, &vertical);
}

int32_t readEffectTechnique(Document& doc) { return readBevelTechnique(doc); }

int32_t readEffectGradientStyle(Document& doc) { return readGradientStyle(doc); }

}  // namespace radadi
