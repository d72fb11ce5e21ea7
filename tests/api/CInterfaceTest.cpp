// The C interface and its C++ wrapper: the same facts and pixels as PSDFile
// on every corpus file, the layer tree, options and reports, and bad input
// through every door ending in a status with words.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "json/JsonWriter.h"
#include "support/PngReader.h"
#include "support/PsdBuilder.h"
#include "tessarine/PSDFile.h"
#include "tessarine/tessarine.h"
#include "tessarine/tessarine.hpp"

namespace {

using fixture::Bytes;
using fixture::Layer;
using fixture::Psd;

// A file that cannot be opened gives an empty vector rather than a failure here, so a wrong path
// shows up later, in the caller's comparison.
fixture::ByteVector fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return fixture::ByteVector((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The premultiplied BGRA bits of a DIB section (what PSDFile hands out).
std::vector<uint8_t> dibBits(HBITMAP bitmap) {
  DIBSECTION ds{};
  // A null handle, or a bitmap that is not a DIB section, gives an empty vector, which then
  // differs from any real picture it is compared with.
  if (bitmap == nullptr || GetObject(bitmap, sizeof ds, &ds) != static_cast<int>(sizeof ds)) return {};
  const auto* bits = static_cast<const uint8_t*>(ds.dsBm.bmBits);
  std::vector<uint8_t> out(bits, bits + ds.dsBmih.biSizeImage);
  // The bits belong to the section, so they are copied out before this call. The helper consumes
  // the handle: callers pass a fresh bitmap and must not use it again.
  DeleteObject(bitmap);
  return out;
}

// Reads a whole picture into a tightly packed buffer; a negative layer means the composite. The
// stride is the buffer size divided by the height, so the height must not be 0, and callers check
// for empty pictures first. A failed read is recorded as a test failure, but the zero-filled
// buffer is still returned.
std::vector<uint8_t> pixelsOf(const tessarine_document* doc, int layer, int format, int width, int height) {
  const size_t size = tessarine_buffer_size(format, width, height);
  std::vector<uint8_t> out(size);
  const size_t stride = size / static_cast<size_t>(height);
  const int status = layer < 0 ? tessarine_composite_pixels(doc, format, out.data(), size, stride)
                               : tessarine_layer_pixels(doc, layer, format, out.data(), size, stride);
  EXPECT_EQ(status, TESSARINE_OK);
  return out;
}

// Opens each corpus file through both interfaces and takes PSDFile as the yardstick: first whether
// it opens at all, then the header facts, the composite, the layers, and last the same bytes
// opened from memory.
TEST(CInterface, SameFactsAndPixelsAsPSDFileOnTheCorpus) {
  const std::string dir = std::string(TESSARINE_CORPUS_DIR) + "/files";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string path = entry.path().string();
    SCOPED_TRACE(path);
    PSDFile psd;
    const bool opens = psd.open(path.c_str());
    tessarine_document* doc = nullptr;
    tessarine_open_report report;
    tessarine_open_report_init(&report);
    // The two must agree on refusal as well as on success, so a file that PSDFile rejects has to
    // give a status other than OK here.
    ASSERT_EQ(tessarine_open_file(path.c_str(), nullptr, &doc, &report) == TESSARINE_OK, opens) << report.message;
    if (!opens) continue;
    ++files;
    tessarine_info info;
    tessarine_info_init(&info);
    ASSERT_EQ(tessarine_get_info(doc, &info), TESSARINE_OK);
    EXPECT_EQ(info.width, psd.width());
    EXPECT_EQ(info.height, psd.height());
    EXPECT_EQ(info.color_mode, static_cast<int>(psd.colorMode()));
    // PSDFile counts bits over all channels, so three channels of 8 bits compare as 24.
    EXPECT_EQ(info.channels * info.depth, psd.bitsPerPixel());
    // An empty canvas has no rows, and the stride below divides by the height.
    if (info.width > 0 && info.height > 0) {
      // PSDFile hands out the composite as stored; the C interface gives it
      // straight where the file matted it on white.
      const size_t size = tessarine_buffer_size(TESSARINE_BGRA8_PREMULTIPLIED, info.width, info.height);
      std::vector<uint8_t> stored(size);
      ASSERT_EQ(tessarine_stored_composite_pixels(doc, TESSARINE_BGRA8_PREMULTIPLIED, stored.data(), size,
                                                  size / static_cast<size_t>(info.height)),
                TESSARINE_OK);
      // merged() hands over a bitmap that dibBits deletes after copying.
      EXPECT_EQ(stored, dibBits(psd.merged()));
      tessarine_matte matte;
      tessarine_matte_init(&matte);
      ASSERT_EQ(tessarine_composite_matte(doc, &matte), TESSARINE_OK);
      // Only an unmatted composite is expected to equal the stored one; where white was blended
      // in, the C interface takes it out again and the two may differ.
      if (matte.matted == 0) {
        EXPECT_EQ(pixelsOf(doc, -1, TESSARINE_BGRA8_PREMULTIPLIED, info.width, info.height), stored);
      }
    }
    // i walks the C interface's layers and k those of PSDFile. k moves on only for layers that
    // PSDFile lists too, so the shared layers must come in the same order in both.
    int k = 0;
    for (int i = 0; i < tessarine_layer_count(doc); ++i) {
      tessarine_layer layer;
      tessarine_layer_init(&layer);
      ASSERT_EQ(tessarine_get_layer(doc, i, &layer), TESSARINE_OK);
      // PSDFile lists type and smart object layers among its pixel layers, and
      // the adjustments it held as pixel layers before they were read.
      const std::string key = layer.kind_key;
      const bool listed = layer.kind == TESSARINE_LAYER_PIXEL || layer.kind == TESSARINE_LAYER_TYPE ||
                          layer.kind == TESSARINE_LAYER_SMART_OBJECT || key == "expA" || key == "vibA" ||
                          key == "blwh" || key == "clrL";
      if (!listed) continue;
      // Stops the test before k is used as an index past PSDFile's last layer.
      ASSERT_LT(k, psd.layerCount());
      // PSDFile returns the name in Latin-1 and the C interface in UTF-8, so one side is converted
      // before comparing.
      EXPECT_EQ(layer.legacy_name, radadi::latin1ToUtf8(psd.layerName(k), std::strlen(psd.layerName(k))));
      const RECT r = psd.layerDimension(k);
      EXPECT_EQ(layer.bounds.left, r.left);
      EXPECT_EQ(layer.bounds.bottom, r.bottom);
      EXPECT_EQ(layer.opacity, psd.layerOpacity(k));
      if (layer.width > 0 && layer.height > 0) {
        EXPECT_EQ(pixelsOf(doc, i, TESSARINE_BGRA8_PREMULTIPLIED, layer.width, layer.height),
                  dibBits(psd.layerBitmap(k)));
      }
      ++k;
    }
    // Catches the opposite mismatch: layers PSDFile has left over once the C interface's list is
    // finished.
    EXPECT_EQ(k, psd.layerCount());
    // From memory, the same document.
    const fixture::ByteVector bytes = fileBytes(path);
    tessarine_document* fromMemory = nullptr;
    ASSERT_EQ(tessarine_open_memory(bytes.data(), bytes.size(), nullptr, &fromMemory, nullptr), TESSARINE_OK);
    const char* a = nullptr;
    const char* b = nullptr;
    ASSERT_EQ(tessarine_document_json(doc, &a), TESSARINE_OK);
    ASSERT_EQ(tessarine_document_json(fromMemory, &b), TESSARINE_OK);
    // The JSON text stands in for a field-by-field comparison. Both strings are read while their
    // documents are still open, and the test frees neither of them.
    EXPECT_STREQ(a, b);
    tessarine_close(fromMemory);
    tessarine_close(doc);
  }
  // Keeps a nearly empty corpus folder, or a reader that refuses almost everything, from passing
  // because the loop body hardly ran.
  EXPECT_GT(files, 60);
}

// A section divider closes the group above it; dividers are no layers.
Layer group(const std::string& name, uint32_t sectionType, const char* blend = "pass") {
  // Builds a divider record without channels. Type 3 is the end marker below a group's members;
  // the other types used here, 1 and 2, are the group's own record above them.
  Layer l;
  l.name = name;
  l.channels = {};
  Bytes lsct;
  lsct.u32(sectionType);
  // An end marker's block is just the 4-byte type. A group's record adds the 8BIM signature and a
  // blend key, 12 bytes in all, and the key decides whether the group passes through.
  if (sectionType != 3) lsct.key("8BIM").key(blend);
  l.blocks.push_back({.key = "lsct", .data = lsct});
  return l;
}

// Makes a layer with one sample in each of three colour planes: 10, 20 and 30. A non-empty unicode
// name goes into a separate luni block, so the record's own name can differ from it.
Layer pixel(const std::string& name, const std::u16string& unicode = u"") {
  Layer l;
  l.name = name;
  l.channels = {{.id = 0, .plane = {10}}, {.id = 1, .plane = {20}}, {.id = 2, .plane = {30}}};
  if (!unicode.empty()) l.blocks.push_back({.key = "luni", .data = Bytes().unicode(unicode)});
  return l;
}

// Opens a document from memory and closes it when the scope ends, also when opening failed and doc
// is still null. Do not copy one, since both copies would close the same document. Tests often
// pass a temporary byte vector and read the document afterwards, so the document must not depend
// on the caller's bytes.
struct Opened {
  tessarine_document* doc = nullptr;
  tessarine_open_report report;
  int status = 0;
  Opened(const fixture::ByteVector& bytes, const tessarine_options* options = nullptr) {
    // The report has to be initialised before the open call that fills it in.
    tessarine_open_report_init(&report);
    status = tessarine_open_memory(bytes.data(), bytes.size(), options, &doc, &report);
  }
  ~Opened() { tessarine_close(doc); }
};

TEST(CInterface, GroupsNestAndTheirEndMarkersAreNoLayers) {
  // Bottom-most first: outer end, a, inner end, b, inner, c, outer, top.
  Psd psd;
  // Eight records go in and six layers come out. The end markers are records 0 and 2, so a, b,
  // inner, c, outer and top take the layer indices 0 to 5.
  psd.layers = {group("</outer>", 3), pixel("a"), group("</inner>", 3), pixel("b", u"b\u00e9\U0001F600"),
                group("inner", 1, "norm"), pixel("c"), group("outer", 2), pixel("top")};
  Opened o(fixture::buildPsd(psd));
  ASSERT_EQ(o.status, TESSARINE_OK) << o.report.message;
  ASSERT_EQ(tessarine_layer_count(o.doc), 6);
  // Parents are layer indices, not record numbers: a, inner and c lie in outer, index 4, and b
  // lies in inner, index 2. A parent of -1 means top level. Only outer keeps the helper's default
  // pass blend key, hence its passThrough of 1.
  struct Want {
    const char* name;
    int parent;
    int kind;
    int passThrough;
  } want[] = {{"a", 4, TESSARINE_LAYER_PIXEL, 0}, {"b\xc3\xa9\xf0\x9f\x98\x80", 2, TESSARINE_LAYER_PIXEL, 0},
              {"inner", 4, TESSARINE_LAYER_GROUP, 0},  {"c", 4, TESSARINE_LAYER_PIXEL, 0},
              {"outer", -1, TESSARINE_LAYER_GROUP, 1}, {"top", -1, TESSARINE_LAYER_PIXEL, 0}};
  for (int i = 0; i < 6; ++i) {
    tessarine_layer l;
    tessarine_layer_init(&l);
    ASSERT_EQ(tessarine_get_layer(o.doc, i, &l), TESSARINE_OK);
    EXPECT_STREQ(l.name, want[i].name) << i;
    EXPECT_EQ(l.parent, want[i].parent) << i;
    EXPECT_EQ(l.kind, want[i].kind) << i;
    EXPECT_EQ(l.pass_through, want[i].passThrough) << i;
  }
  tessarine_layer b;
  tessarine_layer_init(&b);
  tessarine_get_layer(o.doc, 1, &b);
  // With a luni block present, name holds the Unicode form and legacy_name still holds the one
  // from the record.
  EXPECT_STREQ(b.legacy_name, "b");
  // record counts the end markers too, so layer 1 is record 3 of the file.
  EXPECT_EQ(b.record, 3);

  // The C++ wrapper walks the same tree.
  tessarine::Document doc = tessarine::Document::open(fixture::buildPsd(psd));
  std::vector<std::string> top;
  // Children come bottom-most first, like the layers themselves, so outer precedes top.
  for (const tessarine::Layer& l : doc.layers().childrenOf(-1)) top.emplace_back(l.name());
  EXPECT_EQ(top, (std::vector<std::string>{"outer", "top"}));
  int groups = 0;
  for (const tessarine::Layer& l : doc.layers()) groups += l.isGroup();
  EXPECT_EQ(groups, 2);
}

TEST(CInterface, LoadLayersReadsTheLayersButNotTheComposite) {
  Psd psd;
  psd.width = 2;
  psd.height = 1;
  Layer red;
  red.right = 2;
  red.bottom = 1;
  red.channels = {{.id = 0, .plane = {200, 210}}, {.id = 1, .plane = {1, 2}}, {.id = 2, .plane = {3, 4}}};
  psd.layers = {red};
  psd.mergedPlanes = {{9, 9}, {8, 8}, {7, 7}};
  const fixture::ByteVector layered = fixture::buildPsd(psd);
  tessarine_options layers;
  tessarine_options_init(&layers);
  layers.load = TESSARINE_LOAD_LAYERS;
  // The same bytes are opened twice, so the full load serves as the reference for the layer pixels
  // of the restricted one.
  Opened all(layered), only(layered, &layers);
  ASSERT_EQ(only.status, TESSARINE_OK);
  tessarine_info info;
  tessarine_info_init(&info);
  tessarine_get_info(only.doc, &info);
  EXPECT_EQ(info.load, TESSARINE_LOAD_LAYERS);
  ASSERT_EQ(tessarine_layer_count(only.doc), 1);
  EXPECT_EQ(pixelsOf(only.doc, 0, TESSARINE_RGBA8, 2, 1), pixelsOf(all.doc, 0, TESSARINE_RGBA8, 2, 1));
  uint8_t rgba[8] = {};
  // The file does hold a merged image; the refusal comes from the load option. The next line makes
  // the same call on the full load to show that.
  EXPECT_EQ(tessarine_composite_pixels(only.doc, TESSARINE_RGBA8, rgba, sizeof rgba, 8), TESSARINE_ERROR_NO_PICTURE);
  EXPECT_EQ(tessarine_composite_pixels(all.doc, TESSARINE_RGBA8, rgba, sizeof rgba, 8), TESSARINE_OK);

  // Without layers the composite is the document's one layer, and is read.
  psd.layers.clear();
  // mergedPlanes is still set after the layers are cleared. Its planes 9, 8 and 7 become the
  // layer's red, green and blue, with an opaque alpha of 255 for both pixels.
  Opened flat(fixture::buildPsd(psd), &layers);
  ASSERT_EQ(flat.status, TESSARINE_OK);
  ASSERT_EQ(tessarine_layer_count(flat.doc), 1);
  EXPECT_EQ(pixelsOf(flat.doc, 0, TESSARINE_RGBA8, 2, 1), (std::vector<uint8_t>{9, 8, 7, 255, 9, 8, 7, 255}));
}

TEST(CInterface, OptionsLoadWhatTheyAskAndReportWhatWasLost) {
  Psd psd;
  psd.width = 2;
  psd.height = 2;
  psd.layers = {pixel("x")};
  psd.resources = {{1039, "", Bytes().text("icc-profile")}};
  const fixture::ByteVector bytes = fixture::buildPsd(psd);

  tessarine_options header;
  tessarine_options_init(&header);
  // Header loading still gives the canvas size, but neither layers nor a composite, even though
  // the file holds both.
  header.load = TESSARINE_LOAD_HEADER;
  Opened h(bytes, &header);
  ASSERT_EQ(h.status, TESSARINE_OK);
  tessarine_info info;
  tessarine_info_init(&info);
  tessarine_get_info(h.doc, &info);
  EXPECT_EQ(info.width, 2);
  EXPECT_EQ(tessarine_layer_count(h.doc), 0);
  // info only serves as some memory to point at. No picture was loaded, so the call is expected to
  // refuse and leave it alone.
  EXPECT_EQ(tessarine_composite_pixels(h.doc, TESSARINE_RGBA8, &info, sizeof info, 8), TESSARINE_ERROR_NO_PICTURE);

  Opened all(bytes);
  const uint8_t* icc = nullptr;
  size_t iccSize = 0;
  ASSERT_EQ(tessarine_get_resource(all.doc, 1039, &icc, &iccSize), TESSARINE_OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(icc), iccSize), "icc-profile");
  // Asking for a resource the file does not carry gives a status of its own kind, not an empty
  // result with OK.
  EXPECT_EQ(tessarine_get_resource(all.doc, 1040, &icc, &iccSize), TESSARINE_ERROR_NO_PICTURE);

  // A budget too small for the canvas: the limit is named.
  Psd large;
  large.width = 64;
  large.height = 64;
  tessarine_options tight;
  tessarine_options_init(&tight);
  // The canvas has 64 x 64 = 4096 pixels, so even one byte for each would use up the whole budget,
  // and four bytes for each need 16 KiB.
  tight.memory_budget = 4096;
  Opened small(fixture::buildPsd(large), &tight);
  EXPECT_EQ(small.status, TESSARINE_OK);
  EXPECT_EQ(small.report.without_pixels, 1);
  EXPECT_NE(std::string(small.report.message).find("4 KiB memory budget"), std::string::npos)
      << small.report.message;
  // The same budget with the fallback turned off: what was a document without pixels becomes a
  // failure, and no document is handed out.
  tight.composite_fallback = 0;
  Opened strictly(fixture::buildPsd(large), &tight);
  EXPECT_EQ(strictly.status, TESSARINE_ERROR_LIMIT);
  EXPECT_EQ(strictly.doc, nullptr);

  // A damaged layer section: the composite alone, and why, unless the caller
  // asks for no fallback.
  Psd damaged = psd;
  // A wrong signature in the first layer record makes the layer section unreadable while the
  // merged image after it stays intact, which is the case the composite fallback is for.
  damaged.layers[0].signature = "8BIX";
  Opened fell(fixture::buildPsd(damaged));
  ASSERT_EQ(fell.status, TESSARINE_OK);
  EXPECT_EQ(fell.report.composite_only, 1);
  // The layer section's own status is kept in the report although the open as a whole succeeded.
  EXPECT_EQ(fell.report.layers_status, -500);
  EXPECT_NE(std::string(fell.report.message).find("lacks its 8BIM signature, or a layer record declares more channels than its data holds (status -500)"), std::string::npos);
  EXPECT_EQ(tessarine_layer_count(fell.doc), 0);
  tessarine_options strict;
  tessarine_options_init(&strict);
  strict.composite_fallback = 0;
  Opened refused(fixture::buildPsd(damaged), &strict);
  // Without the fallback the same -500 comes back as the result of the open call itself, not
  // replaced by a general code.
  EXPECT_EQ(refused.status, -500);

  // An older caller's smaller structure reads only the fields it knows.
  tessarine_options old;
  tessarine_options_init(&old);
  // size tells the library how much of the structure the caller knows. Ending it at max_dimension
  // leaves that field and those after it out. The document is 2 x 2, so a limit of 1, if it were
  // honoured, would stand in the way of opening it.
  old.size = offsetof(tessarine_options, max_dimension);
  old.load = TESSARINE_LOAD_HEADER;
  old.max_dimension = 1;  // beyond its size: not read
  Opened older(bytes, &old);
  EXPECT_EQ(older.status, TESSARINE_OK);
}

TEST(CInterface, BadInputThroughEveryDoorIsAStatusWithWords) {
  Psd psd;
  psd.width = 3;
  psd.height = 2;
  psd.layers = {pixel("x")};
  Opened o(fixture::buildPsd(psd));
  ASSERT_EQ(o.status, TESSARINE_OK);
  tessarine_layer layer;
  tessarine_layer_init(&layer);
  tessarine_info info;
  tessarine_info_init(&info);
  // The pattern 0xAB makes stray writes visible. There are 40 bytes: 24 for the packed picture and
  // 16 spare, just enough for the two rows of stride 20 used further down.
  std::vector<uint8_t> buffer(3 * 2 * 4 + 16, 0xAB);
  const size_t need = tessarine_buffer_size(TESSARINE_RGBA8, 3, 2);
  tessarine_document* slot = nullptr;
  EXPECT_EQ(need, 24u);
  // The calls run while this array is being built, in the order written; the loop below only
  // compares the statuses they returned. The document is 3 x 2 in RGBA8, so a row takes 12 bytes
  // and the picture 24, and the buffer cases fall one byte short of each.
  struct Case {
    const char* what;
    int status;
    int want;
  } cases[] = {
      {"null document", tessarine_get_info(nullptr, &info), TESSARINE_ERROR_ARGUMENT},
      {"null result", tessarine_get_info(o.doc, nullptr), TESSARINE_ERROR_ARGUMENT},
      {"layer -1", tessarine_get_layer(o.doc, -1, &layer), TESSARINE_ERROR_ARGUMENT},
      {"layer past the end", tessarine_get_layer(o.doc, 1, &layer), TESSARINE_ERROR_ARGUMENT},
      {"buffer too small", tessarine_composite_pixels(o.doc, TESSARINE_RGBA8, buffer.data(), need - 1, 12),
       TESSARINE_ERROR_BUFFER},
      {"stride too small", tessarine_composite_pixels(o.doc, TESSARINE_RGBA8, buffer.data(), buffer.size(), 11),
       TESSARINE_ERROR_BUFFER},
      {"no such format", tessarine_composite_pixels(o.doc, 99, buffer.data(), buffer.size(), 12),
       TESSARINE_ERROR_ARGUMENT},
      {"mask in a colour format", tessarine_layer_mask_pixels(o.doc, 0, TESSARINE_RGBA8, buffer.data(), 64, 8),
       TESSARINE_ERROR_ARGUMENT},
      {"no mask", tessarine_layer_mask_pixels(o.doc, 0, TESSARINE_GRAY8, buffer.data(), 64, 8),
       TESSARINE_ERROR_NO_PICTURE},
      {"png of no layer", tessarine_save_png(o.doc, 7, "/tmp/x.png"), TESSARINE_ERROR_ARGUMENT},
      {"png into no folder", tessarine_save_png(o.doc, -1, "/nonexistent-dir/x.png"), TESSARINE_ERROR_WRITE},
      {"open a directory", tessarine_open_file(fixture::tempDir().c_str(), nullptr, &slot, nullptr),
       TESSARINE_ERROR_NOT_A_FILE},
      {"open a missing file", tessarine_open_file("/nonexistent/x.psd", nullptr, &slot, nullptr),
       TESSARINE_ERROR_CANNOT_OPEN},
      {"open into no slot", tessarine_open_memory("8BPS", 4, nullptr, nullptr, nullptr), TESSARINE_ERROR_ARGUMENT},
      {"open memory without bytes", tessarine_open_memory(nullptr, 10, nullptr, nullptr, nullptr),
       TESSARINE_ERROR_ARGUMENT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.status, c.want) << c.what;
    // Each status that occurs here must have a text of more than ten characters, so that a caller
    // always has something to show.
    EXPECT_GT(std::strlen(tessarine_status_text(c.status)), 10u) << c.what;
  }
  // Nothing was written by the refused copies.
  for (uint8_t byte : buffer) ASSERT_EQ(byte, 0xAB);
  // A stride wider than the row leaves the gap alone.
  ASSERT_EQ(tessarine_composite_pixels(o.doc, TESSARINE_RGBA8, buffer.data(), buffer.size(), 20), TESSARINE_OK);
  // With a stride of 20, the first row fills bytes 0 to 11 and the second bytes 20 to 31. Bytes 12
  // and 32 are the first after each row and must keep the pattern.
  EXPECT_EQ(buffer[12], 0xAB);
  EXPECT_EQ(buffer[20 + 12], 0xAB);

  tessarine_document* none = nullptr;
  tessarine_open_report report;
  tessarine_open_report_init(&report);
  EXPECT_EQ(tessarine_open_file(fixture::tempDir().c_str(), nullptr, &none, &report), TESSARINE_ERROR_NOT_A_FILE);
  // A failed open leaves the caller's document pointer null, so closing it afterwards does no
  // harm.
  EXPECT_EQ(none, nullptr);
  EXPECT_NE(std::string(report.message).find("directory"), std::string::npos);
  // Three bytes cannot even hold the signature. The wrapper turns the failing status into an
  // exception.
  EXPECT_THROW(tessarine::Document::open(fixture::ByteVector{1, 2, 3}), tessarine::Error);
  // Closing null must be accepted; the destructors of these tests rely on it after a failed open.
  tessarine_close(nullptr);
}

TEST(CInterface, PixelFormatsAndPng) {
  Psd psd;
  psd.width = 1;
  psd.height = 1;
  // The fourth merged plane serves as the alpha, 128 here.
  psd.channels = 4;
  psd.mergedPlanes = {{200}, {100}, {50}, {128}};
  Opened o(fixture::buildPsd(psd));
  ASSERT_EQ(o.status, TESSARINE_OK);
  uint8_t px[8];
  ASSERT_EQ(tessarine_composite_pixels(o.doc, TESSARINE_RGBA8, px, 4, 4), TESSARINE_OK);
  EXPECT_EQ(std::vector<uint8_t>(px, px + 4), (std::vector<uint8_t>{200, 100, 50, 128}));
  ASSERT_EQ(tessarine_composite_pixels(o.doc, TESSARINE_RGBA8_PREMULTIPLIED, px, 4, 4), TESSARINE_OK);
  // Colour is multiplied by alpha and divided by 255: 200 * 128 / 255 is 100.4, stored as 100; 100
  // becomes 50 and 50 becomes 25. Alpha itself is unchanged.
  EXPECT_EQ(std::vector<uint8_t>(px, px + 4), (std::vector<uint8_t>{100, 50, 25, 128}));
  ASSERT_EQ(tessarine_composite_pixels(o.doc, TESSARINE_BGRA8_PREMULTIPLIED, px, 4, 4), TESSARINE_OK);
  EXPECT_EQ(std::vector<uint8_t>(px, px + 4), (std::vector<uint8_t>{25, 50, 100, 128}));
  uint16_t wide[4];
  ASSERT_EQ(tessarine_composite_pixels(o.doc, TESSARINE_RGBA16, wide, 8, 8), TESSARINE_OK);
  // An 8-bit sample is widened by 257, not 256, so that 255 reaches 65535 exactly. 200 becomes
  // 51400.
  EXPECT_EQ(wide[0], 200 * 257);
  EXPECT_EQ(wide[3], 128 * 257);

  uint8_t* png = nullptr;
  size_t size = 0;
  ASSERT_EQ(tessarine_encode_png(o.doc, -1, &png, &size), TESSARINE_OK);
  const std::string path = fixture::tempDir() + "/c-interface.png";
  ASSERT_EQ(tessarine_save_png(o.doc, -1, path.c_str()), TESSARINE_OK);
  const fixture::ByteVector onDisk = fileBytes(path);
  // Encoding to memory and saving to a file must give byte-identical PNGs.
  EXPECT_EQ(fixture::ByteVector(png, png + size), onDisk);
  // The encoded PNG belongs to the caller and is released with the library's own function.
  tessarine_free(png);
}

}  // namespace

