// What the smart-object readers share: text they keep (UTF-8, owned), the
// warp of a placed picture, and a descriptor walk that knows every value type
// these blocks carry.
//
// The descriptors of "SoLd" and "PlLd" hold object arrays ("ObAr") of
// unit-float lists ("UnFl") for a custom warp, and a smart filter's settings
// may hold raw data ("tdta") and large integers ("comp"). The shared skip of
// descriptors/ consumes nothing for those types, after which the walk would
// read a key from the middle of a value; the skip here steps over them too.
#ifndef RADADI_PLACED_PLACEDVALUES_H
#define RADADI_PLACED_PLACEDVALUES_H

#include <cstdint>

#include "reader/Status.h"

namespace radadi {

struct Document;

// Text as UTF-8 with a terminating zero; null (length 0) when the block did
// not hold it. The editor ends most of its strings with a U+0000, which is
// not kept.
struct PlacedText {
  char* utf8;
  int32_t length;  // bytes before the terminating zero
};

// Pascal strings (a length byte, then the bytes) fit here whole.
inline constexpr int32_t kPlacedIdCapacity = 256;
// Enumeration values ("warpCustom", "Hrzn") are kept up to this many bytes
// less one; the longest the editor writes has 20.
inline constexpr int32_t kPlacedEnumCapacity = 32;

// The warp of a placed picture: "warp" (and "quiltWarp") of a smart object's
// descriptor, or the warp descriptor of "PlLd". The mesh is the custom
// envelope's points, row by row, in the placed picture's pixels; a quilt warp
// adds its slice positions.
struct PlacedWarp {
  uint8_t present;
  char style[kPlacedEnumCapacity];  // "warpStyle": "warpNone", "warpArc", "warpCustom", ...
  double value;                     // "warpValue": the bend, in percent
  double perspective;               // "warpPerspective"
  double perspectiveOther;          // "warpPerspectiveOther"
  char rotate[kPlacedEnumCapacity];  // "warpRotate": "Hrzn" or "Vrtc"
  double bounds[4];                  // "bounds": top, left, bottom, right
  int32_t uOrder;
  int32_t vOrder;
  int32_t deformRows;     // "deformNumRows" (quilt warps)
  int32_t deformColumns;  // "deformNumCols"
  int32_t meshPointCount;
  double* meshPoints;  // meshPointCount x, y pairs ("meshPoints": "Hrzn", "Vrtc")
  int32_t sliceXCount;
  double* sliceX;  // "quiltSliceX"
  int32_t sliceYCount;
  double* sliceY;  // "quiltSliceY"
  // The mesh or a slice list promised more values than its block holds: it
  // is left empty.
  uint8_t cut;
};

// Converts 2 x count bytes of big-endian UTF-16 into owned UTF-8 (unpaired
// surrogates become U+FFFD, trailing U+0000 are dropped). StatusOutOfMemory
// when the buffer cannot be had.
StatusCode placedTextFromUtf16(Document& doc, const uint8_t* units, int64_t count, PlacedText& out);

// A Unicode string as stored (4-byte count, then the code units) into owned
// UTF-8. A count beyond the bytes left keeps the code units that are there.
StatusCode readPlacedUnicode(Document& doc, PlacedText& out);

// One length byte and its bytes, into a zero-terminated field.
void readPlacedPascal(Document& doc, char (&out)[kPlacedIdCapacity]);

void releasePlacedText(PlacedText& text);
void releasePlacedWarp(PlacedWarp& warp);

// --- Descriptor walk --------------------------------------------------------

inline constexpr int32_t kPlacedKeyCapacity = 64;

// One item key as its name, whichever form it is stored in: the text, or the
// four characters of a code ("Sz  ", trailing spaces kept). Longer text is
// cut to fit and consumed whole.
void readPlacedKey(Document& doc, char (&key)[kPlacedKeyCapacity]);
bool placedKeyIs(const char* key, const char* name);

// Steps over one value of the type already read; nesting deeper than the
// document's descriptor depth is not followed.
void skipPlacedValue(Document& doc, uint32_t valueType, int32_t depth);

// A number of any numeric type ("doub", "UntF", "long", "comp", "bool");
// other types are stepped over and give 0.
double readPlacedNumber(Document& doc, uint32_t valueType, int32_t depth);
int32_t readPlacedInteger(Document& doc, uint32_t valueType, int32_t depth);

// A "TEXT" value into owned UTF-8 (an earlier value of the key is replaced);
// other types are stepped over.
StatusCode readPlacedTextValue(Document& doc, uint32_t valueType, PlacedText& out, int32_t depth);

// An "enum" value's enumeration value (its type is dropped); other types are
// stepped over and leave out empty.
void readPlacedEnum(Document& doc, uint32_t valueType, char (&out)[kPlacedEnumCapacity], int32_t depth);

// A "VlLs" of numbers: the first `capacity` into out, the rest stepped over.
// Returns how many items the list held (0 for another type, which is
// stepped over).
int32_t readPlacedNumbers(Document& doc, uint32_t valueType, double* out, int32_t capacity, int32_t depth);

// The body of a warp descriptor (class name onward), as "warp", "quiltWarp"
// and the warp of "PlLd" store it. Replaces what warp held.
StatusCode readPlacedWarp(Document& doc, PlacedWarp& warp, int32_t depth);

// True when a descriptor nested this deep may still be read.
bool placedDepthAllows(const Document& doc, int32_t depth);

}  // namespace radadi

#endif
