/*
 * Draws one document from its layers and writes the result as one PNG. The order is fixed: open
 * the document, check every layer number against it, merge a layer comp's visibility with --hide
 * and --show, let the library draw and encode, warn about what was not drawn, then write. Layer
 * numbers can be checked only after the open, since the layer count comes from the file. A failing
 * step prints one line and returns 1, and output starts only once the whole PNG is in memory.
 */
#include "Render.h"

#include <algorithm>
#include <memory>
#include <new>

#include "Console.h"
#include "Export.h"
#include "Text.h"

namespace tool {

namespace {

// An index the document has: the hint names the range.
std::string checkIndex(const Document& d, int index, const char* option) {
  // Valid numbers run from 0 to count - 1. With 3 layers, 3 is refused as "the document has 3
  // layers, 0 to 2"; with none, the range is left out.
  const int count = static_cast<int>(d.layers.size());
  if (index >= 0 && index < count) return {};
  return std::string(option) + " " + std::to_string(index) + ": no such layer (the document has " +
         std::to_string(count) + " layers" + (count > 0 ? ", 0 to " + std::to_string(count - 1) : std::string()) +
         ")";
}

}  // namespace

std::vector<std::string> renderGaps(const Document& d, const tessarine_render_report& report) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < report.gap_count; ++i) {
    const tessarine_render_gap& g = report.gaps[i];
    std::string where = "the document";
    // A gap whose layer number is negative or past the end is reported for the document as a
    // whole, so the name lookup stays in bounds.
    if (g.layer >= 0 && static_cast<size_t>(g.layer) < d.layers.size())
      where = "layer " + std::to_string(g.layer) + " \"" + d.layers[static_cast<size_t>(g.layer)].name + "\"";
    out.push_back("the render is approximate: " + where + ": " + g.features + " not drawn");
  }
  return out;
}

int runRender(const RenderRequest& r) {
  Document d;
  // The stored composite plays no part in a render: its pixels are not read.
  if (!d.open(r.file, r.depth == 16, r.threads, r.memoryBudget, r.strict, r.color, TESSARINE_LOAD_LAYERS)) {
    errorLine(r.file + ": " + d.report.message);
    return 1;
  }
  for (const std::string& w : d.warnings()) errorLine(r.file + ": warning: " + w);
  for (int i : r.hide) {
    const std::string bad = checkIndex(d, i, "--hide");
    if (!bad.empty()) return errorLine(r.file + ": " + bad), 1;
  }
  for (int i : r.show) {
    const std::string bad = checkIndex(d, i, "--show");
    if (!bad.empty()) return errorLine(r.file + ": " + bad), 1;
  }
  if (r.layer >= 0) {
    const std::string bad = checkIndex(d, r.layer, "--layer");
    if (!bad.empty()) return errorLine(r.file + ": " + bad), 1;
  }
  // A layer comp's visibility first; --hide and --show still apply over it.
  std::vector<int> hide, show;
  if (!r.comp.empty()) {
    int comp = -1;
    if (tessarine_find_layer_comp(d.doc, r.comp.c_str(), &comp) != TESSARINE_OK) {
      return errorLine(r.file + ": no layer comp named \"" + r.comp + "\""), 1;
    }
    const size_t capacity = d.layers.size();
    // The extra element gives data() real storage even when the document has no layers.
    hide.resize(capacity + 1);
    show.resize(capacity + 1);
    size_t hidden = 0, shown = 0;
    if (tessarine_layer_comp_visibility(d.doc, comp, hide.data(), &hidden, show.data(), &shown, capacity + 1) !=
        TESSARINE_OK) {
      return errorLine(r.file + ": cannot read layer comp \"" + r.comp + "\""), 1;
    }
    // Cut to the counts the library returned. The unused tail is zero-filled, and each leftover 0
    // would name layer 0.
    hide.resize(hidden);
    show.resize(shown);
    // A layer the comp shows but --hide names stays hidden.
    std::erase_if(show, [&](int i) { return std::find(r.hide.begin(), r.hide.end(), i) != r.hide.end(); });
  }
  // With a comp showing 2 and 5 and --hide 5, show is {2} by now and 5 joins hide here.
  hide.insert(hide.end(), r.hide.begin(), r.hide.end());
  show.insert(show.end(), r.show.begin(), r.show.end());
  tessarine_render_options options;
  tessarine_render_options_init(&options);
  options.layer = r.layer;
  // The options borrow these arrays, so neither vector may grow or go away before the render call
  // returns.
  options.hide = hide.data();
  options.hide_count = hide.size();
  options.show = show.data();
  options.show_count = show.size();
  options.threads = r.threads;
  options.flatten = r.flatten ? 1 : 0;

  const int format = r.depth == 16 ? TESSARINE_RGBA16 : TESSARINE_RGBA8;
  tessarine_png_options png = pngOptions(r.pngLevel);
  if (r.metadata) tessarine_png_metadata(d.doc, &png);
  png.threads = r.threads;
  tessarine_render_report report;
  tessarine_render_report_init(&report);
  uint8_t* encoded = nullptr;
  size_t size = 0;
  // Drawn and compressed at once: the rows drawn are deflated while the
  // rows below them are drawn.
  const int status = tessarine_render_pixels_png(d.doc, &options, format, &png, &encoded, &size, &report);
  if (status != TESSARINE_OK) {
    errorLine(r.file + ": cannot render: " + tessarine_status_text(status));
    return 1;
  }
  // Gaps are warnings only: the picture is still written and the exit status stays 0.
  for (const std::string& gap : renderGaps(d, report)) errorLine(r.file + ": warning: " + gap);
  const std::string error = writeOutput(r.out, encoded, size);
  // Freed before the error test, so a failed write releases the buffer too.
  tessarine_free(encoded);
  if (!error.empty()) {
    errorLine(r.file + ": cannot write " + r.out + ": " + error);
    return 1;
  }
  // With "-" the PNG itself is on standard output, and this message would end up inside it.
  if (r.out != "-") outputLine("wrote " + r.out);
  return 0;
}

}  // namespace tool
