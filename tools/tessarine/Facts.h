// What the tool says about a document: names of modes and blend modes, the
// colour profile's name, and the document as opened once.
#ifndef TESSARINE_TOOL_FACTS_H
#define TESSARINE_TOOL_FACTS_H

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "tessarine/tessarine.h"

namespace tool {

const char* colorModeName(int mode);

struct BlendName {
  const char* key;
  const char* json;  // the names of docs/json.md
  const char* text;  // as `info` prints them
};
// The layer's blend mode, or null for a key we have no name for; a group's
// is pass-through when the file says so.
const BlendName* blendOf(const tessarine_layer& l);
// Its name, for JSON or for people; an unknown key as it stands, escaped.
std::string blendText(const tessarine_layer& l, bool asJson);
// 0..255 as a percentage: rounded, but never 100 for less than 255 nor 0 for more than 0.
int percent(int value255);
int64_t widthOf(const tessarine_rect& r);
int64_t heightOf(const tessarine_rect& r);
// Signed "x,y wxh".
std::string boundsText(const tessarine_rect& r);

// A document opened once, with its facts and layers read out; on failure
// the report says why, and an open that lost something says what.
struct Document {
  tessarine_document* doc = nullptr;
  tessarine_open_report report;
  tessarine_info info;
  std::vector<tessarine_layer> layers;

  Document() {
    tessarine_open_report_init(&report);
    tessarine_info_init(&info);
  }
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document() { tessarine_close(doc); }

  // False, with the reason in report.message, when the file does not open.
  // threads: how many the library may decode the layers on; memoryBudget:
  // the bytes the document may hold (0: the library's default). strict: a
  // damaged document (cut short, or its layers unreadable) fails too, with
  // the damage in report.message, for scripts that take no partial picture.
  // color: a tessarine_color; load: a tessarine_load.
  bool open(const std::string& path, bool keep16, int threads = 1, uint64_t memoryBudget = 0, bool strict = false,
            int color = TESSARINE_COLOR_STORED, int load = TESSARINE_LOAD_ALL) {
    tessarine_options options;
    tessarine_options_init(&options);
    options.load = load;
    options.color = color;
    options.keep_16bit = keep16 ? 1 : 0;
    options.threads = threads;
    options.memory_budget = memoryBudget;
    if (tessarine_open_file(path.c_str(), &options, &doc, &report) != TESSARINE_OK || doc == nullptr) return false;
    if (strict && (report.composite_only != 0 || report.truncated != 0)) {
      const std::string why = std::string("damaged (--strict): ") +
                              (report.composite_only != 0 ? std::string(report.message) : cutWords());
      std::snprintf(report.message, sizeof report.message, "%s", why.c_str());
      report.status = report.composite_only != 0 ? report.layers_status : TESSARINE_ERROR_TRUNCATED;
      return false;
    }
    tessarine_get_info(doc, &info);
    for (int i = 0; i < tessarine_layer_count(doc); ++i) {
      tessarine_layer l;
      tessarine_layer_init(&l);
      if (tessarine_get_layer(doc, i, &l) == TESSARINE_OK) layers.push_back(l);
    }
    return true;
  }

  // What the open lost, in words.
  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    if (report.composite_only != 0 || report.without_pixels != 0) out.push_back(report.message);
    if (info.converts == 0)
      out.push_back(std::to_string(info.depth) + "-bit " + colorModeName(info.color_mode) +
                    " documents have no conversion to colour; their pictures are transparent");
    if (report.truncated != 0) out.push_back(cutWords() + "; the missing bytes read as 0");
    return out;
  }

  std::string cutWords() const {
    return "the file is cut short: its parts declare " + std::to_string(report.declared_size) + " bytes, it holds " +
           std::to_string(report.file_size);
  }
};

// The embedded ICC profile's name as the library reads it, "" when there is none.
std::string profileName(const Document& d);

}  // namespace tool

#endif
