/*
 * Serialises action descriptors and lists into bytes, and composes the colours, gradients,
 * contours and points that recur in tests from them. Each typed adder encodes its value and passes
 * it to item, which appends it to a byte buffer and counts it. The header fields are written only
 * when bytes() is called, because the count is not known until the last item is in. A nested
 * descriptor or list is copied in as finished bytes, so it has to be complete before it is added
 * to its parent.
 */
#include "support/DescriptorBuilder.h"

namespace fixture {

// The zero length is what tells a reader that a four-character code follows; textKey("abc") gives
// length 3 and then the three characters.
Bytes identifier(const DescKey& key) {
  Bytes b;
  if (key.textForm) {
    b.u32(static_cast<uint32_t>(key.chars.size())).text(key.chars);
  } else {
    b.u32(0).key(key.chars);
  }
  return b;
}

Desc::Desc(DescKey classId, std::u16string className)
    : classId_(std::move(classId)), className_(std::move(className)) {}

// Items keep the order of the calls, and a repeated key is written again rather than replaced.
Desc& Desc::item(const DescKey& key, const std::string& valueType, const Bytes& value) {
  items_.raw(identifier(key)).key(valueType).raw(value);
  ++count_;
  return *this;
}

Desc& Desc::boolean(const DescKey& key, bool v) { return item(key, "bool", Bytes().u8(v ? 1 : 0)); }
Desc& Desc::integer(const DescKey& key, int32_t v) { return item(key, "long", Bytes().i32(v)); }
Desc& Desc::dbl(const DescKey& key, double v) { return item(key, "doub", Bytes().f64(v)); }
// The unit code comes before the number and has no length field, unlike an identifier.
Desc& Desc::unitFloat(const DescKey& key, const std::string& unit, double v) {
  return item(key, "UntF", Bytes().key(unit).f64(v));
}
Desc& Desc::text(const DescKey& key, const std::u16string& s) {
  return item(key, "TEXT", Bytes().unicode(s));
}
// Type and value are both identifiers, so each can be in code or text form independently of the
// item's key.
Desc& Desc::enumerated(const DescKey& key, const DescKey& typeId, const DescKey& value) {
  return item(key, "enum", Bytes().raw(identifier(typeId)).raw(identifier(value)));
}
Desc& Desc::classValue(const DescKey& key, const std::u16string& name, const DescKey& classId) {
  return item(key, "type", Bytes().unicode(name).raw(identifier(classId)));
}
Desc& Desc::alias(const DescKey& key, const ByteVector& data) {
  return item(key, "alis", Bytes().u32(static_cast<uint32_t>(data.size())).raw(data));
}
Desc& Desc::object(const DescKey& key, const Desc& d) { return item(key, "Objc", d.bytes()); }
Desc& Desc::list(const DescKey& key, const DescList& l) { return item(key, "VlLs", l.bytes()); }
// itemCount is written as given and not compared with items, so the caller keeps the two in
// agreement or makes them differ on purpose.
Desc& Desc::reference(const DescKey& key, uint32_t itemCount, const Bytes& items) {
  return item(key, "obj ", Bytes().u32(itemCount).raw(items));
}

// Changes only the number that bytes() writes; itemCount() still returns the real count. The
// separate flag lets a test force a count of 0.
Desc& Desc::countOverride(uint32_t count) {
  overrideCount_ = true;
  overriddenCount_ = count;
  return *this;
}

Bytes Desc::bytes() const {
  Bytes b;
  b.unicode(className_).raw(identifier(classId_)).u32(overrideCount_ ? overriddenCount_ : count_);
  b.raw(items_);
  return b;
}

Bytes Desc::block(uint32_t version) const { return Bytes().u32(version).raw(bytes()); }

// Same as a descriptor's item but without a key: after the count, each entry is its type code and
// value.
DescList& DescList::item(const std::string& valueType, const Bytes& value) {
  items_.key(valueType).raw(value);
  ++count_;
  return *this;
}
DescList& DescList::integer(int32_t v) { return item("long", Bytes().i32(v)); }
DescList& DescList::dbl(double v) { return item("doub", Bytes().f64(v)); }
DescList& DescList::object(const Desc& d, const std::string& type) { return item(type, d.bytes()); }
DescList& DescList::countOverride(uint32_t count) {
  overrideCount_ = true;
  overriddenCount_ = count;
  return *this;
}
Bytes DescList::bytes() const {
  return Bytes().u32(overrideCount_ ? overriddenCount_ : count_).raw(items_);
}

Desc rgbColor(double r, double g, double b) {
  Desc d("RGBC");
  d.dbl("Rd  ", r).dbl("Grn ", g).dbl("Bl  ", b);
  return d;
}
Desc grayColor(double gray) {
  Desc d("Grsc");
  d.dbl("Gry ", gray);
  return d;
}
Desc cmykColor(double c, double m, double y, double k) {
  Desc d("CMYC");
  d.dbl("Cyn ", c).dbl("Mgnt", m).dbl("Ylw ", y).dbl("Blck", k);
  return d;
}
Desc labColor(double l, double a, double b) {
  Desc d("LbCl");
  d.dbl("Lmnc", l).dbl("A   ", a).dbl("B   ", b);
  return d;
}
// Hue is a unit float in "#Ang", while saturation and brightness are plain doubles, so a reader
// meets two value types in one colour.
Desc hsbColor(double hueDegrees, double saturation, double brightness) {
  Desc d("HSBC");
  d.unitFloat("H   ", "#Ang", hueDegrees).dbl("Strt", saturation).dbl("Brgh", brightness);
  return d;
}

Desc colorStop(const GradStop& s) {
  Desc d("Clrt");
  d.object("Clr ", s.color).enumerated("Type", "Clry", s.type).integer("Lctn", s.location)
      .integer("Mdpn", s.midpoint);
  return d;
}

Desc transparencyStop(const GradTransparency& s) {
  Desc d("TrnS");
  d.unitFloat("Opct", "#Prc", s.opacity).integer("Lctn", s.location).integer("Mdpn", s.midpoint);
  return d;
}

// Stops are written in the order given, without sorting, and an empty vector still gives its list
// item, with count 0.
Desc gradient(const std::u16string& name, double interpolation, const std::vector<GradStop>& stops,
              const std::vector<GradTransparency>& transparency) {
  DescList colors;
  for (const GradStop& s : stops) colors.object(colorStop(s));
  DescList alphas;
  for (const GradTransparency& t : transparency) alphas.object(transparencyStop(t));
  Desc d("Grdn");
  d.text("Nm  ", name).enumerated("GrdF", "GrdF", "CstS").dbl("Intr", interpolation)
      .list("Clrs", colors).list("Trns", alphas);
  return d;
}

Desc patternRef(const std::u16string& name, const std::u16string& id) {
  Desc d("Ptrn");
  d.text("Nm  ", name).text("Idnt", id);
  return d;
}

Desc contour(const std::vector<CurvePoint>& points, const std::u16string& name) {
  DescList curve;
  for (const CurvePoint& p : points) {
    Desc point("CrPt");
    point.dbl("Hrzn", p.horizontal).dbl("Vrtc", p.vertical);
    // Continuity is written only for corner points, so a smooth point has two items and a corner
    // has three; a reader must take a missing "Cnty" as continuous.
    if (!p.continuous) point.boolean("Cnty", false);
    curve.object(point);
  }
  Desc d("ShpC");
  if (!name.empty()) d.text("Nm  ", name);
  d.list("Crv ", curve);
  return d;
}

Desc offsetPoint(double horizontal, double vertical, const std::string& unit) {
  Desc d("Pnt ");
  d.unitFloat("Hrzn", unit, horizontal).unitFloat("Vrtc", unit, vertical);
  return d;
}

}  // namespace fixture
