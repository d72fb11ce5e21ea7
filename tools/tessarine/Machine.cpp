#include "Machine.h"

#include <algorithm>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tool {

int processorCount() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(std::min(n, 256u));
}

uint64_t defaultMemoryBudget() {
  uint64_t physical = 0;
#if defined(_WIN32)
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  if (GlobalMemoryStatusEx(&status)) physical = status.ullTotalPhys;
#else
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) physical = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
#endif
  // The library's own default, or half of a smaller machine's memory (room
  // for the system, the PNG encoders and the page cache).
  constexpr uint64_t kLibraryDefault = uint64_t{4} << 30;
  return physical > 0 ? std::min(physical / 2, kLibraryDefault) : kLibraryDefault;
}

}  // namespace tool
