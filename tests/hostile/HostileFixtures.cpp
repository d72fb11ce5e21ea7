/*
 * Builds small PSD files in memory, each centred on one area of the format. A 2 x 2 RGB document
 * and a four-channel layer are the common base; buildFixture alters the part a fixture is about
 * and passes the description to fixture::buildPsd for the bytes. Descriptors and other block
 * contents are written field by field with helpers that append to a shared buffer, so the order of
 * calls is the order in the file. The byte constants at the top repeat sequences found in certain
 * fixtures, so a change to a fixture's samples, compression or blend key must be carried over to
 * its constant.
 */
#include "HostileFixtures.h"

#include "support/SmartObjectDocument.h"

namespace hostile {

using fixture::Bytes;
using fixture::ByteVector;
using fixture::Channel;
using fixture::Layer;
using fixture::Psd;
using fixture::TaggedBlock;

// ChannelData uses this constant itself as channel -1's samples, so the two cannot drift apart.
const ByteVector kRawPlane = {0xA1, 0xA2, 0xA3, 0xA4};
// Two big-endian row lengths of 3, then the first packed row: 0x01 announces 1 + 1 = 2 literal
// bytes, B1 and B2. One header byte plus two samples makes the 3.
const ByteVector kRleRows = {0x00, 0x03, 0x00, 0x03, 0x01, 0xB1, 0xB2};
// The compression code in front is what tells this channel from the one with prediction, whose
// code differs.
const ByteVector kZipStream = {0x00, 0x02, 0x78, 0x9C};
// Three planes of two rows give six lengths, each 3 for a header byte and two literal samples.
const ByteVector kMergedRows = {0, 3, 0, 3, 0, 3, 0, 3, 0, 3, 0, 3};
// Only the second layer is given "mul ", so the signature and key together pick out its record.
const ByteVector kSecondBlend = {'8', 'B', 'I', 'M', 'm', 'u', 'l', ' '};
// Laid out like kRleRows, with the 0x81, 0x82 samples of the second layer's channel 0.
const ByteVector kSecondRows = {0x00, 0x03, 0x00, 0x03, 0x01, 0x81, 0x82};
// Compression 0 (raw) followed by the four samples of channel 2.
const ByteVector kSecondBlue = {0x00, 0x00, 0x91, 0x92, 0x93, 0x94};
// The PNG signature and four filler bytes: recognisable as PNG, but not a picture that decodes.
const ByteVector kEmbeddedPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3, 4};

namespace {

// Each plane has 2 * 2 = 4 samples and its own high digit, so a mixed-up plane is easy to spot.
// The number of planes must agree with the channel count.
Psd basePsd() {
  Psd psd;
  psd.width = 2;
  psd.height = 2;
  psd.channels = 3;
  psd.mergedPlanes = {{0x10, 0x11, 0x12, 0x13}, {0x20, 0x21, 0x22, 0x23}, {0x30, 0x31, 0x32, 0x33}};
  return psd;
}

// Bottom and right are exclusive, so the layer covers 2 x 2 pixels and each channel needs four
// samples. Transparency comes first, which makes channels[1] the red channel; the ZIP fixtures
// rely on that position.
Layer baseLayer() {
  Layer layer;
  layer.top = 0;
  layer.left = 0;
  layer.bottom = 2;
  layer.right = 2;
  layer.name = "L1";
  layer.channels = {{-1, {0xFF, 0xFF, 0xFF, 0xFF}},
                    {0, {1, 2, 3, 4}},
                    {1, {5, 6, 7, 8}},
                    {2, {9, 10, 11, 12}}};
  return layer;
}

Psd withLayer(const Layer& layer) {
  Psd psd = basePsd();
  psd.layers = {layer};
  return psd;
}

// Descriptor pieces: identifiers with length 0 and a four-character code.
Bytes& id(Bytes& b, const char* code) { return b.u32(0).key(code); }
// The item count is written as given and not checked, so the caller must append exactly that many
// items. Returning the buffer lets the first item be chained on.
Bytes& descriptorHead(Bytes& b, const char* classId, uint32_t items) {
  b.u32(0);  // class name: empty Unicode string
  id(b, classId);
  return b.u32(items);
}

Bytes solidColorDescriptor() {
  Bytes b;
  b.u32(16);  // descriptor version
  descriptorHead(b, "null", 1);
  id(b, "Clr ").key("Objc");
  descriptorHead(b, "RGBC", 3);
  id(b, "Rd  ").key("doub").f64(255.0);
  id(b, "Grn ").key("doub").f64(128.0);
  id(b, "Bl  ").key("doub").f64(0.0);
  return b;
}

// Each level is a descriptor whose single item is the next descriptor. A level takes 28 bytes: 16
// for the head, 8 for the key and 4 for the type, so 100000 levels come to about 2.8 MB. The
// nesting is written in a loop, so building it needs no deep call stack.
Bytes deepDescriptor(int levels) {
  Bytes b;
  b.u32(16);
  for (int i = 0; i < levels; ++i) {
    descriptorHead(b, "null", 1);
    id(b, "deep").key("Objc");
  }
  // The innermost descriptor has no items, which ends the nesting properly: depth is the only
  // unusual thing about this data.
  descriptorHead(b, "null", 0);
  return b;
}

Bytes patternRecord() {
  Bytes r;
  // Reserves the length field; finishLength32 fills it in once the contents are written.
  const size_t length = r.beginLength32();
  r.u32(1).u32(3).u16(1).u16(1);  // version, RGB, height, width
  r.u32(0);                       // name: no code units
  r.u8(0);                        // identifier: empty
  r.u32(3).u32(0);                // array list version and length
  r.u32(0).u32(0).u32(1).u32(1);  // rectangle
  r.u32(3);                       // arrays
  for (uint8_t value : {0x40, 0x50, 0x60}) {
    // The 24 counts the bytes after it: 4 for the depth, 16 for the rectangle, 2 for the depth
    // again, 1 for the compression and 1 for the sample.
    r.u32(1).u32(24).u32(8);
    r.u32(0).u32(0).u32(1).u32(1);
    r.u16(8).u8(0).u8(value);  // depth, raw, one sample
  }
  // The length is closed before padding, so the fill bytes are not counted in it.
  r.finishLength32(length);
  r.padTo(4);
  return r;
}

}  // namespace

