// Attachment fields of the effects records ("lrFX", "lfx2", "lmfx") in the layout of
// the corpus's attachments.json, and the effect names of the plain listing.
#include <cstring>
#include <string>
#include <vector>

#include "json/AttachmentJson.h"
#include "effects/LayerEffects.h"
#include "layers/BlockTable.h"
#include "layers/ShownEffects.h"

namespace radadi {

namespace {

using radadi::LayerEffects;

// A chaining wrapper around a JsonWriter. Each method writes one key with its value into the
// object currently open and returns the same wrapper, so the order of a chain is the order of the
// keys in the output. It keeps a reference, so the JsonWriter must outlive it.
class FieldWriter {
 public:
  explicit FieldWriter(JsonWriter& json) : json_(json) {}
  FieldWriter& num(const char* name, int64_t v) {
    json_.key(name).value(v);
    return *this;
  }
  // Any nonzero byte is written as the number 1, not as a JSON boolean.
  FieldWriter& flag(const char* name, uint8_t v) { return num(name, v != 0 ? 1 : 0); }
  FieldWriter& color(const char* name, radadi::RgbColor v) {
    // The name goes along with the value here, so no separate key call is made.
    json_.color(name, v);
    return *this;
  }
  FieldWriter& blend(const char* name, radadi::BlendMode v) {
    json_.key(name).string(radadi::blendModeName(v));
    return *this;
  }
  // The pointer carries no length, so the table must hold at least kContourSize entries. The cast
  // makes each byte come out as a number.
  FieldWriter& contour(const char* name, const uint8_t* table) {
    json_.key(name).beginArray();
    for (int i = 0; i < radadi::kContourSize; ++i) json_.value(static_cast<int64_t>(table[i]));
    json_.endArray();
    return *this;
  }
  FieldWriter& gradient(const char* name, const radadi::Gradient& g);
  FieldWriter& pattern(const char* name, const radadi::PatternRef& p);

