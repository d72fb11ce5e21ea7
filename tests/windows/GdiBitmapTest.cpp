// The bitmaps are real GDI objects on Windows: GDI itself must see the
// header, the row order and the premultiplied bits we hand it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "api/DibSection.h"
#include "support/PsdBuilder.h"
#include "tessarine/PSDFile.h"
#include "tessarine/win32.h"

namespace {

// GDI's view of one pixel, through a memory device context (COLORREF: R, G, B).
COLORREF pixelSeenByGdi(HBITMAP bitmap, int x, int y) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  const COLORREF c = GetPixel(dc, x, y);
  SelectObject(dc, old);
  DeleteDC(dc);
  return c;
}

}  // namespace

TEST(GdiBitmap, SectionHeaderRowsAndPremultipliedBits) {
  // Two rows of two BGRA pixels: the top row first.
  const std::vector<uint8_t> src = {200, 100, 50, 128, 10, 20, 30, 255,  //
                                    90, 60, 30, 0,     255, 255, 255, 1};
  HBITMAP bitmap = radadi::makeDibSection(2, 2, src.data());
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(GetObjectType(bitmap), static_cast<DWORD>(OBJ_BITMAP));

  DIBSECTION ds{};
  ASSERT_EQ(GetObject(bitmap, sizeof ds, &ds), static_cast<int>(sizeof ds));
  EXPECT_EQ(ds.dsBmih.biSize, 40u);
  EXPECT_EQ(ds.dsBmih.biWidth, 2);
  // GDI reports the height without the top-down sign; the row order is
  // checked through GetPixel below.
  EXPECT_EQ(std::abs(ds.dsBmih.biHeight), 2);
  EXPECT_EQ(ds.dsBmih.biPlanes, 1);
  EXPECT_EQ(ds.dsBmih.biBitCount, 32);
  EXPECT_EQ(ds.dsBmih.biCompression, static_cast<DWORD>(BI_RGB));
  EXPECT_EQ(ds.dsBmih.biSizeImage, 16u);
  EXPECT_EQ(ds.dsBm.bmWidthBytes, 8);
  EXPECT_EQ(ds.dsBm.bmBitsPixel, 32);
  EXPECT_EQ(ds.dshSection, nullptr);
  ASSERT_NE(ds.dsBm.bmBits, nullptr);
  const auto* bits = static_cast<const uint8_t*>(ds.dsBm.bmBits);
  const std::vector<uint8_t> want = {100, 50, 25, 128, 10, 20, 30, 255,  //
                                     0, 0, 0, 0,       1, 1, 1, 1};
  EXPECT_EQ(std::vector<uint8_t>(bits, bits + 16), want);

  EXPECT_EQ(pixelSeenByGdi(bitmap, 0, 0), RGB(25, 50, 100));  // top-left
  EXPECT_EQ(pixelSeenByGdi(bitmap, 1, 0), RGB(30, 20, 10));
  EXPECT_EQ(pixelSeenByGdi(bitmap, 0, 1), RGB(0, 0, 0));      // bottom-left
  EXPECT_TRUE(DeleteObject(bitmap));
}

TEST(GdiBitmap, LayerBitmapAndRectangleOfAnOpenDocument) {
  // One 2x1 layer at (3, 1): its left pixel red, its right one half-covered blue.
  fixture::Layer layer;
  layer.top = 1;
  layer.left = 3;
  layer.bottom = 2;
  layer.right = 5;
  layer.name = "two";
  layer.channels = {{-1, {255, 128}}, {0, {255, 0}}, {1, {0, 0}}, {2, {0, 200}}};
  fixture::Psd psd;
  psd.channels = 3;
  psd.width = 8;
  psd.height = 4;
  psd.layers = {layer};
  PSDFile file;
  ASSERT_TRUE(file.open(fixture::writeTempFile(fixture::buildPsd(psd), "gdi-layer.psd").c_str()));
  ASSERT_EQ(file.layerCount(), 1);

  const RECT r = file.layerDimension(0);
  RECT expected;
  ASSERT_TRUE(SetRect(&expected, 3, 1, 5, 2));
  EXPECT_TRUE(EqualRect(&r, &expected));

  HBITMAP bitmap = file.layerBitmap(0);
  ASSERT_NE(bitmap, nullptr);
  BITMAP bm{};
  ASSERT_EQ(GetObject(bitmap, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 2);
  EXPECT_EQ(bm.bmHeight, 1);
  EXPECT_EQ(pixelSeenByGdi(bitmap, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(pixelSeenByGdi(bitmap, 1, 0), RGB(0, 0, 200 * 128 / 255));
  EXPECT_TRUE(DeleteObject(bitmap));
}
