// The document behind the C interface's opaque handle, shared by the files
// that implement the interface (CInterface.cpp, Render.cpp).
#ifndef RADADI_API_CDOCUMENT_H
#define RADADI_API_CDOCUMENT_H

#include <cstdint>
#include <string>
#include <vector>

#include "api/Bands.h"
#include "loader/Loader.h"
#include "reader/Document.h"
#include "tessarine/tessarine.h"

// What a layer of the interface hands out that the record does not hold as
// such: strings and arrays that live as long as the document.
struct LayerView {
  int32_t record = 0;  // its position among the records (the groups' end markers are no layers)
  int32_t parent = -1; // its group, as a layer index
  std::string name;
  std::string legacyName;
  std::string effects;
  std::string enabledEffects;
  std::vector<int16_t> channelIds;
  std::string attachmentsJson;  // made on first request
  bool attachmentsMade = false;
};

struct tessarine_document {
  radadi::LoadedDocument* doc = nullptr;
  int32_t load = TESSARINE_LOAD_ALL;
  std::vector<LayerView> layers;
  std::vector<std::string> patternNames;
  std::vector<uint16_t> resourceIds;
  // JSON texts, made on first request.
  std::string patternsJson;
  bool patternsMade = false;
  std::string documentJson;
  bool documentMade = false;
  std::string compositeOnlyReason;  // empty unless the open fell back
  std::string withoutPixelsReason;  // empty unless the budget left no room for pixels
  // The file it was read from, for reads in bands (empty for memory).
  std::string path;
#if defined(_WIN32)
  std::wstring widePath;
#endif
  // Where the last band read stopped, for the next (tessarine_read_band).
  mutable radadi::BandStatePtr bandState;
  // What the last render met and did not draw (tessarine_render_report).
  std::vector<std::string> renderGapWords;
  std::vector<tessarine_render_gap> renderGaps;

  ~tessarine_document() {
    bandState.reset();  // it gives its memory back to the document's budget
    if (doc != nullptr) radadi::releaseDocument(doc);
  }
};

namespace radadi {

// Runs an entry point's body: nothing thrown crosses the C interface, and an
// allocation that fails becomes a status.
template <typename Body>
int guardedEntry(Body body) {
  try {
    return body();
  } catch (...) {
    return TESSARINE_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace radadi

#endif
