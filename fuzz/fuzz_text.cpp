// The type layer readers on raw bytes: the input as engine data, its ranges
// then placed in a text made of the input's first bytes, and the same input
// as a "TySh" block read inside a region of its size. Ranges must stay inside
// their text, the stream inside the block, and every buffer is released.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzTarget.h"
#include "loader/Loader.h"
#include "reader/Document.h"
#include "reader/Stream.h"
#include "text/EngineData.h"
#include "text/TypeLayer.h"
#include "text/Utf16.h"

namespace {

void checkRanges(const radadi::EngineText& text, int64_t textBytes) {
  auto inside = [&](const radadi::EngineRange& r) {
    if (r.start < 0 || r.length < 0 || r.lengthUnits < 0 || int64_t{r.start} + r.length > textBytes) std::abort();
  };
  for (int32_t i = 0; i < text.runCount; ++i) inside(text.runs[i].range);
  for (int32_t i = 0; i < text.paragraphCount; ++i) inside(text.paragraphs[i].range);
  for (int32_t i = 0; i < text.fontCount; ++i) {
    if (text.fonts[i].name == nullptr) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-sized copy: the address sanitizer sees any read past the end.
  std::vector<uint8_t> bytes(data, data + size);
  radadi::LoadedDocument* doc = radadi::createDocument();
  if (doc == nullptr) return 0;
  {
    radadi::EngineText text{};
    const int64_t n = static_cast<int64_t>(size);
    if (radadi::parseEngineData(*doc, bytes.empty() ? nullptr : bytes.data(), n, text) == radadi::StatusOk) {
      std::vector<uint16_t> units;
      for (size_t i = 0; i + 1 < std::min<size_t>(size, 128); i += 2) units.push_back(static_cast<uint16_t>(data[i] << 8 | data[i + 1]));
      radadi::placeRangesInText(text, units.data(), static_cast<int64_t>(units.size()));
      checkRanges(text, radadi::utf8Length(units.data(), static_cast<int64_t>(units.size())));
    }
    radadi::releaseContents(text);
  }
  if (size > 0 && radadi::openStream(doc->stream, radadi::Source::memory(bytes.data(), size)) == radadi::StatusOk) {
    radadi::TypeLayerRecord record{};
    {
      radadi::StreamRegion block(doc->stream, static_cast<int64_t>(size));
      radadi::readTypeLayer(*doc, record, static_cast<int64_t>(size));
      if (doc->stream.position > static_cast<int64_t>(size)) std::abort();
    }
    if (record.text != nullptr && record.text[record.textLength] != '\0') std::abort();
    if (record.hasEngineData) checkRanges(record.engine, record.textLength);
    radadi::releaseContents(record);
  }
  radadi::releaseDocument(doc);
  return 0;
}
