// An open on several threads (tessarine_options.threads) gives what an open
// on one gives: the same pictures of every layer, the same composite, and
// the same failure and report for damaged, cut and over-budget documents.
// Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "layers/LayerRecord.h"
#include "loader/Loader.h"
#include "support/PsdBuilder.h"
#include "tessarine/tessarine.h"

namespace {

using fixture::ByteVector;

// Everything an open hands out, as bytes: status and report, then each
// picture in every format that shows a difference.
// fromFile: opened from a file on disk (mapped, and its composite's PackBits
// input read band by band) rather than from memory.
ByteVector openedBytes(const ByteVector& file, int threads, uint64_t budget = 0, bool keep16 = false,
                       bool fromFile = false) {
  tessarine_options options;
  tessarine_options_init(&options);
  options.threads = threads;
  options.keep_16bit = keep16 ? 1 : 0;
  if (budget != 0) options.memory_budget = budget;
  tessarine_document* doc = nullptr;
  tessarine_open_report report;
  tessarine_open_report_init(&report);
  int status = 0;
  if (fromFile) {
    // A name of its own: another run of this test (another build's) may
    // map its file at the same time, and a file rewritten under a mapping
    // faults.
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("tessarine-decode-threads-" + std::to_string(std::random_device{}()) + "-" +
                                        std::to_string(std::random_device{}()) + ".psd");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));
    status = tessarine_open_file(path.string().c_str(), &options, &doc, &report);
    std::filesystem::remove(path);
  } else {
    status = tessarine_open_memory(file.data(), file.size(), &options, &doc, &report);
  }
  ByteVector out;
  auto add = [&out](const void* p, size_t n) {
    if (n == 0) return;
    const size_t at = out.size();
    out.resize(at + n);
    std::memcpy(out.data() + at, p, n);
  };
  add(&status, sizeof status);
  add(&report.composite_only, sizeof report.composite_only);
  add(&report.layers_status, sizeof report.layers_status);
  add(&report.without_pixels, sizeof report.without_pixels);
  add(report.message, std::strlen(report.message));
  if (doc == nullptr) return out;
  tessarine_info info;
  tessarine_info_init(&info);
  tessarine_get_info(doc, &info);
  add(&info.declared_size, sizeof info.declared_size);
  std::vector<uint8_t> buffer;
  for (const int format : {TESSARINE_RGBA8, TESSARINE_RGBA16}) {
    buffer.assign(tessarine_buffer_size(format, info.width, info.height), 0);
    if (!buffer.empty() &&
        tessarine_composite_pixels(doc, format, buffer.data(), buffer.size(), buffer.size() / info.height) ==
            TESSARINE_OK)
      add(buffer.data(), buffer.size());
  }
  for (int i = 0; i < tessarine_layer_count(doc); ++i) {
    tessarine_layer layer;
    tessarine_layer_init(&layer);
    tessarine_get_layer(doc, i, &layer);
    for (const int format : {TESSARINE_RGBA8, TESSARINE_RGBA16}) {
      buffer.assign(tessarine_buffer_size(format, layer.width, layer.height), 0);
      if (!buffer.empty() && tessarine_layer_pixels(doc, i, format, buffer.data(), buffer.size(),
                                                    buffer.size() / layer.height) == TESSARINE_OK)
        add(buffer.data(), buffer.size());
    }
    const int mw = layer.mask_bounds.right - layer.mask_bounds.left;
    const int mh = layer.mask_bounds.bottom - layer.mask_bounds.top;
    buffer.assign(tessarine_buffer_size(TESSARINE_GRAY8, mw, mh), 0);
    if (layer.mask_present && !buffer.empty() &&
        tessarine_layer_mask_pixels(doc, i, TESSARINE_GRAY8, buffer.data(), buffer.size(),
                                    static_cast<size_t>(mw)) == TESSARINE_OK)
      add(buffer.data(), buffer.size());
  }
  tessarine_close(doc);
  return out;
}

