// A PNG deflated in pieces on threads (tessarine_png_options.threads) is one
// valid zlib stream that libpng reads back to the very pixels it was given,
// in every setting the one-stream PNG takes, within 1 % of that file's size
// and the same bytes for any thread count; a picture too small for pieces
// stays the one-stream file; a failing source or sink stops it as it stops
// the one-stream PNG.
#include <gtest/gtest.h>

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tessarine/tessarine.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Reading {
  const Bytes* png;
  size_t at;
};

void readFromMemory(png_structp png, png_bytep out, size_t n) {
  auto* r = static_cast<Reading*>(png_get_io_ptr(png));
  if (n > r->png->size() - r->at) png_error(png, "short");
  std::memcpy(out, r->png->data() + r->at, n);
  r->at += n;
}

// The samples as stored (16-bit ones big-endian), rows one after another;
// empty when libpng refuses the file. Only plain locals here: libpng's
// errors jump back.
bool decodeInto(const Bytes& file, Bytes& out, png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  Reading reading{&file, 0};
  png_set_read_fn(png, &reading, readFromMemory);
  png_read_info(png, info);
  const size_t row = png_get_rowbytes(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  out.resize(row * height);
  for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, out.data() + row * y, nullptr);
  png_read_end(png, nullptr);
  return true;
}

Bytes decode(const Bytes& file) {
  Bytes out;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (!decodeInto(file, out, png, info)) out.clear();
  png_destroy_read_struct(&png, &info, nullptr);
  return out;
}

// A photo-like picture: smooth, a little noise, and flat runs.
Bytes picture(int width, int height, int bytesPerSample) {
  Bytes p(static_cast<size_t>(width) * height * 4 * bytesPerSample);
  uint32_t noise = 12345;
  for (size_t i = 0; i < p.size(); ++i) {
    noise = noise * 1664525u + 1013904223u;
    const size_t pixel = i / (4 * bytesPerSample);
    const size_t x = pixel % width, y = pixel / width;
    p[i] = static_cast<uint8_t>(y > static_cast<size_t>(height) * 3 / 4 ? 200 : (x / 3 + y / 2 + i % 4 * 50 + (noise >> 30)));
  }
  return p;
}

// The picture as PNG stores it: 16-bit samples big-endian.
Bytes stored(const Bytes& pixels, bool sixteen) {
  if (!sixteen) return pixels;
  Bytes out(pixels.size());
  for (size_t i = 0; i < pixels.size(); i += 2) {
    uint16_t v = 0;
    std::memcpy(&v, pixels.data() + i, 2);
    out[i] = static_cast<uint8_t>(v >> 8);
    out[i + 1] = static_cast<uint8_t>(v);
  }
  return out;
}

Bytes encode(const Bytes& pixels, int format, int width, int height, tessarine_png_options o, int threads) {
  o.threads = threads;
  uint8_t* png = nullptr;
  size_t size = 0;
  const size_t stride = static_cast<size_t>(width) * (format == TESSARINE_RGBA16 ? 8 : 4);
  Bytes out;
  if (tessarine_encode_pixels_png(pixels.data(), format, width, height, stride, &o, &png, &size) == TESSARINE_OK)
    out.assign(png, png + size);
  tessarine_free(png);
  return out;
}

struct Streamed {
  const Bytes* pixels;
  size_t rowBytes;
  int failAtRow = -1;    // the source fails at the band holding this row
  size_t failAfter = 0;  // the sink fails once it holds this many bytes (0: never)
  Bytes out;
};

int streamRows(void* user, int first, int count, void* rows, size_t stride) {
  auto* s = static_cast<Streamed*>(user);
  if (s->failAtRow >= first && s->failAtRow < first + count) return TESSARINE_ERROR_BUFFER;
  for (int r = 0; r < count; ++r)
    std::memcpy(static_cast<uint8_t*>(rows) + stride * r, s->pixels->data() + s->rowBytes * (first + r), s->rowBytes);
  return TESSARINE_OK;
}

int streamBytes(void* user, const uint8_t* data, size_t size) {
  auto* s = static_cast<Streamed*>(user);
  if (s->failAfter != 0 && s->out.size() + size > s->failAfter) return 1;
  s->out.insert(s->out.end(), data, data + size);
  return 0;
}

