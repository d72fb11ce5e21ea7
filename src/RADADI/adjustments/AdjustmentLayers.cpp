// Adjustment layer blocks. The dispatcher hands each block over inside a
// bounded region of the block, so a read past the block delivers nothing;
// the readers still check every count against the bytes the block has left
// before they allocate or loop on it.
#include "adjustments/AdjustmentLayers.h"

#include <bit>
#include <cstdlib>

#include "composite/Color.h"
#include "reader/CheckedMath.h"
#include "reader/Document.h"
#include "reader/Memory.h"
#include "reader/Stream.h"

namespace radadi {

namespace {

// offset | size | field
//      0 |    2 | input floor
//      2 |    2 | input ceiling
//      4 |    2 | output floor
//      6 |    2 | output ceiling
//      8 |    2 | gamma x 100, signed
void readLevelsRecord(Document& doc, LevelsRecord& r) {
  r.inputFloor = readU16(doc.stream);
  r.inputCeiling = readU16(doc.stream);
  r.outputFloor = readU16(doc.stream);
  r.outputCeiling = readU16(doc.stream);
  r.gamma = static_cast<float>(readI16(doc.stream) / 100.0);
}

constexpr int64_t kLevelsRecordBytes = 10;

}  // namespace

// "levl" (L = data length rounded to even):
// offset | size     | field
//      0 |        2 | version, 2
//      2 | 29 x 10  | records
//    292 |        4 | "Lvls"   (only when 292 < L - 4)
//    296 |        2 | extra version, 3
//    298 |        2 | total record count K
//    300 | 10 each  | K - 29 further records
// Writers pad the block; only a reader that would run past L fails (-506).
StatusCode readLevels(Document& doc, LevelsAdjustment& levels, int64_t blockLength) {
  uint16_t version = 0;
  if (!tryReadU16(doc.stream, version) || version != 2) return StatusLevelsVersion;
  for (LevelsRecord& r : levels.records) readLevelsRecord(doc, r);

  const int64_t length = blockLength;
  int64_t consumed = 2 + kLevelsRecordCount * kLevelsRecordBytes;
  if (consumed > length) return StatusLevelsLength;
  if (consumed < length - 4) {
    if (!readU32Is(doc.stream, fourCC("Lvls"))) return StatusLevelsExtraSignature;
    uint16_t extraVersion = 0;
    if (!tryReadU16(doc.stream, extraVersion) || extraVersion != 3) return StatusLevelsExtraVersion;
    consumed += 8;
    if (consumed > length) return StatusLevelsLength;
    // K below 29 wraps to a large count, which the block cannot hold.
    levels.extraRecordCount = static_cast<uint16_t>(readU16(doc.stream) - kLevelsRecordCount);
    consumed += levels.extraRecordCount * kLevelsRecordBytes;
    if (consumed > length) return StatusLevelsLength;
    levels.extraRecords = docAllocArray<LevelsRecord>(doc, levels.extraRecordCount);
    if (levels.extraRecords == nullptr) return StatusOutOfMemory;
    for (uint16_t i = 0; i < levels.extraRecordCount; ++i)
      readLevelsRecord(doc, levels.extraRecords[i]);
  }
  return StatusOk;
}

// "curv":
// offset | size | field
//      0 |    1 | dropped
//      1 |    2 | version, 1 or 4
//      3 |    4 | channel bit mask
//      7 |  ... | per set bit from bit 0: point count (2), points (output 2, input 2)
//   then |    4 | "Crv "   (only when fewer than 4 bytes of L are left over)
//        |    2 | extra version, 4
//        |    4 | curve count
//        |  ... | per curve: channel id (2), point count (2), points
// The extra section only confirms and relabels the curves: a disagreement
// ends the reader with success.
StatusCode readCurves(Document& doc, CurvesAdjustment& curves, int64_t blockLength) {
  const int64_t start = doc.stream.position;
  readU8(doc.stream);
  uint16_t version = 0;
  if (!tryReadU16(doc.stream, version) || (version != 1 && version != 4)) return StatusCurvesVersion;
  const uint32_t mask = readU32(doc.stream);
  curves.curveCount = static_cast<uint16_t>(std::popcount(mask));
  curves.curves = docAllocArray<Curve>(doc, curves.curveCount);
  if (curves.curves == nullptr) {
    curves.curveCount = 0;
    return StatusOutOfMemory;
  }

  // Counts as stored, for the extra section's comparison; pointCount keeps
  // only the points the record can hold.
  uint16_t storedCounts[kMaxCurves] = {};
  int32_t bit = 0;
  for (uint16_t i = 0; i < curves.curveCount; ++i, ++bit) {
    while (((mask >> bit) & 1u) == 0) ++bit;
    Curve& curve = curves.curves[i];
    curve.channel = static_cast<uint16_t>(bit);
    storedCounts[i] = readU16(doc.stream);
    curve.pointCount = storedCounts[i] < kCurvePoints ? storedCounts[i] : kCurvePoints;
    for (uint32_t j = 0; j < storedCounts[i] && bytesLeft(doc.stream) >= 4; ++j) {
      const uint16_t output = readU16(doc.stream);
      const uint16_t input = readU16(doc.stream);
      if (j < kCurvePoints) {
        curve.output[j] = output;
        curve.input[j] = input;
      }
    }
  }

  if (doc.stream.position - start >= int64_t{blockLength} - 4) return StatusOk;
  if (!readU32Is(doc.stream, fourCC("Crv "))) return StatusCurvesExtraSignature;
  uint16_t extraVersion = 0;
  if (!tryReadU16(doc.stream, extraVersion) || extraVersion != 4) return StatusCurvesExtraVersion;
  if (readU32(doc.stream) != curves.curveCount) return StatusOk;
  for (uint16_t i = 0; i < curves.curveCount; ++i) {
    if (bytesLeft(doc.stream) < 4) return StatusOk;
    Curve& curve = curves.curves[i];
    curve.channel = readU16(doc.stream);
    const uint16_t count = readU16(doc.stream);
    if (count != storedCounts[i]) return StatusOk;
    for (uint32_t j = 0; j < count; ++j) {
      if (bytesLeft(doc.stream) < 4) return StatusOk;
      const uint16_t output = readU16(doc.stream);
      const uint16_t input = readU16(doc.stream);
      if (j < kCurvePoints && (output != curve.output[j] || input != curve.input[j])) return StatusOk;
    }
  }
  return StatusOk;
}

// "brit": brightness (2), contrast (2), mean value (2), Lab only (1).
StatusCode readBrightnessContrast(Document& doc, BrightnessContrastAdjustment& r) {
  r.brightness = readI16(doc.stream);
  r.contrast = readI16(doc.stream);
  r.meanValue = readI16(doc.stream);
  r.labOnly = readU8(doc.stream);
  return StatusOk;
}

// "blnc": cyan-red, magenta-green, yellow-blue (2 each) for shadows,
// midtones, highlights; then a 2-byte preserve-luminosity field. Editors
// store "on" as 01 00 and others as 00 01, so any non-zero value is on.
StatusCode readColorBalance(Document& doc, ColorBalanceAdjustment& r) {
  for (int i = 0; i < 3; ++i) {
    r.cyanRed[i] = readI16(doc.stream);
    r.magentaGreen[i] = readI16(doc.stream);
    r.yellowBlue[i] = readI16(doc.stream);
  }
  r.preserveLuminosity = readU16(doc.stream) != 0 ? 1 : 0;
  return StatusOk;
}

// "hue2":
// offset | size   | field
//      0 |      2 | version, 2
//      2 |      1 | colorize
//      3 |      1 | dropped
//      4 |  6 x 2 | colorize hue, saturation, lightness; master the same
//     16 | 6 x 14 | per range: four range values, then hue, saturation, lightness
StatusCode readHueSaturation(Document& doc, HueSaturationAdjustment& r) {
  uint16_t version = 0;
  if (!tryReadU16(doc.stream, version) || version != 2) return StatusHueSaturationVersion;
  r.colorize = readU8(doc.stream);
  readU8(doc.stream);
  r.colorizeHue = readI16(doc.stream);
  r.colorizeSaturation = readI16(doc.stream);
  r.colorizeLightness = readI16(doc.stream);
  r.masterHue = readI16(doc.stream);
  r.masterSaturation = readI16(doc.stream);
  r.masterLightness = readI16(doc.stream);
  for (int range = 0; range < 6; ++range) {
    for (int16_t& v : r.ranges[range]) v = readI16(doc.stream);
    for (int16_t& v : r.settings[range]) v = readI16(doc.stream);
  }
  return StatusOk;
}

// "selc": version (2, must be 1), method (2), then ten colour ranges of
// cyan, magenta, yellow, black (2 each).
StatusCode readSelectiveColor(Document& doc, SelectiveColorAdjustment& r) {
  uint16_t version = 0;
  if (!tryReadU16(doc.stream, version) || version != 1) return StatusSelectiveColorVersion;
  r.method = readU16(doc.stream);
  for (int range = 0; range < 10; ++range) {
    r.cyan[range] = readI16(doc.stream);
    r.magenta[range] = readI16(doc.stream);
    r.yellow[range] = readI16(doc.stream);
    r.black[range] = readI16(doc.stream);
  }
  return StatusOk;
}

// "thrs": level (2), 2 bytes dropped.
StatusCode readThreshold(Document& doc, ThresholdAdjustment& r) {
  r.level = readU16(doc.stream);
  readU16(doc.stream);
  return StatusOk;
}

// "post": levels (2), 2 bytes dropped.
StatusCode readPosterize(Document& doc, PosterizeAdjustment& r) {
  r.levels = readU16(doc.stream);
  readU16(doc.stream);
  return StatusOk;
}

// "mixr": version (2, must be 1), monochrome in the low byte of a 2-byte
// field, then per output channel four source weights and a constant.
StatusCode readChannelMixer(Document& doc, ChannelMixerAdjustment& r) {
  uint16_t version = 0;
  if (!tryReadU16(doc.stream, version) || version != 1) return StatusChannelMixerVersion;
  r.monochrome = static_cast<uint8_t>(readU16(doc.stream) & 0xFF);
  for (int k = 0; k < 4; ++k) {
    for (int s = 0; s < 4; ++s) r.weights[s][k] = readI16(doc.stream);
    r.constants[k] = readI16(doc.stream);
  }
  return StatusOk;
}

// "grdm":
// size        | field
//           2 | version, 1 or 3
//           1 | reverse
//           1 | dither
//           4 | interpolation method key   (version 3 only; "Gcls" for version 1)
//           4 | name length n
//          2n | name
//           2 | colour stop count
//     20 each | location (4), midpoint (4), colour structure (10), 2 dropped
//           2 | transparency stop count
//     10 each | location (4), midpoint (4), opacity (2)
//           2 | expansion count       (the rest only when above 0)
//           2 | interpolation
//           2 | length                (the rest only when at least 32)
//           2 | mode
//           4 | random seed
//           2 | show transparency
//           2 | vector colour
//           4 | roughness
//           2 | colour model
//       4 x 2 | minimum colour components
//       4 x 2 | maximum colour components
//           2 | dropped
// Counts are checked against the block before anything is allocated: a
// negative one fails like an allocation (-4), one the block cannot hold is
// truncated data (-5).
StatusCode readGradientMap(Document& doc, GradientMapAdjustment& r) {
  uint16_t version = 0;
  if (!tryReadU16(doc.stream, version) || (version != 1 && version != 3)) return StatusGradientMapVersion;
  r.version = version;
  r.reverse = readU8(doc.stream) != 0 ? 1 : 0;
  r.dither = readU8(doc.stream) != 0 ? 1 : 0;
  // Version 1 predates the choice of method and always interpolated classically.
  r.method = version == 3 ? readU32(doc.stream) : fourCC("Gcls");

  const int32_t nameLength = readI32(doc.stream);
  if (nameLength < 0) return StatusOutOfMemory;
  if (int64_t{nameLength} * 2 > bytesLeft(doc.stream)) return StatusTruncated;
  r.name = static_cast<uint8_t*>(docAlloc(doc, static_cast<uint64_t>(nameLength), 2));
  if (r.name == nullptr) return StatusOutOfMemory;
  r.nameLength = nameLength;
  readBytes(doc.stream, nameLength * 2, r.name);

  const int16_t colorStops = readI16(doc.stream);
  if (colorStops < 0) return StatusOutOfMemory;
  if (int64_t{colorStops} * 20 > bytesLeft(doc.stream)) return StatusTruncated;
  r.colorStops = docAllocArray<ColorStop>(doc, static_cast<uint64_t>(colorStops));
  if (r.colorStops == nullptr) return StatusOutOfMemory;
  r.colorStopCount = colorStops;
  for (int16_t i = 0; i < colorStops; ++i) {
    ColorStop& stop = r.colorStops[i];
    stop.location = readI32(doc.stream);
    stop.midpoint = readI32(doc.stream);
    stop.color = readColorSpec(doc);
    readU16(doc.stream);
    stop.kind = 2;
  }

  const int16_t transparencyStops = readI16(doc.stream);
  if (transparencyStops < 0) return StatusOutOfMemory;
  if (int64_t{transparencyStops} * 10 > bytesLeft(doc.stream)) return StatusTruncated;
  r.transparencyStops =
      docAllocArray<TransparencyStop>(doc, static_cast<uint64_t>(transparencyStops));
  if (r.transparencyStops == nullptr) return StatusOutOfMemory;
  r.transparencyStopCount = transparencyStops;
  for (int16_t i = 0; i < transparencyStops; ++i) {
    TransparencyStop& stop = r.transparencyStops[i];
    stop.location = readI32(doc.stream);
    stop.midpoint = readI32(doc.stream);
    stop.opacity = readI16(doc.stream);
  }

  r.expansionCount = readI16(doc.stream);
  if (r.expansionCount > 0) {
    r.interpolation = readI16(doc.stream);
    r.length = readI16(doc.stream);
    if (r.length >= 32) {
      r.mode = readI16(doc.stream);
      r.randomSeed = readI32(doc.stream);
      r.showTransparency = readI16(doc.stream);
      r.vectorColor = readI16(doc.stream);
      r.roughness = readI32(doc.stream);
      const int16_t model = readI16(doc.stream);
      RgbColor* colors[2] = {&r.minimumColor, &r.maximumColor};
      for (RgbColor* color : colors) {
        uint16_t w[4];
        // The high byte of each component, sign kept, as colour structures do.
        for (uint16_t& v : w) v = static_cast<uint16_t>(readI16(doc.stream) >> 8);
        *color = kUnconvertedColor;
        if (static_cast<uint16_t>(model) <= 7) colorToRgb(model, w[0], w[1], w[2], w[3], color);
      }
    }
  }
  readU16(doc.stream);
  return StatusOk;
}

// "phfl":
// version 3: version (2), X, Y, Z (4 each, the colour << 8), density (4),
//            preserve luminosity (1), 1 dropped
// version 2: version (2), colour structure (10), density (4),
//            preserve luminosity (1), 1 dropped  -- older writers
StatusCode readPhotoFilter(Document& doc, PhotoFilterAdjustment& r) {
  uint16_t version = 0;
  if (!tryReadU16(doc.stream, version) || (version != 2 && version != 3)) return StatusPhotoFilterVersion;
  r.version = version;
  if (version == 3) {
    r.x = readI32(doc.stream) >> 8;
    r.y = readI32(doc.stream) >> 8;
    r.z = readI32(doc.stream) >> 8;
  } else {
    r.color = readColorSpec(doc);
  }
  r.density = readI32(doc.stream);
  r.preserveLuminosity = readU8(doc.stream) != 0 ? 1 : 0;
  readU8(doc.stream);
  return StatusOk;
}

void releaseContents(LevelsAdjustment& levels) { freeAndNull(levels.extraRecords); }

void releaseContents(CurvesAdjustment& curves) { freeAndNull(curves.curves); }

void releaseContents(GradientMapAdjustment& map) {
  freeAndNull(map.name);
  freeAndNull(map.colorStops);
  freeAndNull(map.transparencyStops);
}

}  // namespace radadi