// What a load leaves, as bytes: status, limit and every picture. threads 0
// is the plain reader (planes, channel by channel), the reference the bands
// and the threads are held against.
ByteVector loadedBytes(const ByteVector& file, int threads, uint64_t budget = 0, bool keep16 = false) {
  radadi::LoadOptions options;
  options.threads = threads;
  options.keepWidePixels = keep16;
  options.largeAndFloat = true;
  if (budget != 0) options.limits.memoryBudget = budget;
  const fixture::Loaded loaded = fixture::load(file, options);
  ByteVector out;
  auto add = [&out](const void* p, size_t n) {
    if (p == nullptr || n == 0) return;
    const size_t at = out.size();
    out.resize(at + n);
    std::memcpy(out.data() + at, p, n);
  };
  add(&loaded.status, sizeof loaded.status);
  add(&loaded.limit, sizeof loaded.limit);
  const radadi::LoadedDocument* doc = loaded.doc;
  if (doc == nullptr) return out;
  const size_t canvas = static_cast<size_t>(std::max(doc->canvasWidth, 0)) * static_cast<size_t>(std::max(doc->canvasHeight, 0));
  add(doc->mergedPixels, canvas * 4);
  add(doc->mergedWidePixels, canvas * 8);
  for (int32_t i = 0; i < doc->layerCount; ++i) {
    const radadi::LayerRecord& layer = doc->layers[i];
    const size_t n = static_cast<size_t>(std::max(layer.width, 0)) * static_cast<size_t>(std::max(layer.height, 0));
    add(layer.pixels, n * 4);
    add(layer.widePixels, n * 8);
    add(layer.maskPixels, static_cast<size_t>(std::max(layer.maskWidth, 0)) * static_cast<size_t>(std::max(layer.maskHeight, 0)));
  }
  return out;
}

// Smooth rows with a little noise, as photographs have: every codec has
// work to do, and a wrong row or plane shows.
ByteVector photoPlane(int32_t width, int32_t height, int depth, uint32_t seed) {
  const int bytes = depth / 8;
  ByteVector plane(static_cast<size_t>(width) * height * bytes);
  uint32_t noise = seed * 2654435761u + 1;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const uint32_t v = (seed * 37 + x * 3 + y * 5 + (noise >> 29)) & 0xFF;
      const size_t at = (static_cast<size_t>(y) * width + x) * bytes;
      plane[at] = static_cast<uint8_t>(v);
      if (bytes == 2) plane[at + 1] = static_cast<uint8_t>(noise >> 20);
    }
  return plane;
}

// Layers of several sizes in every compression, some with a user mask.
fixture::Psd layeredDocument(int depth) {
  fixture::Psd psd;
  psd.width = 96;
  psd.height = 64;
  psd.depth = static_cast<uint16_t>(depth);
  psd.mergedCompression = fixture::Rle;
  for (uint32_t k = 0; k < 3; ++k) psd.mergedPlanes.push_back(photoPlane(psd.width, psd.height, depth, 90 + k));
  const fixture::Compression codes[] = {fixture::Raw, fixture::Rle, fixture::Zip, fixture::ZipPredicted};
  for (int32_t l = 0; l < 11; ++l) {
    fixture::Layer layer;
    layer.top = l * 3;
    layer.left = l * 5;
    layer.bottom = layer.top + 7 + l * 4;
    layer.right = layer.left + 9 + (l * 7) % 40;
    const int32_t w = layer.right - layer.left;
    const int32_t h = layer.bottom - layer.top;
    layer.name = "layer " + std::to_string(l);
    for (const int16_t id : {-1, 0, 1, 2}) {
      fixture::Channel c;
      c.id = id;
      c.compression = codes[static_cast<size_t>(l + id + 1) % 4];
      c.plane = photoPlane(w, h, depth, static_cast<uint32_t>(l * 8 + id + 1));
      layer.channels.push_back(c);
    }
    if (l % 3 == 1) {
      const int32_t mw = w / 2 + 1, mh = h / 2 + 1;
      layer.maskData = fixture::Bytes().i32(layer.top).i32(layer.left).i32(layer.top + mh).i32(layer.left + mw)
                           .u8(0).u8(0).zeros(2);
      fixture::Channel mask;
      mask.id = -2;
      mask.compression = codes[static_cast<size_t>(l) % 4];
      mask.plane = photoPlane(mw, mh, depth, static_cast<uint32_t>(500 + l));
      layer.channels.push_back(mask);
    }
    psd.layers.push_back(layer);
  }
  return psd;
}

