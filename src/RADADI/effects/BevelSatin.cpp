// Bevel and emboss ("ebbl") and satin ("ChFX") descriptors of "lfx2".
//
// The bevel carries the bevel itself, a gloss contour, a shading contour and
// a texture; five of its keys are text keys ("antialiasGloss", "useShape",
// "useTexture", "textureDepth", "phase").
#include "effects/EffectReaders.h"
#include "reader/CheckedMath.h"

namespace radadi {

namespace {

// Decides by name before touching the stream. When none of the names match, it returns false with
// the value still unread, so that walkItems can skip it by its type. An overlong key ends up there
// too, since its text is not kept.
bool readBevelTextItem(Document& doc, BevelEffect& e, const ItemKey& key) {
  if (isTextKey(key, "antialiasGloss")) {
    e.glossAntiAlias = readFlag(doc.stream);
  } else if (isTextKey(key, "useShape")) {
    e.useContour = readFlag(doc.stream);
  } else if (isTextKey(key, "useTexture")) {
    e.useTexture = readFlag(doc.stream);
  } else if (isTextKey(key, "textureDepth")) {
    e.textureDepth = readEffectNumber(doc);
  } else if (isTextKey(key, "phase")) {
    readEffectPoint(doc, e.texturePhaseX, e.texturePhaseY);
  } else {
    return false;
  }
  return true;
}

// True tells walkItems that the value has been consumed. The next key is read from wherever the
// stream then stands, so a case has to read its value to the end even when it has no use for it.
// Text keys branch off first because their code is 0 and would match no case below.
bool readBevelItem(Document& doc, BevelEffect& e, const ItemKey& key) {
  if (key.isText) return readBevelTextItem(doc, e, key);
  switch (key.code) {
    case fourCC("enab"): e.enabled = readFlag(doc.stream); return true;
    case fourCC("bvlS"): {
      // An enumeration is a type ID followed by a value ID. The type has to be dropped first, or
      // readItemKey would take it for the value.
      skipEnumerationType(doc);
      ItemKey value;
      readItemKey(doc, value);
      if (value.isText) {
        // Stroke emboss is the one style matched by text. Any other text leaves the style as it
        // was: 1 from setDefaults, or what an earlier "bvlS" in this descriptor set.
        if (isTextKey(value, "strokeEmboss")) e.style = 4;
      } else {
        switch (value.code) {
          case fourCC("OtrB"): e.style = 0; break;
          case fourCC("InrB"): e.style = 1; break;
          case fourCC("Embs"): e.style = 2; break;
          case fourCC("PlEb"): e.style = 3; break;
          // An unknown style also keeps the earlier one. Its bytes are already read, so the case
          // still returns true; returning false would make walkItems skip a second value.
          default: break;
        }
      }
      return true;
    }
    case fourCC("bvlT"):
      skipEnumerationType(doc);
      e.technique = readEffectTechnique(doc);
      return true;
    case fourCC("srgR"): e.depth = readEffectNumber(doc); return true;
    case fourCC("bvlD"): {
      skipEnumerationType(doc);
      ItemKey value;
      readItemKey(doc, value);
      // A value that is neither of these two leaves direction as it was, which is 0 after
      // setDefaults.
      if (!value.isText && value.code == fourCC("In  ")) e.direction = 0;
      if (!value.isText && value.code == fourCC("Out ")) e.direction = 1;
      return true;
    }
    case fourCC("blur"): e.size = readEffectNumber(doc); return true;
    case fourCC("Sftn"): e.soften = readEffectNumber(doc); return true;
    case fourCC("lagl"): e.angle = readEffectNumber(doc); return true;
    case fourCC("uglg"): e.useGlobalAngle = readFlag(doc.stream); return true;
    case fourCC("Lald"): e.altitude = readEffectNumber(doc); return true;
    case fourCC("TrnS"): readEffectContour(doc, e.glossContour); return true;
    case fourCC("hglM"):
      skipEnumerationType(doc);
      e.highlightBlendMode = readBlendModeName(doc);
      return true;
    case fourCC("hglC"):
      e.highlightColor = readEffectColor(doc, &e.highlightStored);
      // The descriptor gives one highlight colour, so the native field repeats it. Without this
      // copy it would still hold the white from setDefaults.
      e.highlightNativeColor = e.highlightColor;
      return true;
    case fourCC("hglO"): e.highlightOpacity = readEffectOpacity(doc); return true;
    case fourCC("sdwM"):
      skipEnumerationType(doc);
      e.shadowBlendMode = readBlendModeName(doc);
      return true;
    case fourCC("sdwC"):
      e.shadowColor = readEffectColor(doc, &e.shadowStored);
      e.shadowNativeColor = e.shadowColor;
      return true;
    case fourCC("sdwO"): e.shadowOpacity = readEffectOpacity(doc); return true;
    case fourCC("MpgS"): readEffectContour(doc, e.contour); return true;
    case fourCC("AntA"): e.contourAntiAlias = readFlag(doc.stream); return true;
    case fourCC("Inpr"): e.contourRange = readEffectNumber(doc); return true;
    // setDefaults leaves texturePattern alone, so it may still own the name buffer of an earlier
    // bevel; readEffectPattern frees that before reading the new reference.
    case fourCC("Ptrn"): readEffectPattern(doc, e.texturePattern); return true;
    case fourCC("Scl "): e.textureScale = readEffectNumber(doc); return true;
    case fourCC("InvT"): e.textureInvert = readFlag(doc.stream); return true;
    case fourCC("Algn"): e.textureAlign = readFlag(doc.stream); return true;
    default: return false;
  }
}

// Follows the same contract as readBevelItem, but knows no text keys, so each of them is left for
// walkItems to skip.
bool readSatinItem(Document& doc, SatinEffect& e, const ItemKey& key) {
  if (key.isText) return false;
  switch (key.code) {
    case fourCC("enab"): e.enabled = readFlag(doc.stream); return true;
    case fourCC("Md  "):
      skipEnumerationType(doc);
      e.blendMode = readBlendModeName(doc);
      return true;
    case fourCC("Clr "): e.color = readEffectColor(doc, &e.stored); return true;
    case fourCC("Opct"): e.opacity = readEffectOpacity(doc); return true;
    case fourCC("lagl"): e.angle = readEffectNumber(doc); return true;
    case fourCC("Dstn"): e.distance = readEffectNumber(doc); return true;
    case fourCC("blur"): e.size = readEffectNumber(doc); return true;
    case fourCC("MpgS"): readEffectContour(doc, e.contour); return true;
    case fourCC("AntA"): e.antiAlias = readFlag(doc.stream); return true;
    case fourCC("Invr"): e.invert = readFlag(doc.stream); return true;
    default: return false;
  }
}

}  // namespace

// Defaults go in before the walk, so a key the descriptor omits keeps its default and a key given
// twice keeps the later value. Running setDefaults afterwards would wipe what was read.
void readBevelDescriptor(Document& doc, BevelEffect& e) {
  setDefaults(e);
  // The value type is ignored here: readBevelItem picks the reader by key alone, and walkItems
  // uses the type only to skip unread items.
  walkDescriptor(doc, [&](const ItemKey& key, uint32_t) { return readBevelItem(doc, e, key); });
}

void readSatinDescriptor(Document& doc, SatinEffect& e) {
  setDefaults(e);
  walkDescriptor(doc, [&](const ItemKey& key, uint32_t) { return readSatinItem(doc, e, key); });
}

}  // namespace radadi
