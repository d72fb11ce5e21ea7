// Heap memory for document buffers. Every buffer whose size comes from a file
// is allocated here: the size is computed in 64 bits with overflow checks, the
// document's memory budget is enforced, and failure is a null pointer (the
// caller returns StatusOutOfMemory), never an exception.
#ifndef RADADI_READER_MEMORY_H
#define RADADI_READER_MEMORY_H

#include <cstdint>
#include <cstdlib>

#include "reader/Document.h"

namespace radadi {

// count x size zero-filled bytes, or null (overflow, budget, no memory). A
// count of 0 yields a valid 1-byte block so that "empty" is not "failed".
// A refusal by the budget or the size arithmetic is recorded as the
// document's limitHit, so that the caller's StatusOutOfMemory reaches the
// host as StatusLimitExceeded with the limit's name.
void* docAlloc(Document& doc, uint64_t count, uint64_t size);

template <typename T>
T* docAllocArray(Document& doc, uint64_t count) {
  return static_cast<T*>(docAlloc(doc, count, sizeof(T)));
}

// Bytes the document no longer holds (never below 0).
void giveBackToBudget(Document& doc, uint64_t bytes);

// An array of count zero-filled elements from docAlloc, owned by into (what
// it held is let go); false, with into empty, where docAlloc gives null.
template <typename T>
bool docAllocInto(Document& doc, DocArray<T>& into, uint64_t count) {
  into.reset();
  into.adopt(docAlloc(doc, count, sizeof(T)), count);
  return into != nullptr;
}

// Lets go of an array and gives its bytes back to the budget.
template <typename T>
void docFreeArray(Document& doc, DocArray<T>& array) {
  const uint64_t bytes = array.size() * sizeof(T);
  array.reset();
  giveBackToBudget(doc, bytes);
}

// Frees a block from docAlloc (null is fine) and gives its bytes back to the
// budget when the caller knows them.
void docFree(Document& doc, void* block, uint64_t bytes = 0);

// Grows one of the document's shared scratch buffers (planeData, packedData)
// to hold needed bytes: doubling with a floor, so that a document's layers
// and patterns settle after a few growths; when the doubled size does not fit
// the budget the size itself is tried. The contents do not carry over.
bool growScratchBuffer(Document& doc, DocArray<uint8_t>& buffer, int64_t needed, int64_t floor);

// Asks the system to give a large block that is about to be written whole
// all its pages at once: no fault at each first touch. Only a hint; small
// blocks (under `smallest` bytes) and systems without it are left as they are.
void prefaultPages(void* block, uint64_t bytes, uint64_t smallest = uint64_t{8} << 20);
// The whole pages inside [block, block + bytes) of a block that is read no
// more go back to the system (they read as 0 if touched again); the block
// stays allocated and is freed as usual.
void releasePages(void* block, int64_t bytes);
// (Huge pages were measured too: up to twice as fast as this when the
// system has them ready, two to three times slower when it must first find
// and clear them, as after another process let go of its memory. Not used.)

// Records that the document ran into a limit; returns StatusLimitExceeded.
StatusCode exceedLimit(Document& doc, Limit limit);

// Frees *p and sets it to null.
template <typename T>
void freeAndNull(T*& p) {
  std::free(p);
  p = nullptr;
}

}  // namespace radadi

#endif
