// Runs one block reader over bytes, the way the dispatcher does: inside a
// bounded region of the block, with a fresh layer record.
#ifndef TESSARINE_TESTS_ADJUSTMENTS_BLOCKRUN_H
#define TESSARINE_TESTS_ADJUSTMENTS_BLOCKRUN_H

#include <functional>

#include "support/PsdBuilder.h"
#include "layers/LayerRecord.h"
#include "reader/Document.h"
#include "reader/Stream.h"

namespace fixture {

struct BlockRun {
  StreamOver stream;
  radadi::Document* doc;
  radadi::LayerRecord layer{};
  radadi::StatusCode status = 0;
  int64_t consumed = 0;  // where the reader stopped, from the block start

  BlockRun(const ByteVector& block,
           const std::function<radadi::StatusCode(radadi::Document&, radadi::LayerRecord&)>& reader)
      : stream(block), doc(stream.doc) {
    radadi::setLayerDefaults(layer);
    radadi::StreamRegion region(*doc, static_cast<int64_t>(block.size()));
    status = reader(*doc, layer);
    consumed = doc->position;
  }
  ~BlockRun() { radadi::releaseLayerRecord(layer); }
  BlockRun(const BlockRun&) = delete;
  BlockRun& operator=(const BlockRun&) = delete;

  template <typename Record>
  const Record& record(int i = 0) const {
    return *static_cast<const Record*>(layer.attachments[i]);
  }
};

}  // namespace fixture

#endif