namespace {

// 16-bit documents keep their samples for RGBA16: no 8-bit rounding, unless
// the host declines them.
TEST(CInterface, SixteenBitSamplesAreKeptWhole) {
  Psd psd;
  psd.width = 2;
  psd.height = 1;
  psd.depth = 16;
  psd.channels = 3;
  // Samples are stored high byte first, one plane after the other. The red bytes 0x12, 0x34 are
  // the sample 0x1234, which comes first in the interleaved result below.
  psd.mergedPlanes = {{0x12, 0x34, 0xFF, 0xFF}, {0x00, 0x01, 0x80, 0x7F}, {0xAB, 0xCD, 0x00, 0x00}};
  Layer layer;
  layer.right = 2;
  layer.channels = {{.id = 0, .plane = {0x12, 0x34, 0xFF, 0xFF}},
                    {.id = 1, .plane = {0x00, 0x01, 0x80, 0x7F}},
                    {.id = 2, .plane = {0xAB, 0xCD, 0x00, 0x00}},
                    {.id = -1, .plane = {0x80, 0x01, 0xFF, 0xFF}}};
  psd.layers = {layer};
  const fixture::ByteVector bytes = fixture::buildPsd(psd);
  uint16_t px[8];
  Opened kept(bytes);
  ASSERT_EQ(kept.status, TESSARINE_OK);
  ASSERT_EQ(tessarine_composite_pixels(kept.doc, TESSARINE_RGBA16, px, sizeof px, sizeof px), TESSARINE_OK);
  EXPECT_EQ(std::vector<uint16_t>(px, px + 8),
            (std::vector<uint16_t>{0x1234, 0x0001, 0xABCD, 0xFFFF, 0xFFFF, 0x807F, 0x0000, 0xFFFF}));
  ASSERT_EQ(tessarine_layer_pixels(kept.doc, 0, TESSARINE_RGBA16, px, sizeof px, sizeof px), TESSARINE_OK);
  // Index 3 is the alpha of the first pixel and index 5 the green of the second. Both have low
  // bytes that a detour through 8 bits would lose.
  EXPECT_EQ(px[3], 0x8001);
  EXPECT_EQ(px[5], 0x807F);

  tessarine_options lean;
  tessarine_options_init(&lean);
  // Without the kept samples, only the high byte survives and is widened again: 0x1234 becomes
  // 0x12, then 0x1212.
  lean.keep_16bit = 0;
  Opened widened(bytes, &lean);
  ASSERT_EQ(tessarine_composite_pixels(widened.doc, TESSARINE_RGBA16, px, sizeof px, sizeof px), TESSARINE_OK);
  EXPECT_EQ(px[0], 0x12 * 257);
  EXPECT_EQ(px[2], 0xAB * 257);
}

}  // namespace

