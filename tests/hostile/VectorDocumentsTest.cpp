// Whole documents whose vector blocks ("vmsk", "vsms", "vogk", "vstk",
// "vscg") are hostile, now that the record loop hands them to their readers:
// each opens as a document, its other layer intact, and every face of the
// blocks (the C structs, the JSON, the tool's facts through the same calls)
// stays inside what was read. A cut through a vector block is a cut file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "support/PsdBuilder.h"
#include "tessarine/tessarine.h"

namespace {

using fixture::Bytes;
using fixture::ByteVector;

// Writes an identifier in its short form: a length of 0, then the four-character code. Cases that
// need a longer name write the length and text themselves, such as 17 before "keyDescriptorList".
Bytes& id(Bytes& b, const char* code) { return b.u32(0).key(code); }
// Writes an empty name, the class identifier and the item count, 16 bytes in all. Nothing checks
// the count, so the caller must append that many items, or deliberately fewer to make a hostile
// block.
Bytes& descriptorHead(Bytes& b, const char* classId, uint32_t items) {
  b.u32(0);
  id(b, classId);
  return b.u32(items);
}

// Starts a subpath. The fields take 2 + 2 + 2 + 2 + 18 bytes, the same 26 as a knot, so records of
// both sorts can be laid end to end in any order. The declared knot count is free to disagree with
// what follows.
Bytes lengthRecord(uint32_t selector, uint32_t knots, int32_t operation = 1) {
  Bytes b;
  b.u16(selector).u16(knots).i16(operation).u16(1).zeros(18);  // 26 bytes
  return b;
}
// One point record of 2 + 6 * 4 = 26 bytes, with all six coordinates set to the same value.
Bytes knot(uint32_t selector, int32_t value) {
  Bytes b;
  b.u16(selector);
  for (int i = 0; i < 6; ++i) b.i32(value);
  return b;
}
Bytes mask(const Bytes& records, uint32_t version = 3, uint32_t flags = 0) {
  Bytes b;
  b.u32(version).u32(flags).raw(records);
  return b;
}

// A descriptor nested `levels` deep through objects.
Bytes deep(Bytes b, int levels) {
  // Each pass leaves an object item open, and the next head becomes its value; the item-less head
  // after the loop ends the chain. A level costs 16 + 12 = 28 bytes, so 100000 levels make about
  // 2.8 MB, enough to exhaust the stack of a reader that recursed once per level.
  for (int i = 0; i < levels; ++i) {
    descriptorHead(b, "null", 1);
    id(b, "deep").key("Objc");
  }
  descriptorHead(b, "null", 0);
  return b;
}

// The name is more than a label: ReachTheirReaders looks cases up by it, so renaming one here
// means renaming it there too.
struct Case {
  const char* name;
  const char* key;
  Bytes block;
};

std::vector<Case> cases() {
  std::vector<Case> c;
  c.push_back({"empty vmsk", "vmsk", {}});
  c.push_back({"vmsk of its version only", "vmsk", Bytes().u32(3)});
  c.push_back({"vmsk version 2", "vmsk", mask(lengthRecord(0, 1).raw(knot(1, 0)), 2)});
  c.push_back({"vmsk with every flag bit", "vmsk", mask(lengthRecord(0, 0), 3, 0xFFFFFFFFu)});
  // 65535 is the most the 16-bit count can hold. The single stored knot sits at 1 << 24, which is
  // 1.0 in 8.24 fixed point.
  c.push_back({"65535 knots declared, one stored", "vmsk", mask(lengthRecord(0, 0xFFFF).raw(knot(1, 1 << 24)))});
  // Two knots arrive with no subpath to own them, then a subpath declares one knot and the block
  // ends.
  c.push_back({"knots before any subpath", "vmsk", mask(knot(1, 0).raw(knot(2, 0)).raw(lengthRecord(3, 1)))});
  // Of the two declared knots one is stored whole; the second record stops after 13 of its 26
  // bytes.
  c.push_back({"a record cut in half", "vsms", mask(lengthRecord(0, 2).raw(knot(1, 0)).zeros(13))});
  c.push_back({"extreme fixed-point values", "vmsk",
               mask(lengthRecord(0, 2).raw(knot(1, INT32_MIN)).raw(knot(2, INT32_MAX)))});
  c.push_back({"unknown selectors and operations", "vmsk",
               mask(lengthRecord(0, 1, -32768).raw(knot(1, 0)).raw(lengthRecord(0x7777, 1)).raw(knot(9, 0)))});
  {
    Bytes many;
    // Alternates selectors 0 and 3, the closed and open forms, with no knots at all: 20000 * 26 =
    // 520000 bytes of records.
    for (int i = 0; i < 20000; ++i) many.raw(lengthRecord(i % 2 == 0 ? 0 : 3, 0));
    c.push_back({"20000 empty subpaths", "vsms", mask(many)});
  }
  c.push_back({"vogk nested 100000 deep", "vogk", deep(Bytes().u32(1).u32(16), 100000)});
  {
    Bytes list;
    list.u32(1).u32(16);
    descriptorHead(list, "null", 1);
    // The list ends right after its count, so a reader that reserved memory by the count would ask
    // for 2^31-1 entries on the strength of four bytes.
    list.u32(17).text("keyDescriptorList").key("VlLs").u32(0x7FFFFFFF);
    c.push_back({"vogk list of 2^31-1 shapes, none stored", "vogk", list});
  }
  c.push_back({"vogk version 7", "vogk", Bytes().u32(7).u32(16)});
  {
    Bytes dashes;
    dashes.u32(16);
    descriptorHead(dashes, "null", 1);
    dashes.u32(22).text("strokeStyleLineDashSet").key("VlLs").u32(0x7FFFFFFF).key("UntF").key("#Nne").f64(1);
    c.push_back({"vstk dash list of 2^31-1, one stored", "vstk", dashes});
  }
  c.push_back({"vstk nested 100000 deep", "vstk", deep(Bytes().u32(16), 100000)});
  // One byte short of the 4-byte version that the other "vstk" cases begin with.
  c.push_back({"vstk of 3 bytes", "vstk", Bytes().u8(0).u8(0).u8(0)});
  c.push_back({"vscg of an unknown key", "vscg", Bytes().key("Zzzz").u32(16)});
  // Stops after the class identifier's zero length, just where its four-character code is due.
  c.push_back({"vscg cut inside its descriptor", "vscg", Bytes().key("SoCo").u32(16).u32(0).u32(0)});
  c.push_back({"vscg nested 100000 deep", "vscg", deep(Bytes().key("GdFl").u32(16), 100000)});
  return c;
}

fixture::Layer pixelLayer(const std::string& name, uint8_t value) {
  fixture::Layer layer;
  layer.bottom = layer.right = 2;
  layer.name = name;
  // Channel -1 is full opacity and channel 0 is red, so the first byte of the layer's RGBA pixels
  // should equal value.
  layer.channels = {{-1, {0xFF, 0xFF, 0xFF, 0xFF}}, {0, {value, value, value, value}}, {1, {1, 2, 3, 4}},
                    {2, {5, 6, 7, 8}}};
  return layer;
}

ByteVector documentWith(const Case& c) {
  fixture::Psd psd;
  psd.width = psd.height = 2;
  psd.mergedPlanes = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
  fixture::Layer hostile = pixelLayer("hostile", 0x40);
  hostile.blocks = {{.key = c.key, .data = c.block}};
  // The order matters: the hostile block lies in record 0, so record 1 is found only if the reader
  // steps past that block correctly. The tests use these two indices directly.
  psd.layers = {hostile, pixelLayer("after", 0x80)};
  return fixture::buildPsd(psd);
}

// Every vector face of every layer: what is handed out lies inside itself.
void exercise(tessarine_document* doc, const std::string& where) {
  // A fatal assertion in here leaves only this helper, not the calling test, which goes on to
  // close its document.
  for (int i = 0; i < tessarine_layer_count(doc); ++i) {
    tessarine_vector_mask m;
    tessarine_vector_mask_init(&m);
    if (tessarine_layer_vector_mask(doc, i, &m) == TESSARINE_OK) {
      int64_t next = 0;
      for (int32_t s = 0; s < m.subpath_count; ++s) {
        const tessarine_vector_subpath* sub = tessarine_vector_subpath_at(&m, s);
        ASSERT_GE(sub->first_knot, 0) << where;
        // Widened to 64 bits so that the sum of two large 32-bit values cannot overflow and slip
        // under the bound.
        ASSERT_LE(int64_t{sub->first_knot} + sub->knot_count, m.knot_count) << where;
        ASSERT_LE(sub->knot_count, sub->declared_knots) << where;
        next += sub->knot_count;
      }
      // The subpaths must account for every knot handed out: an orphan knot left in the total
      // would break this equality.
      ASSERT_EQ(next, m.knot_count) << where;
      double sum = 0;
      // Reads every knot, so that an address outside the array shows up under a memory checker.
      for (int32_t k = 0; k < m.knot_count; ++k) sum += tessarine_vector_knot_at(&m, k)->x;
      (void)sum;
    }
    tessarine_vector_stroke s;
    tessarine_vector_stroke_init(&s);
    if (tessarine_layer_vector_stroke(doc, i, &s) == TESSARINE_OK) {
      ASSERT_GE(s.dash_count, 0) << where;
      ASSERT_EQ(s.dashes == nullptr, s.dash_count == 0) << where;
      for (int32_t k = 0; k < s.dash_count; ++k) (void)s.dashes[k];
    }
    // Asked of every layer, whether or not the calls above succeeded: a block its reader turned
    // down must still leave a valid array.
    const char* json = nullptr;
    ASSERT_EQ(tessarine_layer_attachments_json(doc, i, &json), TESSARINE_OK) << where;
    ASSERT_EQ(json[0], '[') << where;
  }
  const char* json = nullptr;
  ASSERT_EQ(tessarine_document_json(doc, &json), TESSARINE_OK) << where;
}

}  // namespace

