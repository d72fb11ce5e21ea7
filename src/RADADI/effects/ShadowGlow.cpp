// Drop and inner shadow, outer and inner glow descriptors of "lfx2".
//
// Shadows: enab Md   Clr  Opct uglg lagl Dstn Ckmt blur Nose AntA TrnS, and
// the drop shadow's text key "layerConceals".
// Glows:   enab Md   Clr  Grad Opct GlwT Ckmt blur Nose ShdN AntA TrnS Inpr,
// and the inner glow's "glwS" (SrcC centre, SrcE edge).
#include "effects/EffectReaders.h"
#include "reader/CheckedMath.h"

namespace radadi {

namespace {

// One body serves both shadow records, so a change to a case here reaches the drop shadow and the
// inner shadow alike. It returns true once the value is consumed and false with the value unread.
template <typename Shadow>
bool readShadowItem(Document& doc, Shadow& e, const ItemKey& key) {
  // Tests at compile time whether the record has the field. For a record without it the block is
  // dropped, and "layerConceals" falls to the text key test below and is left to the walk to skip.
  if constexpr (requires { e.layerConceals; }) {
    if (isTextKey(key, "layerConceals")) {
      e.layerConceals = readFlag(doc.stream) ? 1 : 0;
      return true;
    }
  }
  if (key.isText) return false;
  switch (key.code) {
    case fourCC("enab"): e.enabled = readFlag(doc.stream) ? 1 : 0; return true;
    case fourCC("Md  "):
      skipEnumerationType(doc);
      e.blendMode = readBlendModeName(doc);
      return true;
    case fourCC("Clr "):
      e.color = readEffectColor(doc, &e.stored);
      e.nativeColor = e.color;
      return true;
    // The percentage becomes a byte: 100 gives 255 + 0.5, cut to 255, and 75 gives 191.75, cut to
    // 191.
    case fourCC("Opct"): e.opacity = readEffectOpacity(doc); return true;
    case fourCC("uglg"): e.useGlobalAngle = readFlag(doc.stream) ? 1 : 0; return true;
    case fourCC("lagl"): e.angle = readEffectNumber(doc); return true;
    case fourCC("Dstn"): e.distance = readEffectNumber(doc); return true;
    case fourCC("Ckmt"): e.choke = readEffectNumber(doc); return true;
    case fourCC("blur"): e.size = readEffectNumber(doc); return true;
    case fourCC("Nose"): e.noise = readEffectNumber(doc); return true;
    case fourCC("AntA"): e.antiAlias = readFlag(doc.stream) ? 1 : 0; return true;
    case fourCC("TrnS"): readEffectContour(doc, e.contour); return true;
    default: return false;
  }
}

// Shared by both glow records under the same contract as readShadowItem; the one field they do not
// share is handled after the switch.
template <typename Glow>
bool readGlowItem(Document& doc, Glow& e, const ItemKey& key) {
  if (key.isText) return false;
  switch (key.code) {
    case fourCC("enab"): e.enabled = readFlag(doc.stream) ? 1 : 0; return true;
    case fourCC("Md  "):
      skipEnumerationType(doc);
      e.blendMode = readBlendModeName(doc);
      return true;
    case fourCC("Clr "):
      e.color = readEffectColor(doc, &e.stored);
      e.nativeColor = e.color;
      // The fill kind follows whichever of "Clr " and "Grad" comes last. A colour followed by a
      // gradient ends with 1, while the colour read earlier stays in the record.
      e.fillKind = 0;
      return true;
    case fourCC("Grad"):
      readEffectGradient(doc, e.gradient);
      e.fillKind = 1;
      return true;
    case fourCC("Opct"): e.opacity = readEffectOpacity(doc); return true;
    case fourCC("GlwT"):
      skipEnumerationType(doc);
      e.technique = readEffectTechnique(doc);
      return true;
    case fourCC("Ckmt"): e.choke = readEffectNumber(doc); return true;
    case fourCC("blur"): e.size = readEffectNumber(doc); return true;
    case fourCC("Nose"): e.noise = readEffectNumber(doc); return true;
    case fourCC("ShdN"): e.jitter = readEffectNumber(doc); return true;
    case fourCC("AntA"): e.antiAlias = readFlag(doc.stream) ? 1 : 0; return true;
    case fourCC("TrnS"): readEffectContour(doc, e.contour); return true;
    case fourCC("Inpr"): e.range = readEffectNumber(doc); return true;
    // Breaks instead of returning false, so that the "glwS" test below is still reached.
    default: break;
  }
  if constexpr (requires { e.source; }) {
    if (key.code == fourCC("glwS")) {
      skipEnumerationType(doc);
      ItemKey value;
      readItemKey(doc, value);
      // Any other code, or a text value, leaves the source as it was, but the item counts as
      // consumed because both of its parts have been read.
      if (!value.isText && value.code == fourCC("SrcC")) e.source = 0;
      if (!value.isText && value.code == fourCC("SrcE")) e.source = 1;
      return true;
    }
  }
  return false;
}

}  // namespace

void readDropShadowDescriptor(Document& doc, DropShadowEffect& e) {
  // Must come before the walk: items missing from the descriptor keep these values.
  setDefaults(e);
  walkDescriptor(doc, [&](const ItemKey& key, uint32_t) { return readShadowItem(doc, e, key); });
}

void readInnerShadowDescriptor(Document& doc, InnerShadowEffect& e) {
  setDefaults(e);
  walkDescriptor(doc, [&](const ItemKey& key, uint32_t) { return readShadowItem(doc, e, key); });
}

void readOuterGlowDescriptor(Document& doc, OuterGlowEffect& e) {
  setDefaults(e);
  // The record's type picks the readGlowItem instance, and with it whether "glwS" is read or
  // skipped.
  walkDescriptor(doc, [&](const ItemKey& key, uint32_t) { return readGlowItem(doc, e, key); });
}

void readInnerGlowDescriptor(Document& doc, InnerGlowEffect& e) {
  setDefaults(e);
  walkDescriptor(doc, [&](const ItemKey& key, uint32_t) { return readGlowItem(doc, e, key); });
}

}  // namespace radadi
