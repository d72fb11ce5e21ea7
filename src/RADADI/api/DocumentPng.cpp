#include "api/DocumentPng.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "api/CDocument.h"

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

bool pngSettingsOf(const tessarine_png_options* options, radadi::PngSettings& settings) {
  tessarine_png_options chosen;
  tessarine_png_options_init(&chosen);
  if (!radadi::readSized(chosen, options)) return false;
  if (chosen.level < -1 || chosen.level > 9 || chosen.strategy < -1 || chosen.strategy > 4 ||
      (chosen.filters & ~31) != 0 || chosen.threads < 0)
    return false;
  settings.threads = chosen.threads == 0 ? static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))
                                         : std::min(chosen.threads, 256);
  settings.level = chosen.level;
  settings.strategy = chosen.strategy;
  settings.metadata.icc = chosen.icc_profile;
  settings.metadata.iccSize = chosen.icc_profile != nullptr ? chosen.icc_profile_size : 0;
  settings.metadata.pixelsPerMeterX = chosen.pixels_per_meter_x;
  settings.metadata.pixelsPerMeterY = chosen.pixels_per_meter_y;
  settings.metadata.srgb = chosen.srgb != 0;
  // Our bits in libpng's order: none 0x08, sub 0x10, up 0x20, average 0x40, Paeth 0x80.
  settings.filters = chosen.filters << 3;
  return true;
}

}  // namespace radadi