// Depends on the enum's order: good fixtures must stay before ZipBomb and hostile ones after it.
bool isHostileAsBuilt(FixtureId id) { return id >= ZipBomb; }

// The names are looked up by enum value, so they must follow the enum's order and a new fixture
// needs its name at the same position. They also become the file names of the written seeds.
const char* fixtureName(FixtureId id) {
  static const char* const names[] = {"header",          "resources",      "layer-record", "layer-mask",
                                      "channel-data",    "tagged-blocks",  "descriptors",  "effects",
                                      "patterns",        "merged-rle",     "two-layers",   "smart-objects", "comps",
                                      "zip-bomb",
                                      "zip-cut-short",   "deep-descriptor", "short-thumbnail"};
  return id >= 0 && id < FixtureCount ? names[id] : "?";
}

ByteVector buildFixture(FixtureId id) {
  switch (id) {
    case Header:
      return fixture::buildPsd(basePsd());
    case Resources: {
      Psd psd = basePsd();
      Bytes resolution;
      // Resolutions are 16.16 fixed point, so 72 is stored as 72 << 16 = 0x00480000.
      resolution.u32(72u << 16).u16(1).u16(1).u32(72u << 16).u16(1).u16(1);
      Bytes thumbnail;
      // The header is 28 bytes: six 32-bit and two 16-bit fields. Its sizes agree with each other:
      // two 24-bit pixels take 6 bytes, padded to 8 per row, two rows make 16, and the 12 matches
      // the zero bytes that follow.
      thumbnail.u32(1).u32(2).u32(2).u32(8).u32(16).u32(12).u16(24).u16(1).zeros(12);
      psd.resources = {{1005, "", resolution}, {1036, "", thumbnail}};
      return fixture::buildPsd(psd);
    }
    case LayerRecord:
      return fixture::buildPsd(withLayer(baseLayer()));
    case LayerMask: {
      Layer layer = baseLayer();
      Bytes mask;
      // Four 4-byte edges, two single bytes and a 2-byte pad make 20 bytes. The 2 x 2 rectangle
      // fits the four samples of channel -2.
      mask.i32(0).i32(0).i32(2).i32(2).u8(0).u8(0).u16(0);
      layer.maskData = mask;
      layer.channels.push_back({-2, {0x80, 0x80, 0x80, 0x80}});
      return fixture::buildPsd(withLayer(layer));
    }
    case ChannelData: {
      Layer layer = baseLayer();
      // One channel per compression method, so a single layer takes the reader through all four
      // decoders.
      layer.channels = {{-1, kRawPlane, fixture::Raw},
                        {0, {0xB1, 0xB2, 0xB1, 0xB2}, fixture::Rle},
                        {1, {0xC1, 0xC2, 0xC3, 0xC4}, fixture::Zip},
                        {2, {0xD1, 0xD2, 0xD3, 0xD4}, fixture::ZipPredicted}};
      return fixture::buildPsd(withLayer(layer));
    }
    case TaggedBlocks: {
      Layer layer = baseLayer();
      Bytes abcd;
      abcd.text("wxyz");
      Bytes luni;
      luni.unicode(u"L1");
      Bytes lsct;
      lsct.u32(0).key("8BIM").key("norm");
      layer.blocks = {{"abcd", abcd}, {"luni", luni}, {"lsct", lsct}};
      return fixture::buildPsd(withLayer(layer));
    }
    case Descriptors: {
      Layer layer = baseLayer();
      layer.blocks = {{"SoCo", solidColorDescriptor()}};
      return fixture::buildPsd(withLayer(layer));
    }
    case Effects: {
      Layer layer = baseLayer();
      Bytes lrfx;
      lrfx.u16(0).u16(1);
      // The 7 is the size of what follows it: 4 bytes of version, 1 for visibility and 2 unused.
      lrfx.key("8BIM").key("cmnS").u32(7).u32(0).u8(1).u16(0);
      layer.blocks = {{"lrFX", lrfx}};
      return fixture::buildPsd(withLayer(layer));
    }
    case Patterns: {
      Psd psd = withLayer(baseLayer());
      psd.globalBlocks = {{"Patt", patternRecord()}};
      return fixture::buildPsd(psd);
    }
    case SmartObjects: {
      Layer layer = baseLayer();
      // The id must equal that of the linked file record below, as it is what ties the layer to
      // its embedded file. Both layer blocks are built from this one spec and so cannot disagree.
      const fixture::SmartLayerSpec placed{.name = "so", .id = "embedded-id", .left = 0, .top = 0, .right = 2,
                                           .bottom = 2};
      layer.blocks.push_back({.key = "PlLd", .data = fixture::placedLayerData(placed)});
      layer.blocks.push_back({.key = "SoLd", .data = fixture::smartObjectData(placed)});
      Psd psd = withLayer(layer);
      psd.globalBlocks = {
          {"lnk2", fixture::linkedFileRecord({.id = "embedded-id", .name = u"file.png\0", .data = kEmbeddedPng})}};
      return fixture::buildPsd(psd);
    }
    case MergedRle: {
      Psd psd = basePsd();
      psd.mergedCompression = fixture::Rle;
      // The two samples of a row differ, so the row is stored as literals in 3 bytes. Equal
      // samples could pack into a 2-byte run and kMergedRows would no longer match.
      psd.mergedPlanes = {{0xE1, 0xE2, 0xE1, 0xE2}, {0xE3, 0xE4, 0xE3, 0xE4}, {0xE5, 0xE6, 0xE5, 0xE6}};
      return fixture::buildPsd(psd);
    }
    case TwoLayers: {
      // The second layer decodes into the planes the first one filled; its
      // transparency channel comes last, so that its length can shrink in
      // place (the layer information skips what a channel leaves unread).
      Layer second = baseLayer();
      second.name = "L2";
      second.blendKey = "mul ";
      second.channels = {{0, {0x81, 0x82, 0x81, 0x82}, fixture::Rle},
                         {1, {0xC1, 0xC2, 0xC3, 0xC4}, fixture::Zip},
                         {2, {0x91, 0x92, 0x93, 0x94}, fixture::Raw},
                         {-1, {0x71, 0x72, 0x73, 0x74}, fixture::Raw}};
      Psd psd = basePsd();
      psd.layers = {baseLayer(), second};
      return fixture::buildPsd(psd);
    }
    case ZipBomb: {
      Layer layer = baseLayer();
      layer.channels[1].compression = fixture::Zip;
      // The plane needs 4 bytes but the stream inflates to 1048576, so a reader must limit its
      // output by the plane's size and not by the stream.
      layer.channels[1].rawData = fixture::zlibCompress(ByteVector(size_t{1} << 20, 0x5A));
      return fixture::buildPsd(withLayer(layer));
    }
    case ZipCutShort: {
      Layer layer = baseLayer();
      ByteVector stream = fixture::zlibCompress(ByteVector(4, 0x5A));
      // The last 4 bytes of a zlib stream are its checksum, so cutting 6 also removes 2 bytes of
      // compressed data. Cutting only the checksum could still leave every sample decodable.
      stream.resize(stream.size() - 6);
      layer.channels[1].compression = fixture::Zip;
      layer.channels[1].rawData = stream;
      return fixture::buildPsd(withLayer(layer));
    }
    case DeepDescriptor: {
      Layer layer = baseLayer();
      layer.blocks = {{"SoCo", deepDescriptor(100000)}};
      return fixture::buildPsd(withLayer(layer));
    }
    case Comps: {
      Psd psd = withLayer(baseLayer());
      // 1065: one comp "A", id 7, capturing visibility.
      Bytes comps;
      comps.u32(16);
      // Keys that are spelled out carry their length, here 4 for "list", whereas id() writes
      // length 0 and a four-character code. The number must match the text, as with 6 for "compID"
      // and 12 for "capturedInfo".
      descriptorHead(comps, "null", 1).u32(4).text("list").key("VlLs").u32(1).key("Objc");
      descriptorHead(comps, "Comp", 3);
      // The parameter named id hides the helper inside this function, hence the qualified call.
      hostile::id(comps, "Nm  ").key("TEXT").unicode(std::u16string(u"A") + u'\0');
      comps.u32(6).text("compID").key("long").u32(7);
      comps.u32(12).text("capturedInfo").key("long").u32(1);
      // 1032: version 1, grid 0x1234 both ways, one horizontal guide at 10 px.
      Bytes guides;
      guides.u32(1).u32(0x1234).u32(0x1234).u32(1).u32(320).u8(1);
      // 1050, version 6: bounds, an empty group name, one slice.
      Bytes slices;
      slices.u32(6).u32(0).u32(0).u32(0x0BAD).u32(0x0BEE).unicode(u"").u32(1);
      // The third number is the origin. With origin 2 no layer ID is stored, so the name follows
      // directly.
      slices.u32(1).u32(0).u32(2).unicode(u"s").u32(0).u32(0).u32(0).u32(0x0C0D).u32(0x0C0E).unicode(u"http://x");
      slices.unicode(u"").unicode(u"").unicode(u"").u8(0).unicode(u"").u32(0).u32(0).u32(0);
      Bytes urls;
      urls.u32(1).u32(0).u32(3).unicode(u"u");
      psd.resources = {{1065, "", comps}, {1032, "", guides}, {1050, "", slices}, {1054, "", urls}};
      // The layer's settings: hidden in comp 7.
      Bytes settings;
      // Built before the "shmd" block, which has to state this descriptor's size ahead of its
      // bytes.
      settings.u32(16);
      descriptorHead(settings, "null", 1).u32(13).text("layerSettings").key("VlLs").u32(1).key("Objc");
      descriptorHead(settings, "null", 2);
      hostile::id(settings, "enab").key("bool").u8(0);
      // The 7 refers to the comp's "compID" above; with another number the comp would no longer
      // hide this layer.
      settings.u32(8).text("compList").key("VlLs").u32(1).key("long").u32(7);
      Bytes shmd;
      shmd.u32(1).key("8BIM").key("cmls").u8(0).zeros(3).u32(static_cast<uint32_t>(settings.size())).raw(settings);
      psd.layers[0].blocks = {{"shmd", shmd}};
      return fixture::buildPsd(psd);
    }
    case ShortThumbnail: {
      Psd psd = basePsd();
      Bytes thumbnail;
      // Four 32-bit fields and one 16-bit field make 18 bytes, so the data ends inside the 28-byte
      // thumbnail header.
      thumbnail.u32(1).u32(2).u32(2).u32(8).u16(0);
      psd.resources = {{1036, "", thumbnail}};
      return fixture::buildPsd(psd);
    }
    // The count is not a fixture: it falls through to the empty result, and listing it keeps the
    // switch complete without a default.
    case FixtureCount:
      break;
  }
  return {};
}

