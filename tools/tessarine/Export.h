// tessarine export: a document's pictures as PNG files and its manifest,
// one document or a batch of them.
#ifndef TESSARINE_TOOL_EXPORT_H
#define TESSARINE_TOOL_EXPORT_H

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "tessarine/tessarine.h"

namespace tool {

// Threads a run may use at once besides those already working. A document's
// export borrows idle ones for its PNG files and gives them back; a batch's
// document threads hand theirs over when no document is left for them, so
// the last, largest documents are not encoded on one thread alone.
class ThreadBudget {
 public:
  explicit ThreadBudget(int spare) : spare_(spare) {}
  bool take() {
    int n = spare_.load();
    while (n > 0)
      if (spare_.compare_exchange_weak(n, n - 1)) return true;
    return false;
  }
  void give() { ++spare_; }

 private:
  std::atomic<int> spare_;
};

struct ExportOptions {
  std::filesystem::path outDir;
  bool legacyNames = false;
  std::vector<int> layers;           // --layer
  std::vector<std::string> globs;    // --name
  bool compositeOnly = false;
  bool layersOnly = false;
  bool tree = false;
  int pngLevel = -1;                 // -1: the fast default
  int depth = 8;
  bool rendered = false;             // composite.png drawn from the layers
  bool stored = false;               // composite.png the file's own, even a placeholder
  int decodeThreads = 1;             // threads the library decodes one document's layers on
  ThreadBudget* budget = nullptr;    // more threads for the PNG files, when idle
  bool quiet = false;                // no "wrote" lines (batches)
  bool metadata = true;              // pHYs and iCCP from the document (--no-metadata: none)
  int color = TESSARINE_COLOR_AUTO;  // --srgb: SRGB, --no-srgb: STORED
  bool strict = false;               // --strict: a damaged document fails
  uint64_t memoryBudget = 0;         // bytes one document may hold (a batch's share); 0: the library's
  bool smartObjects = false;         // --smart-objects: each embedded file, once, in smart-objects/
};

// One document exported into o.outDir; "" or the first reason it failed
// (said on standard error too).
std::string exportDocument(const std::string& path, const ExportOptions& o);
// Each file into o.outDir/<its name>/, `jobs` documents at once, which share
// o.memoryBudget; a summary on standard output. Exit status 0, or 1 when a
// file failed.
int runBatch(const std::vector<std::string>& files, ExportOptions o, int jobs);
// Removes the temporary files being written, and makes no more: for an
// interrupted tool (a write in flight then fails).
void removeTemporaries();
// Writes the bytes under `final` whole or not at all (a temporary file beside
// it, then renamed). "" on success, else why.
std::string writeAtomically(const std::filesystem::path& final, const uint8_t* data, size_t size);
// Writes the bytes where the user named them (-o): "-" is standard output; a
// pipe, device or other node that is not a regular file is written into; a
// regular file or a missing one is replaced whole or not at all, its folders
// made as needed; a link to a regular file replaces that file. "" or why not.
std::string writeOutput(const std::string& name, const uint8_t* data, size_t size);
// The PNG settings of a zlib level, or of the tool's fast default for -1.
tessarine_png_options pngOptions(int level);
// A .psd or .psb file name, in any case.
bool isDocumentName(const std::filesystem::path& p);

}  // namespace tool

#endif
