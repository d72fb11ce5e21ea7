// Layer channel image data: every compression at every depth, the
// conversions by channel id, the user mask and damaged data.
#include <gtest/gtest.h>

#include "composite/Color.h"
#include "layers/LayerRecord.h"
#include "reader/Document.h"
#include "support/PsdBuilder.h"

using namespace fixture;
using radadi::LayerRecord;

namespace {

// Pixels are stored as blue, green, red, alpha, so assembling from the lowest byte gives
// 0xAARRGGBB on a host of either byte order.
uint32_t pixelAt(const LayerRecord& r, int i) {
  const uint8_t* p = r.pixels + 4 * i;
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// A plane of w x h samples with value base + i (high byte at depth 16).
ByteVector ramp(int w, int h, int depth, uint8_t base) {
  // At depth 16 each sample is two bytes, high one first. The low byte is a constant 0x77, which
  // must not appear in any converted pixel.
  ByteVector plane;
  for (int i = 0; i < w * h; ++i) {
    plane.push_back(static_cast<uint8_t>(base + i));
    if (depth == 16) plane.push_back(0x77);
  }
  return plane;
}

}  // namespace

TEST(ChannelData, EveryCompressionAtEveryDepth) {
  const int w = 5, h = 3;
  for (int depth : {8, 16}) {
    for (Compression c : {Raw, Rle, Zip, ZipPredicted}) {
      Psd psd;
      psd.depth = static_cast<uint16_t>(depth);
      Layer layer;
      // Offset from the origin so that right (7) and bottom (4) differ from width (5) and height
      // (3); code that mixed them up would fail.
      layer.top = 1; layer.left = 2; layer.bottom = 1 + h; layer.right = 2 + w;
      layer.channels = {{.id = -1, .plane = ramp(w, h, depth, 200), .compression = c},
                        {.id = 0, .plane = ramp(w, h, depth, 10), .compression = c},
                        {.id = 1, .plane = ramp(w, h, depth, 50), .compression = c},
                        {.id = 2, .plane = ramp(w, h, depth, 90), .compression = c}};
      // The same layer twice: the second decodes correctly only if the reader left the first one's
      // channel data at its exact end.
      psd.layers = {layer, layer};
      Loaded l = load(buildPsd(psd));
      ASSERT_EQ(l.status, 0) << depth << " " << c;
      for (int k = 0; k < 2; ++k) {
        const LayerRecord& r = l.doc->layers[k];
        ASSERT_EQ(r.width, w);
        ASSERT_NE(r.pixels, nullptr);
        for (int i = 0; i < w * h; ++i) {
          // The four ramps cover 200 to 214, 10 to 24, 50 to 64 and 90 to 104. They never overlap,
          // so swapped channels cannot give the wanted value.
          const uint32_t want = (uint32_t(200 + i) << 24) | (uint32_t(10 + i) << 16) |
                                (uint32_t(50 + i) << 8) | uint32_t(90 + i);
          ASSERT_EQ(pixelAt(r, i), want) << "depth " << depth << " compression " << c << " i " << i;
        }
      }
    }
  }
}

TEST(ChannelData, ConversionsByMode) {
  struct Case {
    const char* what;
    uint16_t mode, depth;
    int width;
    std::vector<Channel> channels;
    Bytes colorModeData;
    int pixel;
    uint32_t want;
  };
  ByteVector palette(768, 0);
  // The palette is planar: 256 reds, then 256 greens, then 256 blues. Entry 2 therefore sits at
  // offsets 2, 258 and 514 and reads as 0x405060.
  palette[2] = 0x40; palette[256 + 2] = 0x50; palette[512 + 2] = 0x60;
  // CMYK samples are stored inverted, 255 meaning no ink, so a cyan of 0 is full ink and leaves
  // red at 1. A bitmap row 9 wide takes two bytes, with pixel 8 in the top bit of the second: 0x80
  // sets it, which is black, while 0x7F clears it and sets only the padding.
  std::vector<Case> cases = {
      {"rgb without alpha is opaque", 3, 8, 1, {{.id = 0, .plane = {1}}, {.id = 1, .plane = {2}}, {.id = 2, .plane = {3}}}, {}, 0, 0xFF010203},
      {"gray 16 takes the high byte", 1, 16, 1, {{.id = 0, .plane = {0x12, 0x34}}}, {}, 0, 0xFF121212},
      {"cmyk no ink but black", 4, 8, 1, {{.id = 0, .plane = {0}}, {.id = 1, .plane = {255}}, {.id = 2, .plane = {255}}, {.id = 3, .plane = {255}}}, {}, 0, 0xFF01FFFF},
      {"cmyk black 0 is black", 4, 8, 1, {{.id = 0, .plane = {90}}, {.id = 1, .plane = {20}}, {.id = 2, .plane = {255}}, {.id = 3, .plane = {0}}}, {}, 0, 0xFF000000},
      {"multichannel without -1", 7, 8, 1, {{.id = 0, .plane = {255}}, {.id = 1, .plane = {0}}, {.id = 2, .plane = {128}}}, {}, 0, 0xFFFF0181},
      {"bitmap 9 wide: second byte's top bit", 0, 1, 9, {{.id = 0, .plane = {0x00, 0x80}}}, {}, 8, 0xFF000000},
      {"bitmap clear bit is white", 0, 1, 9, {{.id = 0, .plane = {0x00, 0x7F}}}, {}, 8, 0xFFFFFFFF},
      {"indexed through the palette", 2, 8, 1, {{.id = 0, .plane = {2}}}, Bytes().raw(palette), 0, 0xFF405060},
      {"the later of two id-0 channels", 1, 8, 1, {{.id = 0, .plane = {7}}, {.id = 0, .plane = {9}}}, {}, 0, 0xFF090909},
      {"mask channels never convert", 1, 8, 1, {{.id = 0, .plane = {7}}, {.id = -2, .plane = {}}}, {}, 0, 0xFF070707},
  };
  for (Case& c : cases) {
    Psd psd;
    psd.colorMode = c.mode;
    psd.depth = c.depth;
    // The header's channel count follows the mode: four for CMYK, three for RGB and multichannel,
    // one for the rest.
    psd.channels = c.mode == 4 ? 4 : (c.mode == 3 || c.mode == 7 ? 3 : 1);
    psd.colorModeData = c.colorModeData;
    Layer layer;
    layer.right = c.width;
    layer.channels = c.channels;
    psd.layers = {layer};
    Loaded l = load(buildPsd(psd));
    ASSERT_EQ(l.status, 0) << c.what;
    ASSERT_NE(l.doc->layers[0].pixels, nullptr) << c.what;
    EXPECT_EQ(pixelAt(l.doc->layers[0], c.pixel), c.want) << c.what;
  }
}

TEST(ChannelData, LabLightnessTopsOutBelowHundred) {
  Psd psd;
  psd.colorMode = 9;
  Layer layer;
  layer.channels = {{.id = 0, .plane = {255}}, {.id = 1, .plane = {128}}, {.id = 2, .plane = {128}}};
  psd.layers = {layer};
  Loaded l = load(buildPsd(psd));
  ASSERT_EQ(l.status, 0);
  // A lightness sample of 255 must convert as 99, not 100, and samples of 128 as the neutral 0.
  // Going through labToRgb ties the test to the sample scaling and not to the colour formula.
  EXPECT_EQ(pixelAt(l.doc->layers[0], 0), radadi::labToRgb(255, 99, 0, 0));
}

TEST(ChannelData, UserMaskAndEmptyRectangles) {
  Bytes mask;
  // The rectangle is top 0, left 0, bottom 2, right 3, so the mask has two rows of three samples.
  // With its default colour, flags and two bytes of padding the record is 20 bytes.
  mask.i32(0).i32(0).i32(2).i32(3).u8(0).u8(0).zeros(2);
  ByteVector maskPlane = {1, 2, 3, 4, 5, 6};
  {
    // An empty layer rectangle with a mask: channels decoded, only the mask kept.
    Layer layer;
    layer.bottom = 0; layer.right = 0;
    layer.maskData = mask;
    layer.channels = {{.id = 0, .plane = {}}, {.id = -2, .plane = maskPlane, .compression = Rle}};
    Psd psd;
    psd.channels = 1; psd.colorMode = 1;
    psd.layers = {layer};
    Loaded l = load(buildPsd(psd));
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.doc->layers[0].pixels, nullptr);
    ASSERT_NE(l.doc->layers[0].maskPixels, nullptr);
    // The last of the six samples, reached only if both rows were decoded.
    EXPECT_EQ(l.doc->layers[0].maskPixels[5], 6);
  }
  {
    // No mask either: every channel is skipped by its length.
    Layer empty;
    empty.bottom = 0; empty.right = 0;
    // Three bytes that belong to no picture. They must be stepped over by the channel's declared
    // length, or the next layer would start reading among them.
    empty.channels = {{.id = 0, .rawData = ByteVector{9, 9, 9}}};
    Layer after;
    after.channels = {{.id = 0, .plane = {42}}};
    Psd psd;
    psd.channels = 1; psd.colorMode = 1;
    psd.layers = {empty, after};
    Loaded l = load(buildPsd(psd));
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.doc->layers[0].pixels, nullptr);
    // 42 is 0x2A, repeated in the three colours with full alpha.
    EXPECT_EQ(pixelAt(l.doc->layers[1], 0), 0xFF2A2A2Au);
  }
}

