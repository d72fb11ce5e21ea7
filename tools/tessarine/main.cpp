// tessarine: command-line front end of the library, on its public C
// interface alone.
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

#include "tessarine/tessarine.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: tessarine info [--json] FILE\n"
               "       tessarine export FILE OUTDIR\n");
  return 2;
}

const char* colorModeName(int mode) {
  switch (mode) {
    case TESSARINE_BITMAP: return "Bitmap";
    case TESSARINE_GRAYSCALE: return "Grayscale";
    case TESSARINE_INDEXED: return "Indexed";
    case TESSARINE_RGB: return "RGB";
    case TESSARINE_CMYK: return "CMYK";
    case TESSARINE_MULTICHANNEL: return "Multichannel";
    case TESSARINE_DUOTONE: return "Duotone";
    case TESSARINE_LAB: return "Lab";
    default: return "Unknown";
  }
}

// A document opened once: on failure the report says why, and an open that
// fell back to the composite says which layers were lost and why.
struct Opened {
  tessarine_document* doc = nullptr;
  tessarine_open_report report{};

  explicit Opened(const char* path) { tessarine_open_file(path, nullptr, &doc, &report); }
  ~Opened() { tessarine_close(doc); }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;

  bool fails(const char* path) const {
    if (doc != nullptr) {
      if (report.composite_only != 0 || report.without_pixels != 0)
        std::fprintf(stderr, "tessarine: %s: warning: %s\n", path, report.message);
      tessarine_info info;
      if (tessarine_get_info(doc, &info) != TESSARINE_OK) return false;
      if (info.converts == 0)
        std::fprintf(stderr,
                     "tessarine: %s: warning: %d-bit %s documents have no conversion to colour; "
                     "their pictures are transparent\n",
                     path, info.depth, colorModeName(info.color_mode));
      if (info.declared_size > info.file_size)
        std::fprintf(stderr,
                     "tessarine: %s: warning: the file is cut short: its parts declare %lld bytes, it holds %lld; "
                     "the missing bytes read as 0\n",
                     path, static_cast<long long>(info.declared_size), static_cast<long long>(info.file_size));
      return false;
    }
    std::fprintf(stderr, "tessarine: %s: %s\n", path, report.message);
    return true;
  }
};

// The layers a PSDFile lists: the pixel layers, bottom-most first.
std::vector<tessarine_layer> pixelLayers(const tessarine_document* doc) {
  std::vector<tessarine_layer> layers;
  for (int i = 0; i < tessarine_layer_count(doc); ++i) {
    tessarine_layer layer;
    if (tessarine_get_layer(doc, i, &layer) == TESSARINE_OK && layer.kind == TESSARINE_LAYER_PIXEL)
      layers.push_back(layer);
  }
  return layers;
}


// JSON escapes of a reason text.
std::string jsonString(const char* text) {
  std::string s = "\"";
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; ++c) {
    switch (*c) {
      case '"': s += "\\\""; break;
      case '\\': s += "\\\\"; break;
      case '\n': s += "\\n"; break;
      case '\r': s += "\\r"; break;
      case '\t': s += "\\t"; break;
      default:
        if (*c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", *c);
          s += buf;
        } else {
          s += static_cast<char>(*c);
        }
    }
  }
  return s + "\"";
}

int info(const char* path, bool asJson) {
  Opened opened(path);
  if (opened.fails(path)) {
    if (asJson) std::printf("{\"opens\":false,\"reason\":%s}\n", jsonString(opened.report.message).c_str());
    return 1;
  }
  tessarine_document* doc = opened.doc;
  if (asJson) {
    const char* json = nullptr;
    if (tessarine_document_json(doc, &json) != TESSARINE_OK) {
      std::fprintf(stderr, "tessarine: %s: out of memory while writing the JSON\n", path);
      return 1;
    }
    std::printf("%s\n", json);
    return 0;
  }
  tessarine_info facts;
  tessarine_get_info(doc, &facts);
  const std::vector<tessarine_layer> pixels = pixelLayers(doc);
  std::printf("file:          %s\n", path);
  std::printf("width:         %d\n", facts.width);
  std::printf("height:        %d\n", facts.height);
  std::printf("colour mode:   %s\n", colorModeName(facts.color_mode));
  std::printf("depth:         %d\n", facts.depth);
  std::printf("channels:      %d\n", facts.channels);
  std::printf("bits per pixel: %d\n", facts.channels * facts.depth);
  std::printf("layers:        %d\n", static_cast<int>(pixels.size()));
  if (!pixels.empty()) {
    std::printf("\n%5s  %-32s %8s %8s %8s %8s %7s %4s\n", "index", "name", "left", "top", "right",
                "bottom", "opacity", "bpp");
    for (size_t k = 0; k < pixels.size(); ++k) {
      const tessarine_layer& l = pixels[k];
      std::printf("%5d  %-32s %8d %8d %8d %8d %7d %4d\n", static_cast<int>(k), l.legacy_name, l.bounds.left,
                  l.bounds.top, l.bounds.right, l.bounds.bottom, l.opacity, l.channel_count * facts.depth);
    }
  }
  if (tessarine_layer_count(doc) > 0) {
    std::printf("\n%6s  %-18s %-32s %s\n", "record", "kind", "name", "effects");
    for (int i = 0; i < tessarine_layer_count(doc); ++i) {
      tessarine_layer l;
      if (tessarine_get_layer(doc, i, &l) != TESSARINE_OK) continue;
      std::printf("%6d  %-18s %-32s %s\n", l.record, l.kind_name, l.legacy_name, l.effects);
    }
  }
  return 0;
}

// Writes one PNG and says so; a failure is reported with its reason.
bool wrote(int status, const std::string& name) {
  if (status == TESSARINE_OK) {
    std::printf("wrote %s\n", name.c_str());
    return true;
  }
  std::fprintf(stderr, "tessarine: cannot write %s: %s\n", name.c_str(), tessarine_status_text(status));
  return false;
}

int exportAll(const char* path, const std::string& outDir) {
  Opened opened(path);
  if (opened.fails(path)) return 1;
  tessarine_document* doc = opened.doc;
  int status = 0;
  const std::string composite = outDir + "/composite.png";
  if (!wrote(tessarine_save_png(doc, -1, composite.c_str()), composite)) status = 1;
  const std::vector<tessarine_layer> pixels = pixelLayers(doc);
  for (size_t k = 0; k < pixels.size(); ++k) {
    const tessarine_layer& l = pixels[k];
    const std::string name = outDir + "/layer-" + std::to_string(k) + ".png";
    if (int64_t{l.bounds.right} - l.bounds.left <= 0 || int64_t{l.bounds.bottom} - l.bounds.top <= 0) {
      std::printf("skipped layer %d: its rectangle is empty\n", static_cast<int>(k));
      continue;
    }
    if (!wrote(tessarine_save_png(doc, l.index, name.c_str()), name)) status = 1;
  }
  tessarine_info facts;
  tessarine_get_info(doc, &facts);
  for (int i = 0; i < facts.pattern_count; ++i) {
    tessarine_pattern p;
    if (tessarine_get_pattern(doc, i, &p) != TESSARINE_OK || p.width <= 0 || p.height <= 0) continue;
    const std::string name = outDir + "/pattern-" + std::to_string(i) + ".png";
    if (!wrote(tessarine_save_pattern_png(doc, i, name.c_str()), name)) status = 1;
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
