// Smart objects as a host meets them in a whole document: the layer's kind,
// its placement and its file through the C interface, the document's linked
// files, the JSON, and the files `tessarine export --smart-objects` writes;
// then the same against every embedded smart object of the corpus.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CorpusSupport.h"
#include "placed/Sha256.h"
#include "support/PsdBuilder.h"
#include "support/SmartObjectDocument.h"
#include "tessarine/tessarine.h"
#include "tessarine/tessarine.hpp"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace {

namespace fs = std::filesystem;
using fixture::ByteVector;
using fixture::LinkedFileSpec;
using fixture::SmartLayerSpec;

const std::string kCorpus = TESSARINE_CORPUS_DIR;

std::string hexOf(const ByteVector& bytes) {
  char hex[65];
  radadi::sha256Hex(bytes.data(), bytes.size(), hex);
  return hex;
}

struct Opened {
  explicit Opened(const ByteVector& bytes) {
    status = tessarine_open_memory(bytes.data(), bytes.size(), nullptr, &doc, nullptr);
  }
  ~Opened() { tessarine_close(doc); }
  tessarine_document* doc = nullptr;
  int status = 0;
};

const ByteVector kPng = {0x89, 'P', 'N', 'G', 1, 2, 3};
const ByteVector kOther = {0x89, 'P', 'N', 'G', 9, 9};
const ByteVector kThird = {'G', 'I', 'F', '8', '9', 'a'};
const ByteVector kFourth = {0x89, 'P', 'N', 'G', 4};

// Five layers over six files: a smart object, one signed "SoLE", an older
// placed layer alone, one whose file is missing, one whose file is an alias;
// two files of one name and different bytes, one of the same bytes as the
// first under another id, a name that tries to leave its folder, and a name
// that differs from another in case alone.
fixture::Psd sampleDocument() {
  return fixture::smartObjectPsd(
      {{.name = "so", .id = "one", .left = 10, .top = 20, .right = 110, .bottom = 70},
       {.name = "le", .id = "two", .key = "SoLE"},
       {.name = "placed", .id = "five", .key = "PlLd", .left = 1, .top = 2, .right = 3, .bottom = 4},
       {.name = "missing", .id = "nobody"},
       {.name = "alias", .id = "four", .withPlacedLayer = false}},
      {{.id = "one", .name = u"pic.png\0", .data = kPng},
       {.id = "two", .name = u"pic.png", .data = kOther},
       {.id = "three", .name = u"../.hidden\x01/evil.gif", .fileType = "GIFf", .data = kThird},
       {.type = "liFA", .id = "four", .name = u"elsewhere.psd"},
       {.id = "five", .name = u"copy.png", .data = kPng},
       {.id = "six", .name = u"PIC.PNG", .data = kFourth}});
}