namespace {

std::string corpusPath(const std::string& part) { return std::string(TESSARINE_CORPUS_DIR) + "/" + part; }

// PSDFile keeps refusing what only the new interface reads.
TEST(CInterface, PSDFileRefusesLargeAnd32BitDocumentsTheInterfaceReads) {
  int files = 0;
  for (const char* folder : {"beyond", "unsupported"}) {
    const std::string dir = corpusPath(folder);
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      // The folders also hold .tsv tables next to the documents; those are not opened.
      if (!entry.is_regular_file() || entry.path().extension() == ".tsv") continue;
      const std::string path = entry.path().string();
      PSDFile psd;
      EXPECT_FALSE(psd.open(path.c_str())) << path;
      tessarine_document* doc = nullptr;
      tessarine_open_report report;
      tessarine_open_report_init(&report);
      EXPECT_EQ(tessarine_open_file(path.c_str(), nullptr, &doc, &report), TESSARINE_OK) << path << report.message;
      tessarine_close(doc);
      ++files;
    }
  }
  // Skips only when neither folder gave a document; one missing folder is tolerated.
  if (files == 0) GTEST_SKIP() << "no corpus at " << TESSARINE_CORPUS_DIR;
}

// Collects the composite first and then each non-empty layer in order, all as RGBA8. The result is
// empty only when the document does not open, which callers must check: two files that both fail
// would otherwise compare as equal.
std::vector<std::vector<uint8_t>> everyPicture(const std::string& path) {
  std::vector<std::vector<uint8_t>> pictures;
  tessarine_document* doc = nullptr;
  if (tessarine_open_file(path.c_str(), nullptr, &doc, nullptr) != TESSARINE_OK) return pictures;
  tessarine_info info;
  tessarine_info_init(&info);
  tessarine_get_info(doc, &info);
  pictures.push_back(pixelsOf(doc, -1, TESSARINE_RGBA8, info.width, info.height));
  for (int i = 0; i < tessarine_layer_count(doc); ++i) {
    tessarine_layer layer;
    tessarine_layer_init(&layer);
    tessarine_get_layer(doc, i, &layer);
    // Layers without area have no rows, and pixelsOf divides by the height.
    if (layer.width > 0 && layer.height > 0)
      pictures.push_back(pixelsOf(doc, i, TESSARINE_RGBA8, layer.width, layer.height));
  }
  tessarine_close(doc);
  return pictures;
}

