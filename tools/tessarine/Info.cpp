/*
 * Reports on documents as text or as JSON. runInfo opens the files one after another; a text
 * report is printed at once, while JSON is gathered and printed in one piece after the last file.
 * Text goes through printInfo, which hands the layers to printTree; JSON is the library's own,
 * with the fields of toolFields spliced in front. A file that fails sets the exit status to 1 and
 * the run goes on to the next.
 */
#include "Info.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Console.h"
#include "Facts.h"
#include "Text.h"
#include "TypeText.h"

namespace tool {
namespace {

// What a smart object shows: its file by name, and where that file is.
std::string smartObjectFact(const Document& d, const tessarine_layer& l) {
  tessarine_smart_object so;
  tessarine_smart_object_init(&so);
  if (tessarine_layer_smart_object(d.doc, l.index, &so) != TESSARINE_OK) return "smart object";
  // External files and aliases read alike, as links; a kind not listed here is reported as having
  // no file.
  switch (so.kind) {
    case TESSARINE_LINKED_EMBEDDED: return "embeds " + quoted(so.file_name);
    case TESSARINE_LINKED_EXTERNAL:
    case TESSARINE_LINKED_ALIAS: return "links " + quoted(so.file_name);
    default: return "smart object without its file";
  }
}

// Sorts the layers into one list of children per parent, then walks these lists depth first with a
// stack of its own, printing a line per layer.
void printTree(const Document& d) {
  std::vector<std::vector<int>> children(d.layers.size() + 1);
  const int top = static_cast<int>(d.layers.size());
  for (const tessarine_layer& l : d.layers) {
    // The extra last slot stands for the document itself. With 5 layers, slot 5 collects those
    // whose parent is negative or out of range, so a bad parent index never reaches the subscript
    // below.
    const int parent = l.parent >= 0 && l.parent < top ? l.parent : top;
    children[static_cast<size_t>(parent)].push_back(l.index);
  }
  // Top-most first, as a layers panel shows them; no recursion (groups may
  // nest as deep as a file likes).
  struct Frame {
    // A layer index, or top for the document's own list.
    int parent;
    // How many children of this parent are already printed, counted from the end of its list.
    size_t next;
  };
  std::vector<Frame> stack{{top, 0}};
  // Digits of the highest index, so the numbers line up: 120 layers end at 119 and get 3 columns.
  int width = static_cast<int>(std::to_string(d.layers.empty() ? 0 : d.layers.size() - 1).size());
  while (!stack.empty()) {
    Frame& f = stack.back();
    const std::vector<int>& list = children[static_cast<size_t>(f.parent)];
    // An empty group is popped here straight away, before the subscript below could run off its
    // list.
    if (f.next == list.size()) {
      stack.pop_back();
      continue;
    }
    // Reads the list backwards: with 3 children, next = 0, 1, 2 picks entries 2, 1, 0. The count
    // moves on before a group is entered, so the walk resumes at the next sibling.
    const int index = list[list.size() - 1 - f.next++];
    const tessarine_layer& l = d.layers[static_cast<size_t>(index)];
    std::vector<std::string> facts;
    if (widthOf(l.bounds) > 0 && heightOf(l.bounds) > 0) facts.push_back(boundsText(l.bounds));
    if (l.visible == 0) facts.push_back("hidden");
    const BlendName* blend = blendOf(l);
    // Normal goes unsaid. The null test must come first: an unknown key has no table entry to
    // compare, and blendText then prints the key itself.
    if (blend == nullptr || std::strcmp(blend->key, "norm") != 0) facts.push_back(blendText(l, false));
    // Left out only at full opacity; 254 still shows, as 99%, because percent never rounds up to
    // 100 below 255.
    if (l.opacity != 255) facts.push_back("opacity " + std::to_string(percent(l.opacity)) + "%");
    if (l.fill_opacity != 255) facts.push_back("fill " + std::to_string(percent(l.fill_opacity)) + "%");
    if (l.clipping != 0) facts.push_back("clipped");
    tessarine_vector_mask vector;
    tessarine_vector_mask_init(&vector);
    if (tessarine_layer_vector_mask(d.doc, l.index, &vector) == TESSARINE_OK) {
      if (vector.shape != 0) facts.push_back("shape");
      facts.push_back(vector.disabled != 0 ? "vector mask (disabled)" : "vector mask");
    }
    if (l.mask_present != 0) facts.push_back(l.mask_disabled != 0 ? "mask (disabled)" : "mask");
    // A type layer says its kind; its first line shows what it reads.
    if (l.kind == TESSARINE_LAYER_TYPE) facts.push_back("text " + quoted(firstLineOfText(d, l)));
    else if (l.is_type != 0) facts.push_back("type");
    if (l.kind == TESSARINE_LAYER_SMART_OBJECT) facts.push_back(smartObjectFact(d, l));
    const char* effects = "";
    if (tessarine_layer_enabled_effects(d.doc, l.index, &effects) == TESSARINE_OK && effects[0] != '\0')
      facts.push_back(std::string("effects: ") + effects);
    // Deeper than the indentation goes, a layer says its level instead.
    const int level = static_cast<int>(stack.size());
    // The stack holds a frame for each open level, so a top-level layer has level 1 and two
    // spaces. The cap keeps deep nesting from making lines ever wider.
    std::string line(static_cast<size_t>(std::min(level, kIndentedLevels)) * 2, ' ');
    if (level > kIndentedLevels) line += "[level " + std::to_string(level) + "] ";
    char number[16];
    std::snprintf(number, sizeof number, "%*d", width, l.index);
    line += std::string(number) + "  " + escapeText(l.kind_name, false) + " " + quoted(l.name);
    for (size_t k = 0; k < facts.size(); ++k) line += (k == 0 ? "  " : ", ") + facts[k];
    std::printf("%s\n", line.c_str());
    // Keep this push last in the loop: it may move the frames and leave f dangling. The group's
    // children are printed next, ahead of its remaining siblings.
    if (l.kind == TESSARINE_LAYER_GROUP) stack.push_back({l.index, 0});
  }
}

// What the tool adds to the library's JSON of a document: the file it came
// from, its resolution, its profile's name and whether its stored composite
// is the editor's rendering, each null where the document has none.
std::string toolFields(const std::string& path, const Document& d) {
  // Returns bare members, without braces or an outer comma, because runInfo places them inside the
  // library's object.
  std::string out = "\"file\":" + jsonString(path);
  tessarine_resolution r;
  tessarine_resolution_init(&r);
  out += ",\"resolution\":";
  if (tessarine_get_resolution(d.doc, &r) == TESSARINE_OK) {
    auto unit = [](int u) { return u == 2 ? "\"pixels/cm\"" : "\"pixels/inch\""; };
    char numbers[128];
    // 17 significant digits let a reader get back the exact double. Each number takes at most 24
    // characters, so both fit the buffer with their keys.
    std::snprintf(numbers, sizeof numbers, "{\"horizontal\":%.17g,\"vertical\":%.17g,", r.horizontal, r.vertical);
    out += std::string(numbers) + "\"horizontalUnit\":" + unit(r.horizontal_unit) + ",\"verticalUnit\":" +
           unit(r.vertical_unit) + "}";
  } else {
    out += "null";
  }
  const uint8_t* icc = nullptr;
  size_t iccSize = 0;
  out += ",\"profileName\":";
  // The resource decides between null and a string, not the name: an embedded profile without a
  // name gives "", a missing one null.
  out += tessarine_get_resource(d.doc, 1039, &icc, &iccSize) == TESSARINE_OK ? jsonString(profileName(d))
                                                                            : std::string("null");
  tessarine_provenance p;
  tessarine_provenance_init(&p);
  out += ",\"provenance\":";
  if (tessarine_composite_provenance(d.doc, &p) == TESSARINE_OK) {
    const char* state = p.state == TESSARINE_COMPOSITE_USABLE        ? "usable"
                        : p.state == TESSARINE_COMPOSITE_PLACEHOLDER ? "placeholder"
                                                                     : "missing";
    // The words may be null, which a std::string must not be built from, so the evidence is then
    // empty.
    out += std::string("{\"composite\":\"") + state + "\",\"evidence\":" + jsonString(p.words != nullptr ? p.words : "") +
           "}";
  } else {
    out += "null";
  }
  return out;
}

void printInfo(const std::string& path, const Document& d) {
  const tessarine_info& f = d.info;
  std::printf("file:         %s\n", escapeText(path, false).c_str());
  std::printf("canvas:       %d x %d pixels, %s, %d bit%s per channel\n", f.width, f.height,
              colorModeName(f.color_mode), f.depth, f.depth == 1 ? "" : "s");
  std::printf("channels:     %d (%d of the picture, %d extra)\n", f.channels, f.base_channels, f.extra_channels);
  tessarine_resolution r;
  tessarine_resolution_init(&r);
  if (tessarine_get_resolution(d.doc, &r) == TESSARINE_OK) {
    auto unit = [](int u) { return u == 2 ? "pixels per centimetre" : "pixels per inch"; };
    // One figure is enough only when both number and unit agree; equal numbers in different units
    // are printed separately.
    if (r.horizontal == r.vertical && r.horizontal_unit == r.vertical_unit)
      std::printf("resolution:   %g %s\n", r.horizontal, unit(r.horizontal_unit));
    else
      std::printf("resolution:   %g %s x %g %s\n", r.horizontal, unit(r.horizontal_unit), r.vertical,
                  unit(r.vertical_unit));
  } else {
    std::printf("resolution:   not stored\n");
  }
  const uint8_t* icc = nullptr;
  size_t iccSize = 0;
  if (tessarine_get_resource(d.doc, 1039, &icc, &iccSize) == TESSARINE_OK) {
    const std::string name = profileName(d);
    // The temporary from quoted lives until printf returns, so its pointer is still good when it
    // is printed.
    std::printf("profile:      %s\n", name.empty() ? "embedded, without a description" : quoted(name).c_str());
  } else {
    std::printf("profile:      none embedded\n");
  }
  // Counts by kind, adding 1 for each pixel, type or smart object layer, whether or not it has any
  // area.
  int pixelLayers = 0;
  for (const tessarine_layer& l : d.layers)
    pixelLayers += l.kind == TESSARINE_LAYER_PIXEL || l.kind == TESSARINE_LAYER_TYPE || l.kind == TESSARINE_LAYER_SMART_OBJECT;
  std::printf("layers:       %d (%d with pixels of their own)\n", static_cast<int>(d.layers.size()), pixelLayers);
  if (f.pattern_count > 0) std::printf("patterns:     %d\n", f.pattern_count);
  if (!d.layers.empty()) {
    std::printf("\n");
    printTree(d);
  }
  const std::vector<std::string> warnings = d.warnings();
  if (!warnings.empty()) {
    std::printf("\nwarnings:\n");
    for (const std::string& w : warnings) std::printf("  %s\n", escapeText(w, false).c_str());
  }
}

}  // namespace

int runInfo(const std::vector<std::string>& files, bool asJson, bool pretty, int threads, uint64_t memoryBudget,
            bool strict) {
  int status = 0;
  std::string all;  // the JSON of every file
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& path = files[i];
    // Made anew for each file, so one document is closed before the next is opened and no facts
    // carry over.
    Document d;
    std::string json;
    const bool opened = d.open(path, false, threads, memoryBudget, strict);
    // Warnings go to standard error whatever the form; the text report
    // lists them among the facts as well.
    if (opened)
      for (const std::string& w : d.warnings()) errorLine(path + ": warning: " + w);
    if (!opened) {
      errorLine(path + ": " + d.report.message);
      status = 1;
      // Keeps a failed file in the JSON output, marked by "opens":false with its status and
      // reason, so a script finds an entry for each file it named.
      json = "{\"file\":" + jsonString(path) + ",\"opens\":false,\"status\":" + std::to_string(d.report.status) +
             ",\"reason\":" + jsonString(d.report.message) + "}";
      if (!asJson) continue;
    } else if (asJson) {
      const char* text = nullptr;
      // The document did open, but without its JSON it is reported in the same form as one that
      // did not.
      if (tessarine_document_json(d.doc, &text) != TESSARINE_OK) {
        errorLine(path + ": out of memory while writing the JSON");
        status = 1;
        json = "{\"file\":" + jsonString(path) + ",\"opens\":false,\"status\":" +
               std::to_string(TESSARINE_ERROR_OUT_OF_MEMORY) + ",\"reason\":\"out of memory while writing the JSON\"}";
      } else {
        // The library's JSON of the document, with the file it came from first.
        json = text;
        while (!json.empty() && json.back() == '\n') json.pop_back();
        // Drops the library's opening brace and puts a new one before the tool's fields:
        // {"width":4} becomes {"file":...,"width":4}. The check leaves text that is not an object
        // as it is.
        if (json.size() > 1 && json[0] == '{') json = "{" + toolFields(path, d) + "," + json.substr(1);
      }
    } else {
      // A blank line parts this report from what came before; the first file gets none.
      if (i > 0) std::printf("\n");
      printInfo(path, d);
      continue;
    }
    if (!asJson) continue;
    all += (all.empty() ? "" : ",") + json;
  }
  if (asJson) {
    // One file gives a bare object, several give an array in the order they were named.
    if (files.size() > 1) all = "[" + all + "]";
    std::printf("%s\n", pretty ? prettyJson(all).c_str() : all.c_str());
  }
  return status;
}

}  // namespace tool
