// Placeholder until the resource readers land: the section is passed over by
// its length.
#include "resources/ImageResources.h"

#include <cstdlib>

#include "reader/Document.h"
#include "reader/Memory.h"
#include "reader/Stream.h"

namespace radadi {

StatusCode readImageResources(Document& doc) {
  const int64_t length = static_cast<int32_t>(readU32(doc));
  StreamRegion section(doc, length);
  return StatusOk;
}

void releaseImageResources(Document& doc) {
  if (doc.extraChannels != nullptr) {
    for (int32_t i = 0; i < doc.extraChannelCount; ++i) {
      freeAndNull(doc.extraChannels[i].plane);
      freeAndNull(doc.extraChannels[i].unicodeName);
    }
    freeAndNull(doc.extraChannels);
  }
  doc.extraChannelCount = 0;
  freeAndNull(doc.layerGroupIds);
  freeAndNull(doc.thumbnailData);
  freeAndNull(doc.writerName);
  freeAndNull(doc.readerName);
}

}  // namespace radadi