// The same content written as a large document and as version 1: the same
// pictures.
TEST(CInterface, LargeDocumentsAndTheirTwinsGiveTheSamePixels) {
  const std::pair<const char*, const char*> twins[] = {
      {"beyond/psdtools__tests__psd_files__1layer.psb", "files/psdtools__1layer.psd"},
      {"beyond/psdtools__tests__psd_files__32bit5x5.psb", "beyond/psdtools__tests__psd_files__32bit5x5.psd"},
      {"beyond/psdtools__tests__psd_files__16bit5x5.psb", "files/psdtools__16bit5x5.psd"},
  };
  for (const auto& [large, twin] : twins) {
    // The first missing file skips the whole test, including the pairs after it.
    if (!std::filesystem::exists(corpusPath(large)) || !std::filesystem::exists(corpusPath(twin)))
      GTEST_SKIP() << "no corpus at " << TESSARINE_CORPUS_DIR;
    const auto a = everyPicture(corpusPath(large));
    ASSERT_FALSE(a.empty()) << large;
    EXPECT_EQ(a, everyPicture(corpusPath(twin))) << large << " and " << twin;
  }
}

}  // namespace

namespace {

// A file cut short opens as the reading rules say (missing bytes are 0), and
// says how much it declares and how much it holds; so does the tool's JSON.
void expectCutsReported(const fixture::ByteVector& whole) {
  // The uncut file sets the baseline: its declared size must equal the bytes present, or the
  // comparisons for the cut copies would prove nothing. A failing ASSERT in this helper leaves
  // only the helper, so the calling test goes on.
  Opened intact(whole);
  ASSERT_EQ(intact.status, TESSARINE_OK);
  tessarine_info info;
  tessarine_info_init(&info);
  tessarine_get_info(intact.doc, &info);
  EXPECT_EQ(info.declared_size, info.file_size);
  // Cuts at nine tenths, at half, and at 30 bytes, which is the 26-byte header and the 4-byte
  // length after it.
  for (size_t keep : {whole.size() * 9 / 10, whole.size() / 2, size_t{30}}) {
    SCOPED_TRACE(keep);
    const fixture::ByteVector cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep));
    Opened o(cut);
    // Both outcomes are allowed for a cut file. If it fails it must say why; if it opens, the
    // sizes must show the cut.
    if (o.status != TESSARINE_OK) {
      // A part that cannot be followed fails with words instead.
      EXPECT_GT(std::strlen(o.report.message), 10u);
      continue;
    }
    tessarine_get_info(o.doc, &info);
    EXPECT_EQ(info.file_size, static_cast<int64_t>(keep));
    EXPECT_GT(info.declared_size, info.file_size);
    const char* json = nullptr;
    ASSERT_EQ(tessarine_document_json(o.doc, &json), TESSARINE_OK);
    // The JSON has to name the same two numbers as the info structure, so the expected text is
    // built from them.
    EXPECT_NE(std::string(json).find("\"truncated\":{\"declared\":" + std::to_string(info.declared_size) +
                                     ",\"present\":" + std::to_string(keep) + "}"),
              std::string::npos);
  }
}

