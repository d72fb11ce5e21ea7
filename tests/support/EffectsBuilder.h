// Test-only writers for layer effects blocks: action descriptors item by
// item, the "lrFX" entries, and a runner that reads one block the way the
// dispatcher does (inside the block's region, with a fresh layer record).
#ifndef TESSARINE_TESTS_EFFECTSBUILDER_H
#define TESSARINE_TESTS_EFFECTSBUILDER_H

#include <cstdint>
#include <string>

#include "layers/LayerRecord.h"
#include "reader/Document.h"
#include "reader/Stream.h"
#include "support/BlockRun.h"
#include "support/PsdBuilder.h"

namespace fixture {

// A key or identifier: four characters in code form, anything else (or
// asText) in text form with its length.
inline Bytes identifier(const std::string& k, bool asText = false) {
  Bytes b;
  if (asText || k.size() != 4) b.u32(static_cast<uint32_t>(k.size())).text(k);
  else b.u32(0).key(k);
  return b;
}

class Descriptor {
 public:
  explicit Descriptor(std::string cls = "null") : cls_(std::move(cls)) {}

  // One item with its value bytes as given.
  Descriptor& item(const std::string& key, const std::string& type, const Bytes& value,
                   bool textKey = false) {
    items_.raw(identifier(key, textKey)).key(type).raw(value);
    ++count_;
    return *this;
  }
  Descriptor& flag(const std::string& key, bool v, bool textKey = false) {
    return item(key, "bool", Bytes().u8(v ? 1 : 0), textKey);
  }
  Descriptor& unit(const std::string& key, double v, const std::string& unitKey = "#Prc",
                   bool textKey = false) {
    return item(key, "UntF", Bytes().key(unitKey).f64(v), textKey);
  }
  Descriptor& enumCode(const std::string& key, const std::string& typeId, const std::string& code) {
    return item(key, "enum", Bytes().raw(identifier(typeId)).raw(identifier(code)));
  }
  Descriptor& enumText(const std::string& key, const std::string& typeId, const std::string& text) {
    return item(key, "enum", Bytes().raw(identifier(typeId)).raw(identifier(text, true)));
  }
  Descriptor& object(const std::string& key, const Descriptor& d, bool textKey = false) {
    return item(key, "Objc", d.bytes(), textKey);
  }
  Descriptor& rgb(const std::string& key, double r, double g, double b) {
    return object(key, Descriptor("RGBC").item("Rd  ", "doub", Bytes().f64(r))
                           .item("Grn ", "doub", Bytes().f64(g))
                           .item("Bl  ", "doub", Bytes().f64(b)));
  }
  Descriptor& point(const std::string& key, double h, double v, bool textKey = false) {
    return object(key, Descriptor("Pnt ").unit("Hrzn", h).unit("Vrtc", v), textKey);
  }
  // Overrides the item count written.
  Descriptor& countAs(uint32_t n) {
    countOverride_ = n;
    hasOverride_ = true;
    return *this;
  }

  Bytes bytes() const {
    Bytes b;
    b.unicode(u"").raw(identifier(cls_)).u32(hasOverride_ ? countOverride_ : count_).raw(items_);
    return b;
  }

 private:
  std::string cls_;
  Bytes items_;
  uint32_t count_ = 0;
  uint32_t countOverride_ = 0;
  bool hasOverride_ = false;
};

// A contour of (input, output) points, all continuous.
inline Descriptor contour(std::initializer_list<std::pair<double, double>> points) {
  Bytes list;
  list.u32(static_cast<uint32_t>(points.size()));
  for (const auto& [h, v] : points) {
    list.key("Objc").raw(Descriptor("CrPt").item("Hrzn", "doub", Bytes().f64(h))
                             .item("Vrtc", "doub", Bytes().f64(v))
                             .flag("Cnty", true)
                             .bytes());
  }
  return Descriptor("ShpC").item("Nm  ", "TEXT", Bytes().unicode(u"c")).item("Crv ", "VlLs", list);
}

inline Descriptor gradient(const std::u16string& name, double interpolation) {
  return Descriptor("Grdn")
      .item("Nm  ", "TEXT", Bytes().unicode(name))
      .item("Intr", "doub", Bytes().f64(interpolation))
      .item("Clrs", "VlLs", Bytes().u32(0))
      .item("Trns", "VlLs", Bytes().u32(0));
}

inline Descriptor patternDescriptor(const std::u16string& name, const std::u16string& id) {
  return Descriptor("Ptrn").item("Nm  ", "TEXT", Bytes().unicode(name)).item("Idnt", "TEXT", Bytes().unicode(id));
}

// An "lfx2" block: versions 0 and 16, then the top-level descriptor.
inline Bytes objectEffectsBlock(const Descriptor& top, uint32_t objectVersion = 0,
                                uint32_t descriptorVersion = 16) {
  return Bytes().u32(objectVersion).u32(descriptorVersion).raw(top.bytes());
}

// Effects blocks run through the block table like any other block.
using EffectsRun = BlockRun;

}  // namespace fixture

#endif
