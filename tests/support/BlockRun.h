// Runs one tagged block through the block table, the way the record loop
// does: inside a bounded region of the block, with a fresh layer record.
#ifndef TESSARINE_TESTS_SUPPORT_BLOCKRUN_H
#define TESSARINE_TESTS_SUPPORT_BLOCKRUN_H

#include <cstring>

#include "layers/BlockTable.h"
#include "layers/LayerRecord.h"
#include "loader/LoadedDocument.h"
#include "reader/Document.h"
#include "reader/Stream.h"
#include "support/PsdBuilder.h"

namespace fixture {

struct BlockRun {
  StreamOver stream;
  radadi::LoadedDocument* doc;
  radadi::LayerRecord layer{};
  radadi::StatusCode status = 0;
  int64_t consumed = 0;  // where the reader stopped, from the block start

  // key: the block's four characters; declaredLength: the block length the
  // reader is told (the bytes' own size when negative).
  BlockRun(const ByteVector& block, const char* key, int64_t declaredLength = -1)
      : stream(block), doc(stream.doc) {
    radadi::setLayerDefaults(layer);
    const int64_t size = static_cast<int64_t>(block.size());
    radadi::StreamRegion region(doc->stream, size);
    status = radadi::readTaggedBlock(*doc, layer, keyOf(key), declaredLength >= 0 ? declaredLength : size);
    consumed = doc->stream.position;
  }
  BlockRun(const Bytes& block, const char* key, int64_t declaredLength = -1)
      : BlockRun(block.data, key, declaredLength) {}
  ~BlockRun() { radadi::releaseLayerRecord(layer); }
  BlockRun(const BlockRun&) = delete;
  BlockRun& operator=(const BlockRun&) = delete;

  template <typename Record>
  const Record& record(int i = 0) const {
    return *layer.attachments[i].as<Record>();
  }

  static uint32_t keyOf(const char* key) {
    uint8_t b[4] = {' ', ' ', ' ', ' '};
    std::memcpy(b, key, std::min<size_t>(4, std::strlen(key)));
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  }
};

}  // namespace fixture

#endif
