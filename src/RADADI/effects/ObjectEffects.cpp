// "lfx2": effects stored as an action descriptor.
//
// Block:
//   0 | 4 | object effects version, must be 0
//   4 | 4 | descriptor version, must be 16
//   8 |   | descriptor: class name, class ID, item count, items
//
// The top level holds one descriptor item per effect kind, a scale ("Scl ")
// and, right after the scale, the master switch. Only the allocation (-4) and
// the two versions (-516) fail the block; inside the descriptor everything is
// taken as it comes, and every walk stops at the end of the block even when
// its item count says more.
#include <cstring>

#include "descriptors/Descriptor.h"
#include "effects/EffectReaders.h"
#include "reader/CheckedMath.h"
#include "reader/Document.h"
#include "reader/Stream.h"

namespace radadi {

namespace {

struct BlendName {
  const char* text;  // text-form names, or null
  uint32_t code;     // code-form keys, or 0
  BlendMode mode;
};

// The names the descriptors use, not the layer record's four-character keys.
constexpr BlendName kBlendNames[] = {
    {nullptr, fourCC("Nrml"), Normal},        {nullptr, fourCC("Dslv"), Dissolve},
    {nullptr, fourCC("Drkn"), Darken},        {nullptr, fourCC("Mltp"), Multiply},
    {nullptr, fourCC("CBrn"), ColorBurn},     {"linearBurn", 0, LinearBurn},
    {nullptr, fourCC("Lghn"), Lighten},       {nullptr, fourCC("Scrn"), Screen},
    {nullptr, fourCC("CDdg"), ColorDodge},    {"linearDodge", 0, LinearDodge},
    {nullptr, fourCC("Ovrl"), Overlay},       {nullptr, fourCC("SftL"), SoftLight},
    {nullptr, fourCC("HrdL"), HardLight},     {"vividLight", 0, VividLight},
    {"linearLight", 0, LinearLight},          {"pinLight", 0, PinLight},
    {"hardMix", 0, HardMix},                  {nullptr, fourCC("Dfrn"), Difference},
    {nullptr, fourCC("Xclu"), Exclusion},     {nullptr, fourCC("H   "), Hue},
    {nullptr, fourCC("Strt"), Saturation},    {nullptr, fourCC("Clr "), Color},
    {nullptr, fourCC("Lmns"), Luminosity},
};

// Reads `length` bytes of text into a buffer of bufferSize bytes when they
// fit (with the terminator); longer text is consumed and kept nowhere.
// Returns the bytes stored, or -1 when the text did not fit.
int32_t readBoundedText(Document& doc, uint32_t length, char* buffer, int32_t bufferSize) {
  buffer[0] = '\0';
  if (length > static_cast<uint32_t>(bufferSize - 1)) {
    // A length that is negative as a signed number states no extent to
    // advance by; a positive one is consumed whole.
    if (length <= static_cast<uint32_t>(INT32_MAX)) skipBytes(doc.stream, static_cast<int32_t>(length));
    return -1;
  }
  const int32_t got = readBytes(doc.stream, static_cast<int32_t>(length), reinterpret_cast<uint8_t*>(buffer));
  const int32_t kept = got > 0 ? got : 0;
  buffer[kept] = '\0';
  return kept;
}

}  // namespace

void readItemKey(Document& doc, ItemKey& key, int32_t bufferSize) {
  if (bufferSize > kEffectKeyBufferSize) bufferSize = kEffectKeyBufferSize;
  key.code = 0;
  key.isText = false;
  key.overlong = false;
  key.textLength = 0;
  key.text[0] = '\0';
  uint32_t length = 0;
  if (tryReadU32(doc.stream, length) && length != 0) {
    key.isText = true;
    key.textLength = readBoundedText(doc, length, key.text, bufferSize);
    key.overlong = key.textLength < 0;
    if (key.overlong) key.textLength = 0;
    return;
  }
  key.code = readU32(doc.stream);
}

bool isTextKey(const ItemKey& key, const char* name) {
  if (!key.isText || key.overlong) return false;
  const size_t n = std::strlen(name);
  return static_cast<size_t>(key.textLength) == n && std::memcmp(key.text, name, n) == 0;
}

uint32_t readEffectDescriptorHeader(Document& doc) {
  readDescriptorHeader(doc, false);
  return readU32(doc.stream);
}

bool walkGoesOn(const Document& doc, uint32_t remaining) {
  return remaining != 0 && bytesLeft(doc.stream) > 0;
}

uint8_t opacityFromPercent(double percent) {
  // In double precision: 75 % is 191.25 + 0.5, not a float's 191.2499.
  return static_cast<uint8_t>(truncateDescriptorDouble(percent * 2.55 + 0.5) & 0xFF);
}

int32_t readEffectNumber(Document& doc) {
  readU32(doc.stream);  // unit
  return truncateDescriptorDouble(readDouble(doc.stream));
}

uint8_t readEffectOpacity(Document& doc) {
  readU32(doc.stream);  // unit
  return opacityFromPercent(readDouble(doc.stream));
}

void skipEnumerationType(Document& doc) {
  readU32(doc.stream);
  readU32(doc.stream);
}

BlendMode readBlendModeName(Document& doc) {
  ItemKey name;
  readItemKey(doc, name, kBlendNameBufferSize);
  for (const BlendName& entry : kBlendNames) {
    if (name.isText ? (entry.text != nullptr && isTextKey(name, entry.text))
                    : (entry.code != 0 && entry.code == name.code)) {
      return entry.mode;
    }
  }
  return Normal;
}

void readEffectOfKind(Document& doc, LayerEffects& fx, int32_t kind) {
  switch (kind) {
    case EffectDropShadow: readDropShadowDescriptor(doc, fx.dropShadow); break;
    case EffectInnerShadow: readInnerShadowDescriptor(doc, fx.innerShadow); break;
    case EffectOuterGlow: readOuterGlowDescriptor(doc, fx.outerGlow); break;
    case EffectInnerGlow: readInnerGlowDescriptor(doc, fx.innerGlow); break;
    case EffectSatin: readSatinDescriptor(doc, fx.satin); break;
    case EffectColorOverlay: readColorOverlayDescriptor(doc, fx.colorOverlay); break;
    case EffectGradientOverlay: readGradientOverlayDescriptor(doc, fx.gradientOverlay); break;
    case EffectPatternOverlay: readPatternOverlayDescriptor(doc, fx.patternOverlay); break;
    case EffectStroke: readStrokeDescriptor(doc, fx.stroke); break;
    case EffectBevel: readBevelDescriptor(doc, fx.bevel); break;
    default: return;
  }
  fx.present[kind] = 1;
  if (fx.effectCount < INT16_MAX) ++fx.effectCount;
}

int32_t effectKindOfKey(const ItemKey& key) {
  if (isTextKey(key, "patternFill")) return EffectPatternOverlay;
  switch (key.isText ? 0u : key.code) {
    case fourCC("DrSh"): return EffectDropShadow;
    case fourCC("IrSh"): return EffectInnerShadow;
    case fourCC("OrGl"): return EffectOuterGlow;
    case fourCC("IrGl"): return EffectInnerGlow;
    case fourCC("ChFX"): return EffectSatin;
    case fourCC("SoFi"): return EffectColorOverlay;
    case fourCC("GrFl"): return EffectGradientOverlay;
    case fourCC("FrFX"): return EffectStroke;
    case fourCC("ebbl"): return EffectBevel;
    default: return -1;
  }
}

bool readTopLevelItem(Document& doc, LayerEffects& fx, const ItemKey& key, uint32_t& remaining) {
  if (const int32_t kind = effectKindOfKey(key); kind >= 0) {
    readEffectOfKind(doc, fx, kind);
    return true;
  }
  if (key.isText || key.code != fourCC("Scl ")) return false;
  readEffectNumber(doc);  // the scale itself is not kept
  if (remaining == 0) return true;
  // Writers put the master switch right after the scale; its key is not
  // looked at.
  --remaining;
  const uint32_t length = readU32(doc.stream);
  if (length != 0) {
    if (length <= static_cast<uint32_t>(INT32_MAX)) skipBytes(doc.stream, static_cast<int32_t>(length));
  } else {
    readU32(doc.stream);
  }
  readU32(doc.stream);  // value type
  uint8_t b = 0;
  fx.effectsVisible = readBytes(doc.stream, 1, &b) == 1 && b != 0 ? 1 : 0;
  return true;
}

bool effectsVersionsKnown(Document& doc) {
  uint32_t objectVersion = 0;
  if (tryReadU32(doc.stream, objectVersion) && objectVersion != 0) return false;
  return readU32(doc.stream) == 16;
}

StatusCode readObjectEffectsBlock(Document& doc, LayerEffects& fx) {
  if (!effectsVersionsKnown(doc)) return StatusBadEffectsVersion;
  // Unknown items, the "...Multi" lists of newer writers among them, are
  // skipped.
  walkTopLevel(doc, fx, [](const ItemKey&, uint32_t) { return false; });
  return StatusOk;
}

}  // namespace radadi