// Data that would decode past its plane is cut there; hostile rectangles
// give no picture instead of a wrapped size.
TEST(ChannelData, DamagedDataStaysInItsBuffers) {
  struct Case {
    const char* what;
    Layer layer;
  };
  std::vector<Case> cases;
  {
    Layer layer;  // 1x1 gray
    // 0xFD is -3 as a signed byte, and PackBits then repeats the next byte 1 - (-3) = 4 times,
    // though the plane has room for one.
    ByteVector rle = {0, 4, 0xFD, 7};  // row count 4: a run of 4 into a 1-byte plane
    layer.channels = {{.id = 0, .compression = Rle, .rawData = rle}};
    cases.push_back({"rle run past the plane", layer});
  }
  {
    Layer layer;
    layer.channels = {{.id = 0, .compression = Raw, .rawData = ByteVector(64, 7)}};
    cases.push_back({"raw data longer than the plane", layer});
  }
  {
    Layer layer;
    layer.channels = {{.id = 0, .compression = Zip, .rawData = zlibCompress(ByteVector(4096, 7))}};
    cases.push_back({"zip inflating past the plane", layer});
  }
  {
    Layer layer;
    // Right minus left is -5. The layer must come out with no pixels while the document still
    // loads.
    layer.left = 10; layer.right = 5;
    layer.channels = {{.id = 0, .rawData = ByteVector{1}}};
    cases.push_back({"reversed rectangle", layer});
  }
  for (Case& c : cases) {
    Psd psd;
    psd.channels = 1; psd.colorMode = 1;
    psd.layers = {c.layer};
    Loaded l = load(buildPsd(psd));
    // Damage of this kind does not fail the load; it only limits what the layer shows.
    ASSERT_EQ(l.status, 0) << c.what;
    const LayerRecord& r = l.doc->layers[0];
    // The first three cases all hold 7 as their first sample, so one expected pixel serves them.
    // The reversed rectangle takes the other branch.
    if (r.width > 0) {
      ASSERT_NE(r.pixels, nullptr) << c.what;
      EXPECT_EQ(pixelAt(r, 0), 0xFF070707u) << c.what;
    } else {
      EXPECT_EQ(r.pixels, nullptr) << c.what;
    }
  }
}

