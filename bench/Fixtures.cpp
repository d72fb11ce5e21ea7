/*
 * Builds synthetic PSD documents, caches them on disk and reads their layout back. prepareFixtures
 * walks a table of recipes: where a path does not exist yet, generate assembles the document and
 * writeAtomically stores it; then describe parses the file, cached or new, into stream offsets and
 * byte totals. peakTarget and usesZip draw on those totals. Pixel data comes from photoPlane,
 * which depends on its arguments alone, so a recipe can be generated again with the same picture.
 * allocationProbe stands apart and returns a document of small layers in memory.
 */
#include "Fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/EffectsBuilder.h"
#include "support/PsdBuilder.h"

namespace bench {

using fixture::ByteVector;

namespace {

using fixture::Compression;

constexpr double kTau = 6.283185307179586;

}  // namespace

// Photo-like plane: a smooth low-frequency picture (row and column profiles
// plus a product term) under a few levels of triangular sensor noise, so that
// PackBits finds few runs and zlib compresses the way it does on photographs.
ByteVector photoPlane(int32_t w, int32_t h, int depth, uint32_t seed) {
  // The sines are taken once per column and once per row, w + h times instead of w * h, which
  // leaves the sample loop a few additions and one product.
  std::vector<float> col(static_cast<size_t>(w)), colB(static_cast<size_t>(w));
  std::vector<float> row(static_cast<size_t>(h)), rowB(static_cast<size_t>(h));
  const double p = seed * 0.7;
  for (int32_t x = 0; x < w; ++x) {
    const double t = static_cast<double>(x) / w;
    col[static_cast<size_t>(x)] = static_cast<float>(35 * std::sin(kTau * 1.7 * t + p) +
                                                     18 * std::sin(kTau * 5.3 * t + 2 * p) + 30 * t);
    colB[static_cast<size_t>(x)] = static_cast<float>(std::sin(kTau * 3.1 * t + p));
  }
  for (int32_t y = 0; y < h; ++y) {
    const double t = static_cast<double>(y) / h;
    row[static_cast<size_t>(y)] = static_cast<float>(30 * std::sin(kTau * 1.3 * t + 3 * p) +
                                                     12 * std::sin(kTau * 7.1 * t + p));
    rowB[static_cast<size_t>(y)] = static_cast<float>(20 * std::sin(kTau * 2.3 * t + 1.5 * p));
  }
  const size_t bytesPerSample = depth == 16 ? 2 : 1;
  ByteVector out(static_cast<size_t>(w) * static_cast<size_t>(h) * bytesPerSample);
  uint32_t state = 0x9E3779B9u ^ (seed * 0x85EBCA6Bu);
  // A xorshift generator never leaves zero, so a zero state would give every sample the same
  // noise.
  if (state == 0) state = 1;
  size_t i = 0;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      const double smooth = 128 + col[static_cast<size_t>(x)] + row[static_cast<size_t>(y)] +
                            colB[static_cast<size_t>(x)] * rowB[static_cast<size_t>(y)];
      if (depth == 16) {
        // Two 10-bit fields add up to 0..2046, which becomes -1..1. Scaled by 3 * 257 below, that
        // is the same three levels of noise as in the 8-bit branch.
        const double noise = (static_cast<double>(state & 0x3FF) + ((state >> 10) & 0x3FF)) / 1023.0 - 1.0;
        // The factor 257 carries 255 to 65535. The clamp comes before the cast because the terms
        // of smooth can add up to as much as 273 (128 + 83 + 42 + 20), beyond the range of either
        // depth.
        const double v = std::clamp(smooth * 257 + noise * 3 * 257, 0.0, 65535.0);
        const auto s = static_cast<uint16_t>(v);
        // PSD samples are big-endian, so the high byte goes first.
        out[i++] = static_cast<uint8_t>(s >> 8);
        out[i++] = static_cast<uint8_t>(s);
      } else {
        // Two 2-bit fields add up to 0..6, so the noise runs from -3 to 3, with 0 the most
        // frequent value.
        const int noise = static_cast<int>((state & 3) + ((state >> 2) & 3)) - 3;
        out[i++] = static_cast<uint8_t>(std::clamp(static_cast<int>(smooth) + noise, 0, 255));
      }
    }
  }
  return out;
}

