// Status codes every reader returns: 0 success, negative failure. The first
// failure ends the load and is passed up unchanged.
#ifndef RADADI_READER_STATUS_H
#define RADADI_READER_STATUS_H

#include <cstdint>

namespace radadi {

using StatusCode = int32_t;

enum : StatusCode {
  StatusOk = 0,
  StatusNoSlot = -1,            // no slot for the document; null document on release
  StatusCannotOpen = -2,        // no path, or the file cannot be opened for reading
  StatusBadState = -3,          // the section state machine left 0..5
  StatusOutOfMemory = -4,       // an allocation failed, or a limit was exceeded
  StatusTruncated = -5,         // empty, too large, or shorter than declared
  StatusUnconvertedSpace = -15, // colour space without a conversion (colorToRgb)
  StatusBadDepth = -18,
  StatusBadColorMode = -19,
  StatusBadCompression = -20,
  StatusNoBlendingRanges = -56,
  StatusBadZip = -101,
  StatusBadSignature = -200,
  StatusBadVersion = -201,
  StatusBadResourceSignature = -400,
  StatusBadLayerSignature = -500,
  StatusBadBlockSignature = -528,
  StatusBadSectionDivider = -529,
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
};

// Words for a status, for messages a person reads.
const char* describeStatus(StatusCode status);

}  // namespace radadi

#endif
