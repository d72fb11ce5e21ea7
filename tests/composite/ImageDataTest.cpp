/*
 * Builds small PSD files in memory, loads them and compares the composite with bytes worked out by
 * hand or by a plain model of the format. The image data is decoded into one plane per channel,
 * and the planes are then converted by colour mode into four bytes a pixel in B, G, R, A order.
 * The first group of tests covers decoding, damaged input, transparency and limits; the second
 * covers conversion. Most tests set a few fields of a Psd and let the builder encode the planes,
 * while those needing exact or damaged bytes supply rawImageData, which starts with the
 * compression number.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <zlib.h>

#include "composite/PixelConversion.h"
#include "reader/Document.h"
#include "reader/Memory.h"
#include "resources/ImageResources.h"
#include "support/PsdBuilder.h"

namespace {

using namespace radadi;
using fixture::ByteVector;
using fixture::Bytes;
using fixture::Psd;

ByteVector mergedOf(const fixture::Loaded& l) {
  const size_t n = size_t(l.doc->canvasWidth) * size_t(l.doc->canvasHeight) * 4;
  // A load that made no composite gives an empty vector, so a comparison fails with a readable
  // message instead of reading through null.
  if (l.doc->mergedPixels == nullptr) return {};
  return ByteVector(l.doc->mergedPixels, l.doc->mergedPixels + n);
}

// One red and one green pixel, given plane by plane: red {255, 0}, green {0, 255}, blue {0, 0}. As
// B, G, R, A the first pixel is 00 00 FF FF and the second 00 FF 00 FF.
Psd rgb2x1() {
  Psd psd;
  psd.width = 2;
  psd.height = 1;
  psd.mergedPlanes = {{255, 0}, {0, 255}, {0, 0}};
  return psd;
}

TEST(MergedImage, EveryCompressionDecodesTheSamePlanes) {
  const ByteVector expected = {0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0xFF};
  for (auto compression : {fixture::Raw, fixture::Rle, fixture::Zip, fixture::ZipPredicted}) {
    Psd psd = rgb2x1();
    psd.mergedCompression = compression;
    fixture::Loaded l = fixture::load(fixture::buildPsd(psd), LoadMergedOnly);
    ASSERT_EQ(l.status, 0) << compression;
    EXPECT_EQ(mergedOf(l), expected) << compression;
    // The decoded planes are no longer held once the composite has been made from them.
    EXPECT_EQ(l.doc->planeData, nullptr);
    EXPECT_EQ(l.doc->layerCount, 0) << "no composite layer under LoadMergedOnly";
  }
}

TEST(MergedImage, SixteenBitPredictedZipKeepsHighBytes) {
  Psd psd;
  psd.width = 3;
  psd.depth = 16;
  psd.colorMode = Grayscale;
  psd.channels = 1;
  // Three big-endian samples: 0x1234, 0x80FF and 0xFF01. The 8-bit picture takes their high bytes,
  // 0x12, 0x80 and 0xFF; 0x80FF is not rounded up to 0x81.
  psd.mergedPlanes = {{0x12, 0x34, 0x80, 0xFF, 0xFF, 0x01}};
  psd.mergedCompression = fixture::ZipPredicted;
  fixture::Loaded l = fixture::load(fixture::buildPsd(psd), LoadMergedOnly);
  ASSERT_EQ(l.status, 0);
  EXPECT_EQ(mergedOf(l), (ByteVector{0x12, 0x12, 0x12, 0xFF, 0x80, 0x80, 0x80, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF}));
}

TEST(MergedImage, RleRowsAreDecodedInSequence) {
  // Gray 3x2: row 0 "FE 07" (three 07), row 1 "80 02 01 02 03" (header 0x80 skipped).
  Psd psd;
  psd.width = 3;
  psd.height = 2;
  psd.colorMode = Grayscale;
  psd.channels = 1;
  // Compression 1, then the packed size of each row, 2 and 5, then the rows. A control byte of
  // 0xFE is -2 and repeats the next byte 1 + 2 = 3 times; 0x02 copies the 3 bytes after it. The
  // skipped 0x80 still counts towards the five bytes of its row.
  psd.rawImageData = Bytes().u16(1).u16(2).u16(5).raw(ByteVector{0xFE, 0x07}).raw(ByteVector{0x80, 0x02, 1, 2, 3});
  fixture::Loaded l = fixture::load(fixture::buildPsd(psd), LoadMergedOnly);
  ASSERT_EQ(l.status, 0);
  const ByteVector m = mergedOf(l);
  const uint8_t expected[] = {7, 7, 7, 1, 2, 3};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(m[size_t(i) * 4], expected[i]) << i;
}

TEST(MergedImage, AnUnevenRowLateInALargePictureShiftsWhatFollows) {
  // Gray 600 x 1000, rows packed exactly but for one far down that gives a
  // byte less: the rows after it start a byte early, as from one stream of
  // rows, and the last byte is never written (0). Large enough that the
  // composite is converted in several bands before the uneven row is met.
  constexpr int32_t kWidth = 600, kHeight = 1000, kShort = 700;
  Psd psd;
  psd.width = kWidth;
  psd.height = kHeight;
  psd.colorMode = Grayscale;
  psd.channels = 1;
  ByteVector stream;  // the rows as the planes rule reads them, one after another
  Bytes counts;
  ByteVector rows;
  for (int32_t y = 0; y < kHeight; ++y) {
    ByteVector row(kWidth);
    // The product term makes the rows differ by more than a constant step, so a shift by one byte
    // shows up in the comparison.
    for (int32_t x = 0; x < kWidth; ++x) row[size_t(x)] = uint8_t(x * 7 + y * 13 + ((x * y) >> 5));
    // The byte is dropped before packing, so the stored count agrees with the packed data and just
    // the unpacked length is short: 599 bytes instead of 600.
    if (y == kShort) row.pop_back();
    const ByteVector packed = fixture::packBitsRow(row.data(), row.size());
    counts.u16(uint32_t(packed.size()));
    rows.insert(rows.end(), packed.begin(), packed.end());
    stream.insert(stream.end(), row.begin(), row.end());
  }
  // The rows hold 599,999 bytes for 600,000 pixels. Row 701 begins at byte 420,599 rather than
  // 420,600, and the single zero added here is the last pixel.
  stream.resize(size_t(kWidth) * kHeight, 0);
  psd.rawImageData = Bytes().u16(1).raw(counts).raw(rows);
  fixture::Loaded l = fixture::load(fixture::buildPsd(psd), LoadMergedOnly);
  ASSERT_EQ(l.status, 0);
  const ByteVector m = mergedOf(l);
  ASSERT_EQ(m.size(), stream.size() * 4);
  for (size_t i = 0; i < stream.size(); ++i) {
    // Grey puts the same value in all three colours, so comparing blue and alpha is enough.
    ASSERT_EQ(m[i * 4], stream[i]) << i;
    ASSERT_EQ(m[i * 4 + 3], 255) << i;
  }
}

// Two outcomes are kept apart. An unknown compression or a broken zlib stream fails the load with
// its own status, while short or overlong raw and run-length data still loads and gives a picture
// of full size. In the overlong case 0x81 asks for 128 copies, though the three planes hold two
// bytes each.
TEST(MergedImage, DamagedDataStaysInsideItsBuffers) {
  struct Case {
    const char* what;
    Bytes data;
    StatusCode status;
  } cases[] = {
      {"compression 4", Bytes().u16(4).zeros(8), StatusBadCompression},
      {"negative compression", Bytes().u16(0xFFFF).zeros(8), StatusBadCompression},
      {"zip garbage", Bytes().u16(2).raw(ByteVector{1, 2, 3, 4}), StatusBadZip},
      {"zip truncated", Bytes().u16(2).raw(ByteVector{0x78, 0x9C}), StatusBadZip},
      // Counts far beyond the data, runs longer than the planes.
      {"rle overlong", Bytes().u16(1).u16(0xFFFF).u16(0xFFFF).u16(0xFFFF).raw(ByteVector{0x81, 9, 0x81, 9}),
       StatusOk},
      {"rle table only", Bytes().u16(1).u16(4), StatusOk},
      {"raw short", Bytes().u16(0).raw(ByteVector{1, 2}), StatusOk},
      {"no section", Bytes(), StatusOk},
  };
  for (const Case& c : cases) {
    Psd psd;
    psd.width = 2;
    psd.rawImageData = c.data;
    fixture::Loaded l = fixture::load(fixture::buildPsd(psd), LoadMergedOnly);
    EXPECT_EQ(l.status, c.status) << c.what;
    if (l.status == 0) {
      // Two pixels of four bytes: the picture has its full size however little data there was.
      EXPECT_EQ(mergedOf(l).size(), 8u) << c.what;
    }
  }
}

// A zlib stream of `bytes` with a window of 2^windowBits.
ByteVector deflated(const ByteVector& bytes, int windowBits = 15) {
  // Zeroed fields make zlib use its default allocator, which deflateInit2 requires to be settled
  // beforehand.
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // The bound is asked for after initialisation because it depends on the window and level chosen.
  // A buffer of that size lets a single deflate call with Z_FINISH write the whole stream, and
  // total_out then gives the length to keep.
  ByteVector out(deflateBound(&z, uLong(bytes.size())));
  z.next_in = const_cast<Bytef*>(bytes.data());
  z.avail_in = uInt(bytes.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(MergedImage, LargeZipCompositeKeepsTheStreamRules) {
  // Planes of several pieces each, a piece straddling two planes; what a
  // stream gives beyond, short of or around the planes decides the picture as
  // zlib decides it, whichever inflater ran.
  constexpr int32_t kWidth = 700, kHeight = 500;
  // 350,000 samples a plane. In the case that ends early, 466,666 samples fill the first plane and
  // the first 116,666 of the second; the remainder of it, the third plane and alpha are 0, so the
  // picture is fully transparent.
  constexpr size_t kPixels = size_t(kWidth) * kHeight;
  struct Case {
    const char* what;
    uint16_t mode, channels;
    bool predicted;
    size_t streamSamples;  // of the planes' samples, then zeros or more
    int windowBits;
    int damage;            // 0 none, 1 cut in the middle, 2 checksum
    StatusCode status;
    int depth = 8;
    int oddByte = 0;       // 1: the stream ends inside its last sample
  } cases[] = {
      {"rgb", RGB, 3, false, 3 * kPixels, 15, 0, StatusOk},
      {"rgb + alpha, predicted", RGB, 4, true, 4 * kPixels, 15, 0, StatusOk},
      {"grey + alpha", Grayscale, 2, false, 2 * kPixels, 15, 0, StatusOk},
      {"a small window", RGB, 3, false, 3 * kPixels, 10, 0, StatusOk},
      {"ends early: the rest is 0", RGB, 4, false, kPixels + kPixels / 3, 15, 0, StatusOk},
      {"ends early, predicted", RGB, 3, true, 2 * kPixels + 1234, 15, 0, StatusOk},
      {"a little more than the planes", RGB, 3, false, 3 * kPixels + 5000, 15, 0, StatusOk},
      {"megabytes more than the planes", RGB, 3, true, 3 * kPixels + (3 << 20), 15, 0, StatusOk},
      {"cut in the middle", RGB, 3, false, 3 * kPixels, 15, 1, StatusBadZip},
      {"bad checksum", RGB, 3, false, 3 * kPixels, 15, 2, StatusBadZip},
      {"16-bit rgb + alpha", RGB, 4, false, 4 * kPixels, 15, 0, StatusOk, 16},
      {"16-bit grey, predicted", Grayscale, 1, true, kPixels, 15, 0, StatusOk, 16},
      {"16-bit ends inside a sample", RGB, 3, false, kPixels + 777, 15, 0, StatusOk, 16, 1},
      {"16-bit predicted ends inside a row", RGB, 4, true, 2 * kPixels + 1001, 15, 0, StatusOk, 16, 1},
      {"16-bit more than the planes", Grayscale, 2, true, 2 * kPixels + 9000, 15, 0, StatusOk, 16},
      {"16-bit bad checksum", RGB, 3, false, 3 * kPixels, 15, 2, StatusBadZip, 16},
  };
  for (const Case& c : cases) {
    const size_t sampleBytes = size_t(c.depth) / 8;
    const size_t kPlane = kPixels * sampleBytes;  // bytes of a plane
    // An odd byte ends the stream between the two halves of a sample. With 777 samples past the
    // first plane, the extra byte is the high half of sample 777 of the second plane, and its low
    // half stays 0.
    ByteVector stored(c.streamSamples * sampleBytes + size_t(c.oddByte));
    // The last term changes the pattern from one plane to the next, so planes that are swapped or
    // start at the wrong offset do not compare equal.
    for (size_t i = 0; i < stored.size(); ++i) stored[i] = uint8_t((i * 7) ^ (i >> 9) ^ (i / kPlane * 50));
    // This is the expected result: whatever the stream holds, cut at the end of the planes, with
    // zeros where it fell short.
    ByteVector planes(size_t(c.channels) * kPlane, 0);
    std::copy_n(stored.begin(), std::min(stored.size(), planes.size()), planes.begin());
    ByteVector encoded = stored;
    // Differences are taken from the stored bytes, not from those already encoded, so the
    // direction of the loop does not matter. A row of 10, 17, 15 becomes 10, 7, 254. The first
    // byte of a row stays as it is, and the last row may be partial: 701,234 samples are 1001 rows
    // and 534 bytes.
    if (c.predicted && c.depth == 8) {
      // Each row of kWidth bytes as differences from its left neighbour,
      // rows counted from the start of the stream.
      for (size_t row = 0; row < encoded.size(); row += kWidth)
        for (size_t i = std::min(row + kWidth, encoded.size()) - 1; i > row; --i)
          encoded[i] = uint8_t(stored[i] - stored[i - 1]);
    }
    if (c.predicted && c.depth == 16) {
      // The same of big-endian 16-bit samples; a last lone byte stays.
      const size_t rowBytes = size_t(kWidth) * 2;
      auto sample = [&](size_t at) { return uint16_t((stored[at] << 8) | stored[at + 1]); };
      for (size_t row = 0; row < encoded.size(); row += rowBytes)
        for (size_t i = row + 2; i + 1 < std::min(row + rowBytes, encoded.size()); i += 2) {
          // The difference is of whole samples, so a carry crosses from one byte to the other:
          // 0x00FF followed by 0x0100 gives 0x0001, where bytewise differences would give 01 01.
          // The cast wraps negative differences modulo 65536.
          const uint16_t d = uint16_t(sample(i) - sample(i - 2));
          encoded[i] = uint8_t(d >> 8);
          encoded[i + 1] = uint8_t(d);
        }
    }
    ByteVector stream = deflated(encoded, c.windowBits);
    if (c.damage == 1) stream.resize(stream.size() / 2);
    // A zlib stream ends with its Adler-32 checksum, so flipping a bit of the last byte leaves the
    // compressed data intact. All planes inflate correctly, and the load must still fail.
    if (c.damage == 2) stream.back() ^= 1;
    Psd psd;
    psd.width = kWidth;
    psd.height = kHeight;
    psd.depth = uint16_t(c.depth);
    psd.colorMode = c.mode;
    psd.channels = c.channels;
    psd.rawImageData = Bytes().u16(c.predicted ? 3 : 2).raw(stream);
    radadi::LoadOptions options(LoadMergedOnly);
    // Asks for the 16-bit samples to be kept beside the 8-bit composite, so that the 16-bit cases
    // can check both.
    options.keepWidePixels = true;
    fixture::Loaded l = fixture::load(fixture::buildPsd(psd), options);
    ASSERT_EQ(l.status, c.status) << c.what;
    // A refused stream has no picture to compare; the status was its whole test.
    if (c.status != StatusOk) continue;
    const ByteVector m = mergedOf(l);
    ASSERT_EQ(m.size(), kPixels * 4) << c.what;
    const bool grey = c.mode == Grayscale;
    const int colours = grey ? 1 : 3;
    // Sample i of plane k: 8 bits, and the whole of it.
    auto at = [&](int k, size_t i) -> uint16_t {
      const uint8_t* p = planes.data() + size_t(k) * kPlane + i * sampleBytes;
      // An 8-bit sample is widened by 257, so 0x80 becomes 0x8080 and the shift by 8 below returns
      // 0x80. One expected value thus serves both depths.
      return c.depth == 16 ? uint16_t((p[0] << 8) | p[1]) : uint16_t(p[0] * 257);
    };
    if (c.depth == 16) {
      // Must hold before the loop below reads through the pointer.
      ASSERT_NE(l.doc->mergedWidePixels, nullptr) << c.what;
    }
    for (size_t i = 0; i < kPixels; ++i) {
      const uint16_t r = at(0, i), g = grey ? r : at(1, i), b = grey ? r : at(2, i);
      // The plane after the colours is alpha: index 1 for grey, 3 for RGB. Without one the pixel
      // is opaque, and 65535 >> 8 is 255.
      const uint16_t a = c.channels > colours ? at(colours, i) : 65535;
      const uint16_t expected[4] = {b, g, r, a};
      for (int k = 0; k < 4; ++k) ASSERT_EQ(m[i * 4 + size_t(k)], expected[k] >> 8) << c.what << " pixel " << i << "." << k;
      if (c.depth != 16) continue;
      // The wide pixels are in R, G, B, A order, unlike the B, G, R, A of the 8-bit composite.
      const uint16_t wide[4] = {r, g, b, a};
      for (int k = 0; k < 4; ++k)
        ASSERT_EQ(l.doc->mergedWidePixels[i * 4 + size_t(k)], wide[k]) << c.what << " wide " << i << "." << k;
    }
  }
}

// Alpha comes from the plane after the colours either because that channel is unnamed or, when it
// is a named extra channel, because the layer count is negative. CMYK has four colour planes, so
// its alpha is the fifth, 50.
TEST(MergedImage, TransparencyIsThePlaneAfterTheColours) {
  struct Case {
    const char* what;
    uint16_t mode;
    uint16_t channels;
    bool negativeCount;
    ByteVector pixel;  // B, G, R, A
  } cases[] = {
      // Planes hold 10, 20, 30, 40, 50 in order.
      {"rgb + alpha", RGB, 4, false, {30, 20, 10, 40}},
      {"rgb opaque", RGB, 3, false, {30, 20, 10, 255}},
      {"gray + alpha", Grayscale, 2, false, {10, 10, 10, 20}},
      {"gray, extra channel, negative count", Grayscale, 2, true, {10, 10, 10, 20}},
      {"rgb, extra channel, negative count", RGB, 4, true, {30, 20, 10, 40}},
      {"cmyk + alpha", CMYK, 5, false, {5, 4, 2, 50}},
  };
  for (const Case& c : cases) {
    Psd psd;
    psd.colorMode = c.mode;
    psd.channels = c.channels;
    psd.mergedPlanes = {{10}, {20}, {30}, {40}, {50}};
    if (c.negativeCount) {
      // One extra channel named: the count alone gives no transparency plane.
      psd.resources.push_back({1006, "", Bytes().pascal("Alpha 1", 1)});
      fixture::Layer layer;
      layer.channels = {{0, {1}}};
      psd.layers = {layer};
      psd.negativeLayerCount = true;
    }
    // A full load is needed: the sign of the layer count is in the layer section, and a
    // merged-only load would not exercise the reader that finds it.
    fixture::Loaded l = fixture::load(fixture::buildPsd(psd), LoadAll);
    ASSERT_EQ(l.status, 0) << c.what;
    if (c.negativeCount) {
      // Naming the channel takes it out of the base channels, leaving 1 of 2 for grey and 3 of 4
      // for RGB.
      ASSERT_EQ(l.doc->baseChannelCount, c.channels - 1) << c.what;
      ASSERT_TRUE(l.doc->negativeLayerCount) << c.what << " (the layer reader sets it)";
      ASSERT_NE(l.doc->extraChannels[0].plane, nullptr) << c.what;
      // The plane serves twice: as the alpha of the composite and, unchanged, as the extra
      // channel.
      EXPECT_EQ(l.doc->extraChannels[0].plane[0], c.pixel[3]) << c.what << ": still an extra plane";
    }
    EXPECT_EQ(mergedOf(l), c.pixel) << c.what;
  }
}

TEST(MergedImage, ExtraChannelPlanes) {
  Psd psd;
  psd.channels = 5;
  psd.width = 2;
  psd.depth = 16;
  // Two names for five channels leave three base channels, so the fourth plane is an extra channel
  // and not transparency. The composite stays opaque although that plane holds 0xAB and 0xCD.
  psd.resources.push_back({1006, "", Bytes().pascal("Alpha 1", 1).pascal("Spot", 1)});
  psd.mergedPlanes = {{1, 0, 2, 0}, {3, 0, 4, 0}, {5, 0, 6, 0}, {0xAB, 1, 0xCD, 2}, {7, 9, 8, 9}};
  fixture::Loaded l = fixture::load(fixture::buildPsd(psd), LoadMergedOnly);
  ASSERT_EQ(l.status, 0);
  EXPECT_EQ(l.doc->extraChannelCount, 2);
  EXPECT_EQ(l.doc->baseChannelCount, 3);
  EXPECT_EQ(mergedOf(l), (ByteVector{5, 3, 1, 255, 6, 4, 2, 255}));
  // Extra planes are reduced to one byte a pixel, the high byte of each sample: AB 01 and CD 02
  // become AB and CD.
  EXPECT_EQ(ByteVector(l.doc->extraChannels[0].plane.get(), l.doc->extraChannels[0].plane.get() + 2),
            (ByteVector{0xAB, 0xCD}));
  EXPECT_EQ(ByteVector(l.doc->extraChannels[1].plane.get(), l.doc->extraChannels[1].plane.get() + 2),
            (ByteVector{7, 8}));
}

// A load of layers or of the thumbnail succeeds without making a composite, even though the file
// has one.
TEST(MergedImage, LoadModeGates) {
  Psd psd = rgb2x1();
  fixture::Layer layer;
  layer.channels = {{0, {9}}};
  psd.layers = {layer};
  fixture::Loaded layers = fixture::load(fixture::buildPsd(psd), LoadLayers);
  ASSERT_EQ(layers.status, 0);
  EXPECT_EQ(layers.doc->mergedPixels, nullptr);
  fixture::Loaded thumb = fixture::load(fixture::buildPsd(rgb2x1()), LoadThumbnailOnly);
  ASSERT_EQ(thumb.status, 0);
  EXPECT_EQ(thumb.doc->mergedPixels, nullptr);
}

// The planes alone would take 100 GB: the budget refuses them before any
// allocation is tried, and the load says which limit it was.
TEST(MergedImage, OversizedCanvasExceedsTheBudgetNotAWrap) {
  // 30000 * 30000 pixels of 2 bytes in 56 channels are 100,800,000,000 bytes. Cut to 32 bits that
  // would be 2,015,752,192, a size that might well be granted, so the status must come from the
  // full product. The file itself stays tiny, as it carries no samples.
  Psd psd;
  psd.width = 30000;
  psd.height = 30000;
  psd.depth = 16;
  psd.channels = 56;
  psd.rawImageData = Bytes().u16(0);
  fixture::Loaded l = fixture::load(fixture::buildPsd(psd), LoadMergedOnly);
  EXPECT_EQ(l.status, StatusLimitExceeded);
  EXPECT_EQ(l.limit, Limit::MemoryBudget);
}

// Per-mode conversions of one pixel (planes hold one sample each).
TEST(PixelConversion, ModesAndDepths) {
  // Stored CMYK is inverted, with 0 as full ink. Full cyan gives a red of 1, not 0, whereas a
  // black of 0 gives true 0 in all three colours. Multichannel planes are taken as inks in the
  // same way: with one plane the two absent ones act as full ink, hence 1, 1, 255. Three 16-bit
  // multichannel planes load without an error but leave the pixel all zero, alpha included.
  struct Case {
    const char* what;
    uint16_t mode;
    uint16_t depth;
    uint16_t channels;
    std::vector<ByteVector> planes;
    ByteVector pixel;
  } cases[] = {
      {"gray 8", Grayscale, 8, 1, {{0x80}}, {0x80, 0x80, 0x80, 0xFF}},
      {"gray 16", Grayscale, 16, 1, {{0x12, 0x34}}, {0x12, 0x12, 0x12, 0xFF}},
      {"duotone as gray", Duotone, 8, 1, {{0x40}}, {0x40, 0x40, 0x40, 0xFF}},
      {"rgb 16", RGB, 16, 3, {{1, 9}, {2, 9}, {3, 9}}, {3, 2, 1, 0xFF}},
      {"cmyk cyan", CMYK, 8, 4, {{0}, {255}, {255}, {255}}, {255, 255, 1, 255}},
      {"cmyk no black", CMYK, 8, 4, {{200}, {100}, {50}, {0}}, {0, 0, 0, 255}},
      {"cmyk 16", CMYK, 16, 4, {{0, 0}, {255, 0}, {255, 0}, {255, 0}}, {255, 255, 1, 255}},
      {"multichannel 0", Multichannel, 8, 3, {{0}, {0}, {0}}, {1, 1, 1, 255}},
      {"multichannel 255", Multichannel, 8, 3, {{255}, {255}, {255}}, {255, 255, 255, 255}},
      {"multichannel as cmyk", Multichannel, 8, 4, {{0}, {255}, {255}, {255}}, {255, 255, 1, 255}},
      {"multichannel one plane", Multichannel, 8, 1, {{255}}, {1, 1, 255, 255}},
      {"multichannel 16 unconverted", Multichannel, 16, 3, {{255, 0}, {255, 0}, {255, 0}}, {0, 0, 0, 0}},
      {"lab 255 is not white", Lab, 8, 3, {{255}, {128}, {128}}, {0xFD, 0xFD, 0xFD, 0xFF}},
      {"lab black", Lab, 16, 3, {{0, 0}, {128, 0}, {128, 0}}, {0, 0, 0, 0xFF}},
      {"lab + alpha", Lab, 8, 4, {{255}, {128}, {128}, {0x40}}, {0xFD, 0xFD, 0xFD, 0x40}},
  };
  for (const Case& c : cases) {
    Psd psd;
    psd.colorMode = c.mode;
    psd.depth = c.depth;
    psd.channels = c.channels;
    psd.mergedPlanes = c.planes;
    fixture::Loaded l = fixture::load(fixture::buildPsd(psd), LoadMergedOnly);
    ASSERT_EQ(l.status, 0) << c.what;
    EXPECT_EQ(mergedOf(l), c.pixel) << c.what;
  }
}

TEST(PixelConversion, BitmapRowsStartOnBytes) {
  Psd psd;
  psd.colorMode = Bitmap;
  psd.depth = 1;
  psd.channels = 1;
  psd.width = 9;
  psd.height = 2;
  // Nine pixels take two bytes a row, and a set bit is black. Row 0 is 80 7F and row 1 is 00 80.
  // If the rows were packed without a gap, row 1 would start at the second bit of 0x7F and its
  // first pixel would be black; the white expected at (0, 1) rules that out.
  psd.mergedPlanes = {{0x80, 0x7F, 0x00, 0x80}};
  fixture::Loaded l = fixture::load(fixture::buildPsd(psd), LoadMergedOnly);
  ASSERT_EQ(l.status, 0);
  const ByteVector m = mergedOf(l);
  auto px = [&](int x, int y) { return m[size_t(y * 9 + x) * 4]; };
  EXPECT_EQ(px(0, 0), 0);    // bit 1: black
  EXPECT_EQ(px(1, 0), 255);  // bit 0: white
  EXPECT_EQ(px(8, 0), 255);  // the 7 low bits of byte 2 are ignored
  EXPECT_EQ(px(0, 1), 255);
  EXPECT_EQ(px(8, 1), 0);
  EXPECT_EQ(m[3], 255);
}

// Index 15 is the last valid one for a count of 16, and 16 is already outside. Both an index
// beyond the count and the transparent index give white with alpha 0, not their palette colour.
TEST(PixelConversion, IndexedRules) {
  struct Case {
    const char* what;
    std::vector<fixture::Resource> resources;
    uint8_t index;
    ByteVector pixel;
  } cases[] = {
      {"plain", {}, 0, {0x30, 0x20, 0x10, 0xFF}},
      {"beyond the count", {{1046, "", Bytes().u16(16)}}, 16, {255, 255, 255, 0}},
      {"within the count", {{1046, "", Bytes().u16(16)}}, 15, {0x3F, 0x2F, 0x1F, 0xFF}},
      {"transparent index", {{1047, "", Bytes().u16(3)}}, 3, {255, 255, 255, 0}},
      {"other index", {{1047, "", Bytes().u16(3)}}, 4, {0x34, 0x24, 0x14, 0xFF}},
  };
  for (const Case& c : cases) {
    Psd psd;
    psd.colorMode = Indexed;
    psd.channels = 1;
    // The palette is stored by channel: 256 reds from 0x10, then greens from 0x20, then blues from
    // 0x30. Index 4 is therefore 0x14, 0x24, 0x34, which reads 34 24 14 in the composite.
    for (int ch = 0; ch < 3; ++ch) {
      for (int i = 0; i < 256; ++i) psd.colorModeData.u8(uint32_t(0x10 * (ch + 1) + i));
    }
    psd.resources = c.resources;
    psd.mergedPlanes = {{c.index}};
    // The merged-only load (the fallback of a damaged layer section) must
    // convert like the full one.
    fixture::Loaded l = fixture::load(fixture::buildPsd(psd), LoadMergedOnly);
    ASSERT_EQ(l.status, 0) << c.what;
    EXPECT_EQ(mergedOf(l), c.pixel) << c.what;
  }
}

TEST(PixelConversion, MissingPlanesAreNotRead) {
  // One plane present, the converters reading three: stand-ins, no overread
  // (the plane buffer holds exactly one plane).
  Document doc{};
  uint8_t plane[2] = {200, 100};
  uint8_t out[8] = {};
  doc.colorMode = RGB;
  doc.depth = 8;
  doc.channelCount = 1;
  doc.baseChannelCount = 1;
  doc.canvasWidth = 2;
  doc.canvasHeight = 1;
  // The size of one plane in bytes, equal to the whole allocation below, so a read of a second
  // plane would leave the buffer.
  doc.planeSize = 2;
  ASSERT_TRUE(docAllocInto(doc, doc.planeData, sizeof plane));
  std::memcpy(doc.planeData.get(), plane, sizeof plane);
  // The composite is written straight into the local array, and convertMergedImage runs on a
  // document filled in by hand, without a load.
  doc.mergedPixels = out;
  EXPECT_EQ(convertMergedImage(doc), 0);
  // Red comes from the one plane, 200 and then 100; the absent green and blue are 0, and alpha is
  // opaque.
  EXPECT_EQ(ByteVector(out, out + 8), (ByteVector{0, 0, 200, 255, 0, 0, 100, 255}));
}

}  // namespace
