// The real entry point: each input is written to a temporary file and opened
// with PSDFile::open, then every member is called. Slower than fuzz_load (a
// file per input) but it covers open's own fallback and layer list.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ExerciseDocument.h"
#include "FuzzTarget.h"

namespace {

const std::string& inputPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string p = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") +
                    "/tessarine-fuzz-open-" + std::to_string(getpid()) + ".psd";
    return p;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzzing::canvasFitsFuzzBudget(data, size)) return 0;
  const std::string& path = inputPath();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  PSDFile file;
  if (file.open(path.c_str())) {
    volatile unsigned sink = fuzzing::exerciseOpenFile(file);
    (void)sink;
  }
  // Opening again releases the first document first.
  (void)file.open(path.c_str());
  std::remove(path.c_str());
  return 0;
}