TEST(SmartObjectDocument, LayersAndFilesThroughTheInterface) {
  const ByteVector bytes = fixture::buildPsd(sampleDocument());
  Opened o(bytes);
  ASSERT_EQ(o.status, TESSARINE_OK);
  ASSERT_EQ(tessarine_layer_count(o.doc), 5);
  ASSERT_EQ(tessarine_linked_file_count(o.doc), 6);

  std::vector<tessarine_linked_file> files(6);
  for (int i = 0; i < 6; ++i) {
    tessarine_linked_file_init(&files[static_cast<size_t>(i)]);
    ASSERT_EQ(tessarine_get_linked_file(o.doc, i, &files[static_cast<size_t>(i)]), TESSARINE_OK);
  }
  EXPECT_STREQ(files[0].block, "lnk2");
  EXPECT_STREQ(files[0].unique_id, "one");
  EXPECT_STREQ(files[0].file_name, "pic.png");  // the stored U+0000 is dropped
  EXPECT_STREQ(files[0].file_type, "png ");
  EXPECT_EQ(files[0].kind, TESSARINE_LINKED_EMBEDDED);
  ASSERT_EQ(files[0].data_size, kPng.size());
  EXPECT_EQ(ByteVector(files[0].data, files[0].data + files[0].data_size), kPng);
  EXPECT_EQ(std::string(files[0].sha256), hexOf(kPng));
  EXPECT_STREQ(files[2].file_name, "../.hidden\x01/evil.gif");  // as stored: the tool makes names safe
  EXPECT_EQ(files[3].kind, TESSARINE_LINKED_ALIAS);
  EXPECT_EQ(files[3].data, nullptr);
  EXPECT_STREQ(files[3].sha256, "");
  tessarine_linked_file beyond;
  tessarine_linked_file_init(&beyond);
  EXPECT_EQ(tessarine_get_linked_file(o.doc, 6, &beyond), TESSARINE_ERROR_ARGUMENT);

  struct Want {
    const char* block;
    int kind;
    int linkedFile;
    const char* fileName;
    const ByteVector* data;
  } want[] = {{"SoLd", TESSARINE_LINKED_EMBEDDED, 0, "pic.png", &kPng},
              {"SoLE", TESSARINE_LINKED_EMBEDDED, 1, "pic.png", &kOther},
              {"PlLd", TESSARINE_LINKED_EMBEDDED, 4, "copy.png", &kPng},
              {"SoLd", TESSARINE_LINKED_UNRESOLVED, -1, "", nullptr},
              {"SoLd", TESSARINE_LINKED_ALIAS, 3, "elsewhere.psd", nullptr}};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    tessarine_layer layer;
    tessarine_layer_init(&layer);
    ASSERT_EQ(tessarine_get_layer(o.doc, i, &layer), TESSARINE_OK);
    EXPECT_EQ(layer.kind, TESSARINE_LAYER_SMART_OBJECT);
    EXPECT_STREQ(layer.kind_name, "SmartObject");
    tessarine_smart_object so;
    tessarine_smart_object_init(&so);
    ASSERT_EQ(tessarine_layer_smart_object(o.doc, i, &so), TESSARINE_OK);
    const Want& w = want[i];
    EXPECT_STREQ(so.block, w.block);
    EXPECT_EQ(so.kind, w.kind);
    EXPECT_EQ(so.linked_file, w.linkedFile);
    EXPECT_STREQ(so.file_name, w.fileName);
    if (w.data == nullptr) {
      EXPECT_EQ(so.data, nullptr);
      EXPECT_EQ(so.data_size, 0u);
    } else {
      // The document's own bytes, not a copy: the same as its linked file's.
      EXPECT_EQ(so.data, files[static_cast<size_t>(w.linkedFile)].data);
      EXPECT_EQ(ByteVector(so.data, so.data + so.data_size), *w.data);
      EXPECT_EQ(std::string(so.sha256), hexOf(*w.data));
    }
  }
  tessarine_smart_object so;
  tessarine_smart_object_init(&so);
  ASSERT_EQ(tessarine_layer_smart_object(o.doc, 0, &so), TESSARINE_OK);
  const double corners[8] = {10, 20, 110, 20, 110, 70, 10, 70};
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(so.transform[k], corners[k]);
    EXPECT_EQ(so.affine_transform[k], corners[k]);
  }
  EXPECT_EQ(so.width, 100);
  EXPECT_EQ(so.height, 50);
  EXPECT_EQ(so.resolution, 72);
  EXPECT_STREQ(so.unique_id, "one");
  EXPECT_STREQ(so.placed_id, "placement");
  EXPECT_STREQ(so.warp_style, "warpNone");
  ASSERT_EQ(tessarine_layer_smart_object(o.doc, 2, &so), TESSARINE_OK);
  EXPECT_STREQ(so.unique_id, "five");
  EXPECT_EQ(so.transform[4], 3);
}

// The wrapper's faces: the same facts and the same bytes, views into the
// document; a layer that is no smart object throws.
TEST(SmartObjectDocument, TheWrapperGivesTheSameFactsAndBytes) {
  const ByteVector bytes = fixture::buildPsd(sampleDocument());
  tessarine::Document doc = tessarine::Document::open(std::span<const uint8_t>(bytes.data(), bytes.size()));
  const std::vector<tessarine::LinkedFile> files = tessarine::linkedFilesOf(doc);
  ASSERT_EQ(files.size(), 6u);
  EXPECT_EQ(files[1].fileName(), "pic.png");
  EXPECT_EQ(ByteVector(files[1].data().begin(), files[1].data().end()), kOther);
  const tessarine::SmartObject so = tessarine::smartObjectOf(doc, 0);
  EXPECT_TRUE(so.embedded());
  EXPECT_EQ(so.uniqueId(), "one");
  EXPECT_EQ(so.sha256(), hexOf(kPng));
  EXPECT_EQ(so.data().data(), files[0].data().data());
  EXPECT_EQ(doc.layers()[0].kindName(), "SmartObject");
  EXPECT_FALSE(tessarine::smartObjectOf(doc, 4).embedded());  // the alias
  EXPECT_THROW(tessarine::smartObjectOf(doc, 9), tessarine::Error);
}

