// The document behind the C interface's opaque handle, shared by the files
// that implement the interface (CInterface.cpp, Render.cpp).
#ifndef RADADI_API_CDOCUMENT_H
#define RADADI_API_CDOCUMENT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/Bands.h"
#include "composite/Matte.h"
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
  // A colour lookup's names as UTF-8, made on first request.
  std::string lookupName;
  std::string lookupFileName;
  bool lookupMade = false;
};

struct tessarine_document {
  radadi::LoadedDocument* doc = nullptr;
  int32_t load = TESSARINE_LOAD_ALL;
  std::vector<LayerView> layers;
  std::vector<std::string> patternNames;
  std::vector<uint16_t> resourceIds;
  std::string writerName, readerName;  // resource 1057, UTF-8
  // Resources' own names as UTF-8, made on first request.
  mutable std::map<uint16_t, std::string> resourceNames;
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
  // What the stored composite's samples say of its matte, found on first need.
  radadi::MatteFacts matte;
  bool matteKnown = false;
  // Where the last band read stopped, for the next (tessarine_read_band).
  mutable radadi::BandStatePtr bandState;
  // The type layers' texts as the interface hands them out (api/Text.cpp),
  // made on first request.
  std::shared_ptr<struct TextViews> textViews;
  // The vector masks and strokes as the interface hands them out
  // (api/Vectors.cpp), made on first request.
  std::shared_ptr<struct VectorViews> vectorViews;
  // The linked files and smart objects as the interface hands them out
  // (api/SmartObjects.cpp), made on first request.
  std::shared_ptr<struct PlacedViews> placedViews;
  // What the last render met and did not draw (tessarine_render_report).
  std::vector<std::string> renderGapWords;
  std::vector<tessarine_render_gap> renderGaps;

  ~tessarine_document() {
    bandState.reset();  // it gives its memory back to the document's budget
    if (doc != nullptr) radadi::releaseDocument(doc);
  }
};

namespace radadi {

// Code units as a document keeps them (file byte order) as UTF-8, up to the
// first zero.
std::string utf8OfStoredUnits(const uint16_t* units, int32_t count);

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

// A caller's struct begins with its size, the bytes its memory holds: a
// host built against an older header holds a shorter struct, and nothing
// past it may be read or written.
template <typename T>
bool holdsSize(const T* s) {
  return s != nullptr && s->size >= sizeof(uint32_t);
}

// The library's whole struct into the caller's, as much as it holds; `size`
// then says how much that was.
template <typename T>
void writeSized(T* out, const T& whole) {
  const size_t n = std::min<size_t>(out->size, sizeof(T));
  std::memcpy(static_cast<void*>(out), &whole, n);
  out->size = static_cast<uint32_t>(n);
}

// The caller's options over `whole` (its defaults): the fields its struct
// holds. False for a size too small to hold `size`.
template <typename T>
bool readSized(T& whole, const T* given) {
  if (given == nullptr) return true;
  if (!holdsSize(given)) return false;
  const size_t n = std::min<size_t>(given->size, sizeof(T));
  std::memcpy(reinterpret_cast<uint8_t*>(&whole) + sizeof(uint32_t),
              reinterpret_cast<const uint8_t*>(given) + sizeof(uint32_t), n - sizeof(uint32_t));
  whole.size = sizeof(T);
  return true;
}

// Fills the first `size` bytes of a caller's options with `defaults`: the
// library's _init_size functions.
template <typename T>
void initSized(T* out, size_t size, T defaults) {
  if (out == nullptr || size < sizeof(uint32_t)) return;
  std::memset(static_cast<void*>(out), 0, size);
  std::memcpy(static_cast<void*>(out), &defaults, std::min(size, sizeof(T)));
  out->size = static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX));
}

}  // namespace radadi

#endif
