#include "loader/Loader.h"

#include <cerrno>

#include "codecs/Zip.h"
#include "composite/ImageData.h"
#include "layers/CompositeLayer.h"
#include "layers/LayerAndMask.h"
#include "layers/LayerRecord.h"
#include "reader/Memory.h"
#include "reader/Stream.h"
#include "resources/ImageResources.h"

namespace radadi {

LoadResult loadDocument(const Source& source, Document** slot, const LoadOptions& options) {
  // The inflaters live as long as the load, not as long as the host's thread.
  InflaterScope inflaters;
  LoadResult result;
  if (slot == nullptr) {
    result.status = StatusNoSlot;
    return result;
  }
  Document* doc = createDocument();
  if (doc == nullptr) {
    result.status = StatusOutOfMemory;
    return result;
  }
  StatusCode status = openStream(doc->stream, source);
  if (status == StatusCannotOpen) {
    // Taken before anything else can change it: the tool words it.
    if (source.kind == Source::Kind::File && source.path != nullptr) result.systemError = errno;
    releaseDocument(doc);
    result.status = status;
    return result;
  }
  doc->parseState = ReadHeader;
  doc->loadMode = options.mode;
  doc->limits = options.limits;
  doc->keepWidePixels = options.keepWidePixels;
  doc->readsLargeAndFloat = options.largeAndFloat;
  doc->threads = options.threads;
  if (status == StatusOk) status = runSections(*doc);
  // The layers decoded on threads come before anything read after them: a
  // failure of theirs is the load's.
  const StatusCode layers = finishLayerChannels(*doc);
  if (layers != StatusOk) status = layers;
  // A buffer the budget refused is a limit the file ran into, not a failure
  // of the machine.
  if (status == StatusOutOfMemory && doc->limitHit != Limit::None) status = StatusLimitExceeded;
  result.status = status;
  result.limitHit = doc->limitHit;
  result.limits = doc->limits;
  if (status != StatusOk) {
    releaseDocument(doc);
    *slot = nullptr;
    return result;
  }
  closeStream(doc->stream);
  *slot = doc;
  return result;
}

StatusCode runSections(Document& doc) {
  while (doc.stream.fileSize > 0) {
    StatusCode status = StatusOk;
    int32_t next = Done;
    switch (doc.parseState) {
      case ReadHeader:
        status = readFileHeader(doc);
        next = doc.loadMode == LoadHeaderOnly ? Done : ReadColorModeData;
        break;
      case ReadColorModeData:
        status = readColorModeData(doc);
        next = ReadImageResources;
        break;
      case ReadImageResources:
        status = readImageResources(doc);
        next = ReadLayerAndMask;
        break;
      case ReadLayerAndMask:
        status = readLayerAndMaskInfo(doc);
        next = ReadImageData;
        break;
      case ReadImageData:
        status = readImageData(doc);
        if (status == StatusOk && wantsCompositeLayer(doc)) status = addCompositeLayer(doc);
        next = Done;
        break;
      case Done:
        return StatusOk;
      default:
        return StatusBadState;
    }
    if (status != StatusOk) return status;
    doc.parseState = next;
  }
  return StatusTruncated;
}

StatusCode releaseDocument(Document* doc) {
  if (doc == nullptr) return StatusNoSlot;
  finishLayerChannels(*doc);
  freeAndNull(doc->palette);
  doc->paletteCount = 0;
  releaseImageResources(*doc);
  releaseLayers(*doc);
  freeAndNull(doc->mergedPixels);
  freeAndNull(doc->mergedWidePixels);
  freeAndNull(doc->mergedFloatPixels);
  freeAndNull(doc->planeData);
  doc->planeDataCapacity = 0;
  delete doc;
  return StatusOk;
}

}  // namespace radadi
