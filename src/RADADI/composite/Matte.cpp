/*
 * Judges from colour and alpha samples whether a composite was blended over white, and can take
 * that white back out of rows in place. assessMatte turns away documents it cannot judge, then
 * passes the rows to one MatteTally, whose counts add up until facts() reads a verdict off the
 * totals. The unmatte functions keep no state and do not look at the verdict, so the caller has to
 * consult it first. They must run once per row, since a second pass would subtract the white from
 * partial pixels again.
 */
#include "composite/Matte.h"

#include <algorithm>

#include "composite/PixelConversion.h"
#include "reader/ColorTypes.h"
#include "reader/Document.h"

namespace radadi {

template <typename T>
void MatteTally::add(const T* row, int64_t width, int red, int blue, T full, T slack) {
  // red and blue are offsets within a pixel, so one loop serves both channel orders; green is at 1
  // and alpha at 3 in either.
  for (int64_t x = 0; x < width; ++x, row += 4) {
    const T a = row[3];
    if (!(a > T(0))) {
      // A float alpha that is not a number counts as clear too: nothing
      // of it is shown.
      ++f_.clearPixels;
      if (row[red] == full && row[1] == full && row[blue] == full) ++f_.clearWhite;
      continue;
    }
    // Opaque pixels look the same matted or straight, so they add no evidence.
    if (!(a < full)) continue;
    ++f_.partialPixels;
    // A blend over white is at least full - a: the white let through.
    const T floor = full - a;
    const T lowest = std::min(row[red], std::min(row[1], row[blue]));
    // With 8 bits and alpha 128 the floor is 127: a lowest colour of 126 still fits, 125 counts as
    // below. Integer samples are promoted to int here, so the sum does not wrap.
    if (lowest + slack < floor) ++f_.belowBlend;
  }
}

void MatteTally::addBgra8(const uint8_t* row, int64_t width) {
  add<uint8_t>(row, width, 2, 0, 255, 1);
}
void MatteTally::addRgba8(const uint8_t* row, int64_t width) {
  add<uint8_t>(row, width, 0, 2, 255, 1);
}
void MatteTally::addRgba16(const uint16_t* row, int64_t width) {
  add<uint16_t>(row, width, 0, 2, 65535, 257);
}
void MatteTally::addRgbaFloat(const float* row, int64_t width) {
  add<float>(row, width, 0, 2, 1.0f, 1.0f / 255.0f);
}

MatteFacts MatteTally::facts() const {
  MatteFacts f = f_;
  // The order ranks the evidence: one clear pixel that is not white settles it as straight,
  // whatever the partial pixels say.
  if (f.clearPixels > f.clearWhite) {
    f.evidence = MatteEvidence::NotWhiteWhereClear;
  } else if (f.belowBlend > 0) {
    f.evidence = MatteEvidence::BelowWhiteBlend;
  } else if (f.clearPixels > 0) {
    f.evidence = MatteEvidence::WhiteWhereClear;
  } else if (f.partialPixels > 0) {
    f.evidence = MatteEvidence::FitsWhiteBlend;
  } else {
    f.evidence = MatteEvidence::Opaque;
  }
  f.matted = f.evidence == MatteEvidence::WhiteWhereClear || f.evidence == MatteEvidence::FitsWhiteBlend;
  return f;
}

bool matteJudgedMode(int32_t colorMode) { return colorMode == RGB || colorMode == Grayscale; }

MatteFacts assessMatte(const Document& doc) {
  MatteFacts none;
  if (doc.canvasWidth <= 0 || doc.canvasHeight <= 0) return none;
  if (!matteJudgedMode(doc.colorMode)) {
    none.evidence = MatteEvidence::ModeKeptAsStored;
    return none;
  }
  if (mergedTransparencyPlane(doc) < 0) {
    none.evidence = MatteEvidence::Opaque;
    return none;
  }
  // The 8-bit pixels must exist even when the floats or 16-bit samples are the ones read below.
  if (doc.mergedPixels == nullptr) return none;
  MatteTally tally;
  const int64_t width = doc.canvasWidth;
  const size_t rowSamples = static_cast<size_t>(width) * 4;
  for (int64_t y = 0; y < doc.canvasHeight; ++y) {
    const size_t at = static_cast<size_t>(y) * rowSamples;
    if (doc.mergedFloatPixels != nullptr)
      tally.addRgbaFloat(doc.mergedFloatPixels + at, width);
    else if (doc.mergedWidePixels != nullptr)
      tally.addRgba16(doc.mergedWidePixels + at, width);
    else
      tally.addBgra8(doc.mergedPixels + at, width);
  }
  return tally.facts();
}

const char* matteEvidenceWords(MatteEvidence evidence) {
  switch (evidence) {
    case MatteEvidence::Opaque: return "straight as stored: nothing is transparent in part or whole";
    case MatteEvidence::WhiteWhereClear:
      return "matted on white: every clear pixel is white and every partial one fits a blend over white";
    case MatteEvidence::FitsWhiteBlend:
      return "matted on white: no pixel is clear and every partial one fits a blend over white";
    case MatteEvidence::NotWhiteWhereClear: return "straight as stored: a clear pixel is not white";
    case MatteEvidence::BelowWhiteBlend:
      return "straight as stored: a partial pixel is darker than a blend over white can be";
    case MatteEvidence::ModeKeptAsStored: return "kept as stored: the colour mode is not judged";
    case MatteEvidence::NotRead: return "no stored composite was read";
  }
  return "";
}

namespace {

// (m - (full - a)) x full / a, rounded to nearest, within 0..full; the
// caller has a > 0.
template <typename Wide>
Wide straight(Wide m, Wide a, Wide full) {
  // Wide must be signed, as this goes negative for colours under the floor. For 8 bits, m 191 and
  // a 128 give lifted 64, then (16320 + 64) / 128 = 128.
  const Wide lifted = m + a - full;
  if (lifted <= 0) return 0;
  const Wide c = (lifted * full + a / 2) / a;
  return c > full ? full : c;
}

}  // namespace

void unmatteBgra8(uint8_t* row, int64_t width) {
  for (int64_t x = 0; x < width; ++x, row += 4) {
    const int32_t a = row[3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c)
      row[c] = a == 0 ? 0 : static_cast<uint8_t>(straight<int32_t>(row[c], a, 255));
  }
}

void unmatteRgba16(uint16_t* row, int64_t width) {
  for (int64_t x = 0; x < width; ++x, row += 4) {
    // 64 bits, because lifted x 65535 can exceed what 32 bits hold.
    const int64_t a = row[3];
    if (a == 65535) continue;
    for (int c = 0; c < 3; ++c)
      row[c] = a == 0 ? 0 : static_cast<uint16_t>(straight<int64_t>(row[c], a, 65535));
  }
}

void unmatteRgbaFloat(float* row, int64_t width) {
  for (int64_t x = 0; x < width; ++x, row += 4) {
    const float a = row[3];
    if (a >= 1.0f) continue;
    for (int c = 0; c < 3; ++c) {
      // Written as a negation so that an alpha that is not a number also clears the colour instead
      // of spreading through the division.
      if (!(a > 0.0f)) {
        row[c] = 0.0f;
        continue;
      }
      const float v = (row[c] - (1.0f - a)) / a;
      row[c] = v > 0.0f ? v : 0.0f;  // also for a colour that is not a number
    }
  }
}

}  // namespace radadi