TEST(DecodeThreads, SamePicturesWithAnyThreadCount) {
  for (const int depth : {8, 16}) {
    const ByteVector file = fixture::buildPsd(layeredDocument(depth));
    const ByteVector one = openedBytes(file, 1);
    ASSERT_GT(one.size(), 100000u) << depth;  // the pictures are there
    for (const int threads : {2, 3, 8, 0}) EXPECT_EQ(openedBytes(file, threads), one) << depth << " " << threads;
    const ByteVector plain = loadedBytes(file, 0);
    for (const int threads : {1, 3}) EXPECT_EQ(loadedBytes(file, threads), plain) << depth << " " << threads;
  }
}

TEST(DecodeThreads, SameFailuresWithAnyThreadCount) {
  const fixture::Psd psd = layeredDocument(8);
  const ByteVector whole = fixture::buildPsd(psd);
  fixture::Psd damaged = psd;
  // A ZIP channel of a middle layer that is no zlib stream: the open fails
  // there (and falls back to the composite) however many threads decode.
  for (fixture::Channel& c : damaged.layers[6].channels)
    if (c.compression == fixture::Zip || c.compression == fixture::ZipPredicted) c.rawData = ByteVector(40, 0x5A);
  struct Case {
    const char* what;
    ByteVector file;
    uint64_t budget;
  } cases[] = {
      {"damaged ZIP", fixture::buildPsd(damaged), 0},
      {"cut in the channel data", ByteVector(whole.begin(), whole.begin() + static_cast<long>(whole.size() * 2 / 3)), 0},
      {"cut in the composite", ByteVector(whole.begin(), whole.end() - 3000), 0},
      {"over the memory budget", whole, 150000},
  };
  for (const Case& c : cases) {
    const ByteVector one = openedBytes(c.file, 1, c.budget);
    for (const int threads : {2, 4}) EXPECT_EQ(openedBytes(c.file, threads, c.budget), one) << c.what << " " << threads;
    EXPECT_EQ(loadedBytes(c.file, 1, c.budget), loadedBytes(c.file, 0, c.budget)) << c.what;
  }
  // Found by fuzzing: a channel cut short keeps the threads from starting,
  // and the one-thread reader must then start from the channels themselves.
  std::ifstream in(std::string(TESSARINE_SOURCE_DIR) + "/tests/data/crashers/layers-threads-rewind-skips-buffered-bytes.psd",
                   std::ios::binary);
  const ByteVector found((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(found.empty());
  for (const int threads : {2, 3}) EXPECT_EQ(openedBytes(found, threads), openedBytes(found, 1)) << threads;
}

// Each row as one literal run; the first row given `extra` more samples than
// the layer is wide, so that the rows run on into each other.
ByteVector unevenPackBits(const ByteVector& plane, int32_t width, int32_t height, int32_t extra) {
  fixture::Bytes counts, rows;
  for (int32_t y = 0; y < height; ++y) {
    const int32_t n = width + (y == 0 ? extra : 0);
    counts.u16(static_cast<uint32_t>(n + 1));
    rows.u8(static_cast<uint32_t>(n - 1));
    for (int32_t x = 0; x < n; ++x) rows.u8(plane[static_cast<size_t>(y * width + x % width)] ^ 0x33u);
  }
  counts.raw(rows);
  return counts.data;
}

// A zlib stream of only the first `bytes` samples: the rest reads as missing.
ByteVector shortZip(const ByteVector& plane, size_t bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes));
  ByteVector out(size);
  compress2(out.data(), &size, plane.data(), static_cast<uLong>(bytes), 6);
  out.resize(size);
  return out;
}

fixture::Channel* channelOf(fixture::Layer& layer, int16_t id) {
  for (fixture::Channel& c : layer.channels)
    if (c.id == id) return &c;
  return nullptr;
}