namespace {

struct LayerShape {
  int32_t left, top, width, height;
  bool mask;
};

// Twenty layers on a 4000 x 3000 canvas (fractions, so that a scaled run keeps
// the mix): three canvas-sized, four quarter-canvas, five 1000 x 800, five
// 300 x 200 and three 64 x 64; six carry a user mask.
std::vector<LayerShape> layerShapes(int32_t W, int32_t H) {
  // Positions and sizes are written for the 4000 x 3000 canvas: at W = 2000, sx(300) gives 150.
  // The floor of 1 keeps a small layer from vanishing in a strongly reduced run, where 64 at W =
  // 40 would round down to 0.
  auto sx = [&](double v) { return std::max<int32_t>(1, static_cast<int32_t>(v * W / 4000.0)); };
  auto sy = [&](double v) { return std::max<int32_t>(1, static_cast<int32_t>(v * H / 3000.0)); };
  std::vector<LayerShape> s = {
      {0, 0, W, H, false},
      {0, 0, W, H, true},
      {0, 0, W, H, false},
      {W / 4, H / 4, W / 2, H / 2, true},
      {sx(100), sy(200), W / 2, H / 2, false},
      {W / 2 - sx(10), H / 2, W / 2, H / 2, true},
      {0, 0, W / 2, H / 2, false},
  };
  for (int k = 0; k < 5; ++k) s.push_back({sx(300 + 500 * k), sy(150 + 300 * k), sx(1000), sy(800), k == 1 || k == 3});
  for (int k = 0; k < 5; ++k) s.push_back({sx(50 + 700 * k), sy(2500 - 400 * k), sx(300), sy(200), k == 2});
  for (int k = 0; k < 3; ++k) s.push_back({sx(1000 + 900 * k), sy(1000), sx(64), sy(64), false});
  return s;
}

std::vector<fixture::Layer> makeLayers(int32_t W, int32_t H, int depth, Compression compression) {
  std::vector<fixture::Layer> layers;
  // Goes up by one for every plane, so no two channels or masks share a picture. Starting at 100
  // keeps the layers clear of the seeds 1 to 3 that generate gives the composite.
  uint32_t seed = 100;
  int n = 0;
  for (const LayerShape& shape : layerShapes(W, H)) {
    fixture::Layer layer;
    layer.left = shape.left;
    layer.top = shape.top;
    layer.right = shape.left + shape.width;
    layer.bottom = shape.top + shape.height;
    layer.name = "Layer " + std::to_string(++n);
    // In PSD, -1 is the layer's transparency and 0 to 2 are red, green and blue. The transparency
    // is a photo-like plane too, so the layers are partly see-through and their alpha does not
    // pack down to nothing.
    for (int16_t id : {int16_t{-1}, int16_t{0}, int16_t{1}, int16_t{2}}) {
      fixture::Channel c;
      c.id = id;
      c.compression = compression;
      c.plane = photoPlane(shape.width, shape.height, depth, seed++);
      layer.channels.push_back(std::move(c));
    }
    if (shape.mask) {
      fixture::Bytes m;
      // The mask has the layer's own rectangle, in the order top, left, bottom, right. With the
      // default colour, the flags and two bytes of padding the record comes to 20 bytes.
      m.i32(layer.top).i32(layer.left).i32(layer.bottom).i32(layer.right).u8(0).u8(0).zeros(2);
      layer.maskData = m;
      fixture::Channel c;
      // Channel -2 is the user mask. Its plane is sized by the mask rectangle written above, so
      // the two must change together.
      c.id = -2;
      c.compression = compression;
      c.plane = photoPlane(shape.width, shape.height, depth, seed++);
      layer.channels.push_back(std::move(c));
    }
    layers.push_back(std::move(layer));
  }
  return layers;
}

struct Recipe {
  std::string name;
  int32_t width, height;
  int depth;
  Compression composite;
  // When false, the layer compression, lr16 and effectsEvery have no influence; the two adjustment
  // flags still add their layers.
  bool layered;
  Compression layerCompression;
  // Moves the layers out of the ordinary layer section into a global "Lr16" block. generate adds
  // no effects on this path, whatever effectsEvery says.
  bool lr16;
  bool adjusted = false;  // tone adjustments over the layers
  // Every layer with a drop shadow, an outside stroke and a colour overlay
  // (1), or every fourth one, five layers of all sizes (4): what a document
  // with effects has, where the first is the worst case.
  int32_t effectsEvery = 0;
  bool colorAdjusted = false;  // colour adjustments over the layers
};

// The effects of the "-fx" documents: the families with planes (a blurred
// shadow, a stroke from the distance transform) and one without.
fixture::Bytes benchEffects() {
  using fixture::Descriptor;
  // Distance, blur and stroke width are fixed pixel counts. A scaled run shrinks the layers but
  // not their effects, so the effects weigh relatively more in a small run.
  Descriptor top;
  top.unit("Scl ", 100).flag("masterFXSwitch", true, true);
  top.object("DrSh", Descriptor("DrSh").flag("enab", true).enumCode("Md  ", "BlnM", "Mltp").unit("Opct", 60)
                         .flag("uglg", false).unit("lagl", 120, "#Ang").unit("Dstn", 8, "#Pxl")
                         .unit("Ckmt", 0).unit("blur", 12, "#Pxl"));
  top.object("FrFX", Descriptor("FrFX").flag("enab", true).enumCode("Styl", "FStl", "OutF")
                         .enumCode("PntT", "FrFl", "SClr").enumCode("Md  ", "BlnM", "Nrml").unit("Opct", 100)
                         .unit("Sz  ", 3, "#Pxl").rgb("Clr ", 255, 255, 255));
  top.object("SoFi", Descriptor("SoFi").flag("enab", true).enumCode("Md  ", "BlnM", "Mltp").unit("Opct", 30)
                         .rgb("Clr ", 200, 40, 40));
  return fixture::objectEffectsBlock(top);
}

// Bumped whenever the generated bytes change, so stale caches are not reused.
constexpr const char* kFixtureVersion = "v1";

// Writes beside the target and renames at the end. prepareFixtures takes any existing path for a
// finished document, so an interrupted run must not leave a partial file under the final name.
void writeAtomically(const std::string& path, const ByteVector& bytes) {
  const std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot write " + tmp);
  const size_t written = std::fwrite(bytes.data(), 1, bytes.size(), f);
  // Buffered bytes may fail to reach the disk only at the close, so its result counts as much as
  // that of fwrite.
  if (std::fclose(f) != 0 || written != bytes.size()) throw std::runtime_error("short write " + tmp);
  std::filesystem::rename(tmp, path);
}

// Four tone adjustments over everything, as an editor's document has them:
// a curve, levels, an exposure and an invert masked to the left half.
void appendAdjustments(int32_t W, int32_t H, std::vector<fixture::Layer>& layers) {
  // Makes a layer with no channels of its own and a single tagged block. The key also serves as
  // the layer's name.
  auto adjustment = [](const char* key, const fixture::Bytes& data) {
    fixture::Layer l;
    l.name = key;
    l.bottom = 0;
    l.right = 0;
    fixture::TaggedBlock block;
    block.key = key;
    block.data = data;
    l.blocks.push_back(std::move(block));
    return l;
  };
  fixture::Bytes curves;
  // One curve of three points, each stored as output before input: 0 stays 0, 110 is lifted to 150
  // and 255 stays 255.
  curves.u8(0).u16(1).u32(1).u16(3).u16(0).u16(0).u16(150).u16(110).u16(255).u16(255);
  fixture::Bytes levels;
  levels.u16(2);
  // Each record holds input black and white, output black and white, and gamma times 100. The
  // first one applies to all channels, with input 20..235 and gamma 1.3; the other 28 change
  // nothing.
  for (int i = 0; i < 29; ++i) levels.u16(i == 0 ? 20 : 0).u16(i == 0 ? 235 : 255).u16(0).u16(255).i16(i == 0 ? 130 : 100);
  fixture::Bytes exposure;
  exposure.u16(1).f32(0.5f).f32(0.01f).f32(1.1f).u16(0);
  layers.push_back(adjustment("curv", curves));
  layers.push_back(adjustment("levl", levels));
  layers.push_back(adjustment("expA", exposure));
  fixture::Layer invert = adjustment("nvrt", fixture::Bytes());
  // The default colour 0 hides the invert outside the rectangle, while the plane of 255 below lets
  // it through fully inside. The plane's size must match these bounds of W / 2 by H.
  invert.maskData = fixture::Bytes().i32(0).i32(0).i32(H).i32(W / 2).u8(0).u8(0).zeros(2);
  fixture::Channel mask;
  mask.id = -2;
  mask.plane.assign(static_cast<size_t>(W / 2) * static_cast<size_t>(H), 255);
  invert.channels.push_back(std::move(mask));
  layers.push_back(std::move(invert));
}

// Four colour adjustments over everything: a hue/saturation (hue turned,
// saturation lowered), a colour balance towards red in the midtones, a
// channel mixer and a selective colour of the reds.
void appendColorAdjustments(std::vector<fixture::Layer>& layers) {
  auto adjustment = [](const char* key, const fixture::Bytes& data) {
    fixture::Layer l;
    l.name = key;
    l.bottom = 0;
    l.right = 0;
    fixture::TaggedBlock block;
    block.key = key;
    block.data = data;
    l.blocks.push_back(std::move(block));
    return l;
  };
  fixture::Bytes hue;
  // The triple 0, 25, 0 belongs to the colorize mode, which the zero byte before it leaves off.
  // The master values follow: hue 20, saturation -15, lightness 0.
  hue.u16(2).u8(0).u8(0).i16(0).i16(25).i16(0).i16(20).i16(-15).i16(0);
  const int16_t ranges[6][4] = {{315, 345, 15, 45},   {15, 45, 75, 105},    {75, 105, 135, 165},
                                {135, 165, 195, 225}, {195, 225, 255, 285}, {255, 285, 315, 345}};
  // Four range bounds and three zero settings, 14 bytes for each colour range. With the settings
  // at zero the ranges are read but shift nothing. The first one, the reds, wraps past 360
  // degrees, from 315 round to 45.
  for (const auto& range : ranges) hue.i16(range[0]).i16(range[1]).i16(range[2]).i16(range[3]).zeros(6);
  fixture::Bytes balance;
  // Three values each for shadows, midtones and highlights. Only the middle triple is set: 20
  // towards red and -10 towards yellow.
  balance.i16(0).i16(0).i16(0).i16(20).i16(0).i16(-10).i16(0).i16(0).i16(0).u16(1);
  fixture::Bytes mixer;
  mixer.u16(1).u16(0);
  // Each row has four source weights and a constant. The weights of a row add up to 100, as in 90
  // + 10 for red, so a neutral grey comes out unchanged while colours shift.
  const int16_t rows[4][5] = {{90, 10, 0, 0, 0}, {0, 100, 0, 0, 0}, {0, 10, 90, 0, 0}, {0, 0, 0, 100, 0}};
  for (const auto& row : rows)
    for (int16_t v : row) mixer.i16(v);
  fixture::Bytes selective;
  selective.u16(1).u16(1);
  // Ten groups of four 16-bit values, 8 bytes each. The reds sit at index 1, and the zero groups
  // keep the later ones at their places.
  for (int k = 0; k < 10; ++k) {
    if (k == 1) selective.i16(10).i16(-8).i16(20).i16(4);
    else selective.zeros(8);
  }
  layers.push_back(adjustment("hue2", hue));
  layers.push_back(adjustment("blnc", balance));
  layers.push_back(adjustment("mixr", mixer));
  layers.push_back(adjustment("selc", selective));
}

ByteVector generate(const Recipe& r) {
  fixture::Psd psd;
  psd.width = r.width;
  psd.height = r.height;
  psd.depth = static_cast<uint16_t>(r.depth);
  psd.channels = 3;
  psd.mergedCompression = r.composite;
  // The composite is a picture of its own, not the layers flattened, so it cannot serve as a
  // reference for rendering them.
  for (uint32_t c = 0; c < 3; ++c) psd.mergedPlanes.push_back(photoPlane(r.width, r.height, r.depth, c + 1));
  if (r.layered) {
    std::vector<fixture::Layer> layers = makeLayers(r.width, r.height, r.depth, r.layerCompression);
    if (r.lr16) {
      fixture::TaggedBlock block;
      block.key = "Lr16";
      // Takes psd for the document's properties, so width, height and depth have to be set by now.
      // psd.layers stays empty on this path, and the layers exist only inside the block.
      block.data = fixture::buildLayerInfoBody(psd, layers, false);
      psd.globalBlocks.push_back(std::move(block));
    } else {
      // The test for effectsEvery > 0 also guards the modulo below against zero. With 4, the
      // layers at 3, 7, 11, 15 and 19 are chosen; with 1, i % 1 is 0 for all of them.
      for (size_t i = 0; r.effectsEvery > 0 && i < layers.size(); ++i) {
        fixture::Layer& layer = layers[i];
        if (i % static_cast<size_t>(r.effectsEvery) != static_cast<size_t>(r.effectsEvery - 1)) continue;
        fixture::TaggedBlock block;
        block.key = "lfx2";
        block.data = benchEffects();
        layer.blocks.push_back(std::move(block));
      }
      psd.layers = std::move(layers);
    }
  }
  // Has to follow the assignment of psd.layers above, which would overwrite the added layers.
  // Coming last also puts them on top of the stack and leaves them without effects.
  if (r.adjusted) appendAdjustments(r.width, r.height, psd.layers);
  if (r.colorAdjusted) appendColorAdjustments(psd.layers);
  return fixture::buildPsd(psd);
}

// --- Reading our own documents back (trusted input: written just above) ----

class FileCursor {
 public:
  // Throws when the file cannot be opened. The destructor does not run for an object whose
  // constructor threw, so it never closes a null file.
  explicit FileCursor(const std::string& path) : f_(std::fopen(path.c_str(), "rb")) {
    if (f_ == nullptr) throw std::runtime_error("cannot read " + path);
  }
  ~FileCursor() { std::fclose(f_); }
  FileCursor(const FileCursor&) = delete;
  FileCursor& operator=(const FileCursor&) = delete;
  uint32_t u32() {
    uint8_t b[4] = {};
    if (std::fread(b, 1, 4, f_) != 4) throw std::runtime_error("truncated fixture");
    // Each byte is widened to unsigned before the shift; a set top bit moved by 24 would otherwise
    // overflow a signed int.
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
  }
  uint16_t u16() {
    uint8_t b[2] = {};
    if (std::fread(b, 1, 2, f_) != 2) throw std::runtime_error("truncated fixture");
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
  }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  int16_t i16() { return static_cast<int16_t>(u16()); }
  int64_t tell() { return static_cast<int64_t>(std::ftell(f_)); }
  // Moving past the end of the file does not fail here; the next u16 or u32 then throws.
  void seek(int64_t at) { std::fseek(f_, static_cast<long>(at), SEEK_SET); }
  void skip(int64_t n) { seek(tell() + n); }

