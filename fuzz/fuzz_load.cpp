// The whole load and every output, from memory: the bytes go through
// loadDocument over a memory source -- the same stream steps a file takes --
// with the fallback of PSDFile::open (LoadAll, then LoadMergedOnly), and the
// loaded document is then handed to a PSDFile whose every member is called.
#include <cstdlib>

#include "ExerciseDocument.h"
#include "FuzzTarget.h"
#include "api/DocumentHandle.h"
#include "layers/LayerRecord.h"
#include "loader/Loader.h"
#include "reader/Document.h"

namespace {

radadi::LoadedDocument* loadLikeOpen(const uint8_t* data, size_t size) {
  const radadi::Source source = radadi::Source::memory(data, size);
  radadi::LoadedDocument* doc = nullptr;
  if (radadi::loadDocument(source, &doc, radadi::LoadAll).status == radadi::StatusOk) return doc;
  doc = nullptr;
  if (radadi::loadDocument(source, &doc, radadi::LoadMergedOnly).status == radadi::StatusOk) return doc;
  return nullptr;
}

// A PSDFile that owns doc, with the public layer list open() would build.
bool adopt(PSDFile& file, radadi::LoadedDocument* doc) {
  // An open that fails leaves the object with an empty handle to fill.
  file.open("");
  DocumentHandle* handle = radadi::handleOf(file);
  if (handle == nullptr) {
    radadi::releaseDocument(doc);
    return false;
  }
  handle->document = doc;
  const int32_t count = doc->layerCount > 0 ? doc->layerCount : 0;
  handle->layerIndices =
      static_cast<int32_t*>(std::calloc(static_cast<size_t>(count) + 1, sizeof(int32_t)));
  if (handle->layerIndices == nullptr) return false;
  handle->layerIndexCapacity = count + 1;
  for (int32_t i = 0; i < count; ++i)
    if (doc->layers[i].type == radadi::LayerType::Pixel)
      handle->layerIndices[handle->layerIndexCount++] = i;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzzing::canvasFitsFuzzBudget(data, size)) return 0;
  radadi::LoadedDocument* doc = loadLikeOpen(data, size);
  if (doc == nullptr) return 0;
  PSDFile file;
  if (adopt(file, doc)) {
    volatile unsigned sink = fuzzing::exerciseOpenFile(file);
    (void)sink;
    // A copy shares the document; both must let go of it exactly once.
    PSDFile copy = file;
    file.close();
    (void)copy.IsOpen();
  }
  return 0;
}