TEST(HostileVectorBlocks, OpenWithTheirOtherLayerIntact) {
  for (const Case& c : cases()) {
    const ByteVector bytes = documentWith(c);
    tessarine_document* doc = nullptr;
    ASSERT_EQ(tessarine_open_memory(bytes.data(), bytes.size(), nullptr, &doc, nullptr), TESSARINE_OK) << c.name;
    ASSERT_EQ(tessarine_layer_count(doc), 2) << c.name;
    std::vector<uint8_t> pixels(16);
    // Two rows of two RGBA pixels: a stride of 8 bytes and 16 in total.
    ASSERT_EQ(tessarine_layer_pixels(doc, 1, TESSARINE_RGBA8, pixels.data(), pixels.size(), 8), TESSARINE_OK)
        << c.name;
    EXPECT_EQ(pixels[0], 0x80) << c.name;
    exercise(doc, c.name);
    tessarine_close(doc);
  }
}

// Cut at every length through the vector block: a damaged file, never a
// read past the end, whatever opens still safe to walk.
TEST(HostileVectorBlocks, CutThroughTheBlock) {
  int opened = 0;
  for (const Case& c : cases()) {
    if (c.block.size() > 4096) continue;  // the deep ones: their cuts are the fuzz targets' business
    const ByteVector whole = documentWith(c);
    const std::string key = std::string("8BIM") + c.key;
    // Finds the first match, which is the hostile block because its layer is written first.
    const auto at = std::search(whole.begin(), whole.end(), key.begin(), key.end());
    ASSERT_NE(at, whole.end()) << c.name;
    const size_t start = static_cast<size_t>(at - whole.begin());
    // The 12 bytes are signature, key and 4-byte length. Cuts run from just before the signature
    // to just after the data: the 3-byte "vstk" gives 16 of them, from start to start + 15. The
    // second bound keeps the full document out.
    for (size_t cut = start; cut <= start + 12 + c.block.size() && cut < whole.size(); ++cut) {
      const ByteVector bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
      tessarine_document* doc = nullptr;
      tessarine_open_report report;
      tessarine_open_report_init(&report);
      // Refusing a cut file is an accepted outcome; one that opens must admit the loss in its
      // report.
      if (tessarine_open_memory(bytes.data(), bytes.size(), nullptr, &doc, &report) != TESSARINE_OK) continue;
      EXPECT_TRUE(report.truncated != 0 || report.composite_only != 0) << c.name << " cut at " << cut;
      exercise(doc, std::string(c.name) + " cut at " + std::to_string(cut));
      tessarine_close(doc);
      ++opened;
    }
  }
  // Without this the test would pass even if every cut were refused and nothing was walked.
  EXPECT_GT(opened, 0);
}

