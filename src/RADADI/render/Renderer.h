// Draws a document's layer stack into straight RGBA rows of the canvas, from
// the document model alone (it never goes back to the file). Rows are
// independent: each is drawn from the top of the tree down to its pixels, so
// the renderer holds only a few rows of working memory per thread, and bands
// of rows may run on several threads.
#ifndef RADADI_RENDER_RENDERER_H
#define RADADI_RENDER_RENDERER_H

#include <cstdint>
#include <vector>

#include "reader/Status.h"

namespace radadi {

struct LoadedDocument;

enum class Visibility : uint8_t { AsStored = 0, Hidden = 1, Shown = 2 };

struct RenderOptions {
  // By record index; shorter than the record list (or empty): as stored.
  std::vector<Visibility> visibility;
  // A record drawn alone on an empty canvas (a layer or a group with its
  // members), -1 for the whole document.
  int32_t onlyRecord = -1;
  // Bands of rows on this many threads; 1 draws on the calling thread.
  int32_t threads = 1;
  // Flattened onto white, as a canvas without transparency shows.
  bool flatten = false;
};

// Receives each finished row: width x 4 floats, R, G, B, A in [0, 1],
// straight alpha. With threads > 1 it is called from several threads at once,
// never twice for one row.
using RowSink = void (*)(void* context, int32_t y, const float* rgba);

// Groups nested deeper than this are refused (the editor nests ten).
inline constexpr int32_t kMaxGroupDepth = 256;

// StatusOk, or: StatusLimitExceeded when the working rows do not fit the
// document's memory budget or groups nest deeper than kMaxGroupDepth (nothing
// is drawn), StatusOutOfMemory.
StatusCode renderDocument(const LoadedDocument& doc, const RenderOptions& options, RowSink sink, void* context);

// The working memory renderDocument takes for this document and options.
uint64_t renderWorkingBytes(const LoadedDocument& doc, const RenderOptions& options);

}  // namespace radadi

#endif
