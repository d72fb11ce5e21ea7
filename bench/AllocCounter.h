// Process-wide heap accounting for the benchmark: the executable interposes
// malloc and friends (glibc's own entry points do the work), so allocations
// made inside zlib, libc's stdio and libstdc++ are counted as well as the
// library's. Single-threaded measurement windows only.
#ifndef TESSARINE_BENCH_ALLOCCOUNTER_H
#define TESSARINE_BENCH_ALLOCCOUNTER_H

#include <cstdint>

namespace bench {

struct HeapWindow {
  int64_t peakBytes = 0;    // highest live heap above the window's start
  int64_t allocations = 0;  // malloc/calloc/realloc/memalign calls
  int64_t endBytes = 0;     // live heap left at the end, above the start
};

// Starts a window: the peak is reset to the current live heap.
void beginHeapWindow();
HeapWindow endHeapWindow();

// Resident-set high-water mark of the process (kernel view, touched pages),
// reset through /proc/self/clear_refs. Returns false where that is refused.
bool resetResidentPeak();
int64_t residentPeakBytes();
int64_t residentBytes();

}  // namespace bench

#endif
