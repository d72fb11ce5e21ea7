// Gradients, pattern references, contours and colour objects read from
// descriptors as editors write them, and what hostile counts do to them.
#include <gtest/gtest.h>

#include <cstring>

#include "descriptors/Descriptor.h"
#include "descriptors/TypedValues.h"
#include "reader/CheckedMath.h"
#include "loader/LoadedDocument.h"
#include "reader/Document.h"
#include "reader/Stream.h"
#include "support/DescriptorBuilder.h"

using namespace radadi;
using fixture::Bytes;
using fixture::Desc;
using fixture::DescList;

namespace {

// Descriptors come from the Desc and DescList builders, so the tests can follow what editors store
// and then falsify single counts. To check exact consumption, kMarker is written right behind a
// descriptor and read back afterwards: a reader that stops early or runs on gets another word.
// Where a count promises more than the data holds, the element counts and the final position are
// held against the data instead. Gradients and pattern references hold allocated arrays, so each
// read is paired with a release.
constexpr uint32_t kMarker = 0xC0FFEE00u;

struct Over {
  fixture::StreamOver stream;
  LoadedDocument* doc;
  explicit Over(const Bytes& b) : stream(b.data), doc(stream.doc) {}
  LoadedDocument& d() { return *doc; }
};

// The bytes of a descriptor value, with a marker right after it.
Bytes thenMarker(const Desc& d) { return Bytes().raw(d.bytes()).u32(kMarker); }

}  // namespace

TEST(Gradient, StopsKindsOpacityAndName) {
  using fixture::GradStop;
  // Each stop gives location, midpoint, colour and type; UsrS, BckC and FrgC are expected back as
  // the kinds 2, 1 and 0.
  std::vector<GradStop> stops = {
      {0, 50, fixture::rgbColor(255, 0, 0), "UsrS"},
      // A gray and a CMYK stop: their colour objects have one and four items.
      {1024, 30, fixture::grayColor(100), "BckC"},
      {2048, 70, fixture::cmykColor(0, 0, 0, 0), "FrgC"},
      {4096, 50, fixture::rgbColor(1, 2, 3), "Othr"},
  };
  Over o(thenMarker(fixture::gradient(u"Grad A", 4096, stops, {{0, 50, 100}, {4096, 40, 99.9}})));
  Gradient g{};
  readGradient(o.d(), g);
  EXPECT_EQ(readU32(o.d().stream), kMarker);
  EXPECT_EQ(g.interpolation, 4096);
  // Counts UTF-16 units, not bytes: the six characters take 12 bytes, high byte first. The zero
  // bytes among them are why memcmp is used and not a string comparison.
  ASSERT_EQ(g.nameLength, 6);
  EXPECT_EQ(0, std::memcmp(g.name, "\0G\0r\0a\0d\0 \0A", 12));
  ASSERT_EQ(g.colorStopCount, 4);
  EXPECT_EQ(g.colorStops[0].color, 0xFFFF0000u);
  EXPECT_EQ(g.colorStops[0].kind, 2);
  EXPECT_EQ(g.colorStops[1].color, 0xFF000000u);
  EXPECT_EQ(g.colorStops[1].kind, 1);
  EXPECT_EQ(g.colorStops[1].location, 1024);
  EXPECT_EQ(g.colorStops[1].midpoint, 30);
  EXPECT_EQ(g.colorStops[2].color, 0xFFFFFFFFu);
  EXPECT_EQ(g.colorStops[2].kind, 0);
  EXPECT_EQ(g.colorStops[3].color, 0xFF010203u);
  EXPECT_EQ(g.colorStops[3].kind, 0);  // an unlisted type keeps 0
  EXPECT_EQ(g.colorStops[3].location, 4096);
  ASSERT_EQ(g.transparencyStopCount, 2);
  EXPECT_EQ(g.transparencyStops[1].opacity, 99);
  EXPECT_EQ(g.transparencyStops[1].location, 4096);
  EXPECT_EQ(g.transparencyStops[1].midpoint, 40);
  releaseGradient(g);
  // Release clears the pointers too, so the struct doesn't keep an address of freed memory.
  EXPECT_EQ(g.colorStops, nullptr);
  EXPECT_EQ(g.name, nullptr);
}

