// Large documents (version 2) built by the fixture builder beside their
// version-1 twins: the same document, pixel for pixel; and every length that
// version 2 widens, at its extremes, ends in a status, never a crash.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "loader/Loader.h"
#include "support/PsdBuilder.h"
#include "tessarine/tessarine.h"

namespace {

using fixture::Bytes;
using fixture::ByteVector;
using fixture::Channel;
using fixture::Layer;
using fixture::Psd;

ByteVector ramp(size_t n, uint8_t seed) {
  ByteVector v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + 7 * i);
  return v;
}

Psd twinDescription(uint16_t version) {
  Psd psd;
  psd.version = version;
  psd.width = 6;
  psd.height = 4;
  psd.mergedCompression = fixture::Rle;
  psd.mergedPlanes = {ramp(24, 1), ramp(24, 2), ramp(24, 3)};
  const fixture::Compression kinds[] = {fixture::Raw, fixture::Rle, fixture::Zip, fixture::ZipPredicted};
  for (int k = 0; k < 4; ++k) {
    Layer layer;
    layer.name = "layer " + std::to_string(k);
    layer.top = k;
    layer.left = 1;
    layer.bottom = k + 3;
    layer.right = 6;
    for (int16_t id : {-1, 0, 1, 2}) {
      Channel c;
      c.id = id;
      c.compression = kinds[k];
      c.plane = ramp(15, static_cast<uint8_t>(40 * k + id));
      layer.channels.push_back(c);
    }
    layer.blocks.push_back({.key = "lyid", .data = Bytes().u32(100 + k)});
    // A block whose length large documents widen, and one signed "8B64".
    layer.blocks.push_back({.key = "cinf", .data = Bytes().u32(7)});
    if (version == 2) layer.blocks.push_back({.key = "pths", .data = Bytes().u32(9), .signature = "8B64"});
    psd.layers.push_back(layer);
  }
  return psd;
}

struct Opened {
  tessarine_document* doc = nullptr;
  tessarine_open_report report;
  int status = 0;
  explicit Opened(const ByteVector& bytes) {
    tessarine_open_report_init(&report);
    status = tessarine_open_memory(bytes.data(), bytes.size(), nullptr, &doc, &report);
  }
  ~Opened() { tessarine_close(doc); }
};

std::vector<std::vector<uint8_t>> pictures(const tessarine_document* doc) {
  std::vector<std::vector<uint8_t>> out;
  tessarine_info info;
  tessarine_info_init(&info);
  tessarine_get_info(doc, &info);
  std::vector<uint8_t> composite(tessarine_buffer_size(TESSARINE_RGBA8, info.width, info.height));
  tessarine_composite_pixels(doc, TESSARINE_RGBA8, composite.data(), composite.size(),
                             static_cast<size_t>(info.width) * 4);
  out.push_back(composite);
  for (int i = 0; i < tessarine_layer_count(doc); ++i) {
    tessarine_layer layer;
    tessarine_layer_init(&layer);
    tessarine_get_layer(doc, i, &layer);
    std::vector<uint8_t> pixels(tessarine_buffer_size(TESSARINE_RGBA8, layer.width, layer.height));
    tessarine_layer_pixels(doc, i, TESSARINE_RGBA8, pixels.data(), pixels.size(), static_cast<size_t>(layer.width) * 4);
    out.push_back(pixels);
  }
  return out;
}

TEST(LargeDocuments, ReadAsTheirVersionOneTwins) {
  const ByteVector v1 = fixture::buildPsd(twinDescription(1));
  const ByteVector v2 = fixture::buildPsd(twinDescription(2));
  Opened one(v1), two(v2);
  ASSERT_EQ(one.status, TESSARINE_OK) << one.report.message;
  ASSERT_EQ(two.status, TESSARINE_OK) << two.report.message;
  tessarine_info info;
  tessarine_info_init(&info);
  tessarine_get_info(two.doc, &info);
  EXPECT_EQ(info.version, 2);
  EXPECT_EQ(tessarine_layer_count(two.doc), 4);
  EXPECT_EQ(pictures(one.doc), pictures(two.doc));
  const char* attachments = nullptr;
  for (int i = 0; i < 4; ++i) {
    tessarine_layer a, b;
    tessarine_layer_init(&a);
    tessarine_layer_init(&b);
    tessarine_get_layer(one.doc, i, &a);
    tessarine_get_layer(two.doc, i, &b);
    EXPECT_STREQ(a.name, b.name);
    EXPECT_EQ(a.bounds.top, b.bounds.top);
    ASSERT_EQ(tessarine_layer_attachments_json(two.doc, i, &attachments), TESSARINE_OK);
  }
  // PSDFile's loader keeps refusing the version.
  radadi::LoadedDocument* doc = nullptr;
  EXPECT_EQ(radadi::loadDocument(radadi::Source::memory(v2.data(), v2.size()), &doc).status,
            radadi::StatusBadVersion);
}

int64_t find(const ByteVector& bytes, const std::string& text) {
  for (size_t i = 0; i + text.size() <= bytes.size(); ++i)
    if (std::memcmp(bytes.data() + i, text.data(), text.size()) == 0) return static_cast<int64_t>(i);
  return -1;
}

void put64(ByteVector& bytes, int64_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) bytes[static_cast<size_t>(at + i)] = static_cast<uint8_t>(v >> (8 * (7 - i)));
}

// Every widened length, at its extremes: the largest, the largest signed, a
// negative one, and one past the file. Each ends in a status or a document
// that says it was cut, quickly.
TEST(LargeDocuments, WidenedLengthsAtTheirExtremes) {
  const ByteVector good = fixture::buildPsd(twinDescription(2));
  // Offsets: the layer and mask section's length follows the (empty) colour
  // mode data and image resources, 26 + 4 + 4; the layer information's
  // follows it; the first channel length follows the first record's
  // rectangle, channel count and channel id.
  const int64_t section = 34;
  const int64_t info = section + 8;
  const int64_t firstChannel = info + 8 + 2 + 16 + 2 + 2;
  const int64_t cinf = find(good, "8BIMcinf") + 8;
  const int64_t pths = find(good, "8B64pths") + 8;
  ASSERT_GT(cinf, 8);
  ASSERT_GT(pths, 8);
  const struct {
    const char* what;
    int64_t at;
  } fields[] = {{"section length", section},    {"layer information length", info},
                {"channel length", firstChannel}, {"cinf length", cinf},
                {"8B64 block length", pths}};
  const uint64_t values[] = {~uint64_t{0}, uint64_t{INT64_MAX}, uint64_t{1} << 63, good.size() * 2, 0};
  for (const auto& field : fields) {
    for (uint64_t value : values) {
      SCOPED_TRACE(std::string(field.what) + " = " + std::to_string(value));
      ByteVector bytes = good;
      put64(bytes, field.at, value);
      const auto start = std::chrono::steady_clock::now();
      Opened o(bytes);
      EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
      if (o.status != TESSARINE_OK) {
        EXPECT_GT(std::strlen(o.report.message), 10u);
        continue;
      }
      const char* json = nullptr;
      EXPECT_EQ(tessarine_document_json(o.doc, &json), TESSARINE_OK);
      (void)pictures(o.doc);
    }
  }
}

}  // namespace