// The seed writer numbers its files by position in this list, so new seeds belong at the end if
// existing names are to stay the same.
std::vector<ByteVector> descriptorSeeds() {
  std::vector<ByteVector> seeds;
  Bytes objc;
  objc.key("Objc");
  Bytes inner = solidColorDescriptor();
  // A descriptor nested as a value has no version field, so the first 4 bytes are dropped and the
  // type goes in front instead.
  objc.raw(inner.data.data() + 4, inner.size() - 4);  // without the version
  seeds.push_back(objc.data);
  Bytes list;
  // The count of 3 covers a long, a text and an angle, each with its own type code, so one seed
  // reaches three kinds of value.
  list.key("VlLs").u32(3).key("long").u32(7).key("TEXT").unicode(u"ab").key("UntF").key("#Ang").f64(90);
  seeds.push_back(list.data);
  Bytes ref;
  // Two reference forms follow: an enumerated one with three identifiers (class, type, value) and
  // a property with a class name, a class and a key.
  ref.key("obj ").u32(2).key("Enmr");
  id(ref, "Chnl");
  id(ref, "Chnl");
  id(ref, "Trsp");
  ref.key("prop").unicode(u"x");
  id(ref, "Lyr ");
  id(ref, "Ordn");
  seeds.push_back(ref.data);
  Bytes enm;
  enm.key("enum");
  id(enm, "BlnM");
  id(enm, "Nrml");
  seeds.push_back(enm.data);
  Bytes raw;
  // Raw data is prefixed with its byte length, 5 for "hello".
  raw.key("tdta").u32(5).text("hello");
  seeds.push_back(raw.data);
  return seeds;
}

}  // namespace hostile
