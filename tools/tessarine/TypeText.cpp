/*
 * Prints the text of type layers, as indented lines or as JSON, and gives the first line of a
 * single layer's text. Both uses go through one reader, which tells a layer with readable text
 * from the rest. Plain output is printed file by file, while JSON is gathered in one string and
 * printed after the last file, since several files need an enclosing array. A file that does not
 * open sets the exit status to 1 and the loop goes on with the next.
 */
#include "TypeText.h"

#include <algorithm>
#include <cstdio>

#include "Console.h"
#include "Text.h"

namespace tool {

// The extern declaration in the header gives this constant external linkage; without it, a const
// array would be private to this source file.
const char kTextHelp[] =
    "usage: tessarine text [--json] [--pretty | --compact] FILE...\n"
    "\n"
    "Prints the text of every type layer, top-most layer first: a line with the\n"
    "layer's index (as `info` shows it) and its name, then its text, every line\n"
    "indented by four spaces. Line breaks, between paragraphs or inside one, start\n"
    "a new line. Control characters, and bytes that are no UTF-8, are escaped\n"
    "(\\xNN, \\uNNNN) as everywhere the tool prints text from a file. With several\n"
    "files, each file's layers follow a line with its path. A document without\n"
    "type layers prints nothing (standard error says so); the legacy type settings\n"
    "of very old files carry no text that is read, and are named there too.\n"
    "\n"
    "  --json      for each file {\"file\", \"layers\": [{\"index\", \"name\", \"text\"}]},\n"
    "              the text as it is (line breaks as \\n); an array for several files\n"
    "  --pretty    indented JSON (the default when standard output is a terminal)\n"
    "  --compact   JSON on one line (the default otherwise)\n"
    "  --memory-budget MIB\n"
    "              memory a document may hold (default: 4 GiB, or half of this\n"
    "              machine's memory where that is less)\n";

namespace {

// False for a layer of another kind and for one whose text the library does not return; `out` is
// then left as it was. The length is passed along, so a NUL inside the text does not cut it short.
bool textOf(const Document& d, const tessarine_layer& l, std::string& out) {
  if (l.kind != TESSARINE_LAYER_TYPE) return false;
  tessarine_text t;
  tessarine_text_init(&t);
  if (tessarine_layer_text(d.doc, l.index, &t) != TESSARINE_OK) return false;
  out.assign(t.text, t.text_length);
  return true;
}

}  // namespace

// Without a line break find gives npos, and substr then returns the whole text.
std::string firstLineOfText(const Document& d, const tessarine_layer& l) {
  std::string text;
  if (!textOf(d, l, text)) return "";
  return text.substr(0, text.find('\n'));
}

int runText(const std::vector<std::string>& files, bool asJson, bool pretty, uint64_t memoryBudget) {
  int status = 0;
  std::string all;  // the JSON of every file
  bool printedAny = false;
  for (const std::string& path : files) {
    Document d;
    if (!d.open(path, false, 1, memoryBudget)) {
      errorLine(path + ": " + d.report.message);
      status = 1;
      if (asJson)
        all += std::string(all.empty() ? "" : ",") + "{\"file\":" + jsonString(path) +
               ",\"opens\":false,\"status\":" + std::to_string(d.report.status) +
               ",\"reason\":" + jsonString(d.report.message) + "}";
      continue;
    }
    std::string json = "{\"file\":" + jsonString(path) + ",\"layers\":[";
    std::string printed;
    int found = 0, legacy = 0;
    // Top-most first, as the layers panel and `info` show them: groups stand
    // above their members in the file, so that is descending index order.
    for (size_t k = d.layers.size(); k-- > 0;) {
      // The loop tests k before lowering it, so the unsigned index stops after 0 and an empty
      // document skips the body.
      const tessarine_layer& l = d.layers[k];
      std::string text;
      if (!textOf(d, l, text)) {
        // Adds 1 for a layer flagged as type that gave no text.
        legacy += l.is_type != 0;
        continue;
      }
      json += std::string(found > 0 ? "," : "") + "{\"index\":" + std::to_string(l.index) +
              ",\"name\":" + jsonString(l.name) + ",\"text\":" + jsonString(text) + "}";
      if (found > 0) printed += "\n";
      printed += std::to_string(l.index) + "  " + quoted(l.name) + "\n";
      // The test is <= so that an empty last line is printed too: "a\n" gives "a" at 0, then an
      // empty line at 2, and stops at 3. Empty text gives one indented empty line.
      for (size_t at = 0; at <= text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        printed += "    " + escapeText(text.substr(at, end - at), false) + "\n";
        at = end + 1;
      }
      ++found;
    }
    json += "]}";
    if (legacy > 0)
      errorLine(path + ": " + std::to_string(legacy) + " layer" + (legacy == 1 ? "" : "s") +
                " with legacy type settings only; their text is not read");
    else if (found == 0)
      errorLine(path + ": no type layers");
    if (asJson) {
      all += (all.empty() ? "" : ",") + json;
    } else if (found > 0) {
      if (files.size() > 1) printed = escapeText(path, false) + ":\n" + printed;
      // The blank line goes between files that printed something, so files without type layers
      // leave no gap.
      std::printf("%s%s", printedAny ? "\n" : "", printed.c_str());
      printedAny = true;
    }
  }
  if (asJson) {
    // The array depends on how many files were named, not on how many opened, so a script gets the
    // same shape either way.
    if (files.size() > 1) all = "[" + all + "]";
    if (!all.empty()) std::printf("%s\n", pretty ? prettyJson(all).c_str() : all.c_str());
  }
  return status;
}

}  // namespace tool
