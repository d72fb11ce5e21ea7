// PNG files say what the document says beside its pixels: its resolution
// ("pHYs") and its embedded colour profile ("iCCP"). PSDFile's PNG files
// keep the bytes they always had.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/PsdBuilder.h"
#include "tessarine/PSDFile.h"
#include "tessarine/tessarine.h"

using fixture::Bytes;
using fixture::ByteVector;

namespace {

// A small display profile libpng accepts: its header (size, 'mntr', 'RGB ',
// 'XYZ ', 'acsp', the D50 illuminant) and one description tag.
Bytes displayProfile() {
  Bytes tag;
  tag.key("desc").u32(0).u32(5).text("Test").u8(0).zeros(3 + 4 + 4 + 2 + 1 + 67);
  Bytes icc;
  icc.u32(0).u32(0).u32(0x02100000).key("mntr").key("RGB ").key("XYZ ").zeros(12).key("acsp").zeros(24);
  icc.u32(0);                                 // rendering intent
  icc.u32(0x0000F6D6).u32(0x00010000).u32(0x0000D32D);  // D50
  icc.zeros(128 - icc.size());
  icc.u32(1).key("desc").u32(128 + 4 + 12).u32(static_cast<uint32_t>(tag.size()));
  icc.raw(tag);
  icc.patchU32(0, static_cast<uint32_t>(icc.size()));
  return icc;
}

// 300 pixels per inch across and 150 down.
Bytes resolution() { return Bytes().u32(300u << 16).u16(1).u16(1).u32(150u << 16).u16(1).u16(1); }

ByteVector document(const Bytes& icc) {
  fixture::Psd psd;
  psd.width = 3;
  psd.height = 2;
  psd.resources = {{1039, "", icc}, {1005, "", resolution()}};
  return fixture::buildPsd(psd);
}

// The PNG's chunks by type, their data as stored.
std::map<std::string, ByteVector> chunksOf(const uint8_t* png, size_t size) {
  std::map<std::string, ByteVector> chunks;
  for (size_t at = 8; at + 12 <= size;) {
    const uint32_t n = (uint32_t{png[at]} << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
    if (at + 12 + n > size) break;
    chunks[std::string(reinterpret_cast<const char*>(png + at + 4), 4)] = ByteVector(png + at + 8, png + at + 8 + n);
    at += 12 + n;
  }
  return chunks;
}

ByteVector profileIn(const ByteVector& iccp) {
  // Name, its NUL, the compression method, then the zlib stream.
  const size_t start = std::strlen(reinterpret_cast<const char*>(iccp.data())) + 2;
  std::vector<uint8_t> out(1 << 16);
  uLongf n = out.size();
  if (uncompress(out.data(), &n, iccp.data() + start, static_cast<uLong>(iccp.size() - start)) != Z_OK) return {};
  out.resize(n);
  return out;
}

TEST(PngMetadata, DocumentPngsCarryTheResolutionAndTheProfile) {
  const Bytes icc = displayProfile();
  const ByteVector bytes = document(icc);
  tessarine_document* doc = nullptr;
  ASSERT_EQ(tessarine_open_memory(bytes.data(), bytes.size(), nullptr, &doc, nullptr), TESSARINE_OK);
  uint8_t* png = nullptr;
  size_t size = 0;
  ASSERT_EQ(tessarine_encode_png(doc, -1, &png, &size), TESSARINE_OK);
  auto chunks = chunksOf(png, size);
  tessarine_free(png);
  ASSERT_EQ(chunks.count("pHYs"), 1u);
  // 300 and 150 per inch are 11811 and 5906 per metre; the unit is the metre.
  EXPECT_EQ(chunks["pHYs"], (ByteVector{0, 0, 0x2E, 0x23, 0, 0, 0x17, 0x12, 1}));
  ASSERT_EQ(chunks.count("iCCP"), 1u);
  EXPECT_EQ(profileIn(chunks["iCCP"]), icc.data);

  // Pixels the caller holds: no metadata unless asked, then the document's.
  const uint8_t rgba[3 * 2 * 4] = {};
  tessarine_png_options options;
  tessarine_png_options_init(&options);
  ASSERT_EQ(tessarine_encode_pixels_png(rgba, TESSARINE_RGBA8, 3, 2, 12, &options, &png, &size), TESSARINE_OK);
  chunks = chunksOf(png, size);
  tessarine_free(png);
  EXPECT_EQ(chunks.count("pHYs") + chunks.count("iCCP"), 0u);
  ASSERT_EQ(tessarine_png_metadata(doc, &options), TESSARINE_OK);
  ASSERT_EQ(tessarine_encode_pixels_png(rgba, TESSARINE_RGBA8, 3, 2, 12, &options, &png, &size), TESSARINE_OK);
  chunks = chunksOf(png, size);
  tessarine_free(png);
  EXPECT_EQ(chunks.count("pHYs"), 1u);
  EXPECT_EQ(profileIn(chunks["iCCP"]), icc.data);
  tessarine_close(doc);

  // PSDFile writes what it always wrote.
  const std::string path = fixture::writeTempFile(bytes, "png-metadata.psd");
  const std::string out = fixture::tempDir() + "/png-metadata-psdfile.png";
  PSDFile file;
  ASSERT_TRUE(file.open(path.c_str()));
  ASSERT_TRUE(file.saveAsPNG(out.c_str()));
  std::ifstream in(out, std::ios::binary);
  const ByteVector written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  chunks = chunksOf(written.data(), written.size());
  EXPECT_EQ(chunks.count("pHYs") + chunks.count("iCCP"), 0u);
}

// A profile libpng refuses, or none, costs the PNG nothing but its chunk.
TEST(PngMetadata, AProfileLibpngRefusesIsLeftOut) {
  Bytes broken = displayProfile();
  broken.data[36] = 'x';  // 'acsp' no more
  for (const Bytes& icc : {broken, Bytes().text("short")}) {
    const ByteVector bytes = document(icc);
    tessarine_document* doc = nullptr;
    ASSERT_EQ(tessarine_open_memory(bytes.data(), bytes.size(), nullptr, &doc, nullptr), TESSARINE_OK);
    uint8_t* png = nullptr;
    size_t size = 0;
    ASSERT_EQ(tessarine_encode_png(doc, -1, &png, &size), TESSARINE_OK);
    const auto chunks = chunksOf(png, size);
    tessarine_free(png);
    EXPECT_EQ(chunks.count("iCCP"), 0u);
    EXPECT_EQ(chunks.count("pHYs"), 1u);
    EXPECT_EQ(chunks.count("IEND"), 1u);
    tessarine_close(doc);
  }
}

}  // namespace
