// Adjustment layers: "levl", "curv", "brit", "blnc", "hue2", "selc", "thrs",
// "post", "mixr", "grdm", "phfl". Each reader fills the zero-filled record the
// block table hands it (the table enters it in the layer's attachment list
// and types the layer first) from the block's fixed layout; the few records
// that own buffers are freed by releaseContents.
#ifndef RADADI_ADJUSTMENTS_ADJUSTMENTLAYERS_H
#define RADADI_ADJUSTMENTS_ADJUSTMENTLAYERS_H

#include <cstdint>

#include "reader/ColorTypes.h"
#include "descriptors/TypedValues.h"
#include "reader/Status.h"

namespace radadi {

struct Document;

inline constexpr int32_t kLevelsRecordCount = 29;
inline constexpr int32_t kCurvePoints = 19;
inline constexpr int32_t kMaxCurves = 32;  // one per bit of the channel mask

struct LevelsRecord {
  uint16_t inputFloor;
  uint16_t inputCeiling;
  uint16_t outputFloor;
  uint16_t outputCeiling;
  float gamma;  // stored x 100 as a signed 16-bit value
};

struct LevelsAdjustment {
  LevelsRecord records[kLevelsRecordCount];
  uint16_t extraRecordCount;
  LevelsRecord* extraRecords;  // null without an extra section
};

struct Curve {
  uint16_t channel;
  // Points held in output/input (at most kCurvePoints; a block that stores
  // more has the rest consumed and dropped).
  uint16_t pointCount;
  uint16_t output[kCurvePoints];
  uint16_t input[kCurvePoints];
};

struct CurvesAdjustment {
  uint16_t curveCount;
  Curve* curves;
};

struct BrightnessContrastAdjustment {
  int16_t brightness;
  int16_t contrast;
  int16_t meanValue;
  uint8_t labOnly;
};

// Index 0 shadows, 1 midtones, 2 highlights.
struct ColorBalanceAdjustment {
  int16_t cyanRed[3];
  int16_t magentaGreen[3];
  int16_t yellowBlue[3];
  uint8_t preserveLuminosity;
};

struct HueSaturationAdjustment {
  uint8_t colorize;
  int16_t colorizeHue;
  int16_t colorizeSaturation;
  int16_t colorizeLightness;
  int16_t masterHue;
  int16_t masterSaturation;
  int16_t masterLightness;
  int16_t ranges[6][4];
  int16_t settings[6][3];  // hue, saturation, lightness of each range
};

struct SelectiveColorAdjustment {
  uint16_t method;
  int16_t cyan[10];
  int16_t magenta[10];
  int16_t yellow[10];
  int16_t black[10];
};

struct ThresholdAdjustment {
  uint16_t level;
};

struct PosterizeAdjustment {
  uint16_t levels;
};

struct ChannelMixerAdjustment {
  uint8_t monochrome;
  int16_t weights[4][4];  // weights[source][output channel]
  int16_t constants[4];
};

// The gradient map's stops, laid out like the descriptor gradients' stops.
struct GradientMapAdjustment {
  uint16_t version;  // 1 or 3
  uint8_t reverse;
  uint8_t dither;
  uint32_t method;     // interpolation key: "Gcls", "Lnr ", "Perc" or "Smoo"
  int32_t nameLength;  // UTF-16 code units
  uint8_t* name;       // 2 x nameLength bytes, big-endian code units
  int16_t colorStopCount;
  ColorStop* colorStops;  // kind is always 2, user colour
  int16_t transparencyStopCount;
  TransparencyStop* transparencyStops;
  int16_t expansionCount;
  int16_t interpolation;
  int16_t length;
  int16_t mode;
  int32_t randomSeed;
  int16_t showTransparency;
  int16_t vectorColor;
  int32_t roughness;
  RgbColor minimumColor;
  RgbColor maximumColor;
};

struct PhotoFilterAdjustment {
  uint16_t version;  // 3: x, y, z; 2: color
  int32_t x;
  int32_t y;
  int32_t z;
  RgbColor color;
  int32_t density;
  uint8_t preserveLuminosity;
};

StatusCode readLevels(Document& doc, LevelsAdjustment& levels, int64_t blockLength);
StatusCode readCurves(Document& doc, CurvesAdjustment& curves, int64_t blockLength);
StatusCode readBrightnessContrast(Document& doc, BrightnessContrastAdjustment& r);
StatusCode readColorBalance(Document& doc, ColorBalanceAdjustment& r);
StatusCode readHueSaturation(Document& doc, HueSaturationAdjustment& r);
StatusCode readSelectiveColor(Document& doc, SelectiveColorAdjustment& r);
StatusCode readThreshold(Document& doc, ThresholdAdjustment& r);
StatusCode readPosterize(Document& doc, PosterizeAdjustment& r);
StatusCode readChannelMixer(Document& doc, ChannelMixerAdjustment& r);
StatusCode readGradientMap(Document& doc, GradientMapAdjustment& r);
StatusCode readPhotoFilter(Document& doc, PhotoFilterAdjustment& r);

// Free what the records that own buffers hold (the record itself belongs to
// the block table).
void releaseContents(LevelsAdjustment& levels);
void releaseContents(CurvesAdjustment& curves);
void releaseContents(GradientMapAdjustment& map);

}  // namespace radadi

#endif