// A host built against an older header holds a shorter struct: nothing past
// it is written, and its size says how much was.
TEST(SmartObjectDocument, ShorterStructsAreWrittenAsFarAsTheyHold) {
  const ByteVector bytes = fixture::buildPsd(sampleDocument());
  Opened o(bytes);
  ASSERT_EQ(o.status, TESSARINE_OK);
  struct {
    tessarine_smart_object so;
    unsigned char guard[sizeof(tessarine_smart_object)];
  } buffer;
  std::memset(&buffer, 0xA5, sizeof buffer);
  const uint32_t shorter = offsetof(tessarine_smart_object, linked_file);
  buffer.so.size = shorter;
  ASSERT_EQ(tessarine_layer_smart_object(o.doc, 0, &buffer.so), TESSARINE_OK);
  EXPECT_EQ(buffer.so.size, shorter);
  EXPECT_EQ(buffer.so.kind, TESSARINE_LINKED_EMBEDDED);
  const auto* past = reinterpret_cast<const unsigned char*>(&buffer.so) + shorter;
  for (size_t i = 0; i < sizeof buffer - shorter; ++i) ASSERT_EQ(past[i], 0xA5) << i;
  tessarine_linked_file tiny;
  tiny.size = 2;  // cannot even hold its size
  EXPECT_EQ(tessarine_get_linked_file(o.doc, 0, &tiny), TESSARINE_ERROR_ARGUMENT);
  EXPECT_EQ(tessarine_layer_smart_object(o.doc, 0, nullptr), TESSARINE_ERROR_ARGUMENT);
  EXPECT_EQ(tessarine_layer_smart_object(nullptr, 0, &buffer.so), TESSARINE_ERROR_ARGUMENT);
  EXPECT_EQ(tessarine_linked_file_count(nullptr), 0);
}

// An older placed layer whose file is gone still says which it was.
TEST(SmartObjectDocument, AnUnresolvedPlacedLayerKeepsItsId) {
  const ByteVector bytes = fixture::buildPsd(fixture::smartObjectPsd({{.name = "p", .id = "gone", .key = "PlLd"}}, {}));
  Opened o(bytes);
  ASSERT_EQ(o.status, TESSARINE_OK);
  tessarine_smart_object so;
  tessarine_smart_object_init(&so);
  ASSERT_EQ(tessarine_layer_smart_object(o.doc, 0, &so), TESSARINE_OK);
  EXPECT_STREQ(so.block, "PlLd");
  EXPECT_STREQ(so.unique_id, "gone");
  EXPECT_EQ(so.kind, TESSARINE_LINKED_UNRESOLVED);
  EXPECT_EQ(so.linked_file, -1);
  EXPECT_EQ(tessarine_linked_file_count(o.doc), 0);
}

TEST(SmartObjectDocument, APixelLayerIsNoSmartObject) {
  fixture::Psd psd = fixture::smartObjectPsd({{.name = "so", .id = "one"}}, {{.id = "one", .name = u"a.png", .data = kPng}});
  fixture::Layer plain;
  plain.name = "plain";
  plain.channels = {{.id = 0, .plane = {1}}, {.id = 1, .plane = {2}}, {.id = 2, .plane = {3}}};
  psd.layers.insert(psd.layers.begin(), plain);
  const ByteVector bytes = fixture::buildPsd(psd);
  Opened o(bytes);
  ASSERT_EQ(o.status, TESSARINE_OK);
  tessarine_layer layer;
  tessarine_layer_init(&layer);
  ASSERT_EQ(tessarine_get_layer(o.doc, 0, &layer), TESSARINE_OK);
  EXPECT_EQ(layer.kind, TESSARINE_LAYER_PIXEL);
  tessarine_smart_object so;
  tessarine_smart_object_init(&so);
  EXPECT_EQ(tessarine_layer_smart_object(o.doc, 0, &so), TESSARINE_ERROR_NO_PICTURE);
}