TEST(ChannelData, RectanglesBeyondTheDimensionLimitFailTheLoad) {
  struct Row {
    const char* what;
    // In the first row each edge is within 30000 of the origin, but the distance between them is
    // 40000, so the limit has to apply to the difference. The other two rows go one past the limit
    // on a single axis.
    int32_t top, left, bottom, right;
  } rows[] = {{"40000 across the origin", -20000, -20000, 20000, 20000},
              {"30001 wide", 0, 0, 1, 30001},
              {"30001 high", 0, 0, 30001, 1}};
  for (const Row& row : rows) {
    Layer layer;
    layer.top = row.top; layer.left = row.left; layer.bottom = row.bottom; layer.right = row.right;
    layer.channels = {{.id = 0, .rawData = ByteVector{1}}};
    Psd psd;
    psd.channels = 1; psd.colorMode = 1;
    psd.layers = {layer};
    Loaded l = load(buildPsd(psd));
    EXPECT_EQ(l.status, radadi::StatusLimitExceeded) << row.what;
    EXPECT_EQ(l.limit, radadi::Limit::Dimension) << row.what;
  }
}

TEST(ChannelData, BadZipFails) {
  Layer layer;
  // These bytes do not form a zlib header, so the load fails. A sound stream that merely ends
  // early is treated differently: the test below expects it to load with the remainder filled in.
  layer.channels = {{.id = 0, .compression = Zip, .rawData = ByteVector{1, 2, 3, 4}}};
  Psd psd;
  psd.channels = 1; psd.colorMode = 1;
  psd.layers = {layer};
  Loaded l = load(buildPsd(psd));
  EXPECT_EQ(l.status, radadi::StatusBadZip);
}