TEST(Gradient, StopCounts) {
  // The stored list count of "Clrs", two stops of data, then "Intr" 7.
  struct Row {
    uint32_t stored;
    // The low 16 bits of the stored count as a signed number: 0x8000 becomes -32768.
    int16_t count;
    bool restRead;  // "Intr" after the list was reached
  } rows[] = {
      {2, 2, true},
      {0x00010002u, 2, true},  // low 16 bits
      {0, 0, true},
      {0x00008000u, -32768, false},  // negative: the reader stops at once
  };
  for (const Row& row : rows) {
    DescList colors;
    // With a stored count of 0 the stops must be left out, since the reader would otherwise take
    // their first bytes for the key of the next item.
    if (row.stored != 0) {
      colors.object(fixture::colorStop({0, 50, fixture::rgbColor(1, 1, 1), "UsrS"}));
      colors.object(fixture::colorStop({9, 50, fixture::rgbColor(2, 2, 2), "UsrS"}));
    }
    colors.countOverride(row.stored);
    Desc d("Grdn");
    d.list("Clrs", colors).dbl("Intr", 7);
    Over o(d.bytes());
    Gradient g{};
    readGradient(o.d(), g);
    EXPECT_EQ(g.colorStopCount, row.count) << row.stored;
    // Intr sits behind the list, so its 7 arrives only if the list was read to its exact end.
    EXPECT_EQ(g.interpolation, row.restRead ? 7 : 0) << row.stored;
    if (row.count == 2) {
      EXPECT_EQ(g.colorStops[1].location, 9);
    }
    if (row.count < 0) {
      // No array may be allocated for a negative count; the release below then runs with a null
      // pointer.
      EXPECT_EQ(g.colorStops, nullptr);
    }
    releaseGradient(g);
  }
}

TEST(Gradient, CountsBeyondTheDataAllocateNoMoreThanItHolds) {
  DescList colors;
  // 0x7FFF is the largest count that isn't negative in 16 bits, so the sign can't give it away and
  // only the size of the remaining data can limit it.
  colors.object(fixture::colorStop({0, 50, fixture::rgbColor(1, 1, 1), "UsrS"})).countOverride(0x7FFF);
  DescList alphas;
  alphas.countOverride(0x7FFF);
  Desc d("Grdn");
  d.list("Clrs", colors).list("Trns", alphas);
  const Bytes bytes = d.bytes();
  Over o(bytes);
  Gradient g{};
  readGradient(o.d(), g);
  EXPECT_LT(g.colorStopCount, 4);  // a stop takes more than 60 bytes
  EXPECT_LE(g.transparencyStopCount, 1);
  // Limiting the count must not disturb the stop that is really there.
  EXPECT_EQ(g.colorStops[0].color, 0xFF010101u);
  EXPECT_LE(o.d().stream.position, static_cast<int64_t>(bytes.size()));
  releaseGradient(g);
}

TEST(PatternRef, IdentifierAndName) {
  // 36 characters and the terminating 0 as editors store them.
  std::u16string id = u"b2cd2e1a-0a47-11d9-9d2a-8d1c7a0d5e6f";
  // Constructing the string from the literal drops its terminator, so it is added by hand and
  // counts as the 37th unit.
  id.push_back(u'\0');
  ASSERT_EQ(id.size(), 37u);
  {
    Over o(thenMarker(fixture::patternRef(u"Dots", id)));
    PatternRef ref{};
    readPatternRef(o.d(), ref);
    EXPECT_EQ(readU32(o.d().stream), kMarker);
    EXPECT_STREQ(reinterpret_cast<const char*>(ref.id), "b2cd2e1a-0a47-11d9-9d2a-8d1c7a0d5e6f");
    for (size_t i = 36; i < sizeof ref.id; ++i) ASSERT_EQ(ref.id[i], 0) << i;
    ASSERT_EQ(ref.nameLength, 4);
    EXPECT_EQ(0, std::memcmp(ref.name, "\0D\0o\0t\0s", 8));
    releasePatternRef(ref);
  }
  // An identifier longer than the 256-byte field is consumed whole.
  {
    Desc d("Ptrn");
    d.text("Idnt", std::u16string(300, u'x')).text("Nm  ", u"N");
    Over o(thenMarker(d));
    PatternRef ref{};
    readPatternRef(o.d(), ref);
    EXPECT_EQ(readU32(o.d().stream), kMarker);
    // The field is filled to its last byte, which leaves no room for a terminator, so an
    // identifier this long can't be read as a C string.
    EXPECT_EQ(ref.id[255], 'x');
    EXPECT_EQ(ref.nameLength, 1);
    releasePatternRef(ref);
  }
  // A name count larger than the data allocates no more than the data holds.
  {
    Desc d("Ptrn");
    // Promises 2^31 - 1 characters and holds one; the length has to come from the data that
    // remains.
    d.item("Nm  ", "TEXT", Bytes().u32(0x7FFFFFFFu).u16('a'));
    Over o(d.bytes());
    PatternRef ref{};
    readPatternRef(o.d(), ref);
    EXPECT_LE(ref.nameLength, 1);
    releasePatternRef(ref);
  }
}