// Large documents: "lnk2" and "lnk3" with 8-byte lengths, "lnkD" with 4
// (the test builder writes each as the format has it), and a block after
// them still read.
TEST(SmartObjectDocument, LinkedFilesOfLargeDocuments) {
  for (const char* key : {"lnk2", "lnkD", "lnk3"}) {
    SCOPED_TRACE(key);
    fixture::Psd psd =
        fixture::smartObjectPsd({{.name = "so", .id = "one"}}, {{.id = "one", .name = u"a.png", .data = kPng}}, key, 2);
    psd.globalBlocks.push_back({.key = "lnkE", .data = fixture::linkedFileRecord({.id = "after", .name = u"b"})});
    const ByteVector bytes = fixture::buildPsd(psd);
    Opened o(bytes);
    ASSERT_EQ(o.status, TESSARINE_OK);
    ASSERT_EQ(tessarine_linked_file_count(o.doc), 2);
    tessarine_smart_object so;
    tessarine_smart_object_init(&so);
    ASSERT_EQ(tessarine_layer_smart_object(o.doc, 0, &so), TESSARINE_OK);
    EXPECT_EQ(so.kind, TESSARINE_LINKED_EMBEDDED);
    EXPECT_EQ(ByteVector(so.data, so.data + so.data_size), kPng);
  }
}

TEST(SmartObjectDocument, JsonNamesFilesWithoutTheirBytes) {
  const ByteVector bytes = fixture::buildPsd(sampleDocument());
  Opened o(bytes);
  ASSERT_EQ(o.status, TESSARINE_OK);
  const char* text = nullptr;
  ASSERT_EQ(tessarine_document_json(o.doc, &text), TESSARINE_OK);
  const placedtest::Json doc = placedtest::parseJson(text);
  ASSERT_EQ(doc["linkedFiles"].items.size(), 6u);
  EXPECT_EQ(doc["linkedFiles"].items[0]["sha256"].string, hexOf(kPng));
  EXPECT_EQ(doc["linkedFiles"].items[3]["fileKind"].string, "linked");
  EXPECT_EQ(doc["linkedFiles"].items[3]["sha256"].kind, placedtest::Json::Null);
  const placedtest::Json& record = doc["records"].items[1];
  EXPECT_EQ(record["type"].string, "Pixel");  // the record keeps its type
  EXPECT_EQ(doc["tree"].items[1]["type"].string, "SmartObject");
  const placedtest::Json& so = record["attachments"].items[1];  // after its "PlLd"
  EXPECT_EQ(so["kind"].string, "SmartObject");
  EXPECT_EQ(so["block"].string, "SoLd");  // "SoLE" is read by the row of "SoLd"
  EXPECT_EQ(so["uniqueId"].string, "two");
  EXPECT_EQ(so["fileKind"].string, "embedded");
  EXPECT_EQ(so["size"].number, static_cast<double>(kOther.size()));
  EXPECT_EQ(so["sha256"].string, hexOf(kOther));
  EXPECT_EQ(std::string(text).find("\"data\""), std::string::npos);
  const placedtest::Json& placed = doc["records"].items[2]["attachments"].items[0];
  EXPECT_EQ(placed["kind"].string, "PlacedLayer");
  EXPECT_EQ(placed["transform"].items.size(), 8u);
  EXPECT_EQ(doc["records"].items[3]["attachments"].items[1]["fileKind"].string, "unresolved");
}

#ifndef _WIN32
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Every file of a folder by the SHA-256 of its bytes.
std::map<std::string, fs::path> filesByDigest(const fs::path& folder) {
  std::map<std::string, fs::path> found;
  if (!fs::is_directory(folder)) return found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string text = readText(entry.path());
    found[hexOf(ByteVector(text.begin(), text.end()))] = entry.path();
  }
  return found;
}

