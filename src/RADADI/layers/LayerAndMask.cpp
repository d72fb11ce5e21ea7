// The layer and mask information section.
//
// offset | size  | field
//      0 | 4     | length (signed) of the rest of the section
//      4 | 4 + n | layer information (LayerInfo.cpp)
//        | 4 + n | global layer mask information
//        | ...   | tagged blocks: "8BIM", key, length (4, signed), data
//
// The whole section is one bounded region: a layer information whose odd
// length was rounded up, or a global mask length cut by the section's end,
// can never take bytes of the merged image data that follows.
#include "layers/LayerAndMask.h"

#include <algorithm>
#include <span>

#include "adjustments/Patterns.h"
#include "composite/Color.h"
#include "layers/BlockTable.h"
#include "layers/LayerRecord.h"
#include "placed/LinkedFiles.h"
#include "placed/PlacedLayer.h"
#include "placed/SmartObject.h"
#include "reader/CheckedMath.h"
#include "reader/Document.h"
#include "reader/Memory.h"
#include "reader/Stream.h"

namespace radadi {
namespace {

void releaseScratch(Document& doc) {
  docFreeArray(doc, doc.planeData);
  docFreeArray(doc, doc.packedData);
}

// Pattern records follow one another to the end of the block; a record that
// consumes nothing (the data ends inside it) ends the list.
StatusCode readPatternList(Document& doc, PatternSet& patterns, const StreamRegion& block) {
  StatusCode result = StatusOk;
  while (block.remaining() >= 4 && bytesLeft(doc.stream) > 0) {
    const int64_t before = doc.stream.position;
    result = readPattern(doc, patterns);
    if (doc.stream.position <= before) break;
  }
  return result;
}

bool isLinkedFilesKey(uint32_t key) {
  return key == fourCC("lnk2") || key == fourCC("lnkD") || key == fourCC("lnk3") || key == fourCC("lnkE");
}

// Smart objects name their file by its unique id; the files come after the
// records, so the links are made once the section has been read (whatever
// it held, the attachments then say what they found).
void linkAttachments(LayerList& layers, const LinkedFileList& files) {
  for (int32_t i = 0; layers.layers != nullptr && i < layers.layerCount; ++i) {
    for (Attachment& attachment : std::span<Attachment>(layers.layers[i].attachments,
                                                        static_cast<size_t>(std::max(layers.layers[i].attachmentCount, 0)))) {
      if (SmartObjectRecord* so = attachment.as<SmartObjectRecord>()) linkSmartObject(*so, files);
      if (PlacedLayerRecord* placed = attachment.as<PlacedLayerRecord>()) linkPlacedLayer(*placed, files);
    }
  }
}

StatusCode readGlobalBlocks(Document& doc, LayerList& layers, PatternSet& patterns, LinkedFileList& files,
                            const StreamRegion& section) {
  StatusCode result = StatusOk;
  while (section.remaining() > 12) {
    const uint32_t signature = readU32(doc.stream);
    if (signature != fourCC("8BIM") && !(signature == fourCC("8B64") && doc.largeDocument)) break;
    const uint32_t key = readU32(doc.stream);
    if (key == fourCC("Lr16") || key == fourCC("Lr32")) {
      // The block's length field is the layer information's own.
      result = readLayerInfo(doc, layers);
      continue;
    }
    const int64_t blockLength = blockLengthOf(doc, signature, key);
    if (blockLength < 0) return StatusBadLength;
    StreamRegion block(doc.stream, blockLength);
    if (key == fourCC("Patt") || key == fourCC("Pat2")) result = readPatternList(doc, patterns, block);
    // Only a failed allocation fails the document: the readers step over
    // what they cannot read.
    if (isLinkedFilesKey(key)) {
      const StatusCode linked = readLinkedFiles(doc, files, key);
      if (linked != StatusOk) return linked;
    }
  }
  return result;
}

}  // namespace

StatusCode readLayerAndMaskInfo(Document& doc, LayerList& layers, PatternSet& patterns, LinkedFileList& files) {
  const int64_t length = readLength(doc.stream);
  if (length < 0) return StatusBadLength;
  if (length == 0) return StatusOk;
  StreamRegion section(doc.stream, length);
  if (doc.loadMode == LoadMergedOnly || doc.loadMode == LoadComposite ||
      doc.loadMode == LoadThumbnailOnly || doc.loadMode == LoadExifOnly)
    return StatusOk;

  const StatusCode status = readLayerInfo(doc, layers);
  releaseScratch(doc);
  if (status != StatusOk) return status;
  const StatusCode mask = readGlobalMaskInfo(doc);
  if (mask != StatusOk) return mask;

  const StatusCode result = readGlobalBlocks(doc, layers, patterns, files, section);
  linkAttachments(layers, files);
  return result;
}

// offset | size | field
//      0 | 4    | length (signed; 0: nothing follows)
//      4 | 10   | overlay colour (colour structure)
//     14 | 2    | opacity (0 ... 100)
//     16 | 1    | kind
//     17 | ...  | filler
StatusCode readGlobalMaskInfo(Document& doc) {
  const int32_t length = readI32(doc.stream);
  if (length < 0) return StatusBadLength;
  if (length == 0) return StatusOk;
  StreamRegion mask(doc.stream, length);
  doc.globalMaskColor = readColorSpec(doc);
  doc.globalMaskOpacity = readI16(doc.stream);
  doc.globalMaskKind = readU8(doc.stream);
  return StatusOk;
}

}  // namespace radadi
