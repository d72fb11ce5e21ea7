// The vector readers on raw bytes: the first byte picks the reader ("vmsk",
// "vogk", "vstk", "vscg", or the path records on their own), the next four
// the canvas width and height, the rest is the block. Afterwards the stream
// must not stand past the end of the input, every subpath must hold its
// knots in order within the knot array, and every buffer a reader made is
// released.
#include <cstdlib>
#include <type_traits>

#include "FuzzTarget.h"
#include "loader/Loader.h"
#include "reader/Document.h"
#include "reader/Stream.h"
#include "vectors/ShapeOrigination.h"
#include "vectors/VectorContent.h"
#include "vectors/VectorPaths.h"
#include "vectors/VectorStroke.h"

namespace {

constexpr size_t kHeader = 5;

void checkPaths(const radadi::VectorPaths& p) {
  int64_t next = 0;
  for (int32_t i = 0; i < p.subpathCount; ++i) {
    const radadi::VectorSubpath& s = p.subpaths[i];
    if (s.firstKnot != next || s.knotCount < 0 || s.knotCount > s.declaredKnots) std::abort();
    next += s.knotCount;
  }
  if (next != p.knotCount) std::abort();
}

template <typename Record, typename Read>
void run(radadi::Document& doc, int64_t length, Read read) {
  Record record{};
  {
    radadi::StreamRegion block(doc.stream, length);
    if constexpr (std::is_invocable_v<Read, radadi::Document&, Record&, int64_t>) {
      read(doc, record, length);
    } else {
      read(doc, record);
    }
  }
  if constexpr (std::is_same_v<Record, radadi::VectorMaskRecord>) checkPaths(record.paths);
  radadi::releaseContents(record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  const uint32_t selector = data[0] % 5;
  const int32_t width = ((data[1] << 8) | data[2]) % 30001;
  const int32_t height = ((data[3] << 8) | data[4]) % 30001;
  radadi::LoadedDocument* doc = radadi::createDocument();
  if (doc == nullptr) return 0;
  if (radadi::openStream(doc->stream, radadi::Source::memory(data, size)) != radadi::StatusOk) {
    radadi::releaseDocument(doc);
    return 0;
  }
  doc->canvasWidth = width;
  doc->canvasHeight = height;
  radadi::skipBytes(doc->stream, static_cast<int32_t>(kHeader));
  const auto length = static_cast<int64_t>(size - kHeader);
  switch (selector) {
    case 0: run<radadi::VectorMaskRecord>(*doc, length, radadi::readVectorMask); break;
    case 1: run<radadi::ShapeOriginationRecord>(*doc, length, radadi::readShapeOrigination); break;
    case 2: run<radadi::VectorStrokeRecord>(*doc, length, radadi::readVectorStroke); break;
    case 3: run<radadi::VectorContentRecord>(*doc, length, radadi::readVectorContent); break;
    default: {
      radadi::VectorPaths paths{};
      radadi::parsePathRecords(*doc, data + kHeader, length, width, height, paths);
      checkPaths(paths);
      radadi::releaseContents(paths);
      break;
    }
  }
  if (doc->stream.position > static_cast<int64_t>(size)) std::abort();
  radadi::releaseDocument(doc);
  return 0;
}
