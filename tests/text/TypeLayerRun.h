// Runs the "TySh" reader over one block's bytes as the block loop would:
// inside a region of the block, the stream at its first data byte.
#ifndef TESSARINE_TESTS_TEXT_TYPELAYERRUN_H
#define TESSARINE_TESTS_TEXT_TYPELAYERRUN_H

#include <string>
#include <vector>

#include "reader/Stream.h"
#include "support/PsdBuilder.h"
#include "text/TypeLayer.h"

namespace fixture {

struct TypeLayerRun {
  StreamOver stream;
  radadi::TypeLayerRecord record{};
  radadi::StatusCode status = 0;
  int64_t consumed = 0;

  explicit TypeLayerRun(ByteVector block) : stream(std::move(block)) {
    const int64_t size = static_cast<int64_t>(stream.bytes.size());
    {
      radadi::StreamRegion region(stream->stream, size);
      status = radadi::readTypeLayer(*stream, record, size);
      consumed = stream->stream.position;
    }
  }
  ~TypeLayerRun() { radadi::releaseContents(record); }
  TypeLayerRun(const TypeLayerRun&) = delete;
  TypeLayerRun& operator=(const TypeLayerRun&) = delete;

  std::string text() const { return record.text != nullptr ? std::string(record.text, record.textLength) : ""; }
  // The fonts of the runs, each once, in the order the runs first use them.
  std::vector<std::string> runFonts() const {
    std::vector<std::string> names;
    const radadi::EngineText& e = record.engine;
    for (int32_t i = 0; i < e.runCount; ++i) {
      const int32_t f = e.runs[i].font;
      if (f < 0 || f >= e.fontCount) continue;
      const std::string name = e.fonts[f].name;
      bool seen = false;
      for (const std::string& n : names) seen = seen || n == name;
      if (!seen) names.push_back(name);
    }
    return names;
  }
};

}  // namespace fixture

#endif