 private:
  FILE* f_;
};

// Gives 0 for an empty or inverted rectangle, as the adjustment layers and layers without a mask
// have, so callers can add the result without a test.
int64_t planeBytesOf(int32_t w, int32_t h, int depth) {
  if (w <= 0 || h <= 0) return 0;
  return static_cast<int64_t>(fixture::rowBytes(w, depth)) * h;
}

// Expects the cursor at the layer count, just after the section's length field. PSD stores all
// layer records first and then all channel data in the same order, so one pass gathers the shapes
// and a second walks the data with them. Byte totals are added to info and maxima raised, while
// layerCount is set outright.
void describeLayerInfo(FileCursor& in, FixtureInfo& info) {
  struct ChannelEntry {
    int16_t id;
    int64_t length;
  };
  struct RecordShape {
    int32_t w, h, mw, mh;
    std::vector<ChannelEntry> channels;
  };
  const int16_t stored = in.i16();
  // PSD uses a negative count to say that the first alpha channel holds the transparency of the
  // merged picture; the number of layers is its magnitude.
  const int count = stored < 0 ? -stored : stored;
  std::vector<RecordShape> records;
  for (int i = 0; i < count; ++i) {
    // The zeroed mask size stands for a layer with no mask and yields a mask plane of 0 bytes.
    RecordShape r{};
    const int32_t top = in.i32(), left = in.i32(), bottom = in.i32(), right = in.i32();
    r.w = right - left;
    r.h = bottom - top;
    const uint16_t n = in.u16();
    for (uint16_t c = 0; c < n; ++c) {
      const int16_t id = in.i16();
      const int64_t length = in.u32();
      r.channels.push_back({id, length});
    }
    in.skip(12);  // signature, blend key, opacity, clipping, flags, filler
    const int64_t extraLength = in.u32();
    const int64_t extraStart = in.tell();
    const uint32_t maskLength = in.u32();
    // A rectangle takes 16 bytes; a layer without a mask has length 0. Whatever else the extra
    // data holds is passed over by the seek below, which relies on the stored length alone.
    if (maskLength >= 16) {
      const int32_t mt = in.i32(), ml = in.i32(), mb = in.i32(), mr = in.i32();
      r.mw = mr - ml;
      r.mh = mb - mt;
    }
    in.seek(extraStart + extraLength);
    records.push_back(std::move(r));
  }
  for (const RecordShape& r : records) {
    const int64_t layerPlane = planeBytesOf(r.w, r.h, info.depth);
    const int64_t maskPlane = planeBytesOf(r.mw, r.mh, info.depth);
    int64_t maxPlane = std::max(layerPlane, maskPlane);
    // Counts every channel at the larger of the layer and mask planes. A 1000 x 800 layer in 8
    // bits with five channels gives 5 * 800000 = 4000000 bytes.
    info.largestLayerPlanes =
        std::max(info.largestLayerPlanes, maxPlane * static_cast<int64_t>(r.channels.size()));
    if (r.w > 0 && r.h > 0) {
      info.layerPictureBytes += static_cast<int64_t>(r.w) * r.h * 4;
      info.layerPixels += static_cast<int64_t>(r.w) * r.h;
    }
    for (const ChannelEntry& c : r.channels) {
      const int64_t start = in.tell();
      CompressedStream s;
      // The stored channel length includes this 2-byte compression code. A channel of length 1000
      // at offset 5000 thus has its packed data at 5002, 998 bytes long.
      s.compression = in.u16();
      s.offset = start + 2;
      s.length = c.length - 2;
      s.decodedBytes = c.id == -2 ? maskPlane : layerPlane;
      // A mask picture is counted at one byte a pixel, whatever the depth, against four for the
      // layer itself.
      if (c.id == -2 && r.mw > 0 && r.mh > 0) info.layerPictureBytes += static_cast<int64_t>(r.mw) * r.mh;
      info.layerPlaneBytes += s.decodedBytes;
      info.largestChannelCompressed = std::max(info.largestChannelCompressed, s.length);
      info.layerStreams.push_back(s);
      ++info.layerChannels;
      // Only the compression code was read, so the cursor jumps over the packed data to the next
      // channel.
      in.seek(start + c.length);
    }
  }
  info.layerCount = count;
}

FixtureInfo describe(const std::string& name, const std::string& path) {
  FixtureInfo info;
  info.name = name;
  info.path = path;
  info.fileSize = static_cast<int64_t>(std::filesystem::file_size(path));
  FileCursor in(path);
  // Skips the signature, the version and six reserved bytes. In the fields that follow, PSD puts
  // height before width.
  in.skip(12);
  info.channels = in.u16();
  info.height = in.i32();
  info.width = in.i32();
  info.depth = in.u16();
  in.u16();
  // The length is read before skip asks for the position, so the distance counts from the first
  // byte after the length field.
  in.skip(in.u32());  // colour mode data
  in.skip(in.u32());  // image resources
  const int64_t sectionLength = in.u32();
  const int64_t sectionStart = in.tell();
  if (sectionLength > 0) {
    const int64_t infoLength = in.u32();
    const int64_t infoStart = in.tell();
    if (infoLength > 0) describeLayerInfo(in, info);
    in.seek(infoStart + infoLength);
    in.skip(in.u32());  // global layer mask
    // A block header takes 12 bytes: signature, key and length. With fewer left in the section
    // there is no further block, at most padding.
    while (in.tell() + 12 <= sectionStart + sectionLength) {
      in.skip(4);
      const uint32_t k = in.u32();
      const int64_t length = in.u32();
      const int64_t dataStart = in.tell();
      if (k == ((uint32_t('L') << 24) | (uint32_t('r') << 16) | (uint32_t('1') << 8) | '6'))
        describeLayerInfo(in, info);
      // Block data is padded to an even size, so a length of 7 moves on by 8.
      in.seek(dataStart + length + (length & 1));
    }
  }
  // Sets the cursor on the composite whatever was read above, also when the section is empty.
  in.seek(sectionStart + sectionLength);
  info.compositeCompression = in.u16();
  info.composite.compression = info.compositeCompression;
  info.composite.offset = in.tell();
  // The composite is the last part of a PSD, so its packed data runs to the end of the file. For
  // RLE this includes the table of row lengths.
  info.composite.length = info.fileSize - info.composite.offset;
  info.compositeCompressed = info.composite.length;
  info.compositePlaneBytes = planeBytesOf(info.width, info.height, info.depth) * info.channels;
  info.composite.decodedBytes = info.compositePlaneBytes;
  info.compositePictureBytes = static_cast<int64_t>(info.width) * info.height * 4;
  return info;
}

}  // namespace

