// The exported class: every member answers from the loaded Document.
#include "tessarine/PSDFile.h"

#include <atomic>
#include <cstdlib>
#include <type_traits>

#include "api/DibSection.h"
#include "api/DocumentHandle.h"
#include "api/PngExport.h"
#include "layers/LayerRecord.h"
#include "loader/Loader.h"
#include "reader/Document.h"

using radadi::LoadedDocument;
using radadi::LayerRecord;

static_assert(sizeof(PSDFile) == sizeof(void*), "PSDFile is exactly one pointer");

namespace {

// Frees the document and empties the layer list, but keeps the handle and its index array so that
// a later open can reuse both.
void releaseHandleDocument(DocumentHandle* h) {
  if (h->document != nullptr) {
    radadi::releaseDocument(h->document);
    h->document = nullptr;
  }
  h->layerIndexCount = 0;
}

// Copies may be made and dropped on different threads: the count is changed
// atomically, so exactly one sharer -- the last -- frees the handle.
void shareHandle(DocumentHandle* h) {
  // Relaxed order is enough here: the caller already holds a share, so the handle cannot be freed
  // meanwhile.
  if (h != nullptr) std::atomic_ref<int32_t>(h->sharers).fetch_add(1, std::memory_order_relaxed);
}

void dropHandle(DocumentHandle*& h) {
  if (h == nullptr) return;
  // fetch_sub returns the count before the subtraction, so 1 means this was the last sharer. The
  // acquire-release order makes the other sharers' earlier writes visible before the memory is
  // freed.
  if (std::atomic_ref<int32_t>(h->sharers).fetch_sub(1, std::memory_order_acq_rel) <= 1) {
    releaseHandleDocument(h);
    std::free(h->layerIndices);
    std::free(h);
  }
  // The caller's pointer is cleared even when other sharers keep the handle alive.
  h = nullptr;
}

// Grows the array from 16 entries by doubling: 16, 32, 64. When realloc fails the old array is
// untouched and still belongs to the handle, so the false return leaks nothing.
bool appendIndex(DocumentHandle* h, int32_t value) {
  if (h->layerIndexCount == h->layerIndexCapacity) {
    const int32_t capacity = h->layerIndexCapacity == 0 ? 16 : h->layerIndexCapacity * 2;
    auto* grown = static_cast<int32_t*>(
        std::realloc(h->layerIndices, sizeof(int32_t) * static_cast<size_t>(capacity)));
    if (grown == nullptr) return false;
    h->layerIndices = grown;
    h->layerIndexCapacity = capacity;
  }
  h->layerIndices[h->layerIndexCount++] = value;
  return true;
}

LoadedDocument* documentOf(DocumentHandle* h) { return h != nullptr ? h->document : nullptr; }

// Turns a public layer index into a record of the document. With layerIndices {0, 2, 5}, index 1
// gives layers[2] and index 3 gives null. A null or closed handle also gives null, so callers need
// only this one check.
LayerRecord* publicLayer(DocumentHandle* h, int index) {
  LoadedDocument* doc = documentOf(h);
  if (doc == nullptr || index < 0 || index >= h->layerIndexCount) return nullptr;
  const int32_t position = h->layerIndices[index];
  if (position < 0 || position >= doc->layerCount) return nullptr;
  return &doc->layers[position];
}

}  // namespace

PSDFile::PSDFile() : handle(nullptr) {}

PSDFile::~PSDFile() { dropHandle(handle); }

PSDFile::PSDFile(const PSDFile& other) : handle(other.handle) { shareHandle(handle); }

PSDFile& PSDFile::operator=(const PSDFile& other) {
  // Equal handles cover self-assignment as well as two objects that already share, and the count
  // stays as it is.
  if (other.handle == handle) return *this;
  DocumentHandle* incoming = other.handle;
  shareHandle(incoming);
  dropHandle(handle);
  handle = incoming;
  return *this;
}

