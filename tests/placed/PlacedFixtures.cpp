/*
 * Assembles the bytes of smart-object blocks and linked-file records for the tests to feed to the
 * readers. Small values are nested into larger ones: unitFloats fills the two lists of meshPoints,
 * customWarp wraps those in a descriptor, and that descriptor goes into placedLayerBlock or into
 * the one given to smartObjectBlock. The functions share no state. Counts and lengths can be
 * overridden and are then written unchecked, so a block can contradict its own contents.
 */
#include "PlacedFixtures.h"

namespace placedtest {

// The type is the signature inside the block ("plcL"), not the block's key "PlLd". Corners are
// written without a count, so a well-formed block needs exactly eight. With a null warp the bytes
// end right after the descriptor version.
fixture::Bytes placedLayerBlock(const std::string& id, const std::vector<double>& corners, const fixture::Desc* warp,
                                const std::string& type, int32_t version) {
  fixture::Bytes b;
  b.key(type).i32(version).u8(static_cast<uint32_t>(id.size())).text(id);
  b.i32(1).i32(1).i32(16).i32(2);
  for (double c : corners) b.f64(c);
  b.i32(0).i32(16);
  if (warp != nullptr) b.raw(warp->bytes());
  return b;
}

fixture::Bytes smartObjectBlock(const fixture::Desc& desc, int32_t version) {
  fixture::Bytes b;
  b.key("soLD").i32(version).raw(desc.block(16));
  return b;
}

fixture::Bytes unitFloats(const std::vector<double>& values, uint32_t countOverride) {
  fixture::Bytes b;
  // 0xFFFFFFFF means "use the real count", which leaves 0 free as an override. Two values with an
  // override of 5 give a count of 5 followed by only 16 bytes.
  b.key("#Pxl").u32(countOverride != 0xFFFFFFFFu ? countOverride : static_cast<uint32_t>(values.size()));
  for (double v : values) b.f64(v);
  return b;
}

fixture::Bytes meshPoints(const std::vector<double>& xs, const std::vector<double>& ys, uint32_t objects) {
  fixture::Bytes b;
  // The object count is taken as given and may differ from the list lengths. The 2 counts the
  // items that follow, "Hrzn" and "Vrtc".
  b.u32(objects).unicode(u"").raw(fixture::identifier(fixture::textKey("rationalPoint"))).u32(2);
  b.raw(fixture::identifier("Hrzn")).key("UnFl").raw(unitFloats(xs));
  b.raw(fixture::identifier("Vrtc")).key("UnFl").raw(unitFloats(ys));
  return b;
}

fixture::Desc customWarp(int32_t rows, int32_t columns) {
  std::vector<double> xs, ys;
  // Rows are the outer loop, so x changes fastest: 2 rows by 3 columns give x 0, 10, 20, 0, 10, 20
  // and y 0, 0, 0, 100, 100, 100. The bounds below end at the last point, here right 20 and bottom
  // 100.
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      xs.push_back(10.0 * c);
      ys.push_back(100.0 * r);
    }
  }
  fixture::Desc bounds("Rctn");
  bounds.unitFloat("Top ", "#Pxl", 0).unitFloat("Left", "#Pxl", 0).unitFloat("Btom", "#Pxl", 100.0 * (rows - 1));
  bounds.unitFloat("Rght", "#Pxl", 10.0 * (columns - 1));
  fixture::Desc envelope(fixture::textKey("customEnvelopeWarp"));
  envelope.item(fixture::textKey("meshPoints"), "ObAr", meshPoints(xs, ys, static_cast<uint32_t>(xs.size())));
  fixture::Desc warp(fixture::textKey("warp"));
  warp.enumerated(fixture::textKey("warpStyle"), fixture::textKey("warpStyle"), fixture::textKey("warpCustom"))
      .dbl(fixture::textKey("warpValue"), 12.5)
      .dbl(fixture::textKey("warpPerspective"), -3)
      .dbl(fixture::textKey("warpPerspectiveOther"), 4)
      .enumerated(fixture::textKey("warpRotate"), "Ornt", "Vrtc")
      .object(fixture::textKey("bounds"), bounds)
      .integer(fixture::textKey("uOrder"), columns)
      .integer(fixture::textKey("vOrder"), rows)
      .object(fixture::textKey("customEnvelopeWarp"), envelope);
  return warp;
}

fixture::Bytes linkedRecord(const LinkedRecord& r) {
  fixture::Bytes body;
  body.key(r.type).i32(r.version).u8(static_cast<uint32_t>(r.id.size())).text(r.id).unicode(r.name);
  body.key(r.fileType).key(r.creator).u64(r.dataLengthOverride ? *r.dataLengthOverride : r.data.size());
  body.u8(r.openDescriptor ? 1 : 0);
  if (r.openDescriptor) {
    fixture::Desc comp("null");
    comp.integer(fixture::textKey("compID"), 7).integer(fixture::textKey("originalCompID"), 3);
    fixture::Desc open("null");
    open.object(fixture::textKey("compInfo"), comp);
    body.raw(open.block(16));
  }
  if (r.type == "liFE") body.raw(r.externalPart).raw(r.data);
  if (r.type == "liFD") body.raw(r.data);
  if (r.type == "liFA") body.zeros(8);
  body.raw(r.tail);
  fixture::Bytes b;
  // The length covers the body alone, neither itself nor the padding: a 21-byte body is written as
  // 21, and 8 + 21 = 29 bytes are padded to 32.
  b.u64(r.lengthOverride ? *r.lengthOverride : body.size()).raw(body);
  b.padTo(4);
  return b;
}

}  // namespace placedtest
