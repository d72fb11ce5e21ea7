// Bitmap output (premultiplied DIB sections) and PNG export.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <vector>

#include "api/DibSection.h"
#include "api/PngExport.h"
#include "support/PngReader.h"
#include "support/PsdBuilder.h"
#include "tessarine/win32.h"

using namespace radadi;

TEST(DibSection, PremultipliesAndKeepsTheHeaderValues) {
  const std::vector<uint8_t> src = {200, 100, 50, 128, 200, 100, 50, 255, 200, 100, 50, 0,
                                    255, 255, 255, 1};
  HBITMAP bmp = makeDibSection(2, 2, src.data());
  ASSERT_NE(bmp, nullptr);
  DIBSECTION ds{};
  ASSERT_EQ(GetObject(bmp, sizeof ds, &ds), static_cast<int>(sizeof ds));
  EXPECT_EQ(ds.dsBmih.biSize, 40u);
  EXPECT_EQ(ds.dsBmih.biWidth, 2);
#if defined(_WIN32)
  // Real GDI reports the height without the top-down sign.
  EXPECT_EQ(ds.dsBmih.biHeight, 2);
#else
  EXPECT_EQ(ds.dsBmih.biHeight, -2);
#endif
  EXPECT_EQ(ds.dsBmih.biPlanes, 1);
  EXPECT_EQ(ds.dsBmih.biBitCount, 32);
  EXPECT_EQ(ds.dsBmih.biCompression, BI_RGB);
  EXPECT_EQ(ds.dsBmih.biSizeImage, 16u);
  const auto* bits = static_cast<const uint8_t*>(ds.dsBm.bmBits);
  const std::vector<uint8_t> want = {100, 50, 25, 128, 200, 100, 50, 255, 0, 0, 0, 0, 1, 1, 1, 1};
  EXPECT_EQ(std::vector<uint8_t>(bits, bits + 16), want);
  EXPECT_TRUE(DeleteObject(bmp));
}

TEST(DibSection, DivisionBy255IsExactForEveryProduct) {
  std::vector<uint8_t> src(256 * 256 * 4);
  for (int c = 0; c < 256; ++c)
    for (int a = 0; a < 256; ++a) {
      uint8_t* p = &src[static_cast<size_t>(c * 256 + a) * 4];
      p[0] = p[1] = p[2] = static_cast<uint8_t>(c);
      p[3] = static_cast<uint8_t>(a);
    }
  HBITMAP bmp = makeDibSection(256, 256, src.data());
  ASSERT_NE(bmp, nullptr);
  BITMAP bm{};
  ASSERT_EQ(GetObject(bmp, sizeof bm, &bm), static_cast<int>(sizeof bm));
  const auto* bits = static_cast<const uint8_t*>(bm.bmBits);
  for (int c = 0; c < 256; ++c)
    for (int a = 0; a < 256; ++a)
      ASSERT_EQ(bits[static_cast<size_t>(c * 256 + a) * 4], c * a / 255) << c << " " << a;
  DeleteObject(bmp);
}

TEST(DibSection, ZeroHeightOrNoPixelsCopiesNothing) {
  // The stand-in refuses a zero-sized section, as GDI does.
  EXPECT_EQ(makeDibSection(0, 4, nullptr), nullptr);
  HBITMAP bmp = makeDibSection(1, 1, nullptr);
  ASSERT_NE(bmp, nullptr);
  DeleteObject(bmp);
}

TEST(PngExport, OnePixelIsWrittenAsRgba) {
  const std::vector<uint8_t> src = {10, 20, 30, 40};
  const std::string path = fixture::tempDir() + "/one.png";
  ASSERT_TRUE(writePngFile(src.data(), 1, 1, path.c_str()));
  auto png = fixture::readPng(path);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 1);
  EXPECT_EQ(png.height, 1);
  EXPECT_EQ(png.rgba, (std::vector<uint8_t>{30, 20, 10, 40}));
}

TEST(PngExport, RowsAreTopDown) {
  // 3 x 2: top row red, bottom row blue.
  const std::vector<uint8_t> src = {0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255,
                                    255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
  const std::string path = fixture::tempDir() + "/rows.png";
  ASSERT_TRUE(writePngFile(src.data(), 3, 2, path.c_str()));
  auto png = fixture::readPng(path);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 3);
  EXPECT_EQ(png.height, 2);
  EXPECT_EQ(png.rgba[0], 255);       // first pixel red
  EXPECT_EQ(png.rgba[3 * 4 + 2], 255);  // first pixel of the second row blue
}

TEST(PngExport, Failures) {
  const std::vector<uint8_t> src(16, 0);
  EXPECT_FALSE(writePngFile(nullptr, 1, 1, (fixture::tempDir() + "/none.png").c_str()));
  EXPECT_FALSE(writePngFile(src.data(), 1, 1, "/nonexistent-dir/x.png"));
  EXPECT_FALSE(writePngFile(src.data(), 0, 1, (fixture::tempDir() + "/zero.png").c_str()));
  EXPECT_FALSE(writePngFile(src.data(), 2, -1, (fixture::tempDir() + "/neg.png").c_str()));
}

#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

// A disk that fills up: the device that refuses every write, and a regular
// file that may grow only to a few hundred bytes (the file-size limit of a
// child process). Neither is reported as written; the regular file is gone.
TEST(PngExport, AWriteThatFailsIsReportedAndLeavesNoFile) {
  std::vector<uint8_t> noisy(64 * 64 * 4);
  for (size_t i = 0; i < noisy.size(); ++i) noisy[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  if (std::filesystem::exists("/dev/full")) {
    EXPECT_FALSE(writePngFile(noisy.data(), 64, 64, "/dev/full"));
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));  // a device is never removed
  }

  const std::string path = fixture::tempDir() + "/cut-short.png";
  std::filesystem::remove(path);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 300;
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(writePngFile(noisy.data(), 64, 64, path.c_str()) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "a PNG cut at 300 bytes was reported as written";
  EXPECT_FALSE(std::filesystem::exists(path));
}
#endif