// An existing handle is reused, so opening through one copy changes the document that all its
// sharers see. The previous document is released before loading starts and is gone even if the
// load fails.
bool PSDFile::open(const char* path) {
  if (handle == nullptr) {
    // The zeroed memory matters: releaseHandleDocument tests the null document, and appendIndex
    // starts from a null array with capacity 0.
    handle = static_cast<DocumentHandle*>(std::calloc(1, sizeof(DocumentHandle)));
    if (handle == nullptr) return false;
    handle->sharers = 1;
  }
  releaseHandleDocument(handle);
  const radadi::Source source = radadi::Source::file(path);
  // A full load is tried first; if it fails, a second load asks for the merged picture only. The
  // pointer is reset after each failure so that IsOpen reports false.
  if (radadi::loadDocument(source, &handle->document, radadi::LoadAll).status != radadi::StatusOk) {
    handle->document = nullptr;
    if (radadi::loadDocument(source, &handle->document, radadi::LoadMergedOnly).status != radadi::StatusOk) {
      handle->document = nullptr;
      return false;
    }
  }
  LoadedDocument* doc = handle->document;
  for (int32_t i = 0; i < doc->layerCount; ++i) {
    if (radadi::listedAsPixelLayer(doc->layers[i]) && !appendIndex(handle, i)) {
      // Running out of memory here closes the document again, so a partial layer list is never
      // shown.
      releaseHandleDocument(handle);
      return false;
    }
  }
  return true;
}

void PSDFile::close() {
  // Closes the document for every copy sharing the handle; the handle itself stays for the next
  // open.
  if (handle != nullptr) releaseHandleDocument(handle);
}

bool PSDFile::IsOpen() { return documentOf(handle) != nullptr; }

int PSDFile::width() {
  LoadedDocument* doc = documentOf(handle);
  return doc != nullptr ? doc->canvasWidth : 0;
}

int PSDFile::height() {
  LoadedDocument* doc = documentOf(handle);
  return doc != nullptr ? doc->canvasHeight : 0;
}

ColorMode PSDFile::colorMode() {
  LoadedDocument* doc = documentOf(handle);
  return doc != nullptr ? static_cast<ColorMode>(doc->colorMode) : static_cast<ColorMode>(0);
}

// All channels of the document count: 4 channels of 8 bits give 32.
int PSDFile::bitsPerPixel() {
  LoadedDocument* doc = documentOf(handle);
  return doc != nullptr ? int{doc->channelCount} * int{doc->depth} : 0;
}

// Counts the listed pixel layers, which can be fewer than the document's own layerCount.
int PSDFile::layerCount() { return documentOf(handle) != nullptr ? handle->layerIndexCount : 0; }

const char* PSDFile::layerName(int index) {
  LayerRecord* layer = publicLayer(handle, index);
  return layer != nullptr ? layer->name : nullptr;
}

RECT PSDFile::layerDimension(int index) {
  RECT rect;
  SetRect(&rect, 0, 0, 0, 0);
  if (LayerRecord* layer = publicLayer(handle, index))
    SetRect(&rect, layer->left, layer->top, layer->right, layer->bottom);
  return rect;
}

HBITMAP PSDFile::layerBitmap(int index) {
  LayerRecord* layer = publicLayer(handle, index);
  if (layer == nullptr) return nullptr;
  // Each call makes a new bitmap that is not kept here, so the caller has to delete it.
  return radadi::makeDibSection(layer->height, layer->width, layer->pixels);
}

int PSDFile::layerBitsPerPixel(int index) {
  LayerRecord* layer = publicLayer(handle, index);
  // A non-null layer implies a non-null handle and document, so both can be used unchecked.
  return layer != nullptr ? int{layer->channelCount} * int{handle->document->depth} : 0;
}

int PSDFile::layerOpacity(int index) {
  LayerRecord* layer = publicLayer(handle, index);
  return layer != nullptr ? int{layer->opacity} : 0;
}

bool PSDFile::saveAsPNG(int index, const char* path) {
  LayerRecord* layer = publicLayer(handle, index);
  if (layer == nullptr) return false;
  // width and height were derived once from the rectangle (without overflow).
  return radadi::writePngFile(layer->pixels, layer->width, layer->height, path);
}

bool PSDFile::saveAsPNG(const char* path) {
  LoadedDocument* doc = documentOf(handle);
  if (doc == nullptr) return false;
  return radadi::writePngFile(doc->mergedPixels, doc->canvasWidth, doc->canvasHeight, path);
}

HBITMAP PSDFile::merged() {
  LoadedDocument* doc = documentOf(handle);
  if (doc == nullptr) return nullptr;
  return radadi::makeDibSection(doc->canvasHeight, doc->canvasWidth, doc->mergedPixels);
}

// handleOf reads the object's address as that of its handle member, which is valid only for a
// standard-layout class.
static_assert(std::is_standard_layout_v<PSDFile>);

DocumentHandle* radadi::handleOf(const PSDFile& file) {
  return *reinterpret_cast<DocumentHandle* const*>(&file);
}