// The planes are scratch memory shared by all layers: a channel whose data is
// missing or ends early must read as the rules say (colour sample 0, alpha as
// for a layer without a transparency channel, mask 0), never as the bytes an
// earlier layer left in the same plane.
TEST(ChannelData, MissingDataNeverShowsTheLayerBefore) {
  struct Case {
    const char* what;
    Compression compression;
    ByteVector data;       // after the compression code
    ByteVector colour;     // the damaged channel's samples when it is red
    ByteVector alpha;      // ... when it is the transparency channel
  };
  // In the RLE case with an empty second row the table gives lengths 3 and 0; code 0x01 copies two
  // literal bytes, and row two gets the fill. With prediction, 0x42 and 0x01 decode to 0x42 and
  // 0x43, then the second row starts afresh at 0x05 and its last sample is missing. The fill is 0
  // for colour and 255 for alpha.
  const std::vector<Case> cases = {
      {"raw, no data", Raw, {}, {0, 0, 0, 0}, {255, 255, 255, 255}},
      {"RLE, no data", Rle, {}, {0, 0, 0, 0}, {255, 255, 255, 255}},
      {"ZIP, no data", Zip, {}, {0, 0, 0, 0}, {255, 255, 255, 255}},
      {"ZIP with prediction, no data", ZipPredicted, {}, {0, 0, 0, 0}, {255, 255, 255, 255}},
      {"raw shorter than the plane", Raw, {0x42}, {0x42, 0, 0, 0}, {0x42, 255, 255, 255}},
      {"RLE whose second row is empty", Rle, {0, 3, 0, 0, 0x01, 0x42, 0x43},
       {0x42, 0x43, 0, 0}, {0x42, 0x43, 255, 255}},
      {"RLE table cut short", Rle, {0}, {0, 0, 0, 0}, {255, 255, 255, 255}},
      {"ZIP stream ending early", Zip, zlibCompress({0x42}), {0x42, 0, 0, 0}, {0x42, 255, 255, 255}},
      {"ZIP with prediction ending mid-row", ZipPredicted, zlibCompress({0x42, 0x01, 0x05}),
       {0x42, 0x43, 0x05, 0}, {0x42, 0x43, 0x05, 255}},
  };
  // The first layer fills every plane with bytes the second must not show.
  Layer first;
  first.right = 2; first.bottom = 2;
  first.channels = {{.id = -1, .plane = {0xA1, 0xA2, 0xA3, 0xA4}},
                    {.id = 0, .plane = {0xB1, 0xB2, 0xB3, 0xB4}},
                    {.id = 1, .plane = {0xC1, 0xC2, 0xC3, 0xC4}},
                    {.id = 2, .plane = {0xD1, 0xD2, 0xD3, 0xD4}}};
  for (const Case& c : cases) {
    // Each case runs twice, once on red and once on transparency, because the two have different
    // fill values.
    for (int16_t damagedId : {int16_t{0}, int16_t{-1}}) {
      Layer second = first;
      second.channels = {{.id = -1, .plane = {0x11, 0x12, 0x13, 0x14}},
                         {.id = 0, .plane = {0x21, 0x22, 0x23, 0x24}},
                         {.id = 1, .plane = {0x31, 0x32, 0x33, 0x34}},
                         {.id = 2, .plane = {0x41, 0x42, 0x43, 0x44}}};
      // Index 0 is the transparency channel and 1 is red, as listed just above. The reference
      // stays valid because the vector does not grow afterwards.
      Channel& damaged = second.channels[damagedId == -1 ? 0 : 1];
      damaged.compression = c.compression;
      // The raw bytes stand in for the encoded plane, so the samples 0x21 to 0x24, or 0x11 to 0x14
      // for alpha, must not turn up in the result.
      damaged.rawData = c.data;
      Psd psd;
      psd.width = 2; psd.height = 2;
      psd.layers = {first, second};
      Loaded l = load(buildPsd(psd));
      ASSERT_EQ(l.status, 0) << c.what;
      const LayerRecord& r = l.doc->layers[1];
      ASSERT_NE(r.pixels, nullptr) << c.what;
      for (int i = 0; i < 4; ++i) {
        // Only the damaged channel takes its samples from the case; the others must still show the
        // second layer's own values, which proves that reading resumed at the right place after
        // the damage.
        const uint32_t a = damagedId == -1 ? c.alpha[i] : 0x11u + i;
        const uint32_t red = damagedId == 0 ? c.colour[i] : 0x21u + i;
        const uint32_t want = (a << 24) | (red << 16) | ((0x31u + i) << 8) | (0x41u + i);
        EXPECT_EQ(pixelAt(r, i), want) << c.what << ", channel " << damagedId << ", pixel " << i;
      }
    }
  }

  // The user mask: a mask channel without data is 0, not the earlier mask.
  Bytes mask;
  mask.i32(0).i32(0).i32(2).i32(2).u8(0).u8(0).zeros(2);
  Layer masked = first;
  masked.maskData = mask;
  // Must be the last channel added, since emptyMask reaches it through back().
  masked.channels.push_back({.id = -2, .plane = {0xE1, 0xE2, 0xE3, 0xE4}});
  Layer emptyMask = masked;
  // Present but empty, so the channel has no samples while the mask rectangle is still 2 x 2. The
  // mask must therefore exist and read 0 throughout, not 0xE1 to 0xE4.
  emptyMask.channels.back().rawData = ByteVector{};
  Psd psd;
  psd.width = 2; psd.height = 2;
  psd.layers = {masked, emptyMask};
  Loaded l = load(buildPsd(psd));
  ASSERT_EQ(l.status, 0);
  ASSERT_NE(l.doc->layers[1].maskPixels, nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(l.doc->layers[1].maskPixels[i], 0) << "mask pixel " << i;
}
