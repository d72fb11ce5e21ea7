// The text of type layers through the C interface: each layer's record as
// the interface's structs, made once per document on first request and kept
// until its close (the arrays and strings handed out point into them).
#include <cstring>
#include <string>
#include <vector>

#include "api/CDocument.h"
#include "json/JsonWriter.h"
#include "layers/LayerKind.h"
#include "layers/LayerRecord.h"
#include "loader/LoadedDocument.h"
#include "tessarine/tessarine.h"
#include "text/TypeLayer.h"

// Turns a type layer's record into the C interface's text struct and hands that out. The first
// request for a layer builds a heap-held view in the document's cache, and later requests reuse
// it. Each view owns the run, paragraph and font arrays and the warp name that its own struct
// points to, so the view must stay at one address and its vectors must not change once the
// pointers are set. The text and the font names are not copied: their pointers lead into the
// layer's record, which must live as long as the view.
struct TextView {
  tessarine_text text;
  std::string warpStyle;
  std::vector<tessarine_text_run> runs;
  std::vector<tessarine_text_paragraph> paragraphs;
  std::vector<tessarine_text_font> fonts;
};

// One view per layer index; empty for layers that are no type layers.
struct TextViews {
  std::vector<std::unique_ptr<TextView>> byLayer;
};

namespace {

// The fifth byte stays zero as the terminator, and code 0 gives an empty string. A zero byte
// inside a code becomes a space, since it would otherwise end the C string early.
void copyCode(char (&out)[5], uint32_t code) {
  std::memset(out, 0, sizeof out);
  if (code == 0) return;
  const std::string s = radadi::fourCCText(code);
  for (size_t i = 0; i < 4 && i < s.size(); ++i) out[i] = s[i] == '\0' ? ' ' : s[i];
}

tessarine_text_color colorOf(const radadi::EngineColor& c) {
  tessarine_text_color out{};
  out.type = c.type;
  // Kept within the four slots of values: a count of 7 is given as 4 and a count of -1 as 0.
  out.value_count = c.valueCount < 0 ? 0 : (c.valueCount > 4 ? 4 : c.valueCount);
  for (int i = 0; i < 4; ++i) out.values[i] = c.values[i];
  return out;
}

std::unique_ptr<TextView> viewOf(const radadi::TypeLayerRecord& r) {
  auto view = std::make_unique<TextView>();
  tessarine_text& t = view->text;
  tessarine_text_init(&t);
  t.text = r.text != nullptr ? r.text : "";
  // The length is 0 whenever the text is null or its length is not positive, so it agrees with the
  // empty string set above.
  t.text_length = r.text != nullptr && r.textLength > 0 ? static_cast<size_t>(r.textLength) : 0;
  for (int i = 0; i < 6; ++i) t.transform[i] = r.transform[i];
  copyCode(t.orientation, r.orientation);
  copyCode(t.anti_alias, r.antiAlias);
  const radadi::EngineText& e = r.engine;
  t.writing_direction = e.writingDirection;
  t.bounds = {r.left, r.top, r.right, r.bottom};
  for (int i = 0; i < 4; ++i) {
    t.text_bounds[i] = r.textBounds[i];
    t.bounding_box[i] = r.boundingBox[i];
  }
  // strnlen stops at the field's size, so a name that fills the field with no terminating zero is
  // still read only to its end.
  view->warpStyle.assign(r.warpStyle, strnlen(r.warpStyle, sizeof r.warpStyle));
  t.warp_value = r.warpValue;
  t.warp_perspective = r.warpPerspective;
  t.warp_perspective_other = r.warpPerspectiveOther;
  copyCode(t.warp_rotate, r.warpRotate);
  t.engine_data = r.hasEngineData != 0 && e.found != 0;
  t.engine_cut = e.cut != 0;
  t.versions_known = r.versionsKnown != 0;

  for (int32_t i = 0; e.runs != nullptr && i < e.runCount; ++i) {
    const radadi::EngineStyleRun& s = e.runs[i];
    tessarine_text_run run{};
    run.size = sizeof run;
    run.start = s.range.start;
    run.length = s.range.length;
    // An index outside the font list becomes -1: with 3 fonts, 0 to 2 pass and 3 does not.
    run.font = s.font >= 0 && s.font < e.fontCount ? s.font : -1;
    run.font_size = s.fontSize;
    run.tracking = s.tracking;
    run.kerning = s.kerning;
    run.leading = s.leading;
    run.baseline_shift = s.baselineShift;
    run.horizontal_scale = s.horizontalScale;
    run.vertical_scale = s.verticalScale;
    run.auto_kerning = s.autoKerning != 0;
    run.auto_leading = s.autoLeading != 0;
    run.faux_bold = s.fauxBold != 0;
    run.faux_italic = s.fauxItalic != 0;
    run.underline = s.underline != 0;
    run.strikethrough = s.strikethrough != 0;
    run.caps = s.fontCaps;
    run.baseline = s.fontBaseline;
    run.fill = s.fillFlag != 0;
    run.stroke = s.strokeFlag != 0;
    run.fill_color = colorOf(s.fillColor);
    run.stroke_color = colorOf(s.strokeColor);
    view->runs.push_back(run);
  }
  for (int32_t i = 0; e.paragraphs != nullptr && i < e.paragraphCount; ++i) {
    const radadi::EngineParagraph& p = e.paragraphs[i];
    tessarine_text_paragraph paragraph{};
    paragraph.size = sizeof paragraph;
    paragraph.start = p.range.start;
    paragraph.length = p.range.length;
    paragraph.justification = p.justification;
    paragraph.first_line_indent = p.firstLineIndent;
    paragraph.start_indent = p.startIndent;
    paragraph.end_indent = p.endIndent;
    paragraph.space_before = p.spaceBefore;
    paragraph.space_after = p.spaceAfter;
    paragraph.auto_leading = p.autoLeading;
    paragraph.leading_type = p.leadingType;
    view->paragraphs.push_back(paragraph);
  }
  for (int32_t i = 0; e.fonts != nullptr && i < e.fontCount; ++i) {
    tessarine_text_font font{};
    font.size = sizeof font;
    font.name = e.fonts[i].name != nullptr ? e.fonts[i].name : "";
    font.font_type = e.fonts[i].fontType;
    font.script = e.fonts[i].script;
    font.synthetic = e.fonts[i].synthetic;
    view->fonts.push_back(font);
  }
  // The vectors no longer grow: their storage stays where it is.
  t.warp_style = view->warpStyle.c_str();
  // Counts come from the vectors, not the record, so a null array with a nonzero count is given as
  // 0 and a null pointer.
  t.run_count = static_cast<int32_t>(view->runs.size());
  t.runs = view->runs.empty() ? nullptr : view->runs.data();
  t.paragraph_count = static_cast<int32_t>(view->paragraphs.size());
  t.paragraphs = view->paragraphs.empty() ? nullptr : view->paragraphs.data();
  t.font_count = static_cast<int32_t>(view->fonts.size());
  t.fonts = view->fonts.empty() ? nullptr : view->fonts.data();
  return view;
}

}  // namespace

