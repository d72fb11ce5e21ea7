// Test-only writer of action descriptor bytes: a descriptor is built item by
// item, each with its key and a value of one of the format's value types, so
// fill and effect tests state only the items their case is about.
//
//   fixture::Desc d("GdFl");
//   d.unitFloat("Angl", "#Ang", 90).enumerated("Type", "GrdT", "Rflc")
//    .object("Grad", fixture::gradient(...));
//   Bytes block = d.block();   // 4-byte version 16, then the descriptor
//
// Keys are written in code form (length 0, four characters) unless given
// through textKey(), which writes the length and the text.
#ifndef TESSARINE_TESTS_DESCRIPTORBUILDER_H
#define TESSARINE_TESTS_DESCRIPTORBUILDER_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/PsdBuilder.h"

namespace fixture {

// An item key or a class ID: code form by default.
struct DescKey {
  std::string chars;
  bool textForm = false;
  DescKey(const char* code) : chars(code) {}  // NOLINT: implicit on purpose
  DescKey(std::string code) : chars(std::move(code)) {}  // NOLINT
};
inline DescKey textKey(const std::string& text) {
  DescKey k(text);
  k.textForm = true;
  return k;
}

// Identifier bytes: length 0 and the code, or the length and the text.
Bytes identifier(const DescKey& key);

class DescList;

// One descriptor: class name, class ID, then the items added.
class Desc {
 public:
  explicit Desc(DescKey classId = "null", std::u16string className = u"");

  Desc& boolean(const DescKey& key, bool v);
  Desc& integer(const DescKey& key, int32_t v);
  Desc& dbl(const DescKey& key, double v);
  Desc& unitFloat(const DescKey& key, const std::string& unit, double v);
  Desc& text(const DescKey& key, const std::u16string& s);
  Desc& enumerated(const DescKey& key, const DescKey& typeId, const DescKey& value);
  Desc& classValue(const DescKey& key, const std::u16string& name, const DescKey& classId);
  Desc& alias(const DescKey& key, const ByteVector& data);
  Desc& object(const DescKey& key, const Desc& d);
  Desc& list(const DescKey& key, const DescList& l);
  // A reference ("obj ") whose items are given as raw bytes (form code and data).
  Desc& reference(const DescKey& key, uint32_t itemCount, const Bytes& items);
  // Any value type followed by raw value bytes (unknown types, malformed values).
  Desc& item(const DescKey& key, const std::string& valueType, const Bytes& value);

  // Overrides the item count written (hostile counts).
  Desc& countOverride(uint32_t count);

  Bytes bytes() const;               // the descriptor as a value
  Bytes block(uint32_t version = 16) const;  // 4-byte version, then the descriptor
  size_t itemCount() const { return count_; }

 private:
  DescKey classId_;
  std::u16string className_;
  Bytes items_;
  uint32_t count_ = 0;
  bool overrideCount_ = false;
  uint32_t overriddenCount_ = 0;
};

// A list ("VlLs"): items without keys.
class DescList {
 public:
  DescList& integer(int32_t v);
  DescList& dbl(double v);
  DescList& object(const Desc& d, const std::string& type = "Objc");
  DescList& item(const std::string& valueType, const Bytes& value);
  DescList& countOverride(uint32_t count);
  Bytes bytes() const;

 private:
  Bytes items_;
  uint32_t count_ = 0;
  bool overrideCount_ = false;
  uint32_t overriddenCount_ = 0;
};

// --- Values that recur in fills and effects ---------------------------------

// Colour objects as editors write them.
Desc rgbColor(double r, double g, double b);
Desc grayColor(double gray);
Desc cmykColor(double c, double m, double y, double k);
Desc labColor(double l, double a, double b);
Desc hsbColor(double hueDegrees, double saturation, double brightness);

struct GradStop {
  int32_t location = 0;
  int32_t midpoint = 50;
  Desc color = rgbColor(0, 0, 0);
  std::string type = "UsrS";  // "FrgC", "BckC", "UsrS"
};
struct GradTransparency {
  int32_t location = 0;
  int32_t midpoint = 50;
  double opacity = 100;
};

// One colour stop ("Clrt") and transparency stop ("TrnS") object.
Desc colorStop(const GradStop& s);
Desc transparencyStop(const GradTransparency& s);
// A gradient object ("Grdn") with name, "GrdF", interpolation and stop lists.
Desc gradient(const std::u16string& name, double interpolation, const std::vector<GradStop>& stops,
              const std::vector<GradTransparency>& transparency);
// A pattern reference ("Ptrn"): name and identifier.
Desc patternRef(const std::u16string& name, const std::u16string& id);
// A shape curve ("ShpC") of (horizontal, vertical, continuous) points; with
// a name item first when name is not empty (item count 2).
struct CurvePoint {
  double horizontal;
  double vertical;
  bool continuous = true;
};
Desc contour(const std::vector<CurvePoint>& points, const std::u16string& name = u"");
// A point ("Pnt ") of two unit floats.
Desc offsetPoint(double horizontal, double vertical, const std::string& unit = "#Pxl");

}  // namespace fixture

#endif