// The readers saw the blocks: what the hostile counts left is what was stored.
TEST(HostileVectorBlocks, ReachTheirReaders) {
  const auto maskOf = [](const char* name, int32_t* subpaths, int32_t* knots, int32_t* cut) {
    for (const Case& c : cases()) {
      if (std::string(c.name) != name) continue;
      const ByteVector bytes = documentWith(c);
      tessarine_document* doc = nullptr;
      ASSERT_EQ(tessarine_open_memory(bytes.data(), bytes.size(), nullptr, &doc, nullptr), TESSARINE_OK);
      tessarine_vector_mask m;
      tessarine_vector_mask_init(&m);
      ASSERT_EQ(tessarine_layer_vector_mask(doc, 0, &m), TESSARINE_OK) << name;
      *subpaths = m.subpath_count;
      *knots = m.knot_count;
      *cut = m.cut;
      tessarine_close(doc);
    }
  };
  // Starts at -1, a value no count takes, so a name that matches no case fails the first
  // expectations.
  int32_t subpaths = -1, knots = -1, cut = -1;
  maskOf("65535 knots declared, one stored", &subpaths, &knots, &cut);
  EXPECT_EQ(subpaths, 1);
  EXPECT_EQ(knots, 1);
  EXPECT_EQ(cut, 1);
  maskOf("20000 empty subpaths", &subpaths, &knots, &cut);
  EXPECT_EQ(subpaths, 20000);
  EXPECT_EQ(knots, 0);
  maskOf("knots before any subpath", &subpaths, &knots, &cut);
  // The two leading knots are dropped, and the subpath after them stays although its declared knot
  // never came.
  EXPECT_EQ(subpaths, 1);
  EXPECT_EQ(knots, 0);
}
