// tessarine: command-line front end of the library.
//
//   tessarine info [--json] FILE     canvas, layers and records of a document
//   tessarine export FILE OUTDIR     composite.png, layer-<k>.png, pattern-<i>.png
//
// Exit status 0 on success, 1 when a document cannot be opened or a file
// cannot be written, 2 on a usage error.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "json/AttachmentJson.h"
#include "json/DocumentJson.h"
#include "json/JsonWriter.h"
#include "adjustments/Patterns.h"
#include "api/DocumentHandle.h"
#include "api/PngExport.h"
#include "layers/LayerRecord.h"
#include "loader/Loader.h"
#include "reader/Document.h"
#include "reader/Limits.h"
#include "tessarine/PSDFile.h"

using radadi::Document;
using radadi::LayerRecord;

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: tessarine info [--json] FILE\n"
               "       tessarine export FILE OUTDIR\n");
  return 2;
}

// Why a document does not open, in words: the status of the full load, and
// the limit it ran into when there was one.
std::string loadFailureReason(const char* path, radadi::LoadMode mode) {
  // Load once more to learn the status that PSDFile keeps to itself.
  Document* doc = nullptr;
  const radadi::LoadResult result = radadi::loadDocument(radadi::Source::file(path), &doc, mode);
  if (doc != nullptr) radadi::releaseDocument(doc);
  const radadi::StatusCode status = result.status;
  if (status == radadi::StatusCannotOpen)
    return std::string("cannot open the file: ") + std::strerror(result.systemError);
  const std::string words = radadi::describeLimit(result.limitHit);
  if (!words.empty())
    return "exceeds a limit: " + words + " (status " + std::to_string(status) + ")";
  return std::string(radadi::describeStatus(status)) + " (status " + std::to_string(status) + ")";
}

// The composite-only load is the last one open tries.
std::string openFailureReason(const char* path) { return loadFailureReason(path, radadi::LoadMergedOnly); }

const Document* documentOf(const PSDFile& file) {
  const DocumentHandle* h = radadi::handleOf(file);
  return h != nullptr ? h->document : nullptr;
}

// open falls back to the composite alone when the full load fails; a user
// should know that the layers were dropped, and why.
void warnIfLayersDropped(const char* path, const PSDFile& file) {
  const Document* doc = documentOf(file);
  if (doc == nullptr || doc->loadMode != radadi::LoadMergedOnly) return;
  std::fprintf(stderr, "tessarine: %s: warning: only the composite was read; the layers were not: %s\n",
               path, loadFailureReason(path, radadi::LoadAll).c_str());
}

int info(const char* path, bool asJson) {
  PSDFile file;
  if (!file.open(path)) {
    const std::string reason = openFailureReason(path);
    std::fprintf(stderr, "tessarine: %s: %s\n", path, reason.c_str());
    if (asJson) {
      std::string text;
      radadi::JsonWriter json(text);
      json.beginObject();
      json.key("opens").boolean(false);
      json.key("reason").string(reason);
      json.endObject();
      json.finish();
      std::fwrite(text.data(), 1, text.size(), stdout);
    }
    return 1;
  }
  warnIfLayersDropped(path, file);
  const Document& doc = *documentOf(file);
  if (asJson) {
    std::string text;
    radadi::JsonWriter json(text);
    radadi::writeDocumentJson(json, doc);
    json.finish();
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  std::printf("file:          %s\n", path);
  std::printf("width:         %d\n", file.width());
  std::printf("height:        %d\n", file.height());
  std::printf("colour mode:   %s\n", radadi::colorModeName(file.colorMode()));
  std::printf("depth:         %d\n", int{doc.depth});
  std::printf("channels:      %d\n", int{doc.channelCount});
  std::printf("bits per pixel: %d\n", file.bitsPerPixel());
  std::printf("layers:        %d\n", file.layerCount());
  if (file.layerCount() > 0) {
    std::printf("\n%5s  %-32s %8s %8s %8s %8s %7s %4s\n", "index", "name", "left", "top", "right",
                "bottom", "opacity", "bpp");
    for (int k = 0; k < file.layerCount(); ++k) {
      const RECT r = file.layerDimension(k);
      std::printf("%5d  %-32s %8d %8d %8d %8d %7d %4d\n", k,
                  radadi::latin1ToUtf8(file.layerName(k), std::strlen(file.layerName(k))).c_str(),
                  static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right),
                  static_cast<int>(r.bottom), file.layerOpacity(k), file.layerBitsPerPixel(k));
    }
  }
  if (doc.layerCount > 0) {
    std::printf("\n%6s  %-18s %-32s %s\n", "record", "kind", "name", "effects");
    for (int32_t i = 0; i < doc.layerCount; ++i) {
      const LayerRecord& layer = doc.layers[i];
      std::string effects;
      for (int32_t a = 0; a < layer.attachmentCount && a < radadi::kMaxAttachments; ++a) {
        const std::string names = radadi::effectNames(layer.attachments[a]);
        if (!names.empty()) effects += (effects.empty() ? "" : ", ") + names;
      }
      std::printf("%6d  %-18s %-32s %s\n", i, radadi::layerTypeName(layer.type),
                  radadi::latin1ToUtf8(layer.name, strnlen(layer.name, sizeof layer.name)).c_str(),
                  effects.c_str());
    }
  }
  return 0;
}

int exportAll(const char* path, const std::string& outDir) {
  PSDFile file;
  if (!file.open(path)) {
    std::fprintf(stderr, "tessarine: %s: %s\n", path, openFailureReason(path).c_str());
    return 1;
  }
  warnIfLayersDropped(path, file);
  int status = 0;
  const std::string composite = outDir + "/composite.png";
  if (file.saveAsPNG(composite.c_str())) {
    std::printf("wrote %s\n", composite.c_str());
  } else {
    std::fprintf(stderr, "tessarine: cannot write %s\n", composite.c_str());
    status = 1;
  }
  for (int k = 0; k < file.layerCount(); ++k) {
    const RECT r = file.layerDimension(k);
    const std::string name = outDir + "/layer-" + std::to_string(k) + ".png";
    if (int64_t{r.right} - r.left <= 0 || int64_t{r.bottom} - r.top <= 0) {
      std::printf("skipped layer %d: its rectangle is empty\n", k);
      continue;
    }
    if (file.saveAsPNG(k, name.c_str())) {
      std::printf("wrote %s\n", name.c_str());
    } else {
      std::fprintf(stderr, "tessarine: cannot write %s\n", name.c_str());
      status = 1;
    }
  }
  const Document& doc = *documentOf(file);
  for (int32_t i = 0; i < doc.patternCount; ++i) {
    const radadi::Pattern& p = doc.patterns[i];
    const std::string name = outDir + "/pattern-" + std::to_string(i) + ".png";
    if (p.pixels == nullptr || p.width <= 0 || p.height <= 0) continue;
    if (radadi::writePngFile(p.pixels, p.width, p.height, name.c_str())) {
      std::printf("wrote %s\n", name.c_str());
    } else {
      std::fprintf(stderr, "tessarine: cannot write %s\n", name.c_str());
      status = 1;
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  if (command == "info") {
    bool asJson = false;
    const char* path = nullptr;
    for (int i = 2; i < argc; ++i) {
      if (std::strcmp(argv[i], "--json") == 0) asJson = true;
      else if (path == nullptr) path = argv[i];
      else return usage();
    }
    if (path == nullptr) return usage();
    return info(path, asJson);
  }
  if (command == "export") {
    if (argc != 4) return usage();
    return exportAll(argv[2], argv[3]);
  }
  return usage();
}
