/*
 * Builds documents whose layers refer to linked files by id. smartObjectPsd gives each layer spec
 * a one-pixel layer with its placement blocks, then gathers the file records into one global
 * block. Nothing checks that a layer's id matches a file, so a test can leave it dangling.
 */
#include "support/SmartObjectDocument.h"

#include "support/DescriptorBuilder.h"

namespace fixture {

Bytes linkedFileRecord(const LinkedFileSpec& f) {
  Bytes body;
  body.key(f.type).i32(2).u8(static_cast<uint32_t>(f.id.size())).text(f.id).unicode(f.name);
  // Only liFD carries the file's bytes; other types store length 0.
  body.key(f.fileType).key("8BIM").u64(f.type == "liFD" ? f.data.size() : 0).u8(0);
  if (f.type == "liFD") body.raw(f.data);
  if (f.type == "liFA") body.zeros(8);
  Bytes record;
  // The length is taken before padding, which aligns the next record to 4 bytes.
  record.u64(body.size()).raw(body);
  record.padTo(4);
  return record;
}

namespace {

DescList corners(const SmartLayerSpec& l) {
  DescList list;
  // Corner order is left top, right top, right bottom, left bottom, as in placedLayerData.
  for (double v : {l.left, l.top, l.right, l.top, l.right, l.bottom, l.left, l.bottom}) list.dbl(v);
  return list;
}

}  // namespace

Bytes smartObjectData(const SmartLayerSpec& l) {
  Desc size("Pnt ");
  size.dbl("Wdth", l.right - l.left).dbl("Hght", l.bottom - l.top);
  Desc d("null");
  // Widens the id char by char, so it should be ASCII; the terminator is added explicitly.
  d.text("Idnt", std::u16string(l.id.begin(), l.id.end()) + u'\0')
      .text(textKey("placed"), u"placement\0")
      .integer("PgNm", 1)
      .integer(textKey("totalPages"), 1)
      .integer("Type", 2)
      .list("Trnf", corners(l))
      .list(textKey("nonAffineTransform"), corners(l))
      .object("Sz  ", size)
      .unitFloat("Rslt", "#Rsl", 72);
  Bytes b;
  b.key("soLD").i32(4).raw(d.block(16));
  return b;
}

Bytes placedLayerData(const SmartLayerSpec& l) {
  Bytes b;
  b.key("plcL").i32(3).u8(static_cast<uint32_t>(l.id.size())).text(l.id);
  b.i32(1).i32(1).i32(16).i32(2);
  for (double v : {l.left, l.top, l.right, l.top, l.right, l.bottom, l.left, l.bottom}) b.f64(v);
  b.i32(0).i32(0);  // a warp version, and no warp descriptor
  return b;
}

Psd smartObjectPsd(const std::vector<SmartLayerSpec>& layers, const std::vector<LinkedFileSpec>& files,
                   const std::string& blockKey, uint16_t version) {
  Psd psd;
  psd.version = version;
  for (const SmartLayerSpec& s : layers) {
    Layer layer;
    layer.name = s.name;
    layer.channels = {{.id = 0, .plane = {10}}, {.id = 1, .plane = {20}}, {.id = 2, .plane = {30}}};
    // withPlacedLayer puts a PlLd block before the main one; key PlLd alone gives just that block.
    if (s.key == "PlLd" || s.withPlacedLayer) layer.blocks.push_back({.key = "PlLd", .data = placedLayerData(s)});
    if (s.key != "PlLd") layer.blocks.push_back({.key = s.key, .data = smartObjectData(s)});
    psd.layers.push_back(layer);
  }
  Bytes block;
  for (const LinkedFileSpec& f : files) block.raw(linkedFileRecord(f));
  // Without files no block is added at all.
  if (!files.empty()) psd.globalBlocks.push_back({.key = blockKey, .data = block});
  return psd;
}

}  // namespace fixture