 private:
  JsonWriter& json_;
};

// The key is written here and the value, a nested object, by the writer shared with the gradient
// fills.
FieldWriter& FieldWriter::gradient(const char* name, const radadi::Gradient& g) {
  json_.key(name);
  writeGradient(json_, g);
  return *this;
}

// Works like gradient: the key here, then the nested object from the writer shared with the
// pattern fills.
FieldWriter& FieldWriter::pattern(const char* name, const radadi::PatternRef& p) {
  json_.key(name);
  writePatternRef(json_, p);
  return *this;
}

// Serves both the drop shadow and the inner shadow, so a member used here must exist in both
// types. What only the drop shadow has is added by kindFields afterwards.
template <typename Shadow>
void shadowFields(FieldWriter& w, const Shadow& e) {
  w.flag("enabled", e.enabled)
      .blend("blendMode", e.blendMode)
      .color("color", e.color)
      .color("nativeColor", e.nativeColor)
      .num("opacity", e.opacity)
      .num("angle", e.angle)
      .flag("useGlobalAngle", e.useGlobalAngle)
      .num("distance", e.distance)
      .num("choke", e.choke)
      .num("size", e.size)
      .contour("contour", e.contour)
      .flag("antiAlias", e.antiAlias)
      .num("noise", e.noise);
}

// Serves the outer and the inner glow. Both the color and the gradient are written, whatever
// fillKind holds.
template <typename Glow>
void glowFields(FieldWriter& w, const Glow& e) {
  w.flag("enabled", e.enabled)
      .blend("blendMode", e.blendMode)
      .num("opacity", e.opacity)
      .num("noise", e.noise)
      .num("fillKind", e.fillKind)
      .color("color", e.color)
      .color("nativeColor", e.nativeColor)
      .gradient("gradient", e.gradient)
      .num("technique", e.technique);
  // Written only for a glow type that has a source member, which is settled at compile time. The
  // test works because Glow is a template parameter; in a plain function the missing member would
  // be an error.
  if constexpr (requires { e.source; }) w.num("source", e.source);
  w.num("choke", e.choke)
      .num("size", e.size)
      .contour("contour", e.contour)
      .flag("antiAlias", e.antiAlias)
      .num("range", e.range)
      .num("jitter", e.jitter);
}

// Writes the full set of fields each time: the contour and texture values appear even when
// useContour or useTexture is 0, so a consumer has to check those switches.
void bevelFields(FieldWriter& w, const radadi::BevelEffect& e) {
  w.flag("enabled", e.enabled)
      .num("style", e.style)
      .num("technique", e.technique)
      .num("depth", e.depth)
      .num("direction", e.direction)
      .num("size", e.size)
      .num("soften", e.soften)
      .num("angle", e.angle)
      .flag("useGlobalAngle", e.useGlobalAngle)
      .num("altitude", e.altitude)
      .contour("glossContour", e.glossContour)
      .flag("glossAntiAlias", e.glossAntiAlias)
      .blend("highlightBlendMode", e.highlightBlendMode)
      .color("highlightColor", e.highlightColor)
      .color("highlightNativeColor", e.highlightNativeColor)
      .num("highlightOpacity", e.highlightOpacity)
      .blend("shadowBlendMode", e.shadowBlendMode)
      .color("shadowColor", e.shadowColor)
      .color("shadowNativeColor", e.shadowNativeColor)
      .num("shadowOpacity", e.shadowOpacity)
      .flag("useContour", e.useContour)
      .contour("contour", e.contour)
      .flag("contourAntiAlias", e.contourAntiAlias)
      .num("contourRange", e.contourRange)
      .flag("useTexture", e.useTexture)
      .pattern("texturePattern", e.texturePattern)
      .num("textureScale", e.textureScale)
      .num("textureDepth", e.textureDepth)
      .flag("textureInvert", e.textureInvert)
      .flag("textureAlign", e.textureAlign)
      .num("texturePhaseX", e.texturePhaseX)
      .num("texturePhaseY", e.texturePhaseY);
}

// There is no nativeColor key here, unlike for the shadows, the glows and the color overlay.
void satinFields(FieldWriter& w, const radadi::SatinEffect& e) {
  w.flag("enabled", e.enabled)
      .blend("blendMode", e.blendMode)
      .color("color", e.color)
      .num("opacity", e.opacity)
      .num("angle", e.angle)
      .num("distance", e.distance)
      .num("size", e.size)
      .contour("contour", e.contour)
      .flag("antiAlias", e.antiAlias)
      .flag("invert", e.invert);
}

void colorOverlayFields(FieldWriter& w, const radadi::ColorOverlayEffect& e) {
  w.flag("enabled", e.enabled)
      .blend("blendMode", e.blendMode)
      .color("color", e.color)
      .num("opacity", e.opacity)
      .color("nativeColor", e.nativeColor);
}

// The gradient is a nested object; its placement (angle, scale, offsets) belongs to the overlay
// and stays beside it.
void gradientOverlayFields(FieldWriter& w, const radadi::GradientOverlayEffect& e) {
  w.flag("enabled", e.enabled)
      .blend("blendMode", e.blendMode)
      .num("opacity", e.opacity)
      .gradient("gradient", e.gradient)
      .flag("reverse", e.reverse)
      .num("style", e.style)
      .flag("align", e.align)
      .num("angle", e.angle)
      .num("scale", e.scale)
      .num("offsetX", e.offsetX)
      .num("offsetY", e.offsetY);
}

// The pattern is written as a reference, by name and id, without any of its pixels.
void patternOverlayFields(FieldWriter& w, const radadi::PatternOverlayEffect& e) {
  w.flag("enabled", e.enabled)
      .blend("blendMode", e.blendMode)
      .num("opacity", e.opacity)
      .num("scale", e.scale)
      .flag("align", e.align)
      .pattern("pattern", e.pattern)
      .num("phaseX", e.phaseX)
      .num("phaseY", e.phaseY);
}

// Color, gradient and pattern are all written, whatever paintType holds, so the set of keys is the
// same for every stroke.
void strokeFields(FieldWriter& w, const radadi::StrokeEffect& e) {
  w.flag("enabled", e.enabled)
      .num("size", e.size)
      .num("position", e.position)
      .blend("blendMode", e.blendMode)
      .num("opacity", e.opacity)
      .num("paintType", e.paintType)
      .color("color", e.color)
      .gradient("gradient", e.gradient)
      .flag("reverse", e.reverse)
      .num("gradientStyle", e.gradientStyle)
      .flag("align", e.align)
      .num("angle", e.angle)
      .num("gradientScale", e.gradientScale)
      .num("offsetX", e.offsetX)
      .num("offsetY", e.offsetY)
      .pattern("pattern", e.pattern)
      .num("patternScale", e.patternScale)
      .flag("linked", e.linked)
      .num("phaseX", e.phaseX)
      .num("phaseY", e.phaseY);
}

// Maps a kind number to its member of the record and that member's writer. The caller has already
// checked present and opened the object. An unknown kind writes nothing, which leaves that object
// empty. A new kind needs a case here and in effectEnabled.
void kindFields(FieldWriter& w, const LayerEffects& fx, int32_t kind) {
  switch (kind) {
    case radadi::EffectDropShadow:
      shadowFields(w, fx.dropShadow);
      w.flag("layerConceals", fx.dropShadow.layerConceals);
      break;
    case radadi::EffectInnerShadow: shadowFields(w, fx.innerShadow); break;
    case radadi::EffectOuterGlow: glowFields(w, fx.outerGlow); break;
    case radadi::EffectInnerGlow: glowFields(w, fx.innerGlow); break;
    case radadi::EffectSatin: satinFields(w, fx.satin); break;
    case radadi::EffectColorOverlay: colorOverlayFields(w, fx.colorOverlay); break;
    case radadi::EffectGradientOverlay: gradientOverlayFields(w, fx.gradientOverlay); break;
    case radadi::EffectPatternOverlay: patternOverlayFields(w, fx.patternOverlay); break;
    case radadi::EffectStroke: strokeFields(w, fx.stroke); break;
    case radadi::EffectBevel: bevelFields(w, fx.bevel); break;
    default: break;
  }
}

}  // namespace

// Writes the counts, then a "present" array with a 0 or 1 for each kind, then one object for each
// kind whose entry is 1. If two kinds are present, the array holds two ones and two objects
// follow. The wrapper and the direct calls share one JsonWriter, so their output is in the order
// of the statements.
void writeFields(JsonWriter& json, const LayerEffects& fx) {
  FieldWriter w(json);
  w.num("effectCount", fx.effectCount).flag("effectsVisible", fx.effectsVisible);
  json.key("present").beginArray();
  for (int32_t k = 0; k < radadi::kEffectKindCount; ++k) json.value(fx.present[k] != 0 ? 1 : 0);
  json.endArray();
  for (int32_t k = 0; k < radadi::kEffectKindCount; ++k) {
    if (fx.present[k] == 0) continue;
    json.key(radadi::effectKindKey(k)).beginObject();
    kindFields(w, fx, k);
    json.endObject();
  }
  // The "more" key is absent when there are no further entries.
  if (fx.moreCount <= 0 || fx.more == nullptr) return;
  // "lmfx": the later entries of its lists, entry i + 2 of each in more[i].
  json.key("more").beginArray();
  // Each entry gets an object, even an empty one, so that array position i keeps matching more[i].
  for (int32_t i = 0; i < fx.moreCount; ++i) {
    json.beginObject();
    for (int32_t k = 0; k < radadi::kEffectKindCount; ++k) {
      // An entry has its own present flags, so it may hold fewer kinds than the first. Only its
      // effects are written; a more list inside it is not followed.
      if (fx.more[i].present[k] == 0) continue;
      json.key(radadi::effectKindKey(k)).beginObject();
      kindFields(w, fx.more[i], k);
      json.endObject();
    }
    json.endObject();
  }
  json.endArray();
}

// Lists what is present, whether or not it is switched on or the record is visible;
// enabledEffectNames applies those tests. An attachment that holds no effects record gives an
// empty string.
std::string effectNames(const radadi::Attachment& attachment) {
  const LayerEffects* effects = attachment.as<LayerEffects>();
  if (effects == nullptr) return {};
  const LayerEffects& fx = *effects;
  std::string names;
  // Each entry of an "lmfx" list by its own name: "stroke, stroke".
  for (int32_t k = 0; k < radadi::kEffectKindCount; ++k) {
    forEachEntry(fx, k, [&](const LayerEffects& e) {
      // Tested for each entry, since one entry may have a kind that another lacks. The return
      // leaves only the lambda, so the loop goes on.
      if (e.present[k] == 0) return;
      if (!names.empty()) names += ", ";
      names += radadi::effectKindName(k);
    });
  }
  return names;
}

// Reads the effect's own switch and nothing else. The caller must also check present and
// effectsVisible. An unknown kind counts as off.
bool effectEnabled(const LayerEffects& fx, int32_t kind) {
  switch (kind) {
    case radadi::EffectDropShadow: return fx.dropShadow.enabled != 0;
    case radadi::EffectInnerShadow: return fx.innerShadow.enabled != 0;
    case radadi::EffectOuterGlow: return fx.outerGlow.enabled != 0;
    case radadi::EffectInnerGlow: return fx.innerGlow.enabled != 0;
    case radadi::EffectSatin: return fx.satin.enabled != 0;
    case radadi::EffectColorOverlay: return fx.colorOverlay.enabled != 0;
    case radadi::EffectGradientOverlay: return fx.gradientOverlay.enabled != 0;
    case radadi::EffectPatternOverlay: return fx.patternOverlay.enabled != 0;
    case radadi::EffectStroke: return fx.stroke.enabled != 0;
    case radadi::EffectBevel: return fx.bevel.enabled != 0;
    default: return false;
  }
}

// shownEffectsOf picks a single record, and only that one is listed. Names follow the order of the
// kind numbers, and a kind appears once with a count, where effectNames would repeat it.
std::string enabledEffectNames(const radadi::Attachment* attachments, int32_t count) {
  const LayerEffects* chosen = shownEffectsOf(attachments, count);
  std::string names;
  if (chosen == nullptr || chosen->effectsVisible == 0) return names;
  for (int32_t k = 0; k < radadi::kEffectKindCount; ++k) {
    int32_t on = 0;
    // The conditional applies to the whole && expression, so an entry adds 1 only if it is both
    // present and enabled. Of two strokes with one switched off, on is 1 and the text is "stroke";
    // with both on it is "stroke (2)".
    forEachEntry(*chosen, k, [&](const LayerEffects& e) { on += e.present[k] != 0 && effectEnabled(e, k) ? 1 : 0; });
    if (on == 0) continue;
    if (!names.empty()) names += ", ";
    names += radadi::effectKindName(k);
    // Several of a kind ("lmfx") with their number: "stroke (2)".
    if (on > 1) names += " (" + std::to_string(on) + ")";
  }
  return names;
}

}  // namespace radadi