TEST(CInterface, ACutFileSaysItWasCut) {
  // The sample comes with the source tree, so this check runs even without a corpus; the corpus
  // files below are left out one by one when absent.
  expectCutsReported(fileBytes(std::string(TESSARINE_SOURCE_DIR) + "/examples/sample.psd"));
  // Real files of every kind of data: RLE and ZIP layers, a large document.
  for (const char* name : {"files/psdtools__1layer.psd", "files/agpsd__read__bitmap-rle__src.psd",
                           "files/psdtools__16bit5x5.psd", "beyond/psdtools__tests__psd_files__2layers.psb"}) {
    if (!std::filesystem::exists(corpusPath(name))) continue;
    SCOPED_TRACE(name);
    expectCutsReported(fileBytes(corpusPath(name)));
  }
}

}  // namespace

namespace {

// A 300000 x 300000 large document in 46 bytes: the budget refuses its
// pixels at once, never an attempt to allocate them, and it opens with what
// fits, saying so; without that fallback it fails with the limit. PSDFile
// refuses its version.
TEST(CInterface, AHugeLargeDocumentInASmallFileIsRefusedQuickly) {
  // Version 2 marks the large format, in which the layer and mask length takes 8 bytes instead of
  // 4. At 4 bytes a pixel the canvas would need 360 billion bytes.
  Bytes b;
  b.key("8BPS").u16(2).zeros(6).u16(3).u32(300000).u32(300000).u16(8).u16(3);
  b.u32(0).u32(0);  // colour mode data, image resources
  b.u32(0).u32(0);  // layer and mask information: 8 bytes in a large document
  b.u16(0);         // raw merged image data, none of it present
  const auto start = std::chrono::steady_clock::now();
  Opened o(b.data);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(o.status, TESSARINE_OK);
  EXPECT_EQ(o.report.without_pixels, 1);
  EXPECT_NE(std::string(o.report.message).find("memory budget"), std::string::npos) << o.report.message;
  // The time limit would expose an attempt to fill or walk the declared canvas, which cannot
  // finish that fast.
  EXPECT_LT(seconds, 1.0);
  uint8_t px[4];
  // The buffer is also much too small for this canvas, yet the expected status is the missing
  // picture, so that has to be found out first.
  EXPECT_EQ(tessarine_composite_pixels(o.doc, TESSARINE_RGBA8, px, sizeof px, 4), TESSARINE_ERROR_NO_PICTURE);
  tessarine_options strict;
  tessarine_options_init(&strict);
  strict.composite_fallback = 0;
  Opened refused(b.data, &strict);
  EXPECT_EQ(refused.status, TESSARINE_ERROR_LIMIT);
  PSDFile psd;
  EXPECT_FALSE(psd.open(fixture::writeTempFile(b.data, "huge-large-document.psb").c_str()));
  // One pixel wider than the large format allows is a dimension limit.
  Bytes wider = b;
  // Offset 18 is the width: signature 4, version 2, reserved 6, channel count 2 and height 4 bytes
  // come before it.
  wider.patchU32(18, 300001);
  Opened w(wider.data);
  // The options are the defaults, with the fallback on, and the open still fails: opening without
  // pixels is for the memory budget, not for a canvas beyond the format.
  EXPECT_EQ(w.status, TESSARINE_ERROR_LIMIT);
  EXPECT_NE(std::string(w.report.message).find("above 300000 pixels"), std::string::npos) << w.report.message;
}

}  // namespace

