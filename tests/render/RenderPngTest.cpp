// A render compressed as it is drawn: the same PNG bytes as the render handed
// to the encoder afterwards, on any thread counts, and its failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/PsdBuilder.h"
#include "tessarine/tessarine.h"
#include "tessarine/tessarine.hpp"

namespace {

using fixture::ByteVector;
using fixture::Layer;
using fixture::Psd;

// Big enough for the PNG to go in pieces (over 1 MB in 8 bits), with layers
// that cover the rows unevenly and soft alpha.
constexpr int32_t kWidth = 700, kHeight = 600;

Layer gradientLayer(int32_t left, int32_t top, int32_t w, int32_t h, int seed, const std::string& blend) {
  Layer l;
  l.left = left;
  l.top = top;
  l.right = left + w;
  l.bottom = top + h;
  l.blendKey = blend;
  const int16_t ids[4] = {0, 1, 2, -1};
  for (int c = 0; c < 4; ++c) {
    fixture::Channel ch;
    ch.id = ids[c];
    ch.plane.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        ch.plane[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
            static_cast<uint8_t>((x * (c + 1) + y * (seed + 2) + seed * 37 + ((x * y) >> 5)) & 0xFF);
    l.channels.push_back(ch);
  }
  return l;
}

ByteVector document() {
  Psd psd;
  psd.width = kWidth;
  psd.height = kHeight;
  psd.layers = {gradientLayer(0, 0, kWidth, kHeight, 0, "norm"), gradientLayer(100, 50, 300, 200, 1, "mul "),
                gradientLayer(350, 300, 350, 300, 2, "scrn"), gradientLayer(20, 400, 64, 64, 3, "norm")};
  return fixture::buildPsd(psd);
}

struct Opened {
  tessarine_document* doc = nullptr;
  explicit Opened(const ByteVector& bytes) {
    EXPECT_EQ(tessarine_open_memory(bytes.data(), bytes.size(), nullptr, &doc, nullptr), TESSARINE_OK);
  }
  ~Opened() { tessarine_close(doc); }
};

std::vector<uint8_t> renderThenEncode(tessarine_document* doc, int format, const tessarine_render_options& r,
                                      const tessarine_png_options& p) {
  const size_t size = tessarine_buffer_size(format, kWidth, kHeight);
  std::vector<uint8_t> pixels(size);
  EXPECT_EQ(tessarine_render(doc, &r, format, pixels.data(), size, size / kHeight, nullptr), TESSARINE_OK);
  uint8_t* png = nullptr;
  size_t bytes = 0;
  EXPECT_EQ(tessarine_encode_pixels_png(pixels.data(), format, kWidth, kHeight, size / kHeight, &p, &png, &bytes),
            TESSARINE_OK);
  std::vector<uint8_t> out(png, png + bytes);
  tessarine_free(png);
  return out;
}

std::vector<uint8_t> renderAsDrawn(tessarine_document* doc, int format, const tessarine_render_options& r,
                                   const tessarine_png_options& p, int* status = nullptr) {
  uint8_t* png = nullptr;
  size_t bytes = 0;
  tessarine_render_report report;
  tessarine_render_report_init(&report);
  const int s = tessarine_render_pixels_png(doc, &r, format, &p, &png, &bytes, &report);
  if (status != nullptr) *status = s;
  std::vector<uint8_t> out(png, png + bytes);
  tessarine_free(png);
  return out;
}

TEST(RenderPng, TheSameBytesAsTheRenderEncodedAfterwardsOnAnyThreads) {
  const ByteVector bytes = document();
  Opened d(bytes);
  ASSERT_NE(d.doc, nullptr);
  struct Case {
    int format, renderThreads, pngThreads, level;
  };
  const Case cases[] = {{TESSARINE_RGBA8, 1, 1, -1}, {TESSARINE_RGBA8, 4, 1, 1}, {TESSARINE_RGBA8, 1, 4, -1},
                        {TESSARINE_RGBA8, 3, 5, 6},  {TESSARINE_RGBA16, 4, 3, 1}, {TESSARINE_RGBA16, 2, 1, -1}};
  for (const Case& c : cases) {
    tessarine_render_options r;
    tessarine_render_options_init(&r);
    r.threads = c.renderThreads;
    tessarine_png_options p;
    tessarine_png_options_init(&p);
    p.threads = c.pngThreads;
    p.level = c.level;
    const std::string what = "format " + std::to_string(c.format) + ", render threads " +
                             std::to_string(c.renderThreads) + ", PNG threads " + std::to_string(c.pngThreads);
    const std::vector<uint8_t> drawn = renderAsDrawn(d.doc, c.format, r, p);
    ASSERT_FALSE(drawn.empty()) << what;
    EXPECT_TRUE(drawn == renderThenEncode(d.doc, c.format, r, p)) << what;
  }
}

TEST(RenderPng, TheWrapperGivesTheSameBytes) {
  const ByteVector bytes = document();
  Opened d(bytes);
  ASSERT_NE(d.doc, nullptr);
  tessarine_render_options r;
  tessarine_render_options_init(&r);
  tessarine_png_options p;
  tessarine_png_options_init(&p);
  const tessarine::Document doc = tessarine::Document::open(std::span<const uint8_t>(bytes.data(), bytes.size()));
  EXPECT_TRUE(doc.renderPng() == renderAsDrawn(d.doc, TESSARINE_RGBA8, r, p));
}

TEST(RenderPng, FailuresSayWhyAndHandOutNothing) {
  const ByteVector bytes = document();
  Opened d(bytes);
  ASSERT_NE(d.doc, nullptr);
  tessarine_render_options r;
  tessarine_render_options_init(&r);
  tessarine_png_options p;
  tessarine_png_options_init(&p);
  uint8_t* png = nullptr;
  size_t size = 0;
  EXPECT_EQ(tessarine_render_pixels_png(d.doc, &r, TESSARINE_GRAY8, &p, &png, &size, nullptr), TESSARINE_ERROR_ARGUMENT);
  EXPECT_EQ(tessarine_render_pixels_png(d.doc, &r, TESSARINE_RGBA8, &p, nullptr, &size, nullptr),
            TESSARINE_ERROR_ARGUMENT);
  EXPECT_EQ(tessarine_render_pixels_png(nullptr, &r, TESSARINE_RGBA8, &p, &png, &size, nullptr),
            TESSARINE_ERROR_ARGUMENT);
  p.level = 12;
  EXPECT_EQ(tessarine_render_pixels_png(d.doc, &r, TESSARINE_RGBA8, &p, &png, &size, nullptr),
            TESSARINE_ERROR_ARGUMENT);
  tessarine_png_options_init(&p);
  r.layer = 99;  // no such layer: the render fails after the PNG has begun waiting for its rows
  p.threads = 4;
  int status = 0;
  EXPECT_TRUE(renderAsDrawn(d.doc, TESSARINE_RGBA8, r, p, &status).empty());
  EXPECT_EQ(status, TESSARINE_ERROR_ARGUMENT);
  EXPECT_EQ(png, nullptr);
  EXPECT_EQ(size, 0u);

  // The smallest budget the document opens in leaves no room for the canvas
  // in 16 bits (3.4 MB).
  tessarine_document* tight = nullptr;
  for (uint64_t budget = 1u << 20; tight == nullptr && budget < (64u << 20); budget += 256u << 10) {
    tessarine_options o;
    tessarine_options_init(&o);
    o.memory_budget = budget;
    o.composite_fallback = 0;
    if (tessarine_open_memory(bytes.data(), bytes.size(), &o, &tight, nullptr) != TESSARINE_OK) tight = nullptr;
  }
  ASSERT_NE(tight, nullptr);
  tessarine_render_options_init(&r);
  EXPECT_EQ(tessarine_render_pixels_png(tight, &r, TESSARINE_RGBA16, &p, &png, &size, nullptr), TESSARINE_ERROR_LIMIT);
  EXPECT_EQ(png, nullptr);
  tessarine_close(tight);
}

}  // namespace