// Codes 2 and 3 are ZIP without and with prediction; 0 is raw and 1 is RLE. One such stream
// anywhere in the document is enough.
bool FixtureInfo::usesZip() const {
  if (compositeCompression >= 2) return true;
  for (const CompressedStream& s : layerStreams)
    if (s.compression >= 2) return true;
  return false;
}

int64_t FixtureInfo::peakTarget() const {
  // The merged reader holds the packed rest of the file, all planes and the
  // pixels at once; the layer reader one channel's packed data and one
  // layer's planes (its scratch buffers), beside every picture decoded so far.
  // The two scratch phases do not overlap, so the larger of each counts.
  const int64_t packed = std::max(largestChannelCompressed, compositeCompression == 0 ? 0 : compositeCompressed);
  const int64_t planes = std::max(largestLayerPlanes, compositePlaneBytes);
  const int64_t sum = packed + planes + layerPictureBytes + compositePictureBytes;
  return sum + sum / 10;
}

std::vector<FixtureInfo> prepareFixtures(const std::string& dataDir, double scale) {
  std::filesystem::create_directories(dataDir);
  // Rounds to the nearest pixel and keeps at least 16, so 3000 at a scale of 0.001 becomes 16
  // rather than 3.
  auto dim = [&](int32_t v) { return std::max<int32_t>(16, static_cast<int32_t>(std::lround(v * scale))); };
  const std::vector<Recipe> recipes = {
      {"rgb8-raw", dim(8000), dim(6000), 8, fixture::Raw, false, fixture::Raw, false},
      {"rgb8-rle", dim(8000), dim(6000), 8, fixture::Rle, false, fixture::Raw, false},
      {"rgb8-zip", dim(8000), dim(6000), 8, fixture::Zip, false, fixture::Raw, false},
      {"rgb8-zippred", dim(8000), dim(6000), 8, fixture::ZipPredicted, false, fixture::Raw, false},
      {"rgb16-rle", dim(4000), dim(3000), 16, fixture::Rle, false, fixture::Raw, false},
      {"rgb16-zippred", dim(4000), dim(3000), 16, fixture::ZipPredicted, false, fixture::Raw, false},
      {"layers8-rle", dim(4000), dim(3000), 8, fixture::Rle, true, fixture::Rle, false},
      {"layers8-zippred", dim(4000), dim(3000), 8, fixture::ZipPredicted, true, fixture::ZipPredicted, false},
      {"layers8-rle-fx", dim(4000), dim(3000), 8, fixture::Rle, true, fixture::Rle, false, false, 1},
      {"layers8-rle-fx5", dim(4000), dim(3000), 8, fixture::Rle, true, fixture::Rle, false, false, 4},
      {"layers16-lr16-rle", dim(4000), dim(3000), 16, fixture::Rle, true, fixture::Rle, true},
      {"adjust8-rle", dim(4000), dim(3000), 8, fixture::Rle, true, fixture::Rle, false, true},
      {"color8-rle", dim(4000), dim(3000), 8, fixture::Rle, true, fixture::Rle, false, false, 0, true},
  };
  std::vector<FixtureInfo> out;
  for (const Recipe& r : recipes) {
    // The path carries the name, the size and the version but none of the other recipe fields.
    // Changing a recipe's compression or flags under the same name would go on using the old file
    // unless the version changes too.
    const std::string path = dataDir + "/" + r.name + "-" + std::to_string(r.width) + "x" +
                             std::to_string(r.height) + "-" + kFixtureVersion + ".psd";
    if (!std::filesystem::exists(path)) {
      std::fprintf(stderr, "generating %s ...\n", path.c_str());
      writeAtomically(path, generate(r));
    }
    out.push_back(describe(r.name, path));
  }
  return out;
}

