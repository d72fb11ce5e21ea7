// The descriptor walker and the typed-value readers on raw bytes. The first
// four bytes pick the value type handed to skipDescriptorValue, the rest is
// the value ("Objc" walks a whole descriptor); the same rest is then handed
// to each typed-value reader, which reads a descriptor body as the effect and
// fill readers find it, and to the smart-object block readers ("PlLd",
// "SoLd", the linked-file records). Afterwards the stream must not stand past
// the end of the input, and every buffer a reader made is released.
#include <cstdlib>

#include "FuzzTarget.h"
#include "descriptors/Descriptor.h"
#include "descriptors/TypedValues.h"
#include "layers/LayerRecord.h"
#include "layers/ResourceFacts.h"
#include "loader/Loader.h"
#include "placed/LinkedFiles.h"
#include "placed/PlacedLayer.h"
#include "placed/Sha256.h"
#include "placed/SmartObject.h"
#include "reader/Document.h"
#include "reader/Stream.h"

namespace {

// Runs read over a Document reading the input from memory, positioned after
// the four type bytes and bounded by the input, as a block reader bounds it.
template <typename Read>
void overInput(const uint8_t* data, size_t size, Read read) {
  radadi::LoadedDocument* doc = radadi::createDocument();
  if (doc == nullptr) return;
  if (radadi::openStream(doc->stream, radadi::Source::memory(data, size)) != radadi::StatusOk) {
    radadi::releaseDocument(doc);
    return;
  }
  const uint32_t type = radadi::readU32(doc->stream);
  {
    radadi::StreamRegion block(doc->stream, static_cast<int64_t>(size) - 4);
    read(*doc, type);
  }
  if (doc->stream.position > static_cast<int64_t>(size)) std::abort();
  radadi::releaseDocument(doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  volatile int64_t sink = 0;
  overInput(data, size, [](radadi::LoadedDocument& doc, uint32_t type) { radadi::skipDescriptorValue(type, doc); });
  overInput(data, size, [&](radadi::LoadedDocument& doc, uint32_t) { sink = sink + radadi::readColorDescriptor(doc); });
  overInput(data, size, [&](radadi::LoadedDocument& doc, uint32_t) {
    radadi::ContourTable table;
    radadi::readContour(doc, table);
    sink = sink + table[0] + table[255];
  });
  overInput(data, size, [&](radadi::LoadedDocument& doc, uint32_t) {
    radadi::Gradient gradient{};
    radadi::readGradient(doc, gradient);
    sink = sink + gradient.colorStopCount + gradient.transparencyStopCount + gradient.nameLength;
    radadi::releaseGradient(gradient);
  });
  overInput(data, size, [&](radadi::LoadedDocument& doc, uint32_t) {
    radadi::PatternRef ref{};
    radadi::readPatternRef(doc, ref);
    sink = sink + ref.nameLength;
    radadi::releasePatternRef(ref);
  });
  overInput(data, size, [&](radadi::LoadedDocument& doc, uint32_t) {
    int32_t horizontal = 0, vertical = 0;
    radadi::readOffsetPoint(doc, &horizontal, &vertical);
    sink = sink + horizontal + vertical;
  });
  overInput(data, size, [&](radadi::LoadedDocument& doc, uint32_t) {
    sink = sink + radadi::readBevelTechnique(doc) + radadi::readGradientStyle(doc);
  });
  overInput(data, size, [&](radadi::LoadedDocument& doc, uint32_t type) {
    // A descriptor's items as the block readers step through them.
    radadi::readDescriptorHeader(doc, (type & 1) != 0);
    const uint32_t count = radadi::readU32(doc.stream);
    char text[64];
    for (uint32_t i = 0; i < count && radadi::descriptorHasMore(doc); ++i) {
      sink = sink + radadi::readDescriptorKey(doc, (type & 2) != 0, text, sizeof text);
      const uint32_t valueType = radadi::readU32(doc.stream);
      sink = sink + radadi::truncateDescriptorDouble(radadi::readDescriptorNumber(doc, valueType));
    }
  });
  overInput(data, size, [&](radadi::Document& doc, uint32_t) {
    radadi::PlacedLayerRecord placed{};
    radadi::readPlacedLayer(doc, placed);
    sink = sink + placed.warp.meshPointCount;
    radadi::releaseContents(placed);
  });
  overInput(data, size, [&](radadi::Document& doc, uint32_t type) {
    // The smart object, then its kind from linked files read out of the
    // same bytes.
    radadi::SmartObjectRecord smart{};
    radadi::readSmartObject(doc, smart);
    radadi::seekInMemory(doc.stream, 4);
    radadi::LinkedFileList files{};
    radadi::readLinkedFiles(doc, files, type);
    radadi::linkSmartObject(smart, files);
    for (int32_t i = 0; i < files.count; ++i) {
      const radadi::LinkedFile& f = files.files[i];
      uint8_t digest[radadi::kSha256Bytes];
      radadi::sha256(f.data, f.dataLength, digest);
      sink = sink + digest[0];
      if (f.fileName.utf8 != nullptr) sink = sink + f.fileName.utf8[f.fileName.length];
    }
    sink = sink + static_cast<int32_t>(smart.kind) + smart.warp.meshPointCount + smart.quiltWarp.sliceXCount;
    radadi::releaseContents(smart);
    radadi::releaseLinkedFiles(doc, files);
  });
  overInput(data, size, [&](radadi::Document& doc, uint32_t) {
    // A layer's metadata block: its comp settings chain.
    radadi::LayerRecord layer{};
    radadi::readMetadataSettings(doc, layer, static_cast<int64_t>(size) - 4);
    sink = sink + layer.compSettingCount + radadi::compStateOf(layer, 1).visible;
    radadi::releaseLayerRecord(layer);
  });
  return 0;
}