extern "C" {

int tessarine_layer_text(const tessarine_document* d, int index, tessarine_text* out) {
  // The lambda's return type is deduced, so every return has to be cast to the same int.
  return radadi::guardedEntry([&] {
    if (d == nullptr || d->doc == nullptr || index < 0 || static_cast<size_t>(index) >= d->layers.size() ||
        !radadi::holdsSize(out))
      return static_cast<int>(TESSARINE_ERROR_ARGUMENT);
    // The caller's index counts d->layers, whose record field gives the place in doc->layers. The
    // cache below goes by the caller's index, not by record.
    const radadi::LayerRecord& layer = d->doc->layers[d->layers[static_cast<size_t>(index)].record];
    if (!radadi::isTypeLayer(layer)) return static_cast<int>(TESSARINE_ERROR_NO_PICTURE);
    // The views belong to the document, which the caller holds as const: they
    // are a cache of what it already holds, as its JSON texts are.
    auto& doc = const_cast<tessarine_document&>(*d);
    if (doc.textViews == nullptr) {
      // Sized before it is stored, so a failed allocation leaves textViews null and the next call
      // starts over.
      auto views = std::make_shared<TextViews>();
      views->byLayer.resize(doc.layers.size());
      doc.textViews = std::move(views);
    }
    std::unique_ptr<TextView>& view = doc.textViews->byLayer[static_cast<size_t>(index)];
    // The slot is set only once viewOf has finished; if that throws, it stays null and can be
    // built later.
    if (view == nullptr) view = viewOf(*radadi::typeLayerOf(layer));
    radadi::writeSized(out, view->text);
    return static_cast<int>(TESSARINE_OK);
  });
}

}  // extern "C"