// Lays square layers on a 4 x 4 grid, row by row: number 5 goes to column 1, row 1, and number 16
// lands on number 0 again. Any number of layers therefore fits the same canvas.
std::vector<uint8_t> allocationProbe(int layers, int side, bool withAlpha, uint16_t compression) {
  fixture::Psd psd;
  psd.width = side * 4;
  psd.height = side * 4;
  psd.mergedPlanes.assign(3, ByteVector(static_cast<size_t>(psd.width) * psd.height, 128));
  for (int i = 0; i < layers; ++i) {
    fixture::Layer layer;
    layer.left = (i % 4) * side;
    layer.top = ((i / 4) % 4) * side;
    layer.right = layer.left + side;
    layer.bottom = layer.top + side;
    layer.name = "probe";
    std::vector<int16_t> ids = {0, 1, 2};
    // Puts transparency ahead of the colours, the same channel order as in makeLayers.
    if (withAlpha) ids.insert(ids.begin(), -1);
    for (int16_t id : ids) {
      fixture::Channel c;
      c.id = id;
      c.compression = static_cast<Compression>(compression);
      // A layer's ids span at most four values and the seeds step by seven, so no two planes share
      // one: layer 0 uses 10 to 13, layer 1 uses 17 to 20. The 11 keeps the sum positive for id
      // -1.
      c.plane = photoPlane(side, side, 8, static_cast<uint32_t>(i * 7 + id + 11));
      layer.channels.push_back(std::move(c));
    }
    psd.layers.push_back(std::move(layer));
  }
  return fixture::buildPsd(psd);
}

}  // namespace bench
