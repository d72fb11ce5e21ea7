#include "loader/Loader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "codecs/Zip.h"
#include "adjustments/Patterns.h"
#include "composite/ImageData.h"
#include "layers/CompositeLayer.h"
#include "layers/LayerAndMask.h"
#include "layers/LayerRecord.h"
#include "reader/Memory.h"
#include "reader/Stream.h"
#include "resources/ImageResources.h"
#include "layers/ResourceFacts.h"
#include "loader/ColorSetup.h"

namespace radadi {

LoadedDocument* createDocument() {
  // Value-initialised: every field without an initialiser of its own is 0.
  auto* doc = new (std::nothrow) LoadedDocument();
  if (doc == nullptr) return nullptr;
  doc->mergedDataOffset = -1;
  doc->limits = Limits{};
  return doc;
}

LoadResult loadDocument(const Source& source, LoadedDocument** slot, const LoadOptions& options) {
  // The inflaters live as long as the load, not as long as the host's thread.
  InflaterScope inflaters;
  LoadResult result;
  if (slot == nullptr) {
    result.status = StatusNoSlot;
    return result;
  }
  LoadedDocument* doc = createDocument();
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
  doc->keepModeSamples = options.keepModeSamples;
  doc->readsLargeAndFloat = options.largeAndFloat;
  doc->threads = options.threads;
  doc->srgbAsked = options.srgb;
  doc->srgbForInks = options.srgbForInks;
  doc->intent = options.intent;
  if (status == StatusOk) status = runSections(*doc);
  // The layers decoded on threads come before anything read after them: a
  // failure of theirs is the load's.
  const StatusCode layers = finishLayerChannels(*doc, *doc);
  if (layers != StatusOk) status = layers;
  // A buffer the budget refused is a limit the file ran into, not a failure
  // of the machine.
  if (status == StatusOutOfMemory && doc->limitHit != Limit::None) status = StatusLimitExceeded;
  result.status = status;
  result.present = doc->stream.fileSize;
  result.declared = std::max(doc->stream.declaredEnd, doc->stream.fileSize);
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

OpenResult openDocument(const Source& source, LoadedDocument** slot, const LoadOptions& options, bool fallBack) {
  OpenResult open;
  open.load = loadDocument(source, slot, options);
  if (!fallBack || open.load.status == StatusOk) return open;
  auto retry = [&](LoadMode mode) {
    LoadOptions other = options;
    other.mode = mode;
    return loadDocument(source, slot, other);
  };
  // Memory is no damage: a document whose layers' pixels do not fit keeps
  // its records, and its composite where that fits.
  const auto overBudget = [](const LoadResult& r) {
    return r.status == StatusLimitExceeded && r.limitHit == Limit::MemoryBudget;
  };
  // Without the composite's pixels the same fallbacks hold: what fits, or
  // the composite alone where the layers cannot be read.
  const bool full = options.mode == LoadAll || options.mode == LoadLayers;
  if (full && overBudget(open.load)) {
    const LoadResult tooLarge = open.load;
    const LoadResult records = retry(LoadStructureAndComposite);
    if (records.status == StatusOk) {
      open.outcome = OpenOutcome::WithoutPixels;
      open.cause = tooLarge;
      open.load = records;
      return open;
    }
    if (!overBudget(records)) open.load = records;
  }
  if (full && open.load.status != StatusCannotOpen && !overBudget(open.load)) {
    open.cause = open.load;
    LoadResult composite = retry(LoadComposite);
    // A resource the composite does not need may be what is damaged: the
    // composite with only the resources it needs, as PSDFile reads it.
    if (composite.status != StatusOk && composite.status != StatusLimitExceeded) composite = retry(LoadMergedOnly);
    if (composite.status == StatusOk) open.outcome = OpenOutcome::CompositeOnly;
    open.load = composite;
  }
  if (overBudget(open.load) && options.mode != LoadHeaderOnly) {
    // Too large for its budget: the document still opens with what fits.
    const LoadResult tooLarge = open.load;
    if (retry(LoadStructure).status == StatusOk) {
      open.outcome = OpenOutcome::WithoutPixels;
      open.cause = tooLarge;
      open.load = LoadResult{};
      open.load.limits = tooLarge.limits;
    }
  }
  return open;
}

std::string describeLoadFailure(const LoadResult& result) {
  if (result.status == StatusCannotOpen && result.systemError != 0)
    return std::string("cannot open the file: ") + std::strerror(result.systemError);
  const std::string number = " (status " + std::to_string(result.status) + ")";
  if (result.status == StatusTruncated) {
    // The cut in the sizes that show it.
    if (result.present == 0) return "the file is empty" + number;
    if (result.present < 26)
      return "the file is " + std::to_string(result.present) +
             " bytes, shorter than the 26-byte header a PSD document starts with" + number;
    if (result.declared > result.present)
      return "the file is cut short: its parts declare " + std::to_string(result.declared) + " bytes, it holds " +
             std::to_string(result.present) + number;
  }
  const std::string limit = describeLimit(result.limitHit, result.limits);
  if (!limit.empty()) return "exceeds a limit: " + limit + " (status " + std::to_string(result.status) + ")";
  return std::string(describeStatus(result.status)) + " (status " + std::to_string(result.status) + ")";
}

StatusCode runSections(LoadedDocument& doc) {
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
        // What was read is interpreted even when a later block failed.
        if (const StatusCode facts = interpretResources(doc, doc); status == StatusOk) status = facts;
        if (status == StatusOk) status = prepareColorManagement(doc);
        next = ReadLayerAndMask;
        break;
      case ReadLayerAndMask:
        status = readLayerAndMaskInfo(doc, doc, doc, doc);
        next = ReadImageData;
        break;
      case ReadImageData:
        // No pixels wanted, or layers asked for and found: where the
        // composite stands is still noted, for reads in bands.
        status = readImageData(doc, doc.loadMode != LoadStructure && !(doc.loadMode == LoadLayers && doc.layerCount > 0));
        if (status == StatusOk && wantsCompositeLayer(doc, doc)) status = addCompositeLayer(doc, doc);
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

StatusCode releaseDocument(LoadedDocument* doc) {
  if (doc == nullptr) return StatusNoSlot;
  finishLayerChannels(*doc, *doc);
  doc->palette.reset();
  doc->paletteCount = 0;
  releaseImageResources(*doc);
  releaseLayers(*doc);
  releasePatterns(*doc);
  releaseLinkedFiles(*doc, *doc);
  freeAndNull(doc->mergedPixels);
  freeAndNull(doc->mergedWidePixels);
  freeAndNull(doc->mergedFloatPixels);
  delete doc;
  return StatusOk;
}

}  // namespace radadi