// Layers decoded straight into their pictures and read beside the rest of
// the file give what one thread gives, in the cases that leave that path:
// uneven PackBits rows, a stream that ends early, a missing transparency
// channel, a grey document; and a layer that fails stays the load's failure
// when what is read after it (a second layer list, a cut composite) differs.
TEST(DecodeThreads, DirectDecodeAndLaterSectionsAlike) {
  const fixture::Psd base = layeredDocument(8);
  std::vector<std::pair<std::string, fixture::Psd>> cases;

  fixture::Psd uneven = base;
  // Layer 4 all PackBits, as layers decoded in bands are; layer 7 mixed.
  for (fixture::Channel& c : uneven.layers[4].channels)
    if (c.id != -2) c.compression = fixture::Rle;
  for (int l : {4, 7}) {
    fixture::Layer& layer = uneven.layers[static_cast<size_t>(l)];
    fixture::Channel* c = channelOf(layer, static_cast<int16_t>(l == 4 ? 1 : -1));
    c->compression = fixture::Rle;
    c->rawData = unevenPackBits(c->plane, layer.right - layer.left, layer.bottom - layer.top, l == 4 ? 3 : -2);
  }
  cases.emplace_back("uneven PackBits rows", uneven);

  fixture::Psd early = base;
  for (int16_t id : {0, -1}) {
    fixture::Channel* c = channelOf(early.layers[5], id);
    c->compression = fixture::Zip;
    c->rawData = shortZip(c->plane, c->plane.size() / 3);
  }
  cases.emplace_back("ZIP streams that end early", early);

  fixture::Psd opaque = base;
  std::erase_if(opaque.layers[2].channels, [](const fixture::Channel& c) { return c.id == -1; });
  std::erase_if(opaque.layers[9].channels, [](const fixture::Channel& c) { return c.id == -1; });
  cases.emplace_back("no transparency channel", opaque);

  fixture::Psd grey = base;
  grey.colorMode = 1;
  grey.channels = 1;
  grey.mergedPlanes.resize(1);
  for (fixture::Layer& layer : grey.layers)
    std::erase_if(layer.channels, [](const fixture::Channel& c) { return c.id == 1 || c.id == 2; });
  cases.emplace_back("grey", grey);

  fixture::Psd failing = base;
  for (fixture::Channel& c : failing.layers[3].channels)
    if (c.compression == fixture::Zip || c.compression == fixture::ZipPredicted) c.rawData = ByteVector(40, 0x5A);
  fixture::Psd secondList = failing;
  std::vector<fixture::Layer> two(base.layers.begin(), base.layers.begin() + 2);
  fixture::Bytes lr16;
  lr16.raw(fixture::buildLayerInfoBody(secondList, two, false));
  if (lr16.size() % 2) lr16.u8(0);
  secondList.globalBlocks.push_back({.key = "Lr16", .data = lr16});
  cases.emplace_back("a failing layer, then a second list", secondList);
  fixture::Psd goodSecondList = base;
  goodSecondList.globalBlocks = secondList.globalBlocks;
  cases.emplace_back("a second list", goodSecondList);

  // 16-bit layers go in bands when every channel is raw or PackBits: their
  // pictures, 16-bit samples and masks, and uneven rows.
  fixture::Psd wide = layeredDocument(16);
  for (fixture::Layer& layer : wide.layers)
    for (fixture::Channel& c : layer.channels)
      if (c.id != -2 && c.compression != fixture::Raw) c.compression = fixture::Rle;
  cases.emplace_back("16-bit raw and PackBits", wide);
  fixture::Psd wideUneven = wide;
  for (int l : {4, 7}) {
    fixture::Layer& layer = wideUneven.layers[static_cast<size_t>(l)];
    fixture::Channel* c = channelOf(layer, static_cast<int16_t>(l == 4 ? 1 : -1));
    c->compression = fixture::Rle;
    c->rawData = unevenPackBits(c->plane, 2 * (layer.right - layer.left), layer.bottom - layer.top, l == 4 ? 3 : -2);
  }
  cases.emplace_back("16-bit uneven PackBits rows", wideUneven);
  // 32-bit layers whose floats are not kept have the channels of lanes, but
  // their samples are no bytes: they go through planes, never in bands.
  fixture::Psd floats = layeredDocument(32);
  for (fixture::Layer& layer : floats.layers)
    for (fixture::Channel& c : layer.channels)
      if (c.id != -2 && c.compression != fixture::Raw) c.compression = fixture::Rle;
  cases.emplace_back("32-bit raw and PackBits", floats);

  for (const auto& [what, psd] : cases) {
    const ByteVector file = fixture::buildPsd(psd);
    const bool keep16 = psd.depth == 16;
    const ByteVector one = openedBytes(file, 1, 0, keep16);
    ASSERT_GT(one.size(), 1000u) << what;
    for (const int threads : {2, 5})
      EXPECT_EQ(openedBytes(file, threads, 0, keep16), one) << what << " " << threads;
    EXPECT_EQ(loadedBytes(file, 1, 0, keep16), loadedBytes(file, 0, 0, keep16)) << what;
  }
  // The failing layer with the composite cut short, and over a budget the
  // composite alone would break.
  const ByteVector failed = fixture::buildPsd(failing);
  const ByteVector cut(failed.begin(), failed.end() - 2000);
  for (const int threads : {2, 5}) {
    EXPECT_EQ(openedBytes(cut, threads), openedBytes(cut, 1)) << "cut " << threads;
    EXPECT_EQ(openedBytes(failed, threads, 120000), openedBytes(failed, 1, 120000)) << "budget " << threads;
  }
}

