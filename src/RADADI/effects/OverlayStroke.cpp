// Colour, gradient and pattern overlay ("SoFi", "GrFl", "patternFill") and
// stroke ("FrFX") descriptors of "lfx2".
//
// The stroke paints with a colour, a gradient or a pattern; its "Scl " goes
// to the scale of the paint type read before it. The pattern overlay's and
// the stroke's "phase" is read and then cleared (the bevel texture keeps its
// phase).
#include <cstddef>

#include "effects/EffectReaders.h"
#include "reader/CheckedMath.h"

namespace radadi {

namespace {

// Works only for an enumeration type in code form, since skipEnumerationType takes exactly two
// 32-bit words, a zero length and a code. The mode is overwritten whatever follows: code "Mltp"
// gives Multiply, text "linearBurn" gives LinearBurn, and a name missing from the table gives
// Normal.
void readBlend(Document& doc, BlendMode& mode) {
  skipEnumerationType(doc);
  mode = readBlendModeName(doc);
}

// The point has to be read even though its values are dropped, because the walk reads the next
// item from wherever the stream stands.
void readClearedPhase(Document& doc, int32_t& x, int32_t& y) {
  readEffectPoint(doc, x, y);
  x = 0;
  y = 0;
}

// An enumeration decoded by a key's own table of codes; a text value or an
// unlisted code leaves the field alone.
struct CodeValue {
  uint32_t code;
  int32_t value;
};

template <std::size_t N>
void readOwnEnumeration(Document& doc, int32_t& field, const CodeValue (&table)[N]) {
  skipEnumerationType(doc);
  ItemKey value;
  readItemKey(doc, value);
  // readItemKey has already consumed the text, so returning here leaves the stream at the next
  // item.
  if (value.isText) return;
  for (const CodeValue& entry : table) {
    // The codes within a table must differ: the loop does not stop at a match, so a repeated code
    // would take its last value.
    if (entry.code == value.code) field = entry.value;
  }
}

// "gs99": an enumeration whose type ID is text ("gradientInterpolationMethodType").
void readInterpolationMethod(Document& doc, Gradient& gradient) {
  // The type goes through readItemKey because it is text of variable length. skipEnumerationType
  // would take eight bytes, the length and "grad", and the rest of the name would then be read as
  // the value.
  ItemKey type;
  readItemKey(doc, type);
  ItemKey value;
  readItemKey(doc, value);
  gradient.method = value.isText ? 0 : value.code;
}

// True means the item's value has been consumed in full; false is returned before a byte of it is
// read, so that the walk can skip it. A new case must keep to this, or the items after it are read
// from the wrong place.
bool readColorOverlayItem(Document& doc, ColorOverlayEffect& e, const ItemKey& key) {
  if (key.isText) return false;
  switch (key.code) {
    case fourCC("enab"): e.enabled = readFlag(doc.stream); return true;
    case fourCC("Md  "): readBlend(doc, e.blendMode); return true;
    case fourCC("Clr "):
      e.color = readEffectColor(doc, &e.stored);
      e.nativeColor = e.color;
      return true;
    case fourCC("Opct"): e.opacity = readEffectOpacity(doc); return true;
    default: return false;
  }
}

bool readGradientOverlayItem(Document& doc, GradientOverlayEffect& e, const ItemKey& key) {
  if (key.isText) return false;
  switch (key.code) {
    case fourCC("enab"): e.enabled = readFlag(doc.stream); return true;
    case fourCC("Md  "): readBlend(doc, e.blendMode); return true;
    case fourCC("Opct"): e.opacity = readEffectOpacity(doc); return true;
    case fourCC("Grad"): readEffectGradient(doc, e.gradient); return true;
    case fourCC("gs99"): readInterpolationMethod(doc, e.gradient); return true;
    case fourCC("Rvrs"): e.reverse = readFlag(doc.stream); return true;
    // The type words come first in the stream, so they are dropped before the style value is read.
    case fourCC("Type"):
      skipEnumerationType(doc);
      e.style = readEffectGradientStyle(doc);
      return true;
    case fourCC("Algn"): e.align = readFlag(doc.stream); return true;
    case fourCC("Angl"): e.angle = readEffectNumber(doc); return true;
    case fourCC("Scl "): e.scale = readEffectNumber(doc); return true;
    case fourCC("Ofst"): readEffectPoint(doc, e.offsetX, e.offsetY); return true;
    default: return false;
  }
}

bool readPatternOverlayItem(Document& doc, PatternOverlayEffect& e, const ItemKey& key) {
  // Has to come before the test for text keys below, which turns every other text key away. A text
  // key has code 0 and could not be matched in the switch.
  if (isTextKey(key, "phase")) {
    readClearedPhase(doc, e.phaseX, e.phaseY);
    return true;
  }
  if (key.isText) return false;
  switch (key.code) {
    case fourCC("enab"): e.enabled = readFlag(doc.stream); return true;
    case fourCC("Md  "): readBlend(doc, e.blendMode); return true;
    case fourCC("Opct"): e.opacity = readEffectOpacity(doc); return true;
    case fourCC("Ptrn"): readEffectPattern(doc, e.pattern); return true;
    case fourCC("Scl "): e.scale = readEffectNumber(doc); return true;
    case fourCC("Algn"): e.align = readFlag(doc.stream); return true;
    default: return false;
  }
}

constexpr CodeValue kStrokePositions[] = {
    {fourCC("OutF"), 0}, {fourCC("InsF"), 1}, {fourCC("CtrF"), 2}};
// The numbers are compared literally in the "Scl " case of readStrokeItem, 1 for the gradient and
// 2 for the pattern; change both together.
constexpr CodeValue kStrokePaints[] = {
    {fourCC("SClr"), 0}, {fourCC("GrFl"), 1}, {fourCC("Ptrn"), 2}};

// Follows the same contract as the overlay readers: true once the value is consumed, false with
// the value untouched. The result depends on item order in one place, "PntT" before "Scl ".
bool readStrokeItem(Document& doc, StrokeEffect& e, const ItemKey& key) {
  if (isTextKey(key, "phase")) {
    readClearedPhase(doc, e.phaseX, e.phaseY);
    return true;
  }
  if (key.isText) return false;
  switch (key.code) {
    case fourCC("enab"): e.enabled = readFlag(doc.stream); return true;
    // A text value or a code outside the table is still consumed, and the position keeps what
    // setDefaults or an earlier item gave it.
    case fourCC("Styl"): readOwnEnumeration(doc, e.position, kStrokePositions); return true;
    case fourCC("PntT"): readOwnEnumeration(doc, e.paintType, kStrokePaints); return true;
    case fourCC("Md  "): readBlend(doc, e.blendMode); return true;
    case fourCC("Opct"): e.opacity = readEffectOpacity(doc); return true;
    case fourCC("Sz  "): e.size = readEffectNumber(doc); return true;
    case fourCC("Clr "): e.color = readEffectColor(doc, &e.stored); return true;
    case fourCC("Grad"): readEffectGradient(doc, e.gradient); return true;
    case fourCC("gs99"): readInterpolationMethod(doc, e.gradient); return true;
    case fourCC("Angl"): e.angle = readEffectNumber(doc); return true;
    case fourCC("Type"):
      skipEnumerationType(doc);
      e.gradientStyle = readEffectGradientStyle(doc);
      return true;
    case fourCC("Rvrs"): e.reverse = readFlag(doc.stream); return true;
    case fourCC("Algn"): e.align = readFlag(doc.stream); return true;
    case fourCC("Ofst"): readEffectPoint(doc, e.offsetX, e.offsetY); return true;
    case fourCC("Scl "): {
      // Read before the paint type is looked at, so the stream moves on in every case. After
      // "PntT" with "GrFl" paintType is 1 and a scale of 50 lands in gradientScale; with paintType
      // 0 the number is dropped.
      const int32_t scale = readEffectNumber(doc);
      if (e.paintType == 1) e.gradientScale = scale;
      if (e.paintType == 2) e.patternScale = scale;
      return true;
    }
    case fourCC("Ptrn"): readEffectPattern(doc, e.pattern); return true;
    case fourCC("Lnkd"): e.linked = readFlag(doc.stream); return true;
    default: return false;
  }
}

}  // namespace

void readColorOverlayDescriptor(Document& doc, ColorOverlayEffect& e) {
  // Defaults go in before the walk because a descriptor need not hold every item, and the record
  // may be a zeroed entry of fx.more or one filled by an earlier descriptor of the same kind.
  setDefaults(e);
  walkDescriptor(doc, [&](const ItemKey& key, uint32_t) { return readColorOverlayItem(doc, e, key); });
}

void readGradientOverlayDescriptor(Document& doc, GradientOverlayEffect& e) {
  setDefaults(e);
  // The value type is ignored: the key alone decides how the value is read.
  walkDescriptor(doc, [&](const ItemKey& key, uint32_t) { return readGradientOverlayItem(doc, e, key); });
}

void readPatternOverlayDescriptor(Document& doc, PatternOverlayEffect& e) {
  setDefaults(e);
  walkDescriptor(doc, [&](const ItemKey& key, uint32_t) { return readPatternOverlayItem(doc, e, key); });
}

void readStrokeDescriptor(Document& doc, StrokeEffect& e) {
  // Also sets the paintType that a "Scl " item meets when no "PntT" came before it.
  setDefaults(e);
  walkDescriptor(doc, [&](const ItemKey& key, uint32_t) { return readStrokeItem(doc, e, key); });
}

}  // namespace radadi
