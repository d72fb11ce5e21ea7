/*
 * Sorts adjustment records by the numeric value of their type, then offers each to the tone code
 * and, when that gives null, to the colour code.
 */
#include "render/AdjustmentPipeline.h"

#include "layers/LayerRecord.h"
#include "render/ColorAdjustments.h"
#include "render/ToneAdjustments.h"

namespace radadi {

// Both ranges rest on the order of LayerType's enumerators: a kind inserted between Levels and
// PhotoFilter, or Exposure and ColorLookup, counts as an adjustment.
bool isAdjustmentLayer(const LayerRecord& r) {
  const auto t = static_cast<int32_t>(r.type);
  return (t >= static_cast<int32_t>(LayerType::Levels) && t <= static_cast<int32_t>(LayerType::PhotoFilter)) ||
         (t >= static_cast<int32_t>(LayerType::Exposure) && t <= static_cast<int32_t>(LayerType::ColorLookup));
}

std::unique_ptr<PixelAdjustment> prepareAdjustment(const LoadedDocument& doc, const LayerRecord& record) {
  if (!isAdjustmentLayer(record)) return nullptr;
  if (auto tone = prepareToneAdjustment(doc, record)) return tone;
  return prepareColorAdjustment(doc, record);
}

const char* adjustmentApproximation(const LayerRecord& record) {
  if (const char* words = toneApproximation(record)) return words;
  return colorAdjustmentApproximation(record);
}

}  // namespace radadi
