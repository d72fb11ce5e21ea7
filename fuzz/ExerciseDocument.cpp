#include "ExerciseDocument.h"

#include <cstdint>
#include <cstring>

#include "FuzzTarget.h"

namespace fuzzing {

unsigned exerciseOpenFile(PSDFile& file) {
  unsigned sink = 0;
  if (!file.IsOpen()) return sink;
  sink += static_cast<unsigned>(file.width()) + static_cast<unsigned>(file.height());
  sink += static_cast<unsigned>(file.colorMode()) + static_cast<unsigned>(file.bitsPerPixel());
  const int layers = file.layerCount();
  // One index past each end too: a host may ask for it.
  for (int k = -1; k <= layers; ++k) {
    if (const char* name = file.layerName(k)) sink += static_cast<unsigned>(std::strlen(name));
    const RECT r = file.layerDimension(k);
    sink += static_cast<unsigned>(r.left ^ r.top ^ r.right ^ r.bottom);
    sink += static_cast<unsigned>(file.layerBitsPerPixel(k) + file.layerOpacity(k));
    // A few bytes may declare a large layer; its bitmap and PNG are legal
    // work that would only spend the run's time.
    const uint64_t area = static_cast<uint64_t>(int64_t{r.right} - r.left) *
                          static_cast<uint64_t>(int64_t{r.bottom} - r.top);
    if (r.right > r.left && r.bottom > r.top && area > kMaxFuzzCanvasPixels) continue;
    if (HBITMAP bitmap = file.layerBitmap(k)) {
      ++sink;
      DeleteObject(bitmap);
    }
    sink += file.saveAsPNG(k, kThrowAwayPath) ? 1u : 0u;
  }
  if (HBITMAP composite = file.merged()) {
    ++sink;
    DeleteObject(composite);
  }
  sink += file.saveAsPNG(kThrowAwayPath) ? 1u : 0u;
  return sink;
}

}  // namespace fuzzing
