#include "adjustments/Exposure.h"

#include <bit>

#include "reader/Document.h"
#include "reader/Stream.h"

namespace radadi {

// Every version seen is 1; another is read as the same layout, for the
// fields are all the block holds.
StatusCode readExposure(Document& doc, ExposureAdjustment& r) {
  r.version = readU16(doc.stream);
  r.exposure = std::bit_cast<float>(readU32(doc.stream));
  r.offset = std::bit_cast<float>(readU32(doc.stream));
  r.gamma = std::bit_cast<float>(readU32(doc.stream));
  return StatusOk;
}

}  // namespace radadi
