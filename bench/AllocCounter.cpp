/*
 * Defines the malloc family on top of glibc's __libc_ entry points and keeps three running totals:
 * live bytes, their peak and the number of allocations. beginHeapWindow notes where the totals
 * stand and endHeapWindow reports the differences, so begin has to come first and windows cannot
 * nest, since there is one set of start values. The resident-set functions share none of this:
 * they read and reset the kernel's own figures under /proc/self.
 */
#include "AllocCounter.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

std::atomic<int64_t> liveBytes{0};
std::atomic<int64_t> peakBytes{0};
std::atomic<int64_t> allocationCount{0};
int64_t windowStart = 0;
int64_t windowAllocations = 0;

// Sizes are glibc's usable sizes on both sides, so a free subtracts exactly
// what its allocation added.
[[maybe_unused]] void added(void* block) {
  if (block == nullptr) return;
  allocationCount.fetch_add(1, std::memory_order_relaxed);
  const int64_t now =
      liveBytes.fetch_add(static_cast<int64_t>(malloc_usable_size(block)), std::memory_order_relaxed) +
      static_cast<int64_t>(malloc_usable_size(block));
  int64_t peak = peakBytes.load(std::memory_order_relaxed);
  // A failed exchange reloads peak, so the loop ends as soon as some thread has stored a value at
  // least as high as now.
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

[[maybe_unused]] void removed(void* block) {
  if (block == nullptr) return;
  liveBytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
}

int64_t statusField(const char* name) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  int64_t kb = -1;
  const size_t n = std::strlen(name);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    // The colon test keeps a name from matching a longer field that begins with it. The value is
    // in kB, hence the factor 1024 below.
    if (std::strncmp(line, name, n) == 0 && line[n] == ':') {
      kb = std::strtoll(line + n + 1, nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return kb < 0 ? -1 : kb * 1024;
}

}  // namespace

// Sanitizer builds keep their own allocator: no accounting there.
#ifndef TESSARINE_BENCH_NO_HEAP_HOOK
extern "C" {

void* malloc(size_t size) {
  void* p = __libc_malloc(size);
  added(p);
  return p;
}

void* calloc(size_t count, size_t size) {
  void* p = __libc_calloc(count, size);
  added(p);
  return p;
}

void* realloc(void* block, size_t size) {
  // Has to be read before the call, because the old block may be gone afterwards.
  const int64_t before = block != nullptr ? static_cast<int64_t>(malloc_usable_size(block)) : 0;
  void* p = __libc_realloc(block, size);
  if (p == nullptr) return nullptr;  // the old block stays
  // The old size leaves before the new one enters, so growing a block from 100 to 150 usable bytes
  // raises the live total and the peak by 50, not 150.
  liveBytes.fetch_sub(before, std::memory_order_relaxed);
  added(p);
  return p;
}

void free(void* block) {
  // Must precede the real free: the usable size can only be asked of a live block.
  removed(block);
  __libc_free(block);
}

void* memalign(size_t alignment, size_t size) {
  void* p = __libc_memalign(alignment, size);
  added(p);
  return p;
}

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, size_t alignment, size_t size) {
  void* p = memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

}  // extern "C"
#endif

namespace bench {

void beginHeapWindow() {
  windowStart = liveBytes.load(std::memory_order_relaxed);
  peakBytes.store(windowStart, std::memory_order_relaxed);
  windowAllocations = allocationCount.load(std::memory_order_relaxed);
}

HeapWindow endHeapWindow() {
  HeapWindow w;
  w.peakBytes = peakBytes.load(std::memory_order_relaxed) - windowStart;
  w.allocations = allocationCount.load(std::memory_order_relaxed) - windowAllocations;
  // Negative when the window freed more than it allocated, that is, blocks made before it began.
  w.endBytes = liveBytes.load(std::memory_order_relaxed) - windowStart;
  return w;
}

bool resetResidentPeak() {
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (f == nullptr) return false;
  const bool ok = std::fputs("5", f) >= 0;
  // The write is buffered, so a refusal by the kernel may surface only when the file is closed;
  // both results count.
  return std::fclose(f) == 0 && ok;
}

int64_t residentPeakBytes() { return statusField("VmHWM"); }
int64_t residentBytes() { return statusField("VmRSS"); }

}  // namespace bench
