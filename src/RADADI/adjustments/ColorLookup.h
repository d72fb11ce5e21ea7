// Colour lookup adjustment layers ("clrL"): a table the editor applies,
// kept as the file holds it (the renderer does not apply it).
//
//   0   2   version (1)
//   2   4   descriptor version (16)
//   6   ..  descriptor: "lookupType" (an enumeration: "3DLUT", "abstractProfile",
//           "deviceLinkProfile"), "Nm  " (the profile's or table's name,
//           often the path it was loaded from), "Dthr" (dither), "profile"
//           (raw data: an ICC profile), "LUTFormat" (an enumeration:
//           "LUTFormatCUBE", "LUTFormat3DL", ...), "LUT3DFileData" (raw data:
//           the table file's bytes), "LUT3DFileName", and items not read here
#ifndef RADADI_ADJUSTMENTS_COLORLOOKUP_H
#define RADADI_ADJUSTMENTS_COLORLOOKUP_H

#include <cstdint>

#include "reader/Status.h"

namespace radadi {

struct Document;

inline constexpr int32_t kLookupWordSize = 48;

struct ColorLookupAdjustment {
  uint16_t version;
  char lookupType[kLookupWordSize];  // the enumeration's value, NUL-terminated; "" when absent
  char format[kLookupWordSize];      // "LUTFormat"'s value; "" when absent
  uint8_t dither;
  // UTF-16 code units as stored (big-endian), owned; null when absent.
  uint8_t* name;
  int32_t nameLength;
  uint8_t* fileName;
  int32_t fileNameLength;
  // Raw data as stored, owned; null when absent.
  uint8_t* profile;
  int64_t profileSize;
  uint8_t* tableData;
  int64_t tableSize;
};

StatusCode readColorLookup(Document& doc, ColorLookupAdjustment& lookup);
void releaseContents(ColorLookupAdjustment& lookup);

}  // namespace radadi

#endif
