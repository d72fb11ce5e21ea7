// The smart-object readers on blocks built for each case: "PlLd", "SoLd"
// and the linked-file records, their kinds, the budget, and hostile input
// (depth bombs, strings and counts beyond the data, every cut of a block).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "PlacedFixtures.h"
#include "placed/LinkedFiles.h"
#include "placed/PlacedLayer.h"
#include "placed/Sha256.h"
#include "placed/SmartObject.h"
#include "reader/Limits.h"

namespace {

using fixture::Bytes;
using fixture::ByteVector;
using fixture::Desc;
using fixture::DescList;
using fixture::textKey;
using placedtest::LinkedRecord;
using placedtest::Run;

// Packs four characters into a big-endian code, so "lnk2" becomes 0x6C6E6B32. The array reference
// takes exactly four characters plus the terminator, so a key of another length does not compile.
// Each character passes through uint8_t first, because a plain char of 0x80 or more may be
// negative and would spread its sign bits over the higher bytes.
uint32_t fourCC(const char (&k)[5]) {
  return (uint32_t(uint8_t(k[0])) << 24) | (uint32_t(uint8_t(k[1])) << 16) | (uint32_t(uint8_t(k[2])) << 8) |
         uint8_t(k[3]);
}

// Reads one "PlLd" block on construction: the base gets the bytes, the reader to call and the
// budget, and the test then looks at status, consumed and record.
struct PlacedRun : Run<radadi::PlacedLayerRecord> {
  explicit PlacedRun(const Bytes& b, uint64_t budget = 0)
      : Run(b, [](radadi::Document& d, radadi::PlacedLayerRecord& r) { return radadi::readPlacedLayer(d, r); },
            budget) {}
  // A derived destructor runs before that of its base, so the record is released while the base's
  // members still exist. This also covers a test that leaves early through an ASSERT.
  ~PlacedRun() { radadi::releaseContents(record); }
};

// The same arrangement for "SoLd" blocks, with the record's contents released when the run leaves
// scope.
struct SmartRun : Run<radadi::SmartObjectRecord> {
  explicit SmartRun(const Bytes& b, uint64_t budget = 0)
      : Run(b, [](radadi::Document& d, radadi::SmartObjectRecord& r) { return radadi::readSmartObject(d, r); },
            budget) {}
  ~SmartRun() { radadi::releaseContents(record); }
};

// The linked-file counterpart. Its reader also takes the key of the block, which each file keeps
// as sourceKey. The lambda captures the key by reference, which works because callers pass string
// literals or use the default, and those live for the whole program.
struct LinkRun : Run<radadi::LinkedFileList> {
  explicit LinkRun(const Bytes& b, uint64_t budget = 0, const char (&key)[5] = "lnk2")
      : Run(
            b,
            [&key](radadi::Document& d, radadi::LinkedFileList& l) {
              return radadi::readLinkedFiles(d, l, fourCC(key));
            },
            budget) {}
  // Releasing a list needs the document as well as the list, unlike the two records above, so it
  // has to happen before the base lets go of the document.
  ~LinkRun() { radadi::releaseLinkedFiles(*over, record); }
  // The index is not checked here, so tests assert record.count before they call it.
  const radadi::LinkedFile& file(int i) const { return record.files[i]; }
};

// Four x, y pairs going round an upright rectangle: (18, 1), (237, 1), (237, 257), (18, 257),
// which is 219 wide and 256 high.
const std::vector<double> kCorners = {18, 1, 237, 1, 237, 257, 18, 257};

// A smart object as the editor writes it, with a smart filter's settings
// (raw data, a large integer, an object array) standing before the keys
// that are read, so that stepping over them is part of every case.
Desc smartObjectDescriptor(const std::u16string& id) {
  DescList corners;
  for (double c : kCorners) corners.dbl(c);
  // Shifted by 0.5 so that a reader which mixes up the two transforms is caught: the first value
  // is 18 in one and 18.5 in the other. Half steps are exact in binary, so the sums compare equal
  // later.
  DescList bent;
  for (double c : kCorners) bent.dbl(c + 0.5);
  Desc filter(textKey("filterFX"));
  // Five kinds of value with different layouts. If the reader steps over one of them by the wrong
  // number of bytes, the keys that follow are misread and ReadsEveryKeptKey fails.
  filter.item(textKey("raw"), "tdta", Bytes().u32(5).text("abcde"))
      .item(textKey("big"), "comp", Bytes().u32(0).u32(9))
      .item(textKey("arr"), "ObAr", placedtest::meshPoints({1, 2}, {3, 4}, 2))
      .item(textKey("flt"), "UnFl", placedtest::unitFloats({1, 2, 3}))
      .reference(textKey("ref"), 1, Bytes().key("Idnt").u32(4));
  // One fraction, 1/30, serves as both the frame step and the duration.
  Desc step("null");
  step.integer(textKey("numerator"), 1).integer(textKey("denominator"), 30);
  Desc size("Pnt ");
  size.dbl("Wdth", 640).dbl("Hght", 480);
  // The inner ids 12 and 11 differ from the outer "comp" value of 4, so a value stored in the
  // wrong field shows up.
  Desc comp("null");
  comp.integer(textKey("compID"), 12).integer(textKey("originalCompID"), 11);
  // The id gets a U+0000 at its end, which the reader is expected to drop. The placement id holds
  // a character outside the 16-bit range, stored as a surrogate pair, so the conversion to UTF-8
  // has to join two units into one character.
  Desc d("null");
  d.object(textKey("filterFX"), filter)
      .text("Idnt", id + u'\0')
      .text(textKey("placed"), u"placement-\u00e9\U0001F600")
      .integer("PgNm", 2)
      .integer(textKey("totalPages"), 3)
      .integer("Crop", 1)
      .object(textKey("frameStep"), step)
      .object(textKey("duration"), step)
      .integer(textKey("frameCount"), 5)
      .integer("Annt", 16)
      .integer("Type", 2)
      .list("Trnf", corners)
      .list(textKey("nonAffineTransform"), bent)
      .object(textKey("warp"), placedtest::customWarp(2, 3))
      .object("Sz  ", size)
      .unitFloat("Rslt", "#Rsl", 300)
      .integer(textKey("comp"), 4)
      .object(textKey("compInfo"), comp);
  return d;
}

TEST(PlacedLayer, ReadsTheRecordAndItsWarp) {
  // A 2 by 2 mesh gives four points, small enough to list in full below.
  const Desc warp = placedtest::customWarp(2, 2);
  PlacedRun run(placedtest::placedLayerBlock("abc-123", kCorners, &warp));
  ASSERT_EQ(run.status, radadi::StatusOk);
  const radadi::PlacedLayerRecord& r = run.record;
  EXPECT_EQ(r.recognised, 1);
  EXPECT_STREQ(r.uniqueId, "abc-123");
  EXPECT_EQ(r.page, 1);
  EXPECT_EQ(r.totalPages, 1);
  EXPECT_EQ(r.antiAlias, 16);
  EXPECT_EQ(r.placedType, 2);
  for (int i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(r.transform[i], kCorners[i]);
  EXPECT_EQ(r.warpDescriptorVersion, 16);
  EXPECT_STREQ(r.warp.style, "warpCustom");
  EXPECT_STREQ(r.warp.rotate, "Vrtc");
  EXPECT_DOUBLE_EQ(r.warp.value, 12.5);
  EXPECT_DOUBLE_EQ(r.warp.perspective, -3);
  EXPECT_DOUBLE_EQ(r.warp.perspectiveOther, 4);
  // These bounds agree with the mesh: the largest y among its points is 100 and the largest x is
  // 10.
  EXPECT_DOUBLE_EQ(r.warp.bounds[2], 100);
  EXPECT_DOUBLE_EQ(r.warp.bounds[3], 10);
  ASSERT_EQ(r.warp.meshPointCount, 4);
  // Points are stored interleaved as x, y, so four points take eight doubles: (0, 0), (10, 0), (0,
  // 100), (10, 100).
  const double points[8] = {0, 0, 10, 0, 0, 100, 10, 100};
  for (int i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(r.warp.meshPoints[i], points[i]) << i;
  // Reading a block does not look up its file. The index stays -1 until linkPlacedLayer is given
  // the list.
  EXPECT_EQ(r.linkedFile, -1);
}

TEST(PlacedLayer, OtherTypesAndVersionsStayUnrecognised) {
  // One wrong type, then the versions on either side of the accepted 3.
  struct Case {
    const char* type;
    int32_t version;
  } cases[] = {{"plcX", 3}, {"plcL", 2}, {"plcL", 4}};
  for (const Case& c : cases) {
    PlacedRun run(placedtest::placedLayerBlock("id", kCorners, nullptr, c.type, c.version));
    EXPECT_EQ(run.status, radadi::StatusOk) << c.type << c.version;
    EXPECT_EQ(run.record.recognised, 0);
    EXPECT_EQ(run.record.uniqueId[0], '\0');
    // The reader stops after the type and the version, 4 bytes each. An unknown layout is a
    // successful read with recognised left at 0, not an error.
    EXPECT_EQ(run.consumed, 8);
  }
  // Without a warp descriptor of version 16, none is read.
  Bytes noWarp = placedtest::placedLayerBlock("id", kCorners, nullptr);
  // With no warp given, the block ends in the four bytes of the warp descriptor's version, so
  // patching the last word changes 16 to 15. The record itself must still be recognised.
  noWarp.patchU32(noWarp.size() - 4, 15);
  PlacedRun run(noWarp);
  EXPECT_EQ(run.record.recognised, 1);
  EXPECT_EQ(run.record.warp.present, 0);
}

TEST(SmartObject, ReadsEveryKeptKey) {
  SmartRun run(placedtest::smartObjectBlock(smartObjectDescriptor(u"file-1")));
  ASSERT_EQ(run.status, radadi::StatusOk);
  const radadi::SmartObjectRecord& r = run.record;
  EXPECT_EQ(r.recognised, 1);
  EXPECT_EQ(r.version, 4);
  EXPECT_STREQ(r.uniqueId.utf8, "file-1");  // the stored U+0000 is dropped
  EXPECT_EQ(r.uniqueId.length, 6);
  // The accented letter becomes two bytes, C3 A9, and the surrogate pair becomes the four bytes F0
  // 9F 98 80.
  EXPECT_STREQ(r.placedId.utf8, "placement-\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(r.page, 2);
  EXPECT_EQ(r.totalPages, 3);
  EXPECT_EQ(r.crop, 1);
  EXPECT_EQ(r.frameStepNumerator, 1);
  EXPECT_EQ(r.frameStepDenominator, 30);
  EXPECT_EQ(r.durationDenominator, 30);
  EXPECT_EQ(r.frameCount, 5);
  EXPECT_EQ(r.antiAlias, 16);
  EXPECT_EQ(r.placedType, 2);
  // The counts are asserted before the loop so that it does not index arrays that were not filled.
  ASSERT_EQ(r.transformCount, 8);
  ASSERT_EQ(r.nonAffineTransformCount, 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_DOUBLE_EQ(r.transform[i], kCorners[i]);
    EXPECT_DOUBLE_EQ(r.nonAffineTransform[i], kCorners[i] + 0.5);
  }
  EXPECT_EQ(r.warp.present, 1);
  // The fixture was called with (2, 3), and the second argument comes back as uOrder, the first as
  // vOrder. Unequal sizes make a swap visible, and their product is the count of 6 points.
  EXPECT_EQ(r.warp.uOrder, 3);
  EXPECT_EQ(r.warp.vOrder, 2);
  EXPECT_EQ(r.warp.meshPointCount, 6);
  EXPECT_EQ(r.quiltWarp.present, 0);
  EXPECT_DOUBLE_EQ(r.width, 640);
  EXPECT_DOUBLE_EQ(r.height, 480);
  EXPECT_DOUBLE_EQ(r.resolution, 300);
  EXPECT_EQ(r.comp, 4);
  EXPECT_EQ(r.compId, 12);
  EXPECT_EQ(r.originalCompId, 11);
  // A fresh record has no kind yet; linkSmartObject sets it once the linked files are known.
  EXPECT_EQ(r.kind, radadi::SmartObjectKind::Unresolved);
}

TEST(SmartObject, OtherIdentifiersAndVersionsStayUnrecognised) {
  const Desc d = smartObjectDescriptor(u"x");
  // The first case differs from the accepted identifier only in the case of one letter. Versions 3
  // and 6 lie just outside the accepted 4 and 5, and the last case has a good header with a
  // descriptor version other than 16.
  struct Case {
    const char* identifier;
    int32_t version;
    uint32_t descriptorVersion;
  } cases[] = {{"soLE", 4, 16}, {"soLD", 3, 16}, {"soLD", 6, 16}, {"soLD", 4, 15}};
  for (const Case& c : cases) {
    Bytes b;
    b.key(c.identifier).i32(c.version).raw(d.block(c.descriptorVersion));
    SmartRun run(b);
    EXPECT_EQ(run.status, radadi::StatusOk);
    EXPECT_EQ(run.record.recognised, 0) << c.identifier << c.version << " " << c.descriptorVersion;
    // The id here is an allocated string, so unread means a null pointer, while the placed layer's
    // id is tested for an empty first character.
    EXPECT_EQ(run.record.uniqueId.utf8, nullptr);
  }
  // Version 5 goes through the same path as 4, with the same descriptor.
  Bytes five;
  five.key("soLD").i32(5).raw(d.block(16));
  SmartRun run(five);
  EXPECT_EQ(run.record.recognised, 1);
  EXPECT_STREQ(run.record.uniqueId.utf8, "x");
}

// A quilt warp with its slices; a later key of the same name replaces the
// earlier value without leaking it.
TEST(SmartObject, QuiltWarpKeepsSlicesAndRepeatedKeysReplace) {
  Desc envelope(textKey("customEnvelopeWarp"));
  // Builds an object array by hand: the element count, an empty name, the class, one item, then
  // that item's key and its unit floats. The element count is the number of values, so {0, 50,
  // 100} is written with a count of 3.
  auto slices = [](const char* key, std::vector<double> v) {
    Bytes b;
    b.u32(static_cast<uint32_t>(v.size())).unicode(u"").raw(fixture::identifier("UntF")).u32(1);
    b.raw(fixture::identifier(textKey(key))).key("UnFl").raw(placedtest::unitFloats(v));
    return b;
  };
  // The mesh appears twice inside the envelope, first with one point and then with two, so the
  // replacement has to update the count along with the values.
  envelope.item(textKey("quiltSliceX"), "ObAr", slices("quiltSliceX", {0, 50, 100}))
      .item(textKey("quiltSliceY"), "ObAr", slices("quiltSliceY", {0, 20}))
      .item(textKey("meshPoints"), "ObAr", placedtest::meshPoints({1}, {2}, 1))
      .item(textKey("meshPoints"), "ObAr", placedtest::meshPoints({5, 6}, {7, 8}, 2));
  Desc quilt(textKey("quiltWarp"));
  quilt.integer(textKey("deformNumRows"), 2).integer(textKey("deformNumCols"), 1).object(textKey("customEnvelopeWarp"), envelope);
  Desc d("null");
  // The whole quilt is repeated too, which makes the reader replace a warp that already owns
  // slices and mesh points. Appending instead would give 6 x slices rather than 3.
  d.text("Idnt", u"q").object(textKey("quiltWarp"), quilt).object(textKey("quiltWarp"), quilt);
  SmartRun run(placedtest::smartObjectBlock(d));
  const radadi::PlacedWarp& w = run.record.quiltWarp;
  ASSERT_EQ(w.present, 1);
  EXPECT_EQ(w.deformRows, 2);
  EXPECT_EQ(w.deformColumns, 1);
  ASSERT_EQ(w.sliceXCount, 3);
  EXPECT_DOUBLE_EQ(w.sliceX[1], 50);
  ASSERT_EQ(w.sliceYCount, 2);
  EXPECT_DOUBLE_EQ(w.sliceY[1], 20);
  ASSERT_EQ(w.meshPointCount, 2);
  // Only the second mesh survives. Its x values {5, 6} and y values {7, 8} come out interleaved.
  const double points[4] = {5, 7, 6, 8};
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(w.meshPoints[i], points[i]);
}

// Builds the part of a record that only external files have: a link descriptor with the name and
// three paths, then the date and the size. The year takes 4 bytes, month, day, hour and minute one
// each, the seconds 8 and the file size 8, which is 24 bytes after the descriptor. The
// "descVersion" of 2 is an ordinary item inside the descriptor; the linkDescriptorVersion checked
// later is the 16 that stands before it.
Bytes externalPart(int32_t version) {
  Desc link(textKey("ExternalFileLink"));
  link.integer(textKey("descVersion"), 2)
      .text("Nm  ", u"duck.png")
      .text(textKey("fullPath"), u"/art/duck.png")
      .text(textKey("originalPath"), u"/old/duck.png")
      .text(textKey("relPath"), u"../art/duck.png");
  Bytes b;
  b.raw(link.block(16));
  if (version >= 4) b.i32(2024).u8(7).u8(15).u8(13).u8(45).f64(30.5).u64(123456);
  return b;
}

// The external and alias records as psd-tools 1.9 reads the same bytes (no
// corpus file holds one): an external file's date, size and a copy of its
// bytes; an alias' 8 bytes before the fields of later versions.
TEST(LinkedFiles, ReadsEachTypeAndItsPadding) {
  // Four records of different shapes share one block, so each is found only if the length and
  // padding of those before it are handled correctly.
  Bytes block;
  LinkedRecord embedded;
  embedded.id = "id-data";
  embedded.name = u"temmie.png\0";
  embedded.data = {0x89, 'P', 'N', 'G', 1};  // 5 bytes: the record is padded
  embedded.openDescriptor = true;
  embedded.tail.unicode(u"child\0").f64(2.5).u8(1);
  block.raw(placedtest::linkedRecord(embedded));
  // A type the reader does not know. It has to be stepped over by its length and must not take a
  // place in the list.
  LinkedRecord unknown;
  unknown.type = "liXX";
  unknown.id = "skipped";
  block.raw(placedtest::linkedRecord(unknown));
  LinkedRecord external;
  external.type = "liFE";
  // Version 4 has the date but none of the later fields, so no tail is added, unlike the version 7
  // records.
  external.version = 4;
  external.id = "id-external";
  external.name = u"duck.png";
  external.fileType = "    ";
  external.data = {'E', 'E', 'E'};
  external.externalPart = externalPart(4);
  block.raw(placedtest::linkedRecord(external));
  LinkedRecord alias;
  alias.type = "liFA";
  alias.version = 7;
  alias.id = "id-alias";
  alias.name = u"a";
  alias.tail.unicode(u"alias-child").f64(4.5).u8(1);
  block.raw(placedtest::linkedRecord(alias));

  LinkRun run(block, 0, "lnkE");
  ASSERT_EQ(run.status, radadi::StatusOk);
  // Four records went in and three are kept, yet the whole block is consumed.
  ASSERT_EQ(run.record.count, 3);
  EXPECT_EQ(run.consumed, static_cast<int64_t>(block.size()));

  const radadi::LinkedFile& d = run.file(0);
  EXPECT_EQ(d.sourceKey, fourCC("lnkE"));
  EXPECT_EQ(d.type, radadi::kLinkedFileData);
  EXPECT_EQ(d.version, 7);
  EXPECT_STREQ(d.uniqueId, "id-data");
  EXPECT_STREQ(d.fileName.utf8, "temmie.png");
  EXPECT_EQ(d.fileType, fourCC("png "));
  EXPECT_EQ(d.fileCreator, fourCC("8BIM"));
  EXPECT_EQ(d.hasOpenDescriptor, 1);
  EXPECT_EQ(d.compId, 7);
  EXPECT_EQ(d.originalCompId, 3);
  ASSERT_EQ(d.dataLength, 5u);
  // The data is raw bytes with no terminator, so it is compared by length. The escape \x89 ends at
  // the P, which is not a hexadecimal digit.
  EXPECT_EQ(std::memcmp(d.data, "\x89PNG\x01", 5), 0);
  EXPECT_EQ(d.dataCut, 0);
  EXPECT_STREQ(d.childDocumentId.utf8, "child");
  EXPECT_DOUBLE_EQ(d.assetModTime, 2.5);
  EXPECT_EQ(d.assetLocked, 1);

  const radadi::LinkedFile& e = run.file(1);
  EXPECT_EQ(e.type, radadi::kLinkedFileExternal);
  EXPECT_STREQ(e.uniqueId, "id-external");
  ASSERT_EQ(e.dataLength, 3u);
  EXPECT_EQ(std::memcmp(e.data, "EEE", 3), 0);
  EXPECT_EQ(e.linkDescriptorVersion, 16);
  EXPECT_STREQ(e.linkName.utf8, "duck.png");
  EXPECT_STREQ(e.fullPath.utf8, "/art/duck.png");
  EXPECT_STREQ(e.originalPath.utf8, "/old/duck.png");
  EXPECT_STREQ(e.relativePath.utf8, "../art/duck.png");
  EXPECT_EQ(e.year, 2024);
  EXPECT_EQ(e.month, 7);
  EXPECT_EQ(e.day, 15);
  EXPECT_EQ(e.hour, 13);
  EXPECT_EQ(e.minute, 45);
  EXPECT_DOUBLE_EQ(e.seconds, 30.5);
  EXPECT_EQ(e.fileSize, 123456u);
  // This record was built without an open descriptor, and -1 marks the missing comp id.
  EXPECT_EQ(e.compId, -1);

  const radadi::LinkedFile& a = run.file(2);
  EXPECT_EQ(a.type, radadi::kLinkedFileAlias);
  EXPECT_STREQ(a.uniqueId, "id-alias");
  // An alias carries no bytes of its own file, so the pointer stays null while the fields after it
  // are still read.
  EXPECT_EQ(a.data, nullptr);
  EXPECT_STREQ(a.childDocumentId.utf8, "alias-child");
  EXPECT_DOUBLE_EQ(a.assetModTime, 4.5);
  EXPECT_EQ(a.assetLocked, 1);

  // Each smart object takes its kind from the file its id names.
  struct Case {
    // The index is the position in the list, not in the block: the alias was the fourth record but
    // has index 2, because the unknown one was dropped. The id of that dropped record and an empty
    // id both stay unresolved with -1.
    const char* id;
    radadi::SmartObjectKind kind;
    int32_t index;
  } cases[] = {{"id-data", radadi::SmartObjectKind::Embedded, 0},
               {"id-external", radadi::SmartObjectKind::External, 1},
               {"id-alias", radadi::SmartObjectKind::Linked, 2},
               {"skipped", radadi::SmartObjectKind::Unresolved, -1},
               {"", radadi::SmartObjectKind::Unresolved, -1}};
  for (const Case& c : cases) {
    const std::string id(c.id);
    // Widening char by char is enough because these ids are plain ASCII.
    SmartRun so(placedtest::smartObjectBlock(Desc("null").text("Idnt", std::u16string(id.begin(), id.end()))));
    // Linking needs both sides read already. It stores an index into the list, so that index has
    // meaning only together with this list.
    radadi::linkSmartObject(so.record, run.record);
    EXPECT_EQ(so.record.kind, c.kind) << c.id;
    EXPECT_EQ(so.record.linkedFile, c.index) << c.id;
    // An empty descriptor still counts as a warp, so this block has one that sets nothing, and the
    // id must be matched all the same.
    Desc none;
    PlacedRun pl(placedtest::placedLayerBlock(c.id, kCorners, &none));
    radadi::linkPlacedLayer(pl.record, run.record);
    EXPECT_EQ(pl.record.kind, c.kind) << c.id;
  }
  EXPECT_STREQ(radadi::smartObjectKindName(radadi::SmartObjectKind::External), "External");
}

// Blocks read one after another append to one list, each file keeping the
// key of its block.
TEST(LinkedFiles, BlocksAppendToOneList) {
  const Bytes first = placedtest::linkedRecord({.id = "a", .name = u"a", .data = {1}});
  const Bytes second = placedtest::linkedRecord({.id = "b", .name = u"b", .data = {2, 3}});
  // Both blocks lie back to back in one stream, and the second read continues where the first
  // ended.
  fixture::StreamOver over(Bytes().raw(first).raw(second).data);
  // Starts zeroed because readLinkedFiles appends to what the list already holds.
  radadi::LinkedFileList list{};
  for (int i = 0; i < 2; ++i) {
    // Confines the reader to the bytes of one block. The region lasts for one pass of the loop, so
    // the second block gets a region of its own and its file gets the key "lnk3".
    radadi::StreamRegion region(over->stream, static_cast<int64_t>((i == 0 ? first : second).size()));
    ASSERT_EQ(radadi::readLinkedFiles(*over, list, fourCC(i == 0 ? "lnk2" : "lnk3")), radadi::StatusOk);
  }
  ASSERT_EQ(list.count, 2);
  EXPECT_EQ(list.files[0].sourceKey, fourCC("lnk2"));
  EXPECT_EQ(list.files[1].sourceKey, fourCC("lnk3"));
  EXPECT_EQ(radadi::findLinkedFile(list, "b"), 1);
  EXPECT_EQ(list.files[1].data[1], 3);
  // No LinkRun owns this list, so it is released by hand. Release also resets the pointer and the
  // count, which leaves an empty list behind.
  radadi::releaseLinkedFiles(*over, list);
  EXPECT_EQ(list.files, nullptr);
  EXPECT_EQ(list.count, 0);
}

// The embedded files count against the document's budget.
TEST(LinkedFiles, EmbeddedBytesCountAgainstTheBudget) {
  LinkedRecord big;
  big.id = "big";
  // One mebibyte of data, tried against a budget of half that (524288 bytes) and then against four
  // times that (4194304).
  big.data.assign(1 << 20, 0xAB);
  const Bytes block = placedtest::linkedRecord(big);
  {
    LinkRun run(block, uint64_t{512} << 10);
    EXPECT_EQ(run.status, radadi::StatusOutOfMemory);
    // The status alone says that memory ran out; limitHit tells that the budget was the cause and
    // not a failed allocation.
    EXPECT_EQ(run.over->limitHit, radadi::Limit::MemoryBudget);
  }
  LinkRun run(block, uint64_t{4} << 20);
  ASSERT_EQ(run.status, radadi::StatusOk);
  ASSERT_EQ(run.record.count, 1);
  EXPECT_EQ(run.file(0).dataLength, uint64_t{1} << 20);
  EXPECT_GE(run.over->bytesAllocated, uint64_t{1} << 20);
}

// The published digests, and the tail lengths around the block size where
// the marker and the bit length fit the last block or need another.
TEST(Sha256, KnownDigestsAndBlockEdges) {
  // Padding adds a marker byte and an 8-byte length, 9 bytes in all, to blocks of 64. So 55 bytes
  // fill one block exactly (55 + 9 = 64) and 56 need a second; 119 fill two (128) and 120 need a
  // third. At 64 the data ends on a block edge and the padding takes a block to itself.
  struct Case {
    std::string text;
    const char* hex;
  } cases[] = {{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
               {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
               {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
               {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
               {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
               {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
               {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
               {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
               {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
               {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"}};
  for (const Case& c : cases) {
    // Room for 64 digits, two for each of the 32 digest bytes, and the terminator that the string
    // comparison relies on.
    char hex[65];
    radadi::sha256Hex(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), hex);
    EXPECT_STREQ(hex, c.hex) << c.text.size();
  }
}

// --- Hostile input ------------------------------------------------------------

// n descriptors (lists, object arrays), each the last item of the one
// around it: the opening bytes of every level, then the innermost.
Bytes nestedObjects(int n, const std::string& type) {
  // The bytes are appended in a loop, so building 5000 levels uses no recursion here. A list level
  // is just a count of 1 and the type of its item, 8 bytes, which makes 40000 bytes for 5000
  // lists. The other two also write a class and the key "deep" at each level. A class or key is
  // written as a zero length followed by a four-character code.
  Bytes out;
  for (int i = 0; i < n; ++i) {
    if (type == "VlLs") {
      out.u32(1).key("VlLs");
    } else if (type == "ObAr") {
      out.u32(1).unicode(u"").u32(0).key("null").u32(1).u32(0).key("deep").key("ObAr");
    } else {
      out.unicode(u"").u32(0).key("null").u32(1).u32(0).key("deep").key("Objc");
    }
  }
  return out.unicode(u"").u32(0).key("null").u32(0);
}

TEST(PlacedHostile, DepthBombsAreNotFollowed) {
  for (const char* type : {"Objc", "VlLs", "ObAr"}) {
    SCOPED_TRACE(type);
    Bytes d;
    d.unicode(u"").u32(0).key("null").u32(2);
    // The id stands before the nested item, so it must survive whatever the reader does on meeting
    // the excessive depth.
    d.u32(0).key("Idnt").key("TEXT").unicode(u"id");
    d.u32(0).key("filt").key(type).raw(nestedObjects(5000, type));
    SmartRun run(Bytes().key("soLD").i32(4).i32(16).raw(d));
    EXPECT_EQ(run.status, radadi::StatusOk);
    EXPECT_STREQ(run.record.uniqueId.utf8, "id");
    // The warp is read at any depth the document allows, and no deeper.
    Bytes pl = placedtest::placedLayerBlock("id", kCorners, nullptr);
    // The block ends with the warp descriptor's version, so the appended bytes are taken as the
    // warp itself.
    pl.raw(nestedObjects(5000, type));
    PlacedRun placed(pl);
    EXPECT_EQ(placed.status, radadi::StatusOk);
  }
}

TEST(PlacedHostile, StringsAndCountsBeyondTheData) {
  struct Case {
    const char* name;
    Bytes block;
  };
  Bytes longText = Bytes().unicode(u"").u32(0).key("null").u32(1);
  // Claims 2147483647 characters but holds two. The reader is expected to keep those two, giving
  // "ab".
  longText.u32(0).key("Idnt").key("TEXT").u32(0x7FFFFFFF).u16('a').u16('b');
  // Claims 4294967295 items and holds one. The page number of 3 must be kept although the next
  // item cannot be read.
  Bytes hugeItems = Bytes().unicode(u"").u32(0).key("null").u32(0xFFFFFFFF).u32(0).key("PgNm").key("long").u32(3);
  Bytes hugeList = Bytes().unicode(u"").u32(0).key("null").u32(1);
  hugeList.u32(0).key("Trnf").key("VlLs").u32(0xFFFFFFFF).key("doub").f64(1);
  Desc hugeMesh(textKey("warp"));
  Desc envelope("null");
  // The mesh is well formed apart from its claimed count of points.
  envelope.item(textKey("meshPoints"), "ObAr", placedtest::meshPoints({1, 2}, {3, 4}, 0x7FFFFFFF));
  hugeMesh.object(textKey("customEnvelopeWarp"), envelope);
  Desc hugeFloats(textKey("warp"));
  Desc envelope2("null");
  // Here the object array's own count of 2 is honest, and the false count of 4294967294 sits one
  // level deeper, in the unit floats of its single item.
  Bytes arr = Bytes().u32(2).unicode(u"").u32(0).key("null").u32(1).u32(0).key("Hrzn").key("UnFl");
  arr.raw(placedtest::unitFloats({1, 2}, 0xFFFFFFFF - 1));
  envelope2.item(textKey("meshPoints"), "ObAr", arr);
  hugeFloats.object(textKey("customEnvelopeWarp"), envelope2);
  Bytes negativeEnum = Bytes().unicode(u"").u32(0).key("null").u32(1);
  negativeEnum.u32(0).key("warp").key("Objc").unicode(u"").u32(0).key("warp").u32(1);
  // As a signed 32-bit number this length is -2147483648, so a check against an upper limit alone
  // would let it through.
  negativeEnum.raw(fixture::identifier(textKey("warpStyle"))).key("enum").u32(0).key("wrpS").u32(0x80000000);

  const Case smart[] = {{"unterminated text", longText},
                        {"item count", hugeItems},
                        {"list count", hugeList},
                        {"mesh count", Desc("null").object(textKey("warp"), hugeMesh).bytes()},
                        {"unit-float count", Desc("null").object(textKey("warp"), hugeFloats).bytes()},
                        {"negative enumeration length", negativeEnum}};
  for (const Case& c : smart) {
    SCOPED_TRACE(c.name);
    SmartRun run(Bytes().key("soLD").i32(4).i32(16).raw(c.block));
    EXPECT_EQ(run.status, radadi::StatusOk);
    EXPECT_EQ(run.record.recognised, 1);
    // The 12 bytes added are the header in front of the descriptor: identifier, version and
    // descriptor version, 4 bytes each.
    EXPECT_LE(run.consumed, static_cast<int64_t>(c.block.size()) + 12);
  }
  {
    SmartRun run(Bytes().key("soLD").i32(4).i32(16).raw(longText));
    EXPECT_STREQ(run.record.uniqueId.utf8, "ab");
  }
  {
    SmartRun run(Bytes().key("soLD").i32(4).i32(16).raw(hugeItems));
    EXPECT_EQ(run.record.page, 3);
  }
  {
    SmartRun run(Bytes().key("soLD").i32(4).i32(16).raw(Desc("null").object(textKey("warp"), hugeMesh).bytes()));
    // A mesh with an impossible count is dropped as a whole, not kept in part: no points, a null
    // pointer, and the cut flag set to tell this from a warp without a mesh.
    EXPECT_EQ(run.record.warp.meshPointCount, 0);
    EXPECT_EQ(run.record.warp.meshPoints, nullptr);
    EXPECT_EQ(run.record.warp.cut, 1);
  }

  // Linked files: a record longer than its block, a file name and data
  // beyond the data, a zero-length record.
  LinkedRecord longName;
  longName.id = "n";
  longName.data = {1, 2, 3};
  Bytes nameBlock = placedtest::linkedRecord(longName);
  // The offset of the name's count: 8 bytes of record length, 4 of type, 4 of version, then 2 for
  // the id, a length byte and the letter "n". It has to change if the id does.
  nameBlock.patchU32(8 + 4 + 4 + 2, 0x7FFFFFFF);  // the name's count
  LinkedRecord cutData;
  cutData.id = "c";
  cutData.data = {1, 2, 3, 4};
  // 48 one bits, far beyond the data but still positive as a signed 64-bit number. The record
  // length below has all 64 bits set, which is -1 when signed.
  cutData.dataLengthOverride = 0xFFFFFFFFFFFFull;
  LinkedRecord longRecord;
  longRecord.id = "l";
  longRecord.data = {9};
  longRecord.lengthOverride = ~uint64_t{0};
  const Case links[] = {{"name count", nameBlock},
                        {"data length", placedtest::linkedRecord(cutData)},
                        {"record length", placedtest::linkedRecord(longRecord)},
                        {"zero-length records", Bytes().u64(0).u64(0).u64(0)}};
  for (const Case& c : links) {
    SCOPED_TRACE(c.name);
    LinkRun run(c.block);
    EXPECT_EQ(run.status, radadi::StatusOk);
    // Whatever a record claims, the reader ends exactly at the end of the block. With zero lengths
    // this also shows that it does not stay on the same record for ever.
    EXPECT_EQ(run.consumed, static_cast<int64_t>(c.block.size()));
  }
  {
    LinkRun run(placedtest::linkedRecord(cutData));
    ASSERT_EQ(run.record.count, 1);
    EXPECT_EQ(run.file(0).dataCut, 1);
    // The length kept is limited by what the record really holds, which is a few bytes, and
    // dataCut records that the claim was larger.
    EXPECT_LT(run.file(0).dataLength, 16u);
  }
  {
    LinkRun run(placedtest::linkedRecord(longRecord));
    ASSERT_EQ(run.record.count, 1);
    // A false record length does not spoil the contents: the data's own length is right, so its
    // one byte is read whole and the record is kept.
    ASSERT_EQ(run.file(0).dataLength, 1u);
    EXPECT_EQ(run.file(0).data[0], 9);
  }
}

// Every cut of a whole block reads without a fault, never past the cut.
TEST(PlacedHostile, EveryCutOfABlock) {
  const Desc warp = placedtest::customWarp(2, 2);
  const Bytes placed = placedtest::placedLayerBlock("abc", kCorners, &warp);
  const Bytes smart = placedtest::smartObjectBlock(smartObjectDescriptor(u"cut"));
  LinkedRecord a;
  a.id = "a";
  a.name = u"a.png";
  a.data = {1, 2, 3, 4, 5, 6, 7};
  a.openDescriptor = true;
  a.tail.unicode(u"c").f64(1).u8(0);
  LinkedRecord e;
  e.type = "liFE";
  // Version 7 gives the external record both the date and the later fields, so the cuts fall
  // inside every part that externalPart and the tail write.
  e.version = 7;
  e.id = "e";
  e.externalPart = externalPart(7);
  e.tail.unicode(u"c").f64(1).u8(0);
  const Bytes links = Bytes().raw(placedtest::linkedRecord(a)).raw(placedtest::linkedRecord(e));
  // Runs from no bytes at all up to the full size. A cut block is a normal outcome with StatusOk,
  // and consumed may not exceed the n bytes given. ASSERT stops at the first bad length, which the
  // message names.
  for (size_t n = 0; n <= smart.size(); ++n) {
    const ByteVector cut(smart.data.begin(), smart.data.begin() + static_cast<long>(n));
    SmartRun run(Bytes().raw(cut));
    ASSERT_EQ(run.status, radadi::StatusOk) << n;
    ASSERT_LE(run.consumed, static_cast<int64_t>(n));
  }
  for (size_t n = 0; n <= placed.size(); ++n) {
    const ByteVector cut(placed.data.begin(), placed.data.begin() + static_cast<long>(n));
    PlacedRun run(Bytes().raw(cut));
    ASSERT_EQ(run.status, radadi::StatusOk) << n;
    ASSERT_LE(run.consumed, static_cast<int64_t>(n));
  }
  for (size_t n = 0; n <= links.size(); ++n) {
    const ByteVector cut(links.data.begin(), links.data.begin() + static_cast<long>(n));
    LinkRun run(Bytes().raw(cut));
    ASSERT_EQ(run.status, radadi::StatusOk) << n;
    ASSERT_LE(run.consumed, static_cast<int64_t>(n));
  }
  // The whole blocks are read whole.
  LinkRun whole(links);
  // Guards the loops above against passing for the wrong reason: the uncut blocks must yield both
  // records, down to the child id that stands near the end of the last one.
  ASSERT_EQ(whole.record.count, 2);
  EXPECT_STREQ(whole.file(1).relativePath.utf8, "../art/duck.png");
  EXPECT_STREQ(whole.file(1).childDocumentId.utf8, "c");
}

}  // namespace
