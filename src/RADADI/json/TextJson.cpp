// The "Text" attachment of a type layer ("TySh"): its text, transform, warp
// and bounds, and what its engine data says of fonts, runs and paragraphs.
// Ranges are in bytes of the UTF-8 text, fonts are named; values a run does
// not state itself are those it falls back to (text/EngineData.h).
#include <cstring>
#include <string>

#include "json/AttachmentJson.h"
#include "text/TypeLayer.h"

namespace radadi {
namespace {

// Reads exactly count values with no check, so count must not exceed the array. Whole numbers keep
// a ".0", as they go through the double overload.
void numbers(JsonWriter& json, const char* name, const double* values, int count) {
  json.key(name).beginArray();
  for (int i = 0; i < count; ++i) json.value(values[i]);
  json.endArray();
}

// A code stored as four characters ("Hrzn"), or null when absent.
void codeOrNull(JsonWriter& json, const char* name, uint32_t code) {
  json.key(name);
  // Zero stands for absent. 0x48727A6E is written as "Hrzn".
  if (code != 0) json.string(fourCCText(code)); else json.null();
}

// A colour's values as stored: alpha, red, green, blue in 0..1 for type 1.
void engineColor(JsonWriter& json, const char* name, const EngineColor& color) {
  json.key(name).beginArray();
  // Stops at four values even if the count says more; a count of 0 gives an empty array, meaning
  // no colour is given.
  for (int32_t i = 0; i < color.valueCount && i < 4; ++i) json.value(color.values[i]);
  json.endArray();
}

const char* justificationName(int32_t j) {
  // The position is the stored value, so the order matters: 2 is "center" and 6 "justifyAll". The
  // 7 in the check below has to follow the length of this list.
  static const char* const names[] = {"left",        "right",        "center",    "justifyLeft",
                                      "justifyRight", "justifyCenter", "justifyAll"};
  return j >= 0 && j < 7 ? names[j] : nullptr;
}

void writeRun(JsonWriter& json, const EngineText& e, const EngineStyleRun& r) {
  json.beginObject();
  json.key("start").value(r.range.start);
  json.key("length").value(r.range.length);
  // The run holds an index into the engine's fonts, written here as the name. An index out of
  // range, a missing list or a font without a name gives null.
  json.key("font");
  if (r.font >= 0 && r.font < e.fontCount && e.fonts != nullptr && e.fonts[r.font].name != nullptr)
    json.string(e.fonts[r.font].name);
  else
    json.null();
  json.key("fontSize").value(r.fontSize);
  json.key("fauxBold").boolean(r.fauxBold != 0);
  json.key("fauxItalic").boolean(r.fauxItalic != 0);
  json.key("tracking").value(r.tracking);
  json.key("autoKerning").boolean(r.autoKerning != 0);
  json.key("kerning").value(r.kerning);
  // Both the flag and the number are written, even when leading is automatic, so a reader has to
  // look at the flag before using "leading". The same goes for kerning.
  json.key("autoLeading").boolean(r.autoLeading != 0);
  json.key("leading").value(r.leading);
  json.key("baselineShift").value(r.baselineShift);
  json.key("caps").value(r.fontCaps);
  json.key("baseline").value(r.fontBaseline);
  json.key("horizontalScale").value(r.horizontalScale);
  json.key("verticalScale").value(r.verticalScale);
  json.key("underline").boolean(r.underline != 0);
  json.key("strikethrough").boolean(r.strikethrough != 0);
  json.key("fill").boolean(r.fillFlag != 0);
  engineColor(json, "fillColor", r.fillColor);
  json.key("stroke").boolean(r.strokeFlag != 0);
  engineColor(json, "strokeColor", r.strokeColor);
  json.endObject();
}

void writeParagraph(JsonWriter& json, const EngineParagraph& p) {
  json.beginObject();
  json.key("start").value(p.range.start);
  json.key("length").value(p.range.length);
  json.key("justification");
  // A value outside the table is kept as its number, so this key is a string or a number: 2 gives
  // "center", 7 gives 7.
  if (const char* name = justificationName(p.justification)) json.string(name); else json.value(p.justification);
  json.key("firstLineIndent").value(p.firstLineIndent);
  json.key("startIndent").value(p.startIndent);
  json.key("endIndent").value(p.endIndent);
  json.key("spaceBefore").value(p.spaceBefore);
  json.key("spaceAfter").value(p.spaceAfter);
  // A number here, while a run's "autoLeading" is a boolean.
  json.key("autoLeading").value(p.autoLeading);
  json.key("leadingType").value(p.leadingType);
  json.endObject();
}

}  // namespace

void writeFields(JsonWriter& json, const TypeLayerRecord& r) {
  json.key("text");
  // Null means the record has no text, "" that its text is empty. The stated length is used, so a
  // NUL inside does not cut the text short.
  if (r.text != nullptr) json.string(std::string(r.text, static_cast<size_t>(r.textLength))); else json.null();
  numbers(json, "transform", r.transform, 6);
  const EngineText& e = r.engine;
  // A font without a name is written as "" and not skipped, so that positions in this array stay
  // the same as the engine's font indexes.
  json.key("fonts").beginArray();
  for (int32_t i = 0; e.fonts != nullptr && i < e.fontCount; ++i)
    json.string(e.fonts[i].name != nullptr ? e.fonts[i].name : "");
  json.endArray();
  json.key("runs").beginArray();
  // A null list gives an empty array whatever its count says; fonts and paragraphs are guarded the
  // same way.
  for (int32_t i = 0; e.runs != nullptr && i < e.runCount; ++i) writeRun(json, e, e.runs[i]);
  json.endArray();
  json.key("paragraphs").beginArray();
  for (int32_t i = 0; e.paragraphs != nullptr && i < e.paragraphCount; ++i) writeParagraph(json, e.paragraphs[i]);
  json.endArray();
  codeOrNull(json, "orientation", r.orientation);
  json.key("writingDirection");
  // Only a negative value means not stated; 0 is a real direction and is written.
  if (e.writingDirection >= 0) json.value(e.writingDirection); else json.null();
  codeOrNull(json, "antiAlias", r.antiAlias);
  json.key("warp").beginObject();
  // Bounded by the field's size, so a style that fills it without a NUL is not read past its end.
  json.key("style").latin1(r.warpStyle, strnlen(r.warpStyle, sizeof r.warpStyle));
  json.key("value").value(r.warpValue);
  json.key("perspective").value(r.warpPerspective);
  json.key("perspectiveOther").value(r.warpPerspectiveOther);
  codeOrNull(json, "rotate", r.warpRotate);
  json.endObject();
  json.key("bounds").beginObject();
  json.key("left").value(r.left);
  json.key("top").value(r.top);
  json.key("right").value(r.right);
  json.key("bottom").value(r.bottom);
  json.endObject();
  numbers(json, "textBounds", r.textBounds, 4);
  numbers(json, "boundingBox", r.boundingBox, 4);
  // The first match wins, so the order matters: data that was found but also cut reports "cut",
  // and "read" is left for data that is whole. The runs and fonts above are best judged together
  // with this key.
  json.key("engineData").string(r.hasEngineData == 0 ? "absent" : e.cut != 0 ? "cut" : e.found != 0 ? "read"
                                                                                                  : "unreadable");
  json.key("versionsKnown").boolean(r.versionsKnown != 0);
}

}  // namespace radadi
