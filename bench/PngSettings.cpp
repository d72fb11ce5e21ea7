// Times zlib strategies and libpng filters on photo-like pictures (and on the
// composites of any documents named on the command line), for choosing the
// tool's PNG default: the median time of a few encodes and the size.
//
//   tessarine_png_settings [--runs N] [FILE.psd ...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "tessarine/tessarine.h"

namespace {

// One row of the table of encoder settings. The three numbers go unchanged into
// tessarine_png_options through optionsOf, so they use the numbering of that interface.
struct Setting {
  const char* name;
  int level, strategy, filters;
};

// A picture ready for the encoder: four interleaved samples per pixel and rows packed without
// padding. main relies on the packing when it derives the stride from the buffer size.
struct Picture {
  std::string name;
  int format, width, height;
  std::vector<uint8_t> pixels;
};

// All five filter bits together, which lets the encoder choose among the filters row by row.
constexpr int kAll = TESSARINE_PNG_FILTER_NONE | TESSARINE_PNG_FILTER_SUB | TESSARINE_PNG_FILTER_UP |
                     TESSARINE_PNG_FILTER_AVERAGE | TESSARINE_PNG_FILTER_PAETH;

// Columns are label, level, strategy and filters. The strategy numbers are zlib's: 0 default, 1
// filtered, 2 Huffman only, 3 RLE, 4 fixed codes. The first row passes -1, -1 and 0 to stand for
// the library defaults, as its label says.
const Setting kSettings[] = {
    {"libpng default (6, filtered, all filters)", -1, -1, 0},
    {"level 6, default strategy, all filters", 6, 0, kAll},
    {"level 1, default strategy, all filters", 1, 0, kAll},
    {"level 1, default strategy, Sub", 1, 0, TESSARINE_PNG_FILTER_SUB},
    {"level 1, default strategy, Up", 1, 0, TESSARINE_PNG_FILTER_UP},
    {"level 1, default strategy, Paeth", 1, 0, TESSARINE_PNG_FILTER_PAETH},
    {"level 3, default strategy, Sub", 3, 0, TESSARINE_PNG_FILTER_SUB},
    {"level 6, filtered, Sub", 6, 1, TESSARINE_PNG_FILTER_SUB},
    {"Huffman only, Sub", 6, 2, TESSARINE_PNG_FILTER_SUB},
    {"Huffman only, Paeth", 6, 2, TESSARINE_PNG_FILTER_PAETH},
    {"RLE, all filters", 6, 3, kAll},
    {"RLE, none", 6, 3, TESSARINE_PNG_FILTER_NONE},
    {"RLE, Sub", 6, 3, TESSARINE_PNG_FILTER_SUB},
    {"RLE, Up", 6, 3, TESSARINE_PNG_FILTER_UP},
    {"RLE, Paeth", 6, 3, TESSARINE_PNG_FILTER_PAETH},
    {"fixed, Sub", 6, 4, TESSARINE_PNG_FILTER_SUB},
};

// The init call has to come first: it fills the whole structure, and the three assignments then
// override only what a row varies.
tessarine_png_options optionsOf(const Setting& s) {
  tessarine_png_options options;
  tessarine_png_options_init(&options);
  options.level = s.level;
  options.strategy = s.strategy;
  options.filters = s.filters;
  return options;
}

// Builds an opaque RGBA picture from three separately generated planes. The seeds are 1, 2 and 3,
// fixed so that each run of the tool encodes the same input.
Picture photo(int width, int height, int depth) {
  Picture p{std::string("photo-like ") + std::to_string(width) + "x" + std::to_string(height) + " " +
                std::to_string(depth) + "-bit",
            depth == 16 ? TESSARINE_RGBA16 : TESSARINE_RGBA8, width, height, {}};
  const size_t sample = depth == 16 ? 2 : 1;
  // The width is widened before multiplying, so the product is formed in size_t. For 2048 x 1536
  // at 16 bits it is 2048 * 1536 * 4 * 2 = 25,165,824 bytes.
  p.pixels.resize(static_cast<size_t>(width) * height * 4 * sample);
  for (uint32_t c = 0; c < 3; ++c) {
    const std::vector<uint8_t> plane = bench::photoPlane(width, height, depth, c + 1);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
      if (depth == 16) {
        // photoPlane delivers 16-bit samples big-endian, while the picture holds them in host
        // order: bytes 0x12 0x34 become the value 0x1234. memcpy stores it without treating the
        // byte buffer as uint16_t objects. Pixel 2, channel 1 lands at byte (2 * 4 + 1) * 2 = 18.
        const auto v = static_cast<uint16_t>((plane[2 * i] << 8) | plane[2 * i + 1]);
        std::memcpy(&p.pixels[(i * 4 + c) * 2], &v, 2);
      } else {
        p.pixels[i * 4 + c] = plane[i];
      }
    }
  }
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    if (depth == 16) {
      const uint16_t opaque = 65535;
      std::memcpy(&p.pixels[(i * 4 + 3) * 2], &opaque, 2);
    } else {
      p.pixels[i * 4 + 3] = 255;
    }
  }
  return p;
}