namespace {

// Reads the composite as typed samples. T must match the sample type of the format, uint16_t for
// RGBA16 and float for RGBA32F, because the byte size is divided by sizeof(T). A document that
// does not open gives an empty vector, and the height must not be 0.
template <typename T>
std::vector<T> samplesOf(const std::string& path, int format) {
  tessarine_document* doc = nullptr;
  if (tessarine_open_file(path.c_str(), nullptr, &doc, nullptr) != TESSARINE_OK) return {};
  tessarine_info info;
  tessarine_info_init(&info);
  tessarine_get_info(doc, &info);
  std::vector<T> out(tessarine_buffer_size(format, info.width, info.height) / sizeof(T));
  const size_t stride = out.size() * sizeof(T) / static_cast<size_t>(info.height);
  EXPECT_EQ(tessarine_composite_pixels(doc, format, out.data(), out.size() * sizeof(T), stride), TESSARINE_OK);
  tessarine_close(doc);
  return out;
}

// 32-bit documents hand out their floats as stored, and their 16-bit form is
// the sRGB curve of them: on the real pair of one picture saved at 32 and at
// 16 bits, that comes within four levels (of 65535) of the 16-bit file's
// samples; a 2.2 gamma would miss by hundreds.
TEST(CInterface, FloatDocumentsGiveTheirFloatsAndTheSRGBCurve) {
  const std::string f32 = corpusPath("beyond/psdtools__tests__psd_files__32bit5x5.psd");
  const std::string f16 = corpusPath("beyond/psdtools__tests__psd_files__16bit5x5.psb");
  if (!std::filesystem::exists(f32) || !std::filesystem::exists(f16)) GTEST_SKIP() << "no corpus";
  const std::vector<float> floats = samplesOf<float>(f32, TESSARINE_RGBA32F);
  // 5 x 5 pixels with 4 samples each. The check also catches a failed open, whose empty result
  // would let the loops below pass unseen.
  ASSERT_EQ(floats.size(), 5u * 5u * 4u);
  for (size_t i = 0; i < floats.size(); ++i) {
    EXPECT_GE(floats[i], 0.0f);
    EXPECT_LE(floats[i], 1.0f);
  }
  const std::vector<uint16_t> curve = samplesOf<uint16_t>(f32, TESSARINE_RGBA16);
  const std::vector<uint16_t> stored = samplesOf<uint16_t>(f16, TESSARINE_RGBA16);
  // Must hold before the loop, which indexes both vectors by the length of the first.
  ASSERT_EQ(curve.size(), stored.size());
  for (size_t i = 0; i < curve.size(); ++i) EXPECT_NEAR(curve[i], stored[i], 4) << "sample " << i;
}

}  // namespace

namespace {

// Photo-like bytes: smooth structure under a little noise.
fixture::ByteVector ramp3(size_t n, int seed) {
  // Gives the same bytes for the same length and seed, so tests can rebuild a plane at will. The
  // noise comes from a 32-bit xorshift generator, whose state must never be 0; the small seeds
  // used here keep the start value far from that.
  fixture::ByteVector v(n);
  uint32_t x = 2463534242u + static_cast<uint32_t>(seed);
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13; x ^= x >> 17; x ^= x << 5;
    // The value climbs by 1 every 6 bytes within a run of 1500 and by 1 every 4 runs, plus noise
    // of 0 to 3 and 40 for each seed step. The cast keeps the low 8 bits, so large sums and the
    // negative seed simply wrap. With seed 1 the first byte lies between 40 and 43.
    v[i] = static_cast<uint8_t>((i % 1500) / 6 + (i / 1500) / 4 + (x & 3) + 40 * seed);
  }
  return v;
}

// A picture read in bands of `rows` equals the picture read whole, in every
// colour format (the wide ones come from their own samples only at depths
// 16 and 32; below, every format is made from the same 8-bit band, as the
// whole picture's are).
void expectBandsEqualWhole(const tessarine_document* doc, int layer, int width, int height, int rows,
                           const std::string& what, int depth) {
  const std::vector<int> formats = depth >= 16 ? std::vector<int>{TESSARINE_RGBA8, TESSARINE_RGBA16, TESSARINE_RGBA32F}
                                               : std::vector<int>{TESSARINE_RGBA8};
  for (int format : formats) {
    const std::vector<uint8_t> whole = pixelsOf(doc, layer, format, width, height);
    std::vector<uint8_t> bands(whole.size());
    const size_t stride = whole.size() / static_cast<size_t>(height);
    for (int y = 0; y < height; y += rows) {
      // The last band may be shorter: 30 rows in bands of 4 end with one of 2 rows at row 28.
      const int n = std::min(rows, height - y);
      // Each band goes to its final place in the full-size buffer, with exactly n rows of room, so
      // a band that writes a row too many is not covered by the size it was given.
      ASSERT_EQ(tessarine_read_band(doc, layer, y, n, format, bands.data() + y * stride, n * stride, stride),
                TESSARINE_OK)
          << what << " rows " << y << " format " << format;
    }
    EXPECT_EQ(bands, whole) << what << " format " << format;
  }
}

TEST(CInterface, BandsEqualTheWholePictureOnTheCorpus) {
  int files = 0;
  for (const char* folder : {"files", "beyond"}) {
    const std::string dir = corpusPath(folder);
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (!entry.is_regular_file() || entry.path().extension() == ".tsv") continue;
      const std::string path = entry.path().string();
      tessarine_document* doc = nullptr;
      if (tessarine_open_file(path.c_str(), nullptr, &doc, nullptr) != TESSARINE_OK) continue;
      tessarine_info info;
      tessarine_info_init(&info);
      tessarine_get_info(doc, &info);
      // Bands of 7 rows here and 5 for the layers put the band edges at uneven places in most
      // heights. Empty pictures are left out because the stride needs a height.
      if (info.width > 0 && info.height > 0) expectBandsEqualWhole(doc, -1, info.width, info.height, 7, path, info.depth);
      for (int i = 0; i < tessarine_layer_count(doc); ++i) {
        tessarine_layer layer;
        tessarine_layer_init(&layer);
        tessarine_get_layer(doc, i, &layer);
        if (layer.width > 0 && layer.height > 0)
          expectBandsEqualWhole(doc, i, layer.width, layer.height, 5, path + " layer " + std::to_string(i), info.depth);
      }
      tessarine_close(doc);
      ++files;
    }
  }
  if (files == 0) GTEST_SKIP() << "no corpus at " << TESSARINE_CORPUS_DIR;
}

