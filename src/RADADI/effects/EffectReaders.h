// Readers inside the effects subsystem: the legacy per-entry readers, the
// shared pieces of the descriptor walk, and the per-kind descriptor readers.
// Visible to tests; the rest of the library calls only LayerEffects.h.
#ifndef RADADI_EFFECTS_EFFECTREADERS_H
#define RADADI_EFFECTS_EFFECTREADERS_H

#include <cstdint>

#include "effects/LayerEffects.h"
#include "reader/Document.h"
#include "reader/Stream.h"

namespace radadi {

// Legacy ("lrFX") entries, from the entry's size field on.
StatusCode readLegacyShadow(Document& doc, DropShadowEffect& e);
StatusCode readLegacyShadow(Document& doc, InnerShadowEffect& e);
StatusCode readLegacyOuterGlow(Document& doc, OuterGlowEffect& e);
StatusCode readLegacyInnerGlow(Document& doc, InnerGlowEffect& e);
StatusCode readLegacyBevel(Document& doc, BevelEffect& e);
StatusCode readLegacyColorOverlay(Document& doc, ColorOverlayEffect& e);

// One descriptor item key: a text key (numeric 0, text in `text`) or a
// four-character key. Text longer than the buffer is consumed whole and
// kept nowhere (`overlong`), so it matches no name.
inline constexpr int32_t kEffectKeyBufferSize = 260;
inline constexpr int32_t kBlendNameBufferSize = 256;

struct ItemKey {
  uint32_t code;  // 0 for a text key
  bool isText;
  bool overlong;
  int32_t textLength;
  char text[kEffectKeyBufferSize];
};

// Reads an identifier (key or enumeration value) in either form.
void readItemKey(Document& doc, ItemKey& key, int32_t bufferSize = kEffectKeyBufferSize);
// True when key is the text key `name`, compared whole.
bool isTextKey(const ItemKey& key, const char* name);

// Descriptor header (class name, class ID in either form) and item count.
uint32_t readEffectDescriptorHeader(Document& doc);
// The walk has items left and the block still has bytes for one.
bool walkGoesOn(const Document& doc, uint32_t remaining);

// Value forms shared by every effect reader (the value type already read);
// flags are readFlag of the stream.
int32_t readEffectNumber(Document& doc);
uint8_t readEffectOpacity(Document& doc);
// The opacity byte of a percentage: low 8 bits of trunc(p * 2.55 + 0.5).
uint8_t opacityFromPercent(double percent);
// Drops an enumeration's type ID (two 4-byte words).
void skipEnumerationType(Document& doc);
// An enumeration value that a key's own table decodes has the layout of a
// key: read it with readItemKey.

// Typed values, through the descriptor subsystem. The gradient and pattern
// readers first free what an earlier item of the same kind left, so a kind
// given twice does not leak.
void skipValue(Document& doc, uint32_t valueType);
RgbColor readEffectColor(Document& doc, StoredColor* stored);
void readEffectContour(Document& doc, uint8_t (&table)[kContourSize]);
void readEffectGradient(Document& doc, Gradient& gradient);
void readEffectPattern(Document& doc, PatternRef& pattern);
void readEffectPoint(Document& doc, int32_t& horizontal, int32_t& vertical);
int32_t readEffectTechnique(Document& doc);
int32_t readEffectGradientStyle(Document& doc);

// Walks one descriptor: header, then each item's key and value type handed
// to onItem(key, valueType, remaining), which returns false for an item it
// does not read; that item's value is skipped. `remaining` counts the items
// still to come, for an item that takes the next one with it. Stops at the
// item count or at the end of the block, whichever comes first.
template <typename OnItem>
void walkItems(Document& doc, OnItem&& onItem) {
  uint32_t remaining = readEffectDescriptorHeader(doc);
  ItemKey key{};
  while (walkGoesOn(doc, remaining)) {
    --remaining;
    readItemKey(doc, key);
    const uint32_t valueType = readU32(doc.stream);
    if (!onItem(key, valueType, remaining)) skipValue(doc, valueType);
  }
}

// walkItems for items that stand alone: onItem(key, valueType).
template <typename OnItem>
void walkDescriptor(Document& doc, OnItem&& onItem) {
  walkItems(doc, [&](const ItemKey& key, uint32_t valueType, uint32_t&) { return onItem(key, valueType); });
}

BlendMode readBlendModeName(Document& doc);

// The descriptor of one effect kind into its sub-record of fx, the kind
// marked present and counted.
void readEffectOfKind(Document& doc, LayerEffects& fx, int32_t kind);
// The kind a top-level key names ("DrSh", "patternFill"), or -1.
int32_t effectKindOfKey(const ItemKey& key);
// One top-level item of an effects descriptor, its key and value type read:
// an effect kind's descriptor, or the scale and the master switch after it
// (which takes one more of the `remaining` items). False for an item it does
// not read, whose value is still to be skipped.
bool readTopLevelItem(Document& doc, LayerEffects& fx, const ItemKey& key, uint32_t& remaining);

// The two versions before an effects descriptor ("lfx2", "lmfx"): 0 and 16.
bool effectsVersionsKnown(Document& doc);

// Walks the top level of an effects descriptor: each item's key and value
// type go to first(key, valueType), which returns true for an item it has
// read or skipped; the others go to readTopLevelItem, and are skipped when
// it does not read them either.
template <typename First>
void walkTopLevel(Document& doc, LayerEffects& fx, First&& first) {
  walkItems(doc, [&](const ItemKey& key, uint32_t valueType, uint32_t& remaining) {
    return first(key, valueType) || readTopLevelItem(doc, fx, key, remaining);
  });
}

void readDropShadowDescriptor(Document& doc, DropShadowEffect& e);
void readInnerShadowDescriptor(Document& doc, InnerShadowEffect& e);
void readOuterGlowDescriptor(Document& doc, OuterGlowEffect& e);
void readInnerGlowDescriptor(Document& doc, InnerGlowEffect& e);
void readBevelDescriptor(Document& doc, BevelEffect& e);
void readSatinDescriptor(Document& doc, SatinEffect& e);
void readColorOverlayDescriptor(Document& doc, ColorOverlayEffect& e);
void readGradientOverlayDescriptor(Document& doc, GradientOverlayEffect& e);
void readPatternOverlayDescriptor(Document& doc, PatternOverlayEffect& e);
void readStrokeDescriptor(Document& doc, StrokeEffect& e);

}  // namespace radadi

#endif
