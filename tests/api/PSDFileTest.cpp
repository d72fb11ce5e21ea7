// The exported class: neutral answers, open/close, shared handles.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/PsdBuilder.h"
#include "tessarine/PSDFile.h"

namespace {

std::string layerlessRgb(const std::string& name, int32_t width = 4, int32_t height = 3) {
  fixture::Psd psd;
  psd.width = width;
  psd.height = height;
  psd.mergedPlanes = {fixture::ByteVector(static_cast<size_t>(width * height), 200)};
  return fixture::writeTempFile(fixture::buildPsd(psd), name);
}

std::vector<char> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void expectNeutral(PSDFile& f) {
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(f.width(), 0);
  EXPECT_EQ(f.height(), 0);
  EXPECT_EQ(f.colorMode(), 0);
  EXPECT_EQ(f.bitsPerPixel(), 0);
  EXPECT_EQ(f.layerCount(), 0);
  EXPECT_EQ(f.layerName(0), nullptr);
  const RECT r = f.layerDimension(0);
  EXPECT_EQ(r.left | r.top | r.right | r.bottom, 0);
  EXPECT_EQ(f.layerBitmap(0), nullptr);
  EXPECT_EQ(f.layerBitsPerPixel(0), 0);
  EXPECT_EQ(f.layerOpacity(0), 0);
  EXPECT_FALSE(f.saveAsPNG(0, (fixture::tempDir() + "/n0.png").c_str()));
  EXPECT_FALSE(f.saveAsPNG((fixture::tempDir() + "/n1.png").c_str()));
  EXPECT_EQ(f.merged(), nullptr);
}

}  // namespace

static_assert(sizeof(PSDFile) == sizeof(void*));

TEST(PSDFile, NeutralBeforeOpenAfterCloseAndAfterAFailedOpen) {
  PSDFile f;
  expectNeutral(f);
  ASSERT_TRUE(f.open(layerlessRgb("neutral.psd").c_str()));
  EXPECT_TRUE(f.IsOpen());
  f.close();
  expectNeutral(f);
  EXPECT_FALSE(f.open("/nonexistent/missing.psd"));
  expectNeutral(f);
}

TEST(PSDFile, CanvasOfAnOpenDocument) {
  fixture::Psd psd;
  psd.channels = 4;
  psd.width = 7;
  psd.height = 5;
  PSDFile f;
  ASSERT_TRUE(f.open(fixture::writeTempFile(fixture::buildPsd(psd), "rgba.psd").c_str()));
  EXPECT_EQ(f.width(), 7);
  EXPECT_EQ(f.height(), 5);
  EXPECT_EQ(f.colorMode(), RGB);
  EXPECT_EQ(f.bitsPerPixel(), 32);
}

TEST(PSDFile, LayerlessDocumentHasTheCompositeLayer) {
  PSDFile f;
  ASSERT_TRUE(f.open(layerlessRgb("layerless.psd", 4, 3).c_str()));
  ASSERT_EQ(f.layerCount(), 1);
  const RECT r = f.layerDimension(0);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 4);
  EXPECT_EQ(r.bottom, 3);
  EXPECT_EQ(f.layerOpacity(0), 255);
  EXPECT_STREQ(f.layerName(0), "");
  HBITMAP layer = f.layerBitmap(0);
  HBITMAP merged = f.merged();
  ASSERT_NE(layer, nullptr);
  ASSERT_NE(merged, nullptr);
  BITMAP a{}, b{};
  GetObject(layer, sizeof a, &a);
  GetObject(merged, sizeof b, &b);
  EXPECT_EQ(0, std::memcmp(a.bmBits, b.bmBits, 4 * 3 * 4));
  DeleteObject(layer);
  DeleteObject(merged);
  // The layer's PNG is the composite's.
  const std::string layerPng = fixture::tempDir() + "/layerless-layer.png";
  const std::string mergedPng = fixture::tempDir() + "/layerless-merged.png";
  ASSERT_TRUE(f.saveAsPNG(0, layerPng.c_str()));
  ASSERT_TRUE(f.saveAsPNG(mergedPng.c_str()));
  EXPECT_EQ(readFile(layerPng), readFile(mergedPng));
  // Out of range indices give the neutral values.
  EXPECT_EQ(f.layerName(-1), nullptr);
  EXPECT_EQ(f.layerBitmap(f.layerCount()), nullptr);
  const RECT none = f.layerDimension(f.layerCount());
  EXPECT_EQ(none.left | none.top | none.right | none.bottom, 0);
}

TEST(PSDFile, CorruptLayerSectionStillOpensWithTheComposite) {
  fixture::Psd psd;
  psd.width = 2;
  psd.height = 2;
  fixture::Layer layer;
  layer.channels = {{0, {1}}, {1, {2}}, {2, {3}}};
  layer.signature = "XXXX";  // a record without its signature fails the full load
  psd.layers = {layer};
  PSDFile f;
  ASSERT_TRUE(f.open(fixture::writeTempFile(fixture::buildPsd(psd), "corrupt-layers.psd").c_str()));
  EXPECT_EQ(f.layerCount(), 0);
  HBITMAP merged = f.merged();
  EXPECT_NE(merged, nullptr);
  DeleteObject(merged);
}

TEST(PSDFile, ASecondOpenReplacesTheFirstAndAFailingOneCloses) {
  PSDFile f;
  ASSERT_TRUE(f.open(layerlessRgb("first.psd", 4, 3).c_str()));
  ASSERT_TRUE(f.open(layerlessRgb("second.psd", 9, 2).c_str()));
  EXPECT_EQ(f.width(), 9);
  EXPECT_EQ(f.layerCount(), 1);
  EXPECT_FALSE(f.open("/nonexistent/third.psd"));
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(f.layerCount(), 0);
}

TEST(PSDFile, CopiesShareOneDocumentAndReleaseItOnce) {
  const std::string path = layerlessRgb("shared.psd", 6, 2);
  auto* a = new PSDFile;
  ASSERT_TRUE(a->open(path.c_str()));
  PSDFile b(*a);
  PSDFile c;
  c = *a;
  EXPECT_EQ(b.width(), 6);
  EXPECT_EQ(c.width(), 6);
  c.close();  // a close through one is seen by all
  EXPECT_FALSE(a->IsOpen());
  EXPECT_FALSE(b.IsOpen());
  ASSERT_TRUE(b.open(path.c_str()));
  EXPECT_TRUE(a->IsOpen());
  delete a;  // the others keep the handle alive
  EXPECT_EQ(c.width(), 6);
  c = c;  // self-assignment changes nothing
  EXPECT_TRUE(c.IsOpen());
  PSDFile d;
  ASSERT_TRUE(d.open(path.c_str()));
  d = b;  // d's own handle is released, d now shares b's
  EXPECT_TRUE(d.IsOpen());
  d.close();
  EXPECT_FALSE(b.IsOpen());
}

TEST(PSDFile, SavesTheCompositeAsPng) {
  PSDFile f;
  ASSERT_TRUE(f.open(layerlessRgb("save.psd", 3, 2).c_str()));
  const std::string out = fixture::tempDir() + "/composite.png";
  EXPECT_TRUE(f.saveAsPNG(out.c_str()));
  EXPECT_TRUE(std::filesystem::file_size(out) > 0);
}