// Decodes a document's composite to 8-bit RGBA, whatever its own depth. A failed open leaves out
// untouched; a failed decode leaves it filled in but returns false, so callers must use it only on
// true. The document is closed in both cases once opened.
bool composite(const char* path, Picture& out) {
  tessarine_document* doc = nullptr;
  if (tessarine_open_file(path, nullptr, &doc, nullptr) != TESSARINE_OK) return false;
  tessarine_info info;
  tessarine_info_init(&info);
  tessarine_get_info(doc, &info);
  out = {path, TESSARINE_RGBA8, info.width, info.height, {}};
  out.pixels.resize(tessarine_buffer_size(TESSARINE_RGBA8, info.width, info.height));
  const bool ok = tessarine_composite_pixels(doc, TESSARINE_RGBA8, out.pixels.data(), out.pixels.size(),
                                             static_cast<size_t>(info.width) * 4) == TESSARINE_OK;
  tessarine_close(doc);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::vector<Picture> pictures;
  pictures.push_back(photo(2048, 1536, 8));
  pictures.push_back(photo(2048, 1536, 16));
  std::vector<Picture> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      // atoi gives 0 for text that is not a number; raising it to 1 keeps the list of times
      // non-empty for the median below.
      runs = std::max(1, std::atoi(argv[++i]));
      continue;
    }
    Picture p;
    // Documents that cannot be opened or decoded are left out, and the run continues with the
    // others.
    if (composite(argv[i], p)) files.push_back(std::move(p));
  }
  for (const Picture& p : pictures) {
    const double megabytes = static_cast<double>(p.pixels.size()) / 1e6;
    std::printf("%s (%.1f MB of pixels)\n", p.name.c_str(), megabytes);
    std::printf("  %-44s %10s %9s %10s\n", "setting", "ms", "MB/s", "bytes");
    for (const Setting& s : kSettings) {
      const tessarine_png_options options = optionsOf(s);
      std::vector<double> times;
      size_t bytes = 0;
      for (int r = 0; r < runs; ++r) {
        uint8_t* png = nullptr;
        const auto start = std::chrono::steady_clock::now();
        // Dividing the packed buffer by the height gives the row size for both depths: 25,165,824
        // / 1536 = 16,384 bytes, which is 2048 * 4 * 2.
        const size_t stride = p.pixels.size() / static_cast<size_t>(p.height);
        if (tessarine_encode_pixels_png(p.pixels.data(), p.format, p.width, p.height, stride, &options, &png,
                                        &bytes) != TESSARINE_OK)
          return 1;
        // The clock is read before the result is freed, so releasing the buffer is not part of the
        // time.
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        tessarine_free(png);
      }
      std::sort(times.begin(), times.end());
      // With an even number of runs this is the upper of the two middle values: 4 runs take index
      // 2.
      const double ms = times[times.size() / 2];
      // The rate counts uncompressed pixels, not PNG bytes: 12.6 MB encoded in 100 ms is 126 MB/s.
      std::printf("  %-44s %10.1f %9.1f %10zu\n", s.name, ms, megabytes / (ms / 1000), bytes);
    }
  }
  if (!files.empty()) {
    double megabytes = 0;
    for (const Picture& p : files) megabytes += static_cast<double>(p.pixels.size()) / 1e6;
    std::printf("composites of %zu documents (%.1f MB of pixels), one encode each\n", files.size(), megabytes);
    std::printf("  %-44s %10s %9s %10s\n", "setting", "ms", "MB/s", "bytes");
    // Each document is encoded once per setting and the times are added up, so these rows are
    // totals over the whole set rather than medians.
    for (const Setting& s : kSettings) {
      const tessarine_png_options options = optionsOf(s);
      double ms = 0;
      size_t total = 0;
      for (const Picture& p : files) {
        uint8_t* png = nullptr;
        size_t bytes = 0;
        const auto start = std::chrono::steady_clock::now();
        if (tessarine_encode_pixels_png(p.pixels.data(), p.format, p.width, p.height,
                                        static_cast<size_t>(p.width) * 4, &options, &png, &bytes) != TESSARINE_OK)
          continue;
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        total += bytes;
        tessarine_free(png);
      }
      std::printf("  %-44s %10.1f %9.1f %10zu\n", s.name, ms, megabytes / (ms / 1000), total);
    }
  }
  return 0;
}
