// Attachment fields of the exposure, vibrance, black & white and colour
// lookup adjustments, and of the settings kept beside an adjustment.
#include "json/AttachmentJson.h"

namespace radadi {
namespace {

// Writes a bare array in the order red, green, blue, so the caller names it first. 0x00FF8000
// gives [255,128,0]; the top byte is not written.
void colorValue(JsonWriter& json, RgbColor c) {
  json.beginArray();
  json.value(static_cast<int64_t>((c >> 16) & 0xFF));
  json.value(static_cast<int64_t>((c >> 8) & 0xFF));
  json.value(static_cast<int64_t>(c & 0xFF));
  json.endArray();
}

}  // namespace

void writeFields(JsonWriter& json, const ExposureAdjustment& r) {
  // The braces pick the int64_t overload and make the compiler refuse a field type that could lose
  // values.
  json.key("version").value(int64_t{r.version});
  // Goes through the double overload, so a whole number keeps its decimal point: 1 is written as
  // 1.0.
  json.key("exposure").value(static_cast<double>(r.exposure));
  json.key("offset").value(static_cast<double>(r.offset));
  json.key("gamma").value(static_cast<double>(r.gamma));
}

void writeFields(JsonWriter& json, const VibranceAdjustment& r) {
  json.key("vibrance").value(int64_t{r.vibrance});
  json.key("saturation").value(int64_t{r.saturation});
}

void writeFields(JsonWriter& json, const BlackAndWhiteAdjustment& r) {
  json.key("red").value(int64_t{r.red});
  json.key("yellow").value(int64_t{r.yellow});
  json.key("green").value(int64_t{r.green});
  json.key("cyan").value(int64_t{r.cyan});
  json.key("blue").value(int64_t{r.blue});
  json.key("magenta").value(int64_t{r.magenta});
  json.key("useTint").boolean(r.useTint != 0);
  // The name stays pending until colorValue() opens its array, so nothing may be written between
  // the two calls.
  json.key("tintColor");
  colorValue(json, r.tintColor);
  json.key("presetKind").value(int64_t{r.presetKind});
}

// The profile and the table are bytes: their sizes here, the bytes through
// tessarine_layer_color_lookup.
void writeFields(JsonWriter& json, const ColorLookupAdjustment& r) {
  json.key("version").value(int64_t{r.version});
  // This form of latin1() measures with strlen, so the field has to end in a NUL.
  json.key("lookupType").latin1(r.lookupType);
  json.key("name");
  writeStoredName(json, r.name, r.nameLength);
  json.key("dither").boolean(r.dither != 0);
  json.key("profileSize").value(r.profileSize);
  json.key("format").latin1(r.format);
  json.key("tableSize").value(r.tableSize);
  json.key("fileName");
  writeStoredName(json, r.fileName, r.fileNameLength);
}

// Only what the block states: a brightness/contrast's values, a preset.
void writeFields(JsonWriter& json, const AdjustmentSettings& r) {
  json.key("version").value(int64_t{r.version});
  // The six keys appear together or not at all, so a reader can tell a stated brightness of 0 from
  // one the block does not hold.
  if (r.hasBrightnessContrast != 0) {
    json.key("brightness").value(int64_t{r.brightness});
    json.key("contrast").value(int64_t{r.contrast});
    json.key("mean").value(int64_t{r.mean});
    json.key("labOnly").boolean(r.labOnly != 0);
    json.key("useLegacy").boolean(r.useLegacy != 0);
    json.key("auto").boolean(r.automatic != 0);
  }
  // Independent of the values above: a block may yield both groups, one of them, or just its
  // version.
  if (r.hasPreset != 0) {
    json.key("presetKind").value(int64_t{r.presetKind});
    json.key("presetFileName");
    writeStoredName(json, r.presetFileName, r.presetFileNameLength);
  }
}

}  // namespace radadi