TEST(SmartObjectDocument, ExportWritesEachEmbeddedFileOnceUnderASafeName) {
  const fs::path dir = fs::path(fixture::tempDir()) / "smart-objects-export";
  fs::remove_all(dir);
  fs::create_directories(dir / "out" / "smart-objects");
  const fs::path file = dir / "doc.psd";
  const ByteVector bytes = fixture::buildPsd(sampleDocument());
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  // A link where the first file goes: replaced, never written through.
  std::ofstream(dir / "outside.txt") << "keep";
  fs::create_symlink(dir / "outside.txt", dir / "out" / "smart-objects" / "pic.png");

  ASSERT_EQ(run(std::string("'") + TESSARINE_CLI_PATH + "' export " + quoted(file) + " -o " + quoted(dir / "out") +
                " --smart-objects --composite-only >/dev/null"),
            0);
  EXPECT_EQ(readText(dir / "outside.txt"), "keep");
  const fs::path folder = dir / "out" / "smart-objects";
  EXPECT_FALSE(fs::is_symlink(folder / "pic.png"));
  EXPECT_EQ(readText(folder / "pic.png"), std::string(kPng.begin(), kPng.end()));
  EXPECT_EQ(readText(folder / "pic-2.png"), std::string(kOther.begin(), kOther.end()));
  const std::map<std::string, fs::path> written = filesByDigest(folder);
  // The copy of kPng under "copy.png" is not written again; "PIC.PNG" is
  // another name than "pic.png" only where case counts.
  ASSERT_EQ(written.size(), 4u);
  EXPECT_EQ(readText(folder / "PIC-3.PNG"), std::string(kFourth.begin(), kFourth.end()));
  const fs::path evil = written.at(hexOf(kThird));
  EXPECT_EQ(evil.parent_path(), folder);
  const std::string name = evil.filename().string();
  EXPECT_NE(name[0], '.');
  for (char c : name) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && c != '/' && c != '\\') << name;
  EXPECT_EQ(evil.extension(), ".gif");

  const placedtest::Json manifest = placedtest::parseJson(readText(dir / "out" / "manifest.json"));
  const std::vector<placedtest::Json>& listed = manifest["smartObjects"].items;
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[0]["file"].string, "smart-objects/pic.png");
  EXPECT_EQ(listed[0]["sha256"].string, hexOf(kPng));
  ASSERT_EQ(listed[0]["uniqueIds"].items.size(), 2u);
  EXPECT_EQ(listed[0]["uniqueIds"].items[1].string, "five");
  ASSERT_EQ(listed[0]["layers"].items.size(), 2u);  // "so" and the placed layer of "five"
  EXPECT_EQ(listed[1]["file"].string, "smart-objects/pic-2.png");
  EXPECT_EQ(listed[2]["fileType"].string, "GIFf");

  // Without the option the export and its manifest say nothing of them.
  fs::remove_all(dir / "plain");
  ASSERT_EQ(run(std::string("'") + TESSARINE_CLI_PATH + "' export " + quoted(file) + " -o " + quoted(dir / "plain") +
                " --composite-only >/dev/null"),
            0);
  EXPECT_FALSE(fs::exists(dir / "plain" / "smart-objects"));
  EXPECT_EQ(readText(dir / "plain" / "manifest.json").find("smartObjects"), std::string::npos);
  fs::remove_all(dir);
}

// Every embedded smart object psd-tools reads in the corpus is among the
// files the export writes, byte for byte (by SHA-256).
TEST(SmartObjectDocument, ExportWritesEveryEmbeddedFileOfTheCorpus) {
  const fs::path content = fs::path(kCorpus) / "content";
  if (!fs::is_directory(content)) GTEST_SKIP() << "no corpus at " << kCorpus;
  const fs::path out = fs::path(fixture::tempDir()) / "smart-objects-corpus";
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(content)) {
    const placedtest::Json expected = placedtest::parseJson(readText(entry.path()));
    std::set<std::string> digests;
    for (const placedtest::Json& layer : expected["layers"].items)
      if (layer.has("sha256")) digests.insert(layer["sha256"].string);
    if (digests.empty()) continue;
    fs::path source;
    for (const char* folder : {"files", "render", "beyond"})
      if (fs::exists(fs::path(kCorpus) / folder / expected["file"].string)) source = fs::path(kCorpus) / folder / expected["file"].string;
    if (source.empty()) continue;
    SCOPED_TRACE(source.string());
    fs::remove_all(out);
    ASSERT_EQ(run(std::string("'") + TESSARINE_CLI_PATH + "' export " + quoted(source) + " -o " + quoted(out) +
                  " --smart-objects --composite-only >/dev/null"),
              0);
    const std::map<std::string, fs::path> written = filesByDigest(out / "smart-objects");
    for (const std::string& digest : digests) {
      EXPECT_EQ(written.count(digest), 1u) << digest;
      ++checked;
    }
  }
  fs::remove_all(out);
  EXPECT_GT(checked, 0);
}
#endif

}  // namespace
