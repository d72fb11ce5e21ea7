#include "reader/Memory.h"

#include <algorithm>

#include "reader/CheckedMath.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace radadi {

void* docAlloc(Document& doc, uint64_t count, uint64_t size) {
  uint64_t bytes = 0;
  if (!checkedMul(count, size, bytes)) {
    doc.limitHit = Limit::SizeOverflow;
    return nullptr;
  }
  if (bytes == 0) bytes = 1;
  uint64_t total = 0;
  if (!checkedAdd(doc.bytesAllocated, bytes, total) || total > doc.limits.memoryBudget) {
    doc.limitHit = Limit::MemoryBudget;
    return nullptr;
  }
  void* block = std::calloc(static_cast<size_t>(bytes), 1);
  if (block != nullptr) doc.bytesAllocated = total;
  return block;
}

void docFree(Document& doc, void* block, uint64_t bytes) {
  if (block == nullptr) return;
  std::free(block);
  giveBackToBudget(doc, bytes);
}

void giveBackToBudget(Document& doc, uint64_t bytes) {
  doc.bytesAllocated = bytes < doc.bytesAllocated ? doc.bytesAllocated - bytes : 0;
}

bool growScratchBuffer(Document& doc, DocArray<uint8_t>& buffer, int64_t needed, int64_t floor) {
  const int64_t capacity = static_cast<int64_t>(buffer.size());
  if (needed <= capacity) return true;
  docFreeArray(doc, buffer);
  const int64_t wanted = std::max({capacity > INT64_MAX / 2 ? needed : 2 * capacity, needed, floor});
  const Limit before = doc.limitHit;
  if (docAllocInto(doc, buffer, static_cast<uint64_t>(wanted))) return true;
  if (wanted <= needed) return false;
  // The doubled size may not fit the budget where the size itself does; the
  // doubling was only a wish, so its refusal is no limit of the document.
  if (!docAllocInto(doc, buffer, static_cast<uint64_t>(needed))) return false;
  doc.limitHit = before;
  return true;
}

void prefaultPages(void* block, uint64_t bytes, uint64_t smallest) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  if (block == nullptr || bytes < smallest) return;
  // All its pages at once, in one call, instead of a fault at each first
  // touch (kernels without it refuse, and the faults come as before).
  const uintptr_t start = reinterpret_cast<uintptr_t>(block);
  madvise(reinterpret_cast<void*>(start & ~uintptr_t{4095}), bytes + (start & 4095), MADV_POPULATE_WRITE);
#else
  (void)block;
  (void)bytes;
  (void)smallest;
#endif
}

void releasePages(void* block, int64_t bytes) {
#if defined(__linux__)
  constexpr uintptr_t kPage = 4096;
  if (block == nullptr || bytes < static_cast<int64_t>(16 * kPage)) return;
  const uintptr_t start = reinterpret_cast<uintptr_t>(block);
  const uintptr_t first = (start + kPage - 1) & ~(kPage - 1);
  const uintptr_t last = (start + static_cast<uintptr_t>(bytes)) & ~(kPage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#else
  (void)block;
  (void)bytes;
#endif
}

StatusCode exceedLimit(Document& doc, Limit limit) {
  doc.limitHit = limit;
  return StatusLimitExceeded;
}

}  // namespace radadi
