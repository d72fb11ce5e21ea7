// Attachment fields of adjustment and type layers, and the pattern list, in
// the layout of the corpus's attachments.json.
#include <cstring>
#include <string>
#include <vector>

#include "json/AttachmentJson.h"
#include "adjustments/AdjustmentLayers.h"
#include "adjustments/Patterns.h"
#include "adjustments/TypeTool.h"

namespace radadi {

namespace {

// The length is the caller's to state, since the pointer carries none; it must not exceed the
// array behind it. A count of 0 writes an empty array.
template <typename T>
void array(JsonWriter& json, const T* values, int count) {
  json.beginArray();
  for (int i = 0; i < count; ++i) json.value(static_cast<int64_t>(values[i]));
  json.endArray();
}

// Writes a complete object, so it can stand as an array element. Gamma is the one field passed on
// as a floating-point number; the others are widened to 64-bit integers.
void levelsRecord(JsonWriter& json, const radadi::LevelsRecord& r) {
  json.beginObject();
  json.key("inputFloor").value(static_cast<int64_t>(r.inputFloor));
  json.key("inputCeiling").value(static_cast<int64_t>(r.inputCeiling));
  json.key("outputFloor").value(static_cast<int64_t>(r.outputFloor));
  json.key("outputCeiling").value(static_cast<int64_t>(r.outputCeiling));
  json.key("gamma").value(static_cast<double>(r.gamma));
  json.endObject();
}

}  // namespace

// Like the other writeFields overloads, this writes only key and value pairs: the caller must have
// an object open and must close it. The record's type selects the overload.
void writeFields(JsonWriter& json, const radadi::LevelsAdjustment& r) {
  json.key("records").beginArray();
  for (int i = 0; i < 3; ++i) levelsRecord(json, r.records[i]);
  json.endArray();
  // Only the number of extra records is given; their contents are not written.
  json.key("extraRecordCount").value(static_cast<int64_t>(r.extraRecordCount));
}

void writeFields(JsonWriter& json, const radadi::CurvesAdjustment& r) {
  json.key("curveCount").value(static_cast<int64_t>(r.curveCount));
  json.key("curves").beginArray();
  // Without a curve array the loop does not run, so "curves" is empty while "curveCount" still
  // shows the stored number.
  for (int i = 0; r.curves != nullptr && i < r.curveCount; ++i) {
    const radadi::Curve& c = r.curves[i];
    json.beginObject();
    json.key("channel").value(static_cast<int64_t>(c.channel));
    json.key("pointCount").value(static_cast<int64_t>(c.pointCount));
    json.key("points").beginArray();
    // Bounded by the array size as well as the stored count, so a larger pointCount cannot lead
    // past the end of the arrays. The count above is written as stored and may then exceed the
    // number of points listed.
    for (int j = 0; j < c.pointCount && j < radadi::kCurvePoints; ++j) {
      json.beginArray();
      // Each point is a pair with the output first and the input second; readers of the JSON
      // depend on that order.
      json.value(static_cast<int64_t>(c.output[j]));
      json.value(static_cast<int64_t>(c.input[j]));
      json.endArray();
    }
    json.endArray();
    json.endObject();
  }
  json.endArray();
}

void writeFields(JsonWriter& json, const radadi::HueSaturationAdjustment& r) {
  json.key("colorize").value(static_cast<int64_t>(r.colorize));
  json.key("colorizeHue").value(static_cast<int64_t>(r.colorizeHue));
  json.key("colorizeSaturation").value(static_cast<int64_t>(r.colorizeSaturation));
  json.key("colorizeLightness").value(static_cast<int64_t>(r.colorizeLightness));
  json.key("masterHue").value(static_cast<int64_t>(r.masterHue));
  json.key("masterSaturation").value(static_cast<int64_t>(r.masterSaturation));
  json.key("masterLightness").value(static_cast<int64_t>(r.masterLightness));
  json.key("ranges").beginArray();
  // Rows are taken by reference so that each stays an array of the record. The 4 here and the 3
  // for the settings are the row lengths and must follow the record's declaration.
  for (const auto& row : r.ranges) array(json, row, 4);
  json.endArray();
  json.key("settings").beginArray();
  for (const auto& row : r.settings) array(json, row, 3);
  json.endArray();
}

void writeFields(JsonWriter& json, const radadi::GradientMapAdjustment& r) {
  json.key("version").value(static_cast<int64_t>(r.version));
  json.key("reverse").value(static_cast<int64_t>(r.reverse));
  json.key("dither").value(static_cast<int64_t>(r.dither));
  // The method is kept as a four-character code and written as text, not as a number.
  json.key("method").string(fourCCText(r.method));
  json.key("nameLength").value(static_cast<int64_t>(r.nameLength));
  // The key is written alone and the helper on the next line supplies its value. The two calls
  // belong together; anything written between them would become the value of "name".
  json.key("name");
  writeStoredName(json, r.name, r.nameLength);
  json.key("colorStops");
  writeColorStops(json, r.colorStops, r.colorStopCount);
  json.key("transparencyStops");
  writeTransparencyStops(json, r.transparencyStops, r.transparencyStopCount);
  json.key("expansionCount").value(static_cast<int64_t>(r.expansionCount));
  json.key("interpolation").value(static_cast<int64_t>(r.interpolation));
  json.key("length").value(static_cast<int64_t>(r.length));
  json.key("mode").value(static_cast<int64_t>(r.mode));
  json.key("randomSeed").value(static_cast<int64_t>(r.randomSeed));
  json.key("showTransparency").value(static_cast<int64_t>(r.showTransparency));
  json.key("vectorColor").value(static_cast<int64_t>(r.vectorColor));
  json.key("roughness").value(static_cast<int64_t>(r.roughness));
  json.color("minimumColor", r.minimumColor);
  json.color("maximumColor", r.maximumColor);
}

void writeFields(JsonWriter& json, const radadi::TypeToolRecord& r) {
  json.key("transform").beginArray();
  for (double t : r.transform) json.value(t);
  json.endArray();
  json.key("faceCount").value(static_cast<int64_t>(r.faceCount));
  json.key("fontNames").beginArray();
  // With no face array "fontNames" is an empty list, whatever "faceCount" says.
  for (int i = 0; r.faces != nullptr && i < r.faceCount; ++i) {
    const char* name = r.faces[i].fontName;
    // The size is taken from the field itself, because sizeof name would give the size of a
    // pointer. strnlen stops at the end of the field when a name fills it with no terminator.
    json.latin1(name, strnlen(name, sizeof r.faces[i].fontName));
  }
  json.endArray();
  json.key("styleCount").value(static_cast<int64_t>(r.styleCount));
  json.key("lineCount").value(static_cast<int64_t>(r.lineCount));
  json.color("color", r.color);
  json.key("antiAlias").value(static_cast<int64_t>(r.antiAlias));
}


void writeFields(JsonWriter& json, const radadi::BrightnessContrastAdjustment& r) {
  json.key("brightness").value(static_cast<int64_t>(r.brightness));
  json.key("contrast").value(static_cast<int64_t>(r.contrast));
  json.key("meanValue").value(static_cast<int64_t>(r.meanValue));
  json.key("labOnly").value(static_cast<int64_t>(r.labOnly));
}

// Each of the three arrays holds three values, written in stored order.
void writeFields(JsonWriter& json, const radadi::ColorBalanceAdjustment& r) {
  json.key("cyanRed");
  array(json, r.cyanRed, 3);
  json.key("magentaGreen");
  array(json, r.magentaGreen, 3);
  json.key("yellowBlue");
  array(json, r.yellowBlue, 3);
  json.key("preserveLuminosity").value(static_cast<int64_t>(r.preserveLuminosity));
}

// Each of the four arrays holds ten values; the literal 10 has to match the record, as array()
// cannot check it.
void writeFields(JsonWriter& json, const radadi::SelectiveColorAdjustment& r) {
  json.key("method").value(static_cast<int64_t>(r.method));
  json.key("cyan");
  array(json, r.cyan, 10);
  json.key("magenta");
  array(json, r.magenta, 10);
  json.key("yellow");
  array(json, r.yellow, 10);
  json.key("black");
  array(json, r.black, 10);
}

void writeFields(JsonWriter& json, const radadi::ThresholdAdjustment& r) {
  json.key("level").value(static_cast<int64_t>(r.level));
}

void writeFields(JsonWriter& json, const radadi::PosterizeAdjustment& r) {
  json.key("levels").value(static_cast<int64_t>(r.levels));
}

void writeFields(JsonWriter& json, const radadi::ChannelMixerAdjustment& r) {
  json.key("monochrome").value(static_cast<int64_t>(r.monochrome));
  json.key("weights").beginArray();
  // One inner array of four weights per row, with as many rows as the record declares; the
  // constants follow as a flat array of four.
  for (const auto& row : r.weights) array(json, row, 4);
  json.endArray();
  json.key("constants");
  array(json, r.constants, 4);
}

void writeFields(JsonWriter& json, const radadi::PhotoFilterAdjustment& r) {
  json.key("version").value(static_cast<int64_t>(r.version));
  // The set of keys depends on the version: 2 writes "color", any other value writes "x", "y" and
  // "z" instead. A reader has to look at "version" first.
  if (r.version == 2) {
    json.color("color", r.color);
  } else {
    json.key("x").value(static_cast<int64_t>(r.x));
    json.key("y").value(static_cast<int64_t>(r.y));
    json.key("z").value(static_cast<int64_t>(r.z));
  }
  json.key("density").value(static_cast<int64_t>(r.density));
  json.key("preserveLuminosity").value(static_cast<int64_t>(r.preserveLuminosity));
}

// Unlike writeFields, this writes a whole value, an array with one object per pattern. It is empty
// when the document has no patterns, so it can follow a key directly.
void writePatterns(JsonWriter& json, const radadi::LoadedDocument& doc) {
  json.beginArray();
  for (int32_t i = 0; doc.patterns != nullptr && i < doc.patternCount; ++i) {
    const radadi::Pattern& p = doc.patterns[i];
    json.beginObject();
    json.key("mode").string(radadi::colorModeName(static_cast<int32_t>(p.mode)));
    json.key("height").value(static_cast<int64_t>(p.height));
    json.key("width").value(static_cast<int64_t>(p.width));
    json.key("nameLength").value(static_cast<int64_t>(p.nameLength));
    json.key("name");
    writeStoredName(json, p.name, p.nameLength);
    // Bounded by the field's size, so an id without a terminator ends at the end of the field.
    json.key("id").latin1(p.id, strnlen(p.id, sizeof p.id));
    json.key("arrayListVersion").value(static_cast<int64_t>(p.arrayListVersion));
    json.key("top").value(static_cast<int64_t>(p.top));
    json.key("left").value(static_cast<int64_t>(p.left));
    json.key("bottom").value(static_cast<int64_t>(p.bottom));
    json.key("right").value(static_cast<int64_t>(p.right));
    json.key("channelsRead").value(static_cast<int64_t>(p.channelsRead));
    // The stored flag alone is not enough: a pattern flagged as defined but with a width or height
    // of 0 is reported as false and gets no image name.
    const bool defined = p.pixelsDefined != 0 && p.width > 0 && p.height > 0;
    json.key("pixelsDefined").boolean(defined);
    // The key is written in both cases, with null when there are no pixels, so every pattern
    // object has the same keys. The name comes from the list index: the first pattern gets
    // "pattern-0.png", and patterns without pixels still use up their number. Only the name is
    // written here, not the image.
    json.key("png");
    if (defined)
      json.string("pattern-" + std::to_string(i) + ".png");
    else
      json.null();
    json.endObject();
  }
  json.endArray();
}

}  // namespace radadi
