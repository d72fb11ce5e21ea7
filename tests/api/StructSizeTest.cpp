// The structs of the C interface grow at their end: the library reads and
// writes only the bytes the caller's `size` says its struct holds, refuses a
// size that cannot even hold itself, and never writes past a struct of an
// older, shorter layout.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "support/PsdBuilder.h"
#include "tessarine/tessarine.h"

namespace {

using fixture::Bytes;
using fixture::Layer;
using fixture::Psd;

constexpr unsigned char kGuard = 0x5A;

// A struct as a host built against an older header holds it: the first
// `Kept` bytes of today's layout, then memory that is not the struct's.
template <typename T, size_t Kept>
struct Older {
  alignas(T) unsigned char bytes[Kept];
  unsigned char guard[48];

  Older() {
    std::memset(bytes, 0, sizeof bytes);
    std::memset(guard, kGuard, sizeof guard);
    const uint32_t size = Kept;
    std::memcpy(bytes, &size, sizeof size);
  }
  T* as() { return reinterpret_cast<T*>(bytes); }
  uint32_t size() const {
    uint32_t s = 0;
    std::memcpy(&s, bytes, sizeof s);
    return s;
  }
  bool guardKept() const {
    for (unsigned char b : guard)
      if (b != kGuard) return false;
    return true;
  }
  // Its bytes equal those of a whole struct filled by the same call (but
  // for `size`, which says how much each holds).
  bool samePrefixAs(const T& whole) const {
    return std::memcmp(bytes + sizeof(uint32_t), reinterpret_cast<const unsigned char*>(&whole) + sizeof(uint32_t),
                       Kept - sizeof(uint32_t)) == 0;
  }
};

Layer pixelLayer() {
  Layer l;
  l.name = "x";
  l.channels = {{.id = 0, .plane = {10}}, {.id = 1, .plane = {20}}, {.id = 2, .plane = {30}}};
  return l;
}

fixture::ByteVector document() {
  Psd psd;
  psd.width = 2;
  psd.height = 2;
  psd.layers = {pixelLayer()};
  return fixture::buildPsd(psd);
}

// A layer section the full load refuses (-500): the open falls back to the
// composite and its report has words.
fixture::ByteVector damagedDocument() {
  Psd psd;
  psd.layers = {pixelLayer()};
  psd.layers[0].signature = "8BIX";
  return fixture::buildPsd(psd);
}

struct Doc {
  tessarine_document* doc = nullptr;
  explicit Doc(const fixture::ByteVector& bytes) {
    EXPECT_EQ(tessarine_open_memory(bytes.data(), bytes.size(), nullptr, &doc, nullptr), TESSARINE_OK);
  }
  ~Doc() { tessarine_close(doc); }
};

TEST(StructSize, AnOlderHostKeepsTheBytesPastItsStruct) {
  const Doc d(document());

  tessarine_info info;
  tessarine_info_init(&info);
  ASSERT_EQ(tessarine_get_info(d.doc, &info), TESSARINE_OK);
  Older<tessarine_info, offsetof(tessarine_info, file_size)> olderInfo;
  ASSERT_EQ(tessarine_get_info(d.doc, olderInfo.as()), TESSARINE_OK);
  EXPECT_TRUE(olderInfo.guardKept());
  EXPECT_EQ(olderInfo.size(), offsetof(tessarine_info, file_size));
  EXPECT_TRUE(olderInfo.samePrefixAs(info));
  EXPECT_EQ(olderInfo.as()->width, 2);

  tessarine_layer layer;
  tessarine_layer_init(&layer);
  ASSERT_EQ(tessarine_get_layer(d.doc, 0, &layer), TESSARINE_OK);
  Older<tessarine_layer, offsetof(tessarine_layer, mask_present)> olderLayer;
  ASSERT_EQ(tessarine_get_layer(d.doc, 0, olderLayer.as()), TESSARINE_OK);
  EXPECT_TRUE(olderLayer.guardKept());
  EXPECT_TRUE(olderLayer.samePrefixAs(layer));
  EXPECT_STREQ(olderLayer.as()->name, "x");

  // The report of an open that fell back, and of one refused outright.
  const fixture::ByteVector damaged = damagedDocument();
  tessarine_document* doc = nullptr;
  tessarine_open_report report;
  tessarine_open_report_init(&report);
  ASSERT_EQ(tessarine_open_memory(damaged.data(), damaged.size(), nullptr, &doc, &report), TESSARINE_OK);
  tessarine_close(doc);
  Older<tessarine_open_report, offsetof(tessarine_open_report, without_pixels)> olderReport;
  ASSERT_EQ(tessarine_open_memory(damaged.data(), damaged.size(), nullptr, &doc, olderReport.as()), TESSARINE_OK);
  tessarine_close(doc);
  EXPECT_TRUE(olderReport.guardKept());
  EXPECT_TRUE(olderReport.samePrefixAs(report));
  EXPECT_EQ(olderReport.as()->composite_only, 1);
  EXPECT_NE(std::string(olderReport.as()->message).find("status -500"), std::string::npos);

  Older<tessarine_open_report, offsetof(tessarine_open_report, without_pixels)> refused;
  Psd notAPsd;
  notAPsd.signature = "8BPX";
  const fixture::ByteVector foreign = fixture::buildPsd(notAPsd);
  EXPECT_EQ(tessarine_open_memory(foreign.data(), foreign.size(), nullptr, &doc, refused.as()),
            TESSARINE_ERROR_SIGNATURE);
  EXPECT_TRUE(refused.guardKept());
  EXPECT_NE(std::string(refused.as()->message).find("8BPS"), std::string::npos);

  Older<tessarine_render_report, offsetof(tessarine_render_report, gaps)> olderRender;
  std::vector<uint8_t> rgba(tessarine_buffer_size(TESSARINE_RGBA8, 2, 2));
  ASSERT_EQ(tessarine_render(d.doc, nullptr, TESSARINE_RGBA8, rgba.data(), rgba.size(), 8, olderRender.as()),
            TESSARINE_OK);
  EXPECT_TRUE(olderRender.guardKept());
}

TEST(StructSize, ALargerStructIsWrittenForTheLibrarysSize) {
  const Doc d(document());
  // A host newer than the library: its struct is longer than the library's.
  struct {
    tessarine_info info;
    unsigned char more[32];
  } newer;
  std::memset(&newer, kGuard, sizeof newer);
  newer.info.size = sizeof newer;
  ASSERT_EQ(tessarine_get_info(d.doc, &newer.info), TESSARINE_OK);
  EXPECT_EQ(newer.info.size, sizeof(tessarine_info));
  EXPECT_EQ(newer.info.height, 2);
  for (unsigned char b : newer.more) ASSERT_EQ(b, kGuard);
}

TEST(StructSize, ASizeTooSmallToHoldItselfIsRefusedAndNothingIsWritten) {
  const Doc d(document());
  const fixture::ByteVector bytes = document();
  std::vector<uint8_t> rgba(tessarine_buffer_size(TESSARINE_RGBA8, 2, 2));
  for (const uint32_t size : {0u, 3u}) {
    SCOPED_TRACE(size);
    // One region of memory stands for every struct: each call must leave it
    // as it was, its size included.
    alignas(8) unsigned char memory[1024];
    std::memset(memory, kGuard, sizeof memory);
    std::memcpy(memory, &size, sizeof size);
    const std::vector<unsigned char> before(memory, memory + sizeof memory);
    auto* any = static_cast<void*>(memory);
    tessarine_document* doc = nullptr;
    int32_t rendered = 0;
    struct Case {
      const char* what;
      int status;
    } cases[] = {
        {"info", tessarine_get_info(d.doc, static_cast<tessarine_info*>(any))},
        {"layer", tessarine_get_layer(d.doc, 0, static_cast<tessarine_layer*>(any))},
        {"resolution", tessarine_get_resolution(d.doc, static_cast<tessarine_resolution*>(any))},
        {"provenance", tessarine_composite_provenance(d.doc, static_cast<tessarine_provenance*>(any))},
        {"matte", tessarine_composite_matte(d.doc, static_cast<tessarine_matte*>(any))},
        {"open report", tessarine_open_memory(bytes.data(), bytes.size(), nullptr, &doc,
                                              static_cast<tessarine_open_report*>(any))},
        {"render report", tessarine_render(d.doc, nullptr, TESSARINE_RGBA8, rgba.data(), rgba.size(), 8,
                                           static_cast<tessarine_render_report*>(any))},
        {"best composite report", tessarine_best_composite(d.doc, TESSARINE_RGBA8, rgba.data(), rgba.size(), 8,
                                                           &rendered, static_cast<tessarine_render_report*>(any))},
        {"render options", tessarine_render(d.doc, static_cast<const tessarine_render_options*>(any),
                                            TESSARINE_RGBA8, rgba.data(), rgba.size(), 8, nullptr)},
        {"open options", tessarine_open_memory(bytes.data(), bytes.size(), static_cast<const tessarine_options*>(any),
                                               &doc, nullptr)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.status, TESSARINE_ERROR_ARGUMENT) << c.what;
    EXPECT_EQ(doc, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(memory, memory + sizeof memory), before);

    uint8_t* png = nullptr;
    size_t pngSize = 0;
    EXPECT_EQ(tessarine_encode_pixels_png(rgba.data(), TESSARINE_RGBA8, 2, 2, 8,
                                          static_cast<const tessarine_png_options*>(any), &png, &pngSize),
              TESSARINE_ERROR_ARGUMENT);
  }
  // Options too small, a report that is not: the report says which.
  tessarine_options options;
  tessarine_options_init(&options);
  options.size = 0;
  tessarine_open_report report;
  tessarine_open_report_init(&report);
  tessarine_document* doc = nullptr;
  EXPECT_EQ(tessarine_open_memory(bytes.data(), bytes.size(), &options, &doc, &report), TESSARINE_ERROR_ARGUMENT);
  EXPECT_EQ(report.status, TESSARINE_ERROR_ARGUMENT);
  EXPECT_NE(std::string(report.message).find("tessarine_options.size"), std::string::npos) << report.message;
  EXPECT_NE(std::string(tessarine_status_text(TESSARINE_ERROR_ARGUMENT)).find("size"), std::string::npos);
}

TEST(StructSize, InitFunctionsWriteOnlyTheCallersSize) {
  tessarine_options whole;
  tessarine_options_init(&whole);
  EXPECT_EQ(whole.size, sizeof whole);
  Older<tessarine_options, offsetof(tessarine_options, keep_16bit)> older;
  tessarine_options_init_size(older.as(), offsetof(tessarine_options, keep_16bit));
  EXPECT_TRUE(older.guardKept());
  EXPECT_TRUE(older.samePrefixAs(whole));

  tessarine_render_options render;
  tessarine_render_options_init(&render);
  EXPECT_EQ(render.layer, -1);
  Older<tessarine_render_options, offsetof(tessarine_render_options, threads)> olderRender;
  tessarine_render_options_init_size(olderRender.as(), offsetof(tessarine_render_options, threads));
  EXPECT_TRUE(olderRender.guardKept());
  EXPECT_TRUE(olderRender.samePrefixAs(render));

  Older<tessarine_png_options, offsetof(tessarine_png_options, filters)> olderPng;
  tessarine_png_options_init_size(olderPng.as(), offsetof(tessarine_png_options, filters));
  EXPECT_TRUE(olderPng.guardKept());
  EXPECT_EQ(olderPng.as()->level, -1);
}

TEST(StructSize, AnOlderOptionsStructTakesTheDefaultsOfWhatItLacks) {
  // Past its size lies a 0 where composite_fallback would be: not read, so
  // the damaged document still falls back to its composite as by default.
  Older<tessarine_options, offsetof(tessarine_options, composite_fallback)> older;
  tessarine_options_init_size(older.as(), offsetof(tessarine_options, composite_fallback));
  std::memset(older.guard, 0, sizeof older.guard);
  const fixture::ByteVector damaged = damagedDocument();
  tessarine_document* doc = nullptr;
  tessarine_open_report report;
  tessarine_open_report_init(&report);
  ASSERT_EQ(tessarine_open_memory(damaged.data(), damaged.size(), older.as(), &doc, &report), TESSARINE_OK)
      << report.message;
  EXPECT_EQ(report.composite_only, 1);
  tessarine_close(doc);
}

}  // namespace