TEST(Contour, ReadFromTheDescriptor) {
  ContourTable identity;
  for (int i = 0; i < 256; ++i) identity[i] = static_cast<uint8_t>(i);
  struct Row {
    const char* what;
    Desc contour;
  } rows[] = {
      {"named", fixture::contour({{0, 0}, {255, 255}}, u"Linear")},
      {"unnamed", fixture::contour({{0, 0}, {255, 255}})},
      // 300 points: those beyond 256 are read and dropped; the curve keeps
      // its first 256 points, all on the diagonal.
      {"long", [] {
         std::vector<fixture::CurvePoint> points;
         // Point i lies at (i, i) up to 255, and the remaining 44 repeat (255, 255), so the first
         // 256 alone already describe the identity.
         for (int i = 0; i < 300; ++i) points.push_back({i < 255 ? i * 1.0 : 255.0, i < 255 ? i * 1.0 : 255.0});
         return fixture::contour(points);
       }()},
  };
  for (Row& row : rows) {
    Over o(thenMarker(row.contour));
    ContourTable t;
    std::memset(t, 9, sizeof t);
    readContour(o.d(), t);
    EXPECT_EQ(readU32(o.d().stream), kMarker) << row.what;
    EXPECT_EQ(0, std::memcmp(t, identity, sizeof t)) << row.what;
  }
  // A corner point ("Cnty" false) is kept exactly.
  Over o(thenMarker(fixture::contour({{0, 0}, {128, 200, false}, {255, 255}})));
  ContourTable t;
  std::memset(t, 0, sizeof t);
  readContour(o.d(), t);
  EXPECT_EQ(t[128], 200);
  EXPECT_EQ(t[255], 255);
}

TEST(ColorDescriptor, ComponentTypesAndClassForms) {
  struct Row {
    const char* what;
    Desc colour;
    // A unit float counts by its number alone, so 5 percent is level 5, not 5 percent of 255. Text
    // and boolean components are skipped and count as 0. Gray 50 comes to 127.5 and is truncated
    // to 127. Hue 600 less one turn of 360 is 240, which is blue. A class in text form matches no
    // class code, even when it spells RGBC.
    RgbColor want;
  } rows[] = {
      {"long component", [] { Desc d("RGBC"); d.integer("Rd  ", 200).dbl("Grn ", 0).dbl("Bl  ", 0); return d; }(),
       0xFFC80000u},
      {"unit float component", [] { Desc d("RGBC"); d.unitFloat("Rd  ", "#Prc", 5).dbl("Grn ", 0).dbl("Bl  ", 0); return d; }(),
       0xFF050000u},
      {"text component skipped", [] { Desc d("RGBC"); d.text("Rd  ", u"255").dbl("Grn ", 1).dbl("Bl  ", 2); return d; }(),
       0xFF000102u},
      {"bool component skipped", [] { Desc d("RGBC"); d.boolean("Rd  ", true).dbl("Grn ", 1).dbl("Bl  ", 2); return d; }(),
       0xFF000102u},
      {"missing component counts 0", [] { Desc d("RGBC"); d.dbl("Bl  ", 9); return d; }(), 0xFF000009u},
      {"extra items skipped", [] { Desc d("RGBC"); d.dbl("Rd  ", 1).text("Bk  ", u"book").dbl("Grn ", 2).dbl("Bl  ", 3); return d; }(),
       0xFF010203u},
      {"class ID in text form", [] { Desc d(fixture::textKey("RGBC")); d.dbl("Rd  ", 1).dbl("Grn ", 2).dbl("Bl  ", 3); return d; }(),
       kUnconvertedColor},
      {"gray 50", fixture::grayColor(50), 0xFF7F7F7Fu},
      {"hsb blue, hue 600 reduced", fixture::hsbColor(600, 100, 100), 0xFF0000FFu},
  };
  for (Row& row : rows) {
    Over o(thenMarker(row.colour));
    EXPECT_EQ(readColorDescriptor(o.d()), row.want) << row.what;
    EXPECT_EQ(readU32(o.d().stream), kMarker) << row.what;
  }
}

TEST(DescriptorSkip, OrdinaryNestingIsSkippedExactlyAndDeepNestingStaysInTheData) {
  // Each level nests twice, a list and a descriptor in it, so 30 levels go 60 deep and must still
  // be skipped exactly.
  for (int depth : {1, 8, 30}) {
    Desc inner("leaf");
    inner.dbl("Dbl ", 1).text("Txt ", u"abc");
    for (int i = 0; i < depth; ++i) {
      // Each level adds a list and a descriptor in it.
      Desc outer("node");
      DescList l;
      l.object(inner).integer(3);
      // The colour after the list is found only if everything nested in the list was consumed to
      // the byte.
      outer.list("List", l).object("Obj ", fixture::rgbColor(1, 2, 3));
      inner = outer;
    }
    const Bytes bytes = thenMarker(inner);
    Over o(bytes);
    skipDescriptor(o.d());
    EXPECT_EQ(readU32(o.d().stream), kMarker) << depth;
  }
  // Far beyond the bound: reading stops, nothing past the data.
  Bytes deep;
  // Each round is a 28-byte descriptor whose single item is the next descriptor, and the last one
  // promises an object that isn't there.
  for (int i = 0; i < 5000; ++i) deep.unicode(u"").u32(0).key("node").u32(1).u32(0).key("Obj ").key("Objc");
  Over o(deep);
  skipDescriptor(o.d());
  EXPECT_LE(o.d().stream.position, static_cast<int64_t>(deep.size()));
}
