// "lmfx": the effects of newer editors, which may hold several effects of
// one kind (several strokes, shadows, overlays).
//
// Block: the layout of "lfx2" (versions 0 and 16, then the top-level
// descriptor). A kind that may come several times is a list of descriptors
// under a key of its own ("frameFXMulti"); the other kinds keep their
// "lfx2" keys. Writers put "lfx2" beside it for older readers, holding one
// effect of each kind.
#include <cstdlib>
#include <cstring>

#include "descriptors/Descriptor.h"
#include "effects/EffectReaders.h"
#include "reader/Document.h"
#include "reader/Stream.h"

namespace radadi {

namespace {

struct ListKey {
  const char* text;
  EffectKind kind;
};

constexpr ListKey kListKeys[] = {
    {"dropShadowMulti", EffectDropShadow},   {"innerShadowMulti", EffectInnerShadow},
    {"solidFillMulti", EffectColorOverlay},  {"gradientFillMulti", EffectGradientOverlay},
    {"frameFXMulti", EffectStroke},
};

int32_t listKindOfKey(const ItemKey& key) {
  for (const ListKey& k : kListKeys)
    if (isTextKey(key, k.text)) return k.kind;
  return -1;
}

// Room for `count` later entries; false when it cannot be had (the entries
// already read stay).
bool growMore(LayerEffects& fx, int32_t count) {
  if (count <= fx.moreCount) return true;
  void* grown = std::calloc(static_cast<size_t>(count), sizeof(LayerEffects));
  if (grown == nullptr) return false;
  auto* more = static_cast<LayerEffects*>(grown);
  if (fx.more != nullptr) std::memcpy(more, fx.more, static_cast<size_t>(fx.moreCount) * sizeof(LayerEffects));
  std::free(fx.more);
  fx.more = more;
  fx.moreCount = count;
  return true;
}

// The list's descriptors, the first into fx's sub-record of the kind, the
// later ones into fx.more. Items that are not descriptors are skipped.
StatusCode readList(Document& doc, LayerEffects& fx, int32_t kind) {
  const uint32_t count = readU32(doc.stream);
  int32_t entry = 0;
  for (uint32_t i = 0; i < count && bytesLeft(doc.stream) > 0; ++i) {
    const uint32_t type = readU32(doc.stream);
    if ((type != kTypeObject && type != kTypeGlobalObject) || entry >= kMaxEffectsOfAKind) {
      skipValue(doc, type);
      continue;
    }
    if (entry == 0) {
      readEffectOfKind(doc, fx, kind);
    } else {
      if (!growMore(fx, entry)) return StatusOutOfMemory;
      LayerEffects& later = fx.more[entry - 1];
      readEffectOfKind(doc, later, kind);
      if (fx.effectCount < INT16_MAX) ++fx.effectCount;
    }
    ++entry;
  }
  return StatusOk;
}

}  // namespace

StatusCode readMultiEffectsBlock(Document& doc, LayerEffects& fx) {
  if (!effectsVersionsKnown(doc)) return StatusOk;
  bool listed[kEffectKindCount] = {};
  StatusCode status = StatusOk;
  walkTopLevel(doc, fx, [&](const ItemKey& key, uint32_t valueType) {
    const int32_t listKind = listKindOfKey(key);
    if (listKind >= 0 && valueType == kTypeList && !listed[listKind] && status == StatusOk) {
      listed[listKind] = true;
      status = readList(doc, fx, listKind);
      return true;
    }
    // A kind given as a list is the list's; a single descriptor of it
    // beside the list is not read over the list's first entry.
    const int32_t single = effectKindOfKey(key);
    if (single < 0 || !listed[single]) return false;
    skipValue(doc, valueType);
    return true;
  });
  return status;
}

}  // namespace radadi
