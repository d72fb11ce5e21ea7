// The settings newer editors keep beside an adjustment's own block ("CgEd",
// content generator data): a brightness/contrast layer's values when it is
// not in the legacy mode (its "brit" block then holds zeros), and the preset
// an adjustment was made from.
//
//   0   4   descriptor version (16)
//   4   ..  descriptor: "Vrsn"; for brightness/contrast "Brgh", "Cntr",
//           "means", "Lab ", "useLegacy", "Auto"; for others a preset kind
//           and file name under a key naming the adjustment
//           ("presetKind", "curvesPresetKind", "mixerPresetFileName", ...)
#ifndef RADADI_ADJUSTMENTS_ADJUSTMENTSETTINGS_H
#define RADADI_ADJUSTMENTS_ADJUSTMENTSETTINGS_H

#include <cstdint>

#include "reader/Status.h"

namespace radadi {

struct Document;

struct AdjustmentSettings {
  int32_t version;
  uint8_t hasBrightnessContrast;  // the items below were stated
  int32_t brightness;
  int32_t contrast;
  int32_t mean;
  uint8_t labOnly;
  uint8_t useLegacy;
  uint8_t automatic;
  uint8_t hasPreset;
  int32_t presetKind;
  // UTF-16 code units as stored (big-endian), owned; null when absent.
  uint8_t* presetFileName;
  int32_t presetFileNameLength;
};

StatusCode readAdjustmentSettings(Document& doc, AdjustmentSettings& settings);
void releaseContents(AdjustmentSettings& settings);

}  // namespace radadi

#endif
