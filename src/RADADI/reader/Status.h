// Every status a reader returns: 0 success, negative failure. The first
// failure ends the load and is passed up unchanged. The numbers are part of
// what hosts and stored test expectations rely on: they never change, and a
// new failure gets a new number.
#ifndef RADADI_READER_STATUS_H
#define RADADI_READER_STATUS_H

#include <cstdint>

namespace radadi {

using StatusCode = int32_t;

enum Status : StatusCode {
  StatusOk = 0,
  StatusNoSlot = -1,             // no slot for the document; null document on release
  StatusCannotOpen = -2,         // no path, or the file cannot be opened for reading
  StatusBadState = -3,           // the section state machine left 0..5
  StatusOutOfMemory = -4,        // an allocation failed
  StatusTruncated = -5,          // empty, too large, or shorter than declared
  StatusLimitExceeded = -6,      // a host-set limit was hit; the load names which
  StatusUnconvertedSpace = -15,  // colour space without a conversion (colorToRgb)
  StatusBadDepth = -18,
  StatusBadColorMode = -19,
  StatusBadCompression = -20,
  StatusNoBlendingRanges = -56,
  StatusBadZip = -101,
  StatusBadSignature = -200,
  StatusBadVersion = -201,
  StatusBadResourceSignature = -400,
  StatusBadLayerSignature = -500,
  // Adjustment layers.
  StatusLevelsVersion = -503,
  StatusLevelsExtraSignature = -505,
  StatusLevelsLength = -506,  // the reader would run past its block
  StatusLevelsExtraVersion = -507,
  StatusCurvesVersion = -508,
  StatusCurvesExtraSignature = -509,
  StatusCurvesExtraVersion = -510,
  StatusHueSaturationVersion = -511,
  StatusSelectiveColorVersion = -512,
  StatusChannelMixerVersion = -513,
  StatusPhotoFilterVersion = -514,
  StatusGradientMapVersion = -515,
  // Layer effects blocks ("lrFX", "lfx2").
  StatusBadEffectsVersion = -516,
  StatusBadEffectSignature = -517,
  StatusBadEffectKey = -518,
  StatusBadCommonStateVersion = -519,
  StatusBadShadowVersion = -520,
  StatusBadOuterGlowVersion = -521,
  StatusBadInnerGlowVersion = -522,
  StatusBadBevelVersion = -523,
  StatusBadSolidFillVersion = -524,
  // Fill layers.
  StatusBadSolidColorFill = -525,
  StatusBadGradientFill = -526,
  StatusBadBlockSignature = -528,
  StatusBadSectionDivider = -529,
  StatusBadPatternFill = -530,
  StatusBadPatternVersion = -531,
  StatusBadUnicodeName = -532,  // a "luni" block with a negative length
  // A section, block or channel length with its top bit set (2^31 or more
  // in a 4-byte field, 2^63 in an 8-byte one): no input can hold it, and
  // read as signed it would run backwards.
  StatusBadLength = -533,
};

// One sentence for a status, for messages a person reads; every status has
// its own, and a number outside the table says so.
const char* describeStatus(StatusCode status);

}  // namespace radadi

#endif