// Wide documents in bands: every compression of layer channels, PackBits for
// the merged image, 16 and 32 bits, in the formats that keep whole samples.
TEST(CInterface, WideBandsEqualTheWholePictureInEveryCompression) {
  for (const uint16_t depth : {uint16_t{16}, uint16_t{32}}) {
    const int bytes = depth / 8;
    // Builds a 40 x 30 plane in file byte order. Floats are (column + 3 * seed) / 60; the largest
    // seed used is 6, so the highest value is 57 / 60 and all stay within 0 to 1. The 16-bit
    // samples wrap modulo 65536, which fills both of their bytes.
    auto plane = [&](int seed) {
      fixture::ByteVector v(static_cast<size_t>(40 * 30 * bytes));
      for (size_t i = 0; i < v.size(); i += static_cast<size_t>(bytes)) {
        const size_t px = i / static_cast<size_t>(bytes);
        if (depth == 32) {
          fixture::Bytes f;
          f.f32(static_cast<float>((px % 40) + 3 * seed) / 60.0f);
          std::copy(f.data.begin(), f.data.end(), v.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
          const uint16_t s = static_cast<uint16_t>(px * 211 + 977 * seed);
          v[i] = static_cast<uint8_t>(s >> 8);
          v[i + 1] = static_cast<uint8_t>(s);
        }
      }
      return v;
    };
    Psd psd;
    psd.width = 40;
    psd.height = 30;
    psd.depth = depth;
    psd.mergedCompression = fixture::Rle;
    for (int k = 0; k < 3; ++k) psd.mergedPlanes.push_back(plane(k));
    const fixture::Compression codes[] = {fixture::Raw, fixture::Rle, fixture::Zip, fixture::ZipPredicted};
    Layer layer;
    layer.right = 40;
    layer.bottom = 30;
    for (int16_t id : {-1, 0, 1, 2}) {
      fixture::Channel c;
      c.id = id;
      // Ids -1 to 2 pick entries 0 to 3: alpha is raw, red PackBits, green ZIP and blue ZIP with
      // prediction, so one layer covers all four.
      c.compression = codes[id + 1];
      c.plane = plane(id + 4);
      layer.channels.push_back(c);
    }
    psd.layers = {layer};
    const std::string path = fixture::writeTempFile(fixture::buildPsd(psd), "wide-bands.psd");
    tessarine_document* doc = nullptr;
    ASSERT_EQ(tessarine_open_file(path.c_str(), nullptr, &doc, nullptr), TESSARINE_OK);
    for (int index : {-1, 0}) expectBandsEqualWhole(doc, index, 40, 30, 4, "depth " + std::to_string(depth), depth);
    // The floats themselves, not their 16-bit form: a band keeps them too.
    if (depth == 32) {
      std::vector<float> band(40 * 4);
      ASSERT_EQ(tessarine_read_band(doc, 0, 29, 1, TESSARINE_RGBA32F, band.data(), band.size() * 4, 40 * 16),
                TESSARINE_OK);
      // Column 7, green, in the last row. Green has id 1 and so seed 5, which gives (7 + 15) / 60,
      // about 0.367.
      EXPECT_FLOAT_EQ(band[4 * 7 + 1], (7 + 3 * 5) / 60.0f);
    }
    tessarine_close(doc);
    // The wrapper's band is the same rows.
    const tessarine::Document wrapped = tessarine::Document::open(path);
    const tessarine::Picture rows = wrapped.band(0, 10, 3, tessarine::Format::Rgba16);
    const tessarine::Picture whole = (*wrapped.layers().begin()).pixels(tessarine::Format::Rgba16);
    ASSERT_EQ(rows.bytes.size(), size_t{40 * 3 * 8});
    // Three rows of 40 pixels at 8 bytes are 960 bytes, and row 10 starts at byte 3200 of the
    // whole picture.
    EXPECT_TRUE(std::equal(rows.bytes.begin(), rows.bytes.end(), whole.bytes.begin() + 40 * 10 * 8));
  }
}

// A budget that holds the composite but not the layers' pictures: the
// document opens without the layers' pixels but with every record and the
// composite, and the layers still come band by band. (The composite alone
// is for a damaged layer section, never for memory.)
TEST(CInterface, ABudgetThatFitsTheCompositeButNotTheLayersKeepsTheRecords) {
  Psd psd;
  psd.width = 64;
  psd.height = 64;
  for (int k = 0; k < 3; ++k) psd.mergedPlanes.push_back(ramp3(64 * 64, k));
  for (int n = 0; n < 8; ++n) {
    Layer layer;
    layer.name = "big " + std::to_string(n);
    layer.right = 512;
    layer.bottom = 512;
    for (int16_t id : {-1, 0, 1, 2}) {
      fixture::Channel c;
      c.id = id;
      c.compression = fixture::Rle;
      c.plane = ramp3(512 * 512, id + n);
      layer.channels.push_back(c);
    }
    psd.layers.push_back(layer);
  }
  const fixture::ByteVector bytes = fixture::buildPsd(psd);
  tessarine_options tight;
  tessarine_options_init(&tight);
  // Eight layers of 1 MiB each ask for 8 MiB in total, four times the budget, while the composite
  // fits easily.
  tight.memory_budget = 2u << 20;  // the composite takes 28 KiB, each layer's picture 1 MiB
  // Bands are read again from the document's file.
  const std::string path = fixture::writeTempFile(bytes, "records-kept-over-budget.psd");
  struct FromFile {
    tessarine_document* doc = nullptr;
    // The size is set directly instead of through the init function; the other fields start at
    // zero.
    tessarine_open_report report{.size = sizeof(tessarine_open_report)};
    int status = 0;
    ~FromFile() { tessarine_close(doc); }
  } small;
  small.status = tessarine_open_file(path.c_str(), &tight, &small.doc, &small.report);
  Opened roomy(bytes);
  ASSERT_EQ(small.status, TESSARINE_OK) << small.report.message;
  ASSERT_EQ(roomy.status, TESSARINE_OK) << roomy.report.message;
  // These three together tell the case apart from a damaged layer section: pixels are missing, the
  // layers are not, and the reason is the limit.
  EXPECT_EQ(small.report.without_pixels, 1);
  EXPECT_EQ(small.report.composite_only, 0);
  EXPECT_EQ(small.report.layers_status, TESSARINE_ERROR_LIMIT);
  EXPECT_NE(std::string(small.report.message).find("opened without its pixels"), std::string::npos)
      << small.report.message;
  ASSERT_EQ(tessarine_layer_count(small.doc), 8);
  EXPECT_EQ(pixelsOf(small.doc, -1, TESSARINE_RGBA8, 64, 64), pixelsOf(roomy.doc, -1, TESSARINE_RGBA8, 64, 64));
  std::vector<uint8_t> px(512 * 512 * 4);
  // The layer's record is there but its pixels were never kept, so asking for the whole picture is
  // refused even with a buffer that is large enough.
  EXPECT_EQ(tessarine_layer_pixels(small.doc, 3, TESSARINE_RGBA8, px.data(), px.size(), 512 * 4),
            TESSARINE_ERROR_NO_PICTURE);
  const std::vector<uint8_t> whole = pixelsOf(roomy.doc, 3, TESSARINE_RGBA8, 512, 512);
  std::vector<uint8_t> band(512 * 4 * 100);
  // Reads rows 200 to 299 of layer 3 from the file. At 2048 bytes a row that is 204800 bytes, well
  // inside the budget that the full pictures exceed.
  ASSERT_EQ(tessarine_read_band(small.doc, 3, 200, 100, TESSARINE_RGBA8, band.data(), band.size(), 512 * 4),
            TESSARINE_OK);
  EXPECT_TRUE(std::equal(band.begin(), band.end(), whole.begin() + 200 * 512 * 4));
}

// 16-bit samples asked as floats and floats asked as 16-bit samples, into
// rows that are not aligned to a sample (an odd stride, an odd buffer): the
// same bytes as aligned rows, and no misaligned store (the sanitizer build
// runs this).
TEST(CInterface, WideFormatsGoIntoRowsOfAnyAlignment) {
  const int w = 5, h = 3;
  // Makes one plane of w * h samples, high byte first. For floats, the bit pattern is copied into
  // an integer and shifted out, so the result does not depend on the byte order of the machine.
  // The values stay at or below 0.8.
  auto samples = [&](int depth, int seed) {
    fixture::ByteVector plane;
    for (int i = 0; i < w * h; ++i) {
      if (depth == 16) {
        plane.push_back(static_cast<uint8_t>(i * 13 + seed));
        plane.push_back(static_cast<uint8_t>(i * 7));
      } else {
        const float v = static_cast<float>(i + seed) / 20.0f;
        uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        for (int k = 3; k >= 0; --k) plane.push_back(static_cast<uint8_t>(bits >> (8 * k)));
      }
    }
    return plane;
  };
  for (const int depth : {16, 32}) {
    Psd psd;
    psd.width = w;
    psd.height = h;
    psd.depth = static_cast<uint16_t>(depth);
    for (int k = 0; k < 3; ++k) psd.mergedPlanes.push_back(samples(depth, k));
    // From a file, so that rows can also be decoded again (read_band).
    const std::string path =
        fixture::writeTempFile(fixture::buildPsd(psd), "odd-rows-" + std::to_string(depth) + ".psd");
    tessarine_options options;
    tessarine_options_init(&options);
    options.keep_16bit = 1;
    struct FromFile {
      tessarine_document* doc = nullptr;
      tessarine_open_report report{};
      int status = 0;
      ~FromFile() { tessarine_close(doc); }
    } o;
    tessarine_open_report_init(&o.report);
    o.status = tessarine_open_file(path.c_str(), &options, &o.doc, &o.report);
    ASSERT_EQ(o.status, TESSARINE_OK) << depth << ": " << o.report.message;
    for (const int format : {TESSARINE_RGBA16, TESSARINE_RGBA32F}) {
      // A row of 5 pixels takes 40 bytes as 16-bit samples and 80 as floats.
      const size_t row = size_t{w} * (format == TESSARINE_RGBA16 ? 8 : 16);
      // odd holds one leading byte plus rows of row + 1 bytes. With 40-byte rows they start at
      // offsets 1, 42 and 83, so the first and the last lie on odd offsets.
      std::vector<uint8_t> aligned(row * h), odd(1 + (row + 1) * h);
      ASSERT_EQ(tessarine_composite_pixels(o.doc, format, aligned.data(), aligned.size(), row), TESSARINE_OK);
      ASSERT_EQ(tessarine_composite_pixels(o.doc, format, odd.data() + 1, odd.size() - 1, row + 1), TESSARINE_OK)
          << depth << " " << format;
      // Compares row by row because the two buffers have different strides, and leaves the padding
      // byte after each row in odd out of the comparison.
      auto sameRows = [&](const char* what) {
        for (int y = 0; y < h; ++y)
          EXPECT_TRUE(std::equal(aligned.begin() + y * row, aligned.begin() + (y + 1) * row,
                                 odd.begin() + 1 + y * (row + 1)))
              << what << " " << depth << " " << format << " row " << y;
      };
      sameRows("composite_pixels");
      ASSERT_EQ(tessarine_pixels_band(o.doc, -1, 0, h, format, odd.data() + 1, odd.size() - 1, row + 1),
                TESSARINE_OK);
      sameRows("pixels_band");
      ASSERT_EQ(tessarine_read_band(o.doc, -1, 0, h, format, odd.data() + 1, odd.size() - 1, row + 1), TESSARINE_OK);
      sameRows("read_band");
      // The layerless document's one layer is its composite.
      ASSERT_EQ(tessarine_layer_pixels(o.doc, 0, format, odd.data() + 1, odd.size() - 1, row + 1), TESSARINE_OK);
      sameRows("layer_pixels");
    }
  }
}

// A document far larger than its memory budget: it opens without pixels,
// and its pictures come band by band, equal to a whole read with room.
TEST(CInterface, ADocumentLargerThanItsBudgetConvertsBandByBand) {
  Psd psd;
  psd.width = 1500;
  psd.height = 1000;
  psd.mergedCompression = fixture::Rle;
  for (int k = 0; k < 3; ++k) psd.mergedPlanes.push_back(ramp3(1500 * 1000, k));
  Layer layer;
  layer.name = "zip";
  layer.right = 1500;
  layer.bottom = 1000;
  for (int16_t id : {-1, 0, 1, 2}) {
    fixture::Channel c;
    c.id = id;
    // Red uses ZIP with prediction and the other channels plain ZIP, so the bands of the layer
    // exercise both, while the composite's bands come from PackBits.
    c.compression = id == 0 ? fixture::ZipPredicted : fixture::Zip;
    c.plane = ramp3(1500 * 1000, id + 5);
    layer.channels.push_back(c);
  }
  psd.layers = {layer};
  const std::string path = fixture::writeTempFile(fixture::buildPsd(psd), "larger-than-budget.psd");
  tessarine_options tight;
  tessarine_options_init(&tight);
  tight.memory_budget = 2u << 20;  // 2 MiB: one picture alone takes 6
  tessarine_document* small = nullptr;
  tessarine_open_report report;
  tessarine_open_report_init(&report);
  ASSERT_EQ(tessarine_open_file(path.c_str(), &tight, &small, &report), TESSARINE_OK) << report.message;
  EXPECT_EQ(report.without_pixels, 1);
  tessarine_document* roomy = nullptr;
  ASSERT_EQ(tessarine_open_file(path.c_str(), nullptr, &roomy, nullptr), TESSARINE_OK);
  // The roomy document delivers the whole picture as the reference, and the tight one must deliver
  // the same bytes in pieces.
  for (int layerIndex : {-1, 0}) {
    const std::vector<uint8_t> whole = pixelsOf(roomy, layerIndex, TESSARINE_RGBA8, 1500, 1000);
    std::vector<uint8_t> band(1500 * 4 * 64);
    for (int y = 0; y < 1000; y += 64) {
      // 1000 rows make 15 bands of 64 and a last one of 40, starting at row 960.
      const int n = std::min(64, 1000 - y);
      ASSERT_EQ(tessarine_read_band(small, layerIndex, y, n, TESSARINE_RGBA8, band.data(), band.size(), 1500 * 4),
                TESSARINE_OK);
      // Only the n rows just read are compared; after the short last band, the rest of the buffer
      // still holds rows of the band before.
      ASSERT_TRUE(std::equal(band.begin(), band.begin() + n * 1500 * 4, whole.begin() + y * 1500 * 4))
          << "layer " << layerIndex << " rows " << y;
    }
  }
  uint8_t px[4];
  // Rows 999 and 1000 are asked for, but 999 is the last. The 4-byte buffer is too small as well,
  // so the row range has to be judged first.
  EXPECT_EQ(tessarine_read_band(small, -1, 999, 2, TESSARINE_RGBA8, px, sizeof px, 4), TESSARINE_ERROR_ARGUMENT);
  // One valid row needs 6000 bytes, so here the buffer is the only thing wrong.
  EXPECT_EQ(tessarine_read_band(small, -1, 0, 1, TESSARINE_RGBA8, px, sizeof px, 4), TESSARINE_ERROR_BUFFER);
  // The grey format is for masks, and a wrong format counts before a short buffer.
  EXPECT_EQ(tessarine_read_band(small, -1, 0, 1, TESSARINE_GRAY8, px, sizeof px, 4), TESSARINE_ERROR_ARGUMENT);
  EXPECT_EQ(tessarine_read_band(small, -1, 0, 1, TESSARINE_RGBA16, px, sizeof px, 4), TESSARINE_ERROR_BUFFER);
  tessarine_close(small);
  tessarine_close(roomy);
}

}  // namespace
