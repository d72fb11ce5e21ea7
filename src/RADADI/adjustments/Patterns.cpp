// Placeholder until the pattern reader lands: a record is passed over by its
// length.
#include "adjustments/Patterns.h"

#include <cstdlib>

#include "reader/Document.h"
#include "reader/Memory.h"
#include "reader/Stream.h"

namespace radadi {

StatusCode readPattern(Document& doc) {
  const int64_t length = readU32(doc);
  StreamRegion record(doc, (length + 3) & ~int64_t{3});
  return StatusOk;
}

void releasePatterns(Document& doc) {
  if (doc.patterns != nullptr) {
    for (int32_t i = 0; i < doc.patternCount; ++i) {
      freeAndNull(doc.patterns[i].name);
      freeAndNull(doc.patterns[i].pixels);
    }
    freeAndNull(doc.patterns);
  }
  doc.patternCount = 0;
  doc.patternCapacity = 0;
}

}  // namespace radadi
