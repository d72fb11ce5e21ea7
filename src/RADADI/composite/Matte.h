// Whether a document's stored composite holds its colour matted on white,
// and the straight colour behind it.
//
// The editor stores the merged image of a document with transparency
// blended over white: a stored colour m of alpha a is c x a + max x (1 - a),
// so a fully transparent pixel is white and a half transparent one never
// darker than half grey. Other writers store the colour straight (black or
// anything where alpha is 0). The stored samples tell the two apart:
// - matted: every pixel of alpha 0 is white in every colour, and no pixel of
//   partial alpha is darker than a blend over white can be (one 8-bit level
//   of slack); a composite without any pixel of alpha 0 counts as matted
//   when its partial pixels all fit a blend over white;
// - straight: any pixel of alpha 0 that is not white, or any partial pixel
//   below the blend's floor;
// - nothing to tell: an opaque composite, or one whose alpha is 0 or the
//   maximum alone, without any pixel of alpha 0 either.
// Only RGB and grayscale documents are judged: their colour is what the
// blend worked on. Indexed and bitmap documents have no stored transparency
// plane (their alpha 0 is the palette's), and CMYK, Lab, duotone and
// multichannel colour reaches RGB through conversions that a blend in the
// document's own space does not survive; those are kept as stored.
#ifndef RADADI_COMPOSITE_MATTE_H
#define RADADI_COMPOSITE_MATTE_H

#include <cstddef>
#include <cstdint>

namespace radadi {

struct Document;

enum class MatteEvidence : int32_t {
  Opaque = 0,             // nothing to un-matte: no partial or clear pixel
  WhiteWhereClear = 1,    // matted: the clear pixels are white, the partial ones fit
  FitsWhiteBlend = 2,     // matted: no clear pixel; every partial one fits a blend over white
  NotWhiteWhereClear = 3, // straight: a clear pixel is not white
  BelowWhiteBlend = 4,    // straight: a partial pixel is darker than a blend over white
  ModeKeptAsStored = 5,   // not judged: the document's colour mode
  NotRead = 6,            // no composite
};

struct MatteFacts {
  bool matted = false;
  MatteEvidence evidence = MatteEvidence::NotRead;
  uint64_t clearPixels = 0;   // alpha 0
  uint64_t clearWhite = 0;    // of them, white
  uint64_t partialPixels = 0; // alpha between 0 and its maximum
  uint64_t belowBlend = 0;    // of them, darker than a blend over white
};

// Counts the evidence row by row, in the samples the composite is held in.
class MatteTally {
 public:
  // B, G, R, A bytes (the BgraBuffer).
  void addBgra8(const uint8_t* row, int64_t width);
  // R, G, B, A samples.
  void addRgba8(const uint8_t* row, int64_t width);
  void addRgba16(const uint16_t* row, int64_t width);
  void addRgbaFloat(const float* row, int64_t width);
  MatteFacts facts() const;

 private:
  template <typename T>
  void add(const T* row, int64_t width, int red, int blue, T full, T slack);
  MatteFacts f_;
};

// Whether the document's colour mode is judged at all.
// (A composite stored without a transparency plane is opaque without a look.)
bool matteJudgedMode(int32_t colorMode);
// The facts of the composite a document holds (its widest form: floats,
// 16-bit samples, else the 8-bit pixels).
MatteFacts assessMatte(const Document& doc);
const char* matteEvidenceWords(MatteEvidence evidence);

// The straight colour of matted pixels, in place: c = (m - max x (1 - a)) / a,
// rounded and clamped to the sample range; colour 0 where alpha is 0.
// Floats clamp below at 0 only (linear light may exceed 1); alpha is taken
// within 0..1 there.
void unmatteBgra8(uint8_t* row, int64_t width);
void unmatteRgba16(uint16_t* row, int64_t width);
void unmatteRgbaFloat(float* row, int64_t width);

}  // namespace radadi

#endif