// The composite of a flat document, wide enough for many chunks of rows,
// in RGBA8 (and RGBA16 at 16 bits): on any thread count it is its planes
// interleaved, the reference no decoder of the library makes. Uneven
// PackBits rows in the last chunk and a composite cut short give what one
// thread gives.
TEST(DecodeThreads, CompositeInChunksIsItsPlanes) {
  auto pixels = [](const ByteVector& file, int threads, int format) {
    tessarine_options options;
    tessarine_options_init(&options);
    options.threads = threads;
    options.keep_16bit = 1;
    tessarine_document* doc = nullptr;
    ByteVector out;
    if (tessarine_open_memory(file.data(), file.size(), &options, &doc, nullptr) != TESSARINE_OK) return out;
    tessarine_info info;
    tessarine_info_init(&info);
    tessarine_get_info(doc, &info);
    out.assign(tessarine_buffer_size(format, info.width, info.height), 0);
    if (tessarine_composite_pixels(doc, format, out.data(), out.size(), out.size() / info.height) != TESSARINE_OK)
      out.clear();
    tessarine_close(doc);
    return out;
  };
  for (const int depth : {8, 16})
    for (const int channels : {3, 4})
      for (const fixture::Compression code : {fixture::Raw, fixture::Rle}) {
        fixture::Psd psd;
        psd.width = 1500;
        psd.height = 173;
        psd.depth = static_cast<uint16_t>(depth);
        psd.channels = static_cast<uint16_t>(channels);
        psd.mergedCompression = code;
        for (int k = 0; k < channels; ++k)
          psd.mergedPlanes.push_back(photoPlane(psd.width, psd.height, depth, static_cast<uint32_t>(7 + k)));
        const ByteVector file = fixture::buildPsd(psd);
        const int format = depth == 16 ? TESSARINE_RGBA16 : TESSARINE_RGBA8;
        const size_t pixelCount = static_cast<size_t>(psd.width) * psd.height;
        ByteVector expected(pixelCount * 4 * (depth / 8));
        for (size_t i = 0; i < pixelCount; ++i)
          for (int k = 0; k < 4; ++k) {
            const bool present = k < channels;
            if (depth == 8) {
              expected[i * 4 + k] = present ? psd.mergedPlanes[k][i] : 255;
            } else {
              const uint16_t v = present ? static_cast<uint16_t>(psd.mergedPlanes[k][2 * i] << 8 | psd.mergedPlanes[k][2 * i + 1])
                                         : 65535;
              std::memcpy(expected.data() + (i * 4 + k) * 2, &v, 2);
            }
          }
        const std::string what = std::to_string(depth) + "-bit, " + std::to_string(channels) + " channels, " +
                                 (code == fixture::Raw ? "raw" : "PackBits");
        for (const int threads : {1, 2, 3, 8}) EXPECT_EQ(pixels(file, threads, format), expected) << what << " " << threads;

        const ByteVector whole = openedBytes(file, 1, 0, depth == 16);
        for (const int threads : {1, 3, 8})
          EXPECT_EQ(openedBytes(file, threads, 0, depth == 16, true), whole) << what << " from a file " << threads;
        const ByteVector cut(file.begin(), file.end() - static_cast<long>(file.size() / 5));
        const ByteVector cutOne = openedBytes(cut, 1, 0, depth == 16);
        for (const int threads : {3, 8}) {
          EXPECT_EQ(openedBytes(cut, threads, 0, depth == 16), cutOne) << what << " cut";
          EXPECT_EQ(openedBytes(cut, threads, 0, depth == 16, true), cutOne) << what << " cut, from a file";
        }
      }

  // Every row one literal run, one of the last rows of the second plane
  // running on into the next: the chunks give way to the planes.
  fixture::Psd psd;
  psd.width = 1500;
  psd.height = 173;
  for (int k = 0; k < 3; ++k) psd.mergedPlanes.push_back(photoPlane(psd.width, psd.height, 8, static_cast<uint32_t>(20 + k)));
  fixture::Bytes data, rows;
  data.u16(1);
  for (int k = 0; k < 3; ++k)
    for (int32_t y = 0; y < psd.height; ++y) {
      const bool uneven = k == 1 && y == psd.height - 4;
      int32_t left = psd.width + (uneven ? 60 : 0);
      int32_t count = 0;
      for (int32_t x = 0; left > 0; x += 128, left -= 128) {
        const int32_t n = std::min(left, 128);
        rows.u8(static_cast<uint32_t>(n - 1));
        for (int32_t i = 0; i < n; ++i) rows.u8(psd.mergedPlanes[k][static_cast<size_t>(y * psd.width + (x + i) % psd.width)]);
        count += n + 1;
      }
      data.u16(static_cast<uint32_t>(count));
    }
  data.raw(rows);
  psd.rawImageData = data;
  const ByteVector file = fixture::buildPsd(psd);
  const ByteVector one = openedBytes(file, 1);
  ASSERT_GT(one.size(), 1000000u);
  for (const int threads : {2, 8}) {
    EXPECT_EQ(openedBytes(file, threads), one) << "uneven " << threads;
    EXPECT_EQ(openedBytes(file, threads, 0, false, true), one) << "uneven, from a file " << threads;
  }

  // The last row of a band (58 rows of three planes 1500 wide) whose last
  // literal claims more bytes than its count holds: read on, it runs into
  // the next row and the rows are uneven, however much of the file a band
  // read takes.
  fixture::Bytes shortData, shortRows;
  shortData.u16(1);
  for (int k = 0; k < 3; ++k)
    for (int32_t y = 0; y < psd.height; ++y) {
      const bool claims = k == 0 && y == 57;
      int32_t count = 0;
      for (int32_t x = 0, left = psd.width; left > 0; x += 128, left -= 128) {
        const int32_t n = std::min(left, 128);
        shortRows.u8(static_cast<uint32_t>((claims && left <= 128 ? 128 : n) - 1));
        for (int32_t i = 0; i < n; ++i) shortRows.u8(psd.mergedPlanes[k][static_cast<size_t>(y * psd.width + x + i)]);
        count += n + 1;
      }
      shortData.u16(static_cast<uint32_t>(count));
    }
  shortData.raw(shortRows);
  psd.rawImageData = shortData;
  const ByteVector claimed = fixture::buildPsd(psd);
  const ByteVector claimedOne = openedBytes(claimed, 1);
  for (const int threads : {1, 3}) {
    EXPECT_EQ(openedBytes(claimed, threads, 0, false, true), claimedOne) << "a run past its row, from a file " << threads;
    EXPECT_EQ(openedBytes(claimed, threads), claimedOne) << "a run past its row " << threads;
  }
  EXPECT_EQ(loadedBytes(file, 1), loadedBytes(file, 0)) << "uneven";
}

TEST(DecodeThreads, CorpusFilesAlike) {
  const std::string dir = std::string(TESSARINE_CORPUS_DIR) + "/files";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "the corpus is not beside the project";
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.file_size() > (8u << 20)) continue;  // small ones: this also runs under ThreadSanitizer
    std::ifstream in(entry.path(), std::ios::binary);
    const ByteVector file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(openedBytes(file, 4), openedBytes(file, 1)) << entry.path();
    EXPECT_EQ(loadedBytes(file, 1), loadedBytes(file, 0)) << entry.path();
    if (++compared == 12) break;
  }
}

}  // namespace
