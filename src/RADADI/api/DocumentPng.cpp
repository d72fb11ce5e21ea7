#include "api/DocumentPng.h"

#include <cmath>

namespace radadi {
namespace {

// Pixels per metre of a resolution stored per inch (unit 1) or per
// centimetre (unit 2); 0 for any other unit or a value out of range.
uint32_t pixelsPerMeter(float resolution, int16_t unit) {
  double perMeter = 0;
  if (unit == 1) perMeter = resolution / 0.0254;
  if (unit == 2) perMeter = resolution * 100.0;
  if (!(perMeter >= 1 && perMeter <= 2147483647.0)) return 0;
  return static_cast<uint32_t>(std::lround(perMeter));
}

}  // namespace

PngMetadata pngMetadataOf(const Document& doc) {
  PngMetadata m;
  if (doc.hasResolutionInfo != 0) {
    m.pixelsPerMeterX = pixelsPerMeter(doc.horizontalResolution, doc.horizontalResolutionUnit);
    m.pixelsPerMeterY = pixelsPerMeter(doc.verticalResolution, doc.verticalResolutionUnit);
  }
  // Converted pixels are sRGB; the profile describes the values they were.
  if (doc.srgb.active()) {
    m.srgb = true;
    return m;
  }
  for (int32_t i = 0; i < doc.storedResourceCount; ++i) {
    const StoredResource& r = doc.storedResources[i];
    if (r.id != 1039 || r.size <= 0) continue;
    m.icc = r.data.get();
    m.iccSize = static_cast<size_t>(r.size);
    break;
  }
  return m;
}

}  // namespace radadi