TEST(PngPieces, SamePixelsAsOneStreamInEverySetting) {
  struct Setting {
    const char* what;
    int level, strategy, filters;
  } settings[] = {
      {"libpng's defaults (adaptive filters)", -1, -1, 0},
      {"the tool's default (Up, run-length)", -1, 3, TESSARINE_PNG_FILTER_UP},
      {"stored (level 0)", 0, -1, 0},
      {"level 9, unfiltered", 9, -1, TESSARINE_PNG_FILTER_NONE},
      {"Paeth and Sub, Huffman only", 1, 2, TESSARINE_PNG_FILTER_PAETH | TESSARINE_PNG_FILTER_SUB},
  };
  for (const bool sixteen : {false, true}) {
    const int width = sixteen ? 333 : 701, height = sixteen ? 420 : 397;
    const int format = sixteen ? TESSARINE_RGBA16 : TESSARINE_RGBA8;
    const Bytes pixels = picture(width, height, sixteen ? 2 : 1);
    const Bytes expected = stored(pixels, sixteen);
    for (const Setting& s : settings) {
      const std::string what = std::string(s.what) + (sixteen ? ", 16-bit" : ", 8-bit");
      tessarine_png_options o;
      tessarine_png_options_init(&o);
      o.level = s.level;
      o.strategy = s.strategy;
      o.filters = s.filters;
      const Bytes one = encode(pixels, format, width, height, o, 1);
      const Bytes pieces = encode(pixels, format, width, height, o, 3);
      ASSERT_FALSE(pieces.empty()) << what;
      EXPECT_NE(pieces, one) << what << ": not in pieces";
      EXPECT_EQ(decode(one), expected) << what;
      EXPECT_EQ(decode(pieces), expected) << what;
      EXPECT_NEAR(static_cast<double>(pieces.size()), static_cast<double>(one.size()), one.size() * 0.01) << what;
      EXPECT_EQ(encode(pixels, format, width, height, o, 8), pieces) << what;

      Streamed streamed{&pixels, static_cast<size_t>(width) * (sixteen ? 8 : 4)};
      o.threads = 5;
      ASSERT_EQ(tessarine_stream_pixels_png(format, width, height, &o, streamRows, streamBytes, &streamed), TESSARINE_OK)
          << what;
      EXPECT_EQ(streamed.out, pieces) << what << ", streamed";
    }
  }
  // Under a megabyte a PNG stays one stream, whatever the threads.
  const Bytes small = picture(300, 200, 1);
  tessarine_png_options o;
  tessarine_png_options_init(&o);
  EXPECT_EQ(encode(small, TESSARINE_RGBA8, 300, 200, o, 6), encode(small, TESSARINE_RGBA8, 300, 200, o, 1));
}

TEST(PngPieces, AFailingSourceOrSinkStopsIt) {
  const int width = 800, height = 600;
  const Bytes pixels = picture(width, height, 1);
  tessarine_png_options o;
  tessarine_png_options_init(&o);
  o.threads = 4;
  o.strategy = 3;
  for (const int row : {0, 300, height - 1}) {
    Streamed s{&pixels, static_cast<size_t>(width) * 4, row};
    EXPECT_EQ(tessarine_stream_pixels_png(TESSARINE_RGBA8, width, height, &o, streamRows, streamBytes, &s),
              TESSARINE_ERROR_BUFFER)
        << row;
  }
  for (const size_t after : {size_t{50}, size_t{100000}, size_t{400000}}) {
    Streamed s{&pixels, static_cast<size_t>(width) * 4};
    s.failAfter = after;
    EXPECT_EQ(tessarine_stream_pixels_png(TESSARINE_RGBA8, width, height, &o, streamRows, streamBytes, &s),
              TESSARINE_ERROR_WRITE)
        << after;
  }
  o.threads = -1;
  uint8_t* png = nullptr;
  size_t size = 0;
  EXPECT_EQ(tessarine_encode_pixels_png(pixels.data(), TESSARINE_RGBA8, width, height, size_t{width} * 4, &o, &png,
                                        &size),
            TESSARINE_ERROR_ARGUMENT);
}

}  // namespace
