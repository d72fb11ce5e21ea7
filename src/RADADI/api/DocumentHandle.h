#ifndef RADADI_API_DOCUMENTHANDLE_H
#define RADADI_API_DOCUMENTHANDLE_H

#include <cstdint>

namespace radadi {
struct LoadedDocument;
}

// What a PSDFile points to. Copies of a PSDFile share one handle; the count
// of sharers decides when it is freed, so no handle is released twice.
struct DocumentHandle {
  radadi::LoadedDocument* document;
  int32_t* layerIndices;  // positions in document->layers of the pixel layers
  int32_t layerIndexCount;
  int32_t layerIndexCapacity;
  int32_t sharers;
};

class PSDFile;

namespace radadi {

// The internals behind a PSDFile, for the library's own tools. PSDFile is a
// standard-layout class whose one member is the handle pointer, so the object
// and that member are pointer-interconvertible.
DocumentHandle* handleOf(const PSDFile& file);

}  // namespace radadi

#endif
