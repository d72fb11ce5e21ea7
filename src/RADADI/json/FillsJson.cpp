// Fill attachments, and the gradient and pattern-reference values that
// fills and effects share.
#include "json/AttachmentJson.h"
#include "adjustments/FillLayers.h"
#include "adjustments/Artboards.h"

namespace radadi {

// Joins each pair of bytes with the high byte first, so 0x00 0x41 becomes 0x0041. The count is in
// units, so bytes must hold twice as many bytes unless a zero unit comes earlier. A null pointer
// or a count of 0 gives an empty string.
void writeStoredName(JsonWriter& json, const uint8_t* bytes, int32_t units) {
  std::vector<uint16_t> host;
  for (int32_t i = 0; bytes != nullptr && i < units; ++i) {
    const uint16_t u = static_cast<uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
    if (u == 0) break;
    host.push_back(u);
  }
  json.utf16(host.data(), host.size());
}

// Writes the array value only; the caller writes the key first. A null list gives an empty array,
// whatever the count.
void writeColorStops(JsonWriter& json, const radadi::ColorStop* stops, int32_t count) {
  json.beginArray();
  for (int32_t i = 0; stops != nullptr && i < count; ++i) {
    json.beginObject();
    json.key("location").value(stops[i].location);
    json.key("midpoint").value(stops[i].midpoint);
    json.color("color", stops[i].color);
    json.key("kind").value(stops[i].kind);
    json.endObject();
  }
  json.endArray();
}

// Follows writeColorStops, including the empty array for a null list, with an opacity in place of
// color and kind.
void writeTransparencyStops(JsonWriter& json, const radadi::TransparencyStop* stops, int32_t count) {
  json.beginArray();
  for (int32_t i = 0; stops != nullptr && i < count; ++i) {
    json.beginObject();
    json.key("location").value(stops[i].location);
    json.key("midpoint").value(stops[i].midpoint);
    json.key("opacity").value(int{stops[i].opacity});
    json.endObject();
  }
  json.endArray();
}

void writeGradient(JsonWriter& json, const radadi::Gradient& g) {
  json.beginObject();
  json.key("interpolation").value(g.interpolation);
  // The length as stored. It can exceed the length of the name written next, which ends at the
  // first zero unit.
  json.key("nameLength").value(g.nameLength);
  json.key("name");
  writeStoredName(json, g.name, g.nameLength);
  json.key("colorStops");
  writeColorStops(json, g.colorStops, g.colorStopCount);
  json.key("transparencyStops");
  writeTransparencyStops(json, g.transparencyStops, g.transparencyStopCount);
  json.endObject();
}

void writePatternRef(JsonWriter& json, const radadi::PatternRef& p) {
  json.beginObject();
  json.key("nameLength").value(p.nameLength);
  json.key("name");
  writeStoredName(json, p.name, p.nameLength);
  // The scan stops at the end of the array, so an id that fills it needs no terminator.
  size_t idLength = 0;
  while (idLength < sizeof p.id && p.id[idLength] != 0) ++idLength;
  json.key("id").latin1(reinterpret_cast<const char*>(p.id), idLength);
  json.endObject();
}

void writeFields(JsonWriter& json, const radadi::SolidColorFillRecord& f) {
  json.color("color", f.color);
}

void writeFields(JsonWriter& json, const radadi::GradientFillRecord& f) {
  json.key("angle").value(f.angle);
  json.key("style").value(f.style);
  json.key("scale").value(f.scale);
  // These three are written as stored, not reduced to 0 or 1 as FieldWriter does for effects.
  json.key("reverse").value(int{f.reverse});
  json.key("dither").value(int{f.dither});
  json.key("align").value(int{f.align});
  json.key("gradient");
  writeGradient(json, f.gradient);
}

void writeFields(JsonWriter& json, const radadi::PatternFillRecord& f) {
  json.key("pattern");
  writePatternRef(json, f.pattern);
  json.key("scale").value(f.scale);
}

// Reached through writeAttachment when writeLayerRecordJson writes the "artboard" field, so these
// keys follow "kind" and "block" there.
void writeFields(JsonWriter& json, const radadi::ArtboardRecord& a) {
  json.key("left").value(a.left);
  json.key("top").value(a.top);
  json.key("right").value(a.right);
  json.key("bottom").value(a.bottom);
  json.key("backgroundType").value(a.backgroundType);
  json.color("color", a.color);
}

}  // namespace radadi
