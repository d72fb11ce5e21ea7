// "lmfx": lists of several effects of one kind beside the "lfx2" keys.
#include <gtest/gtest.h>

#include <string>

#include "effects/EffectReaders.h"
#include "effects/LayerEffects.h"
#include "layers/BlockTable.h"
#include "support/EffectsBuilder.h"

using namespace radadi;
using fixture::Bytes;
using fixture::Descriptor;
using fixture::EffectsRun;

namespace {

Descriptor strokeOf(double size) {
  return Descriptor("FrFX").flag("enab", true).unit("Sz  ", size, "#Pxl").rgb("Clr ", size, 0, 0);
}

// A list value of descriptors (each "Objc"), or of the raw items given.
Bytes listOf(std::initializer_list<Descriptor> entries, uint32_t declared = UINT32_MAX) {
  Bytes b;
  b.u32(declared == UINT32_MAX ? static_cast<uint32_t>(entries.size()) : declared);
  for (const Descriptor& d : entries) b.key("Objc").raw(d.bytes());
  return b;
}

Descriptor top() { return Descriptor().unit("Scl ", 100).flag("masterFXSwitch", true, true); }

struct Multi {
  EffectsRun run;
  explicit Multi(const Descriptor& d, uint32_t version = 0) : run(fixture::objectEffectsBlock(d, version), "lmfx") {}
  const LayerEffects& fx() const { return run.record<LayerEffects>(); }
};

}  // namespace

TEST(MultiEffects, ListsKeepEveryEntryInTheirOrder) {
  Multi m(top()
              .item("frameFXMulti", "VlLs", listOf({strokeOf(3), strokeOf(5), strokeOf(7)}), true)
              .object("DrSh", Descriptor("DrSh").flag("enab", true).unit("blur", 9, "#Pxl"))
              .item("solidFillMulti", "VlLs", listOf({Descriptor("SoFi").flag("enab", true)}), true));
  ASSERT_EQ(m.run.status, StatusOk);
  ASSERT_EQ(m.run.layer.attachments[0].kind, AttachmentKind::MultiEffects);
  const LayerEffects& fx = m.fx();
  EXPECT_EQ(fx.effectsVisible, 1);
  EXPECT_EQ(fx.effectCount, 5);
  EXPECT_EQ(fx.stroke.size, 3);  // the list's first entry, the one on top
  EXPECT_EQ(fx.stroke.color, 0xFF030000u);
  EXPECT_EQ(fx.dropShadow.size, 9);
  EXPECT_EQ(fx.present[EffectColorOverlay], 1);
  ASSERT_EQ(fx.moreCount, 2);
  EXPECT_EQ(fx.more[0].stroke.size, 5);
  EXPECT_EQ(fx.more[1].stroke.size, 7);
  EXPECT_EQ(fx.more[0].present[EffectStroke], 1);
  EXPECT_EQ(fx.more[0].present[EffectColorOverlay], 0);  // a list of one has no later entries
  // Bottom first: the last entry, then the record itself.
  std::string order;
  forEachEntry(fx, EffectStroke, [&](const LayerEffects& e) { order += std::to_string(e.stroke.size); });
  EXPECT_EQ(order, "753");
}

TEST(MultiEffects, HostileListsStayBounded) {
  // More entries than the editor offers: the first ten are kept.
  Bytes twelve;
  twelve.u32(12);
  for (int i = 1; i <= 12; ++i) twelve.key("Objc").raw(strokeOf(i).bytes());
  Multi many(top().item("frameFXMulti", "VlLs", twelve, true));
  EXPECT_EQ(many.run.status, StatusOk);
  EXPECT_EQ(many.fx().moreCount, kMaxEffectsOfAKind - 1);
  EXPECT_EQ(many.fx().more[kMaxEffectsOfAKind - 2].stroke.size, kMaxEffectsOfAKind);
  EXPECT_EQ(many.fx().effectCount, kMaxEffectsOfAKind);

  // A count far beyond the block, an item that is no descriptor, and a
  // single "FrFX" after the list: the list's entries stand.
  Bytes odd;
  odd.u32(0x7FFFFFFF).key("long").u32(7).key("Objc").raw(strokeOf(4).bytes());
  Multi cut(top().item("frameFXMulti", "VlLs", odd, true));
  EXPECT_EQ(cut.run.status, StatusOk);
  EXPECT_EQ(cut.fx().stroke.size, 4);
  EXPECT_EQ(cut.fx().moreCount, 0);

  Multi single(top().item("frameFXMulti", "VlLs", listOf({strokeOf(2), strokeOf(6)}), true).object("FrFX", strokeOf(9)));
  EXPECT_EQ(single.fx().stroke.size, 2);
  EXPECT_EQ(single.fx().more[0].stroke.size, 6);

  // Cut anywhere, the block reads inside what is left of it.
  const Bytes whole = fixture::objectEffectsBlock(
      top().item("frameFXMulti", "VlLs", listOf({strokeOf(2), strokeOf(6), strokeOf(8)}), true));
  for (size_t cutAt = 0; cutAt < whole.data.size(); ++cutAt) {
    Bytes part;
    part.data.assign(whole.data.begin(), whole.data.begin() + static_cast<std::ptrdiff_t>(cutAt));
    EffectsRun run(part, "lmfx");
    EXPECT_LE(run.consumed, static_cast<int64_t>(cutAt));
    EXPECT_LE(run.record<LayerEffects>().moreCount, 2);
  }

  // Not a block of the original format: a version it does not know leaves
  // the record empty instead of failing the load.
  Multi unknown(top().object("FrFX", strokeOf(9)), 1);
  EXPECT_EQ(unknown.run.status, StatusOk);
  EXPECT_EQ(unknown.fx().effectCount, 0);
}
