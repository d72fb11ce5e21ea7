// Every fuzz target defines the libFuzzer entry point; ReplayMain.cpp turns
// the same target into a plain program that replays files and folders.
#ifndef TESSARINE_FUZZ_FUZZTARGET_H
#define TESSARINE_FUZZ_FUZZTARGET_H

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzzing {

// The format allows canvases up to 30000 x 30000, and a file of a few bytes
// may declare one: converting and exporting it is honest work, but under the
// sanitizers it takes longer than a run's timeout. The whole-document targets
// therefore skip canvases above this many pixels, and ask for no bitmap or
// PNG of a larger layer, so that a timeout or an out-of-memory report means
// a missing limit, not a large legal picture.
inline constexpr uint64_t kMaxFuzzCanvasPixels = uint64_t{1} << 22;

inline bool canvasFitsFuzzBudget(const uint8_t* data, size_t size) {
  if (size < 26) return true;
  auto be32 = [&](size_t at) {
    return (uint64_t{data[at]} << 24) | (uint64_t{data[at + 1]} << 16) | (uint64_t{data[at + 2]} << 8) |
           uint64_t{data[at + 3]};
  };
  return be32(14) * be32(18) <= kMaxFuzzCanvasPixels;
}

}  // namespace fuzzing

#endif
