// Type layers through the doors a host uses: the layer's kind, its text
// through tessarine_layer_text and the C++ wrapper, the "Text" attachment and
// the tree of the document's JSON; on a document built here and on every
// type layer of the real files, against psd-tools' reading of them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "adjustments/TypeToolBodies.h"
#include "support/DescriptorBuilder.h"
#include "support/MiniJson.h"
#include "support/PsdBuilder.h"
#include "tessarine/PSDFile.h"
#include "tessarine/tessarine.h"
#include "tessarine/tessarine.hpp"
#include "text/EngineSamples.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::Desc;
using fixture::Json;
using fixture::textKey;

// The sides are unit floats in points. Keys have four characters, so "Top " keeps its trailing
// space.
Desc sides(const char* key, double left, double top, double right, double bottom) {
  Desc d(textKey(key));
  d.unitFloat("Left", "#Pnt", left).unitFloat("Top ", "#Pnt", top).unitFloat("Rght", "#Pnt", right);
  d.unitFloat("Btom", "#Pnt", bottom);
  return d;
}

// A "TySh" block as the editor writes it: "Hello\nworld!" in two runs of the
// sample engine data, vertical, warped, with its rectangle.
Bytes typeLayerBlock() {
  // The engine's text has a space where "Txt " below has a return. Both are 12 units long, so the
  // run lengths fit either, and the tests can tell which of the two is handed out.
  const std::string engine = fixture::sampleEngineData();
  Desc text("TxLr");
  // The closing zero unit belongs to the stored string, not to the text: the tests expect 12
  // characters.
  text.text("Txt ", std::u16string(u"Hello\rworld!") + u'\0');
  text.enumerated("Ornt", "Ornt", "Vrtc");
  text.enumerated("AntA", "Annt", "AnCr");
  text.object(textKey("bounds"), sides("bounds", -180, -28, 180, 10));
  text.object(textKey("boundingBox"), sides("boundingBox", -178, -24, 179, 7));
  text.integer(textKey("TextIndex"), 0);
  // Raw data carries its own 4-byte length before the bytes.
  text.item(textKey("EngineData"), "tdta", Bytes().u32(static_cast<uint32_t>(engine.size())).text(engine));
  Desc warp("warp");
  warp.enumerated(textKey("warpStyle"), textKey("warpStyle"), textKey("warpArcLower"));
  warp.dbl(textKey("warpValue"), 25);
  warp.dbl(textKey("warpPerspective"), 0);
  warp.dbl(textKey("warpPerspectiveOther"), 0);
  warp.enumerated(textKey("warpRotate"), "Ornt", "Hrzn");
  Bytes b;
  // The order is fixed: version, six transform values, text version and descriptor, warp version
  // and descriptor, rectangle. Nothing names these parts, so a reader finds each by what precedes
  // it.
  b.i16(1);
  for (double t : {2.0, 0.0, 0.0, 2.0, 456.0, 459.5}) b.f64(t);
  b.i16(50).raw(text.block(16));
  b.i16(1).raw(warp.block(16));
  // Left, top, right, bottom; the tests look for -3, 300 and 80 in their places.
  b.i32(-3).i32(4).i32(300).i32(80);
  return b;
}

// One byte in each of three planes is enough, as the tests look at kinds and text and not at
// pixels.
fixture::Layer pixelLayer(const std::string& name) {
  fixture::Layer l;
  l.name = name;
  l.channels = {{.id = 0, .plane = {10}}, {.id = 1, .plane = {20}}, {.id = 2, .plane = {30}}};
  return l;
}

// Bottom-most first: a plain layer, a type layer, a legacy type layer.
fixture::ByteVector typeDocument() {
  fixture::Psd psd;
  fixture::Layer type = pixelLayer("Hello");
  // The key differs from the legacy one below just in the case of its first letter, so keys must
  // be compared exactly.
  type.blocks.push_back({.key = "TySh", .data = typeLayerBlock()});
  fixture::Layer legacy = pixelLayer("old");
  legacy.blocks.push_back({.key = "tySh", .data = fixture::typeToolBody()});
  // The tests address these layers by index: 0 plain, 1 type, 2 legacy.
  psd.layers = {pixelLayer("plain"), type, legacy};
  return fixture::buildPsd(psd);
}

// Holds the open document for one test and closes it at the end of the scope, also when an ASSERT
// leaves early. Copying is deleted because two owners would close the same handle twice.
struct Opened {
  tessarine_document* doc = nullptr;
  int status = 0;
  // Tests pass a temporary that is gone after the declaration, so they rely on the document not
  // needing these bytes later.
  explicit Opened(const fixture::ByteVector& bytes) {
    status = tessarine_open_memory(bytes.data(), bytes.size(), nullptr, &doc, nullptr);
  }
  explicit Opened(const std::string& path) { status = tessarine_open_file(path.c_str(), nullptr, &doc, nullptr); }
  ~Opened() { tessarine_close(doc); }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
};

tessarine_layer layerOf(const tessarine_document* doc, int index) {
  tessarine_layer l;
  tessarine_layer_init(&l);
  // EXPECT and not ASSERT, since a fatal assertion can't be used in a function that returns a
  // value. After a failure the caller still gets the initialized struct.
  EXPECT_EQ(tessarine_get_layer(doc, index, &l), TESSARINE_OK);
  return l;
}

// The fonts of the runs, each once, in the order the runs first use them
// (what psd-tools lists as a layer's fonts).
std::vector<std::string> runFonts(const tessarine_text& t) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < t.run_count; ++i) {
    const int32_t f = tessarine_text_run_at(&t, i)->font;
    // The parser may clamp a wild font index to INT32_MAX, so the index is checked before it is
    // looked up.
    if (f < 0 || f >= t.font_count) continue;
    const std::string name = tessarine_text_font_at(&t, f)->name;
    bool seen = false;
    // Names are compared, not indices, so two font entries of one name count once. The linear
    // search keeps the order of first use, which a sorted set would lose.
    for (const std::string& n : names) seen = seen || n == name;
    if (!seen) names.push_back(name);
  }
  return names;
}

// Checks the same layer from several sides: the kind, the text with its placement and warp, then
// fonts, runs and paragraphs. The values come from typeLayerBlock and the sample engine data, so a
// change to either must be followed here.
TEST(TextInterface, ATypeLayerIsOfKindTypeAndHandsOutItsText) {
  Opened o(typeDocument());
  ASSERT_EQ(o.status, TESSARINE_OK);
  ASSERT_EQ(tessarine_layer_count(o.doc), 3);
  const tessarine_layer plain = layerOf(o.doc, 0), type = layerOf(o.doc, 1), legacy = layerOf(o.doc, 2);
  EXPECT_EQ(plain.kind, TESSARINE_LAYER_PIXEL);
  EXPECT_EQ(plain.is_type, 0);
  EXPECT_EQ(type.kind, TESSARINE_LAYER_TYPE);
  EXPECT_STREQ(type.kind_name, "Type");
  EXPECT_EQ(type.is_type, 1);
  EXPECT_STREQ(type.kind_key, "");
  EXPECT_EQ(type.attachment_count, 1);
  // Legacy settings keep their kind: they carry no text that is read.
  EXPECT_EQ(legacy.kind, TESSARINE_LAYER_PIXEL);
  EXPECT_STREQ(legacy.kind_name, "Pixel");
  EXPECT_EQ(legacy.is_type, 1);

  tessarine_text t;
  tessarine_text_init(&t);
  ASSERT_EQ(tessarine_layer_text(o.doc, 1, &t), TESSARINE_OK);
  EXPECT_EQ(t.size, sizeof t);
  // The string is built from the stated length, so this checks that the length leaves out the
  // terminator, which the next line then looks for.
  EXPECT_EQ(std::string(t.text, t.text_length), "Hello\nworld!");
  EXPECT_EQ(t.text[t.text_length], '\0');
  const double transform[6] = {2, 0, 0, 2, 456, 459.5};
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(t.transform[i], transform[i]) << i;
  EXPECT_STREQ(t.orientation, "Vrtc");
  EXPECT_STREQ(t.anti_alias, "AnCr");
  EXPECT_EQ(t.writing_direction, 2);
  EXPECT_EQ(t.bounds.left, -3);
  EXPECT_EQ(t.bounds.bottom, 80);
  EXPECT_DOUBLE_EQ(t.text_bounds[0], -180);
  EXPECT_DOUBLE_EQ(t.bounding_box[2], 179);
  EXPECT_STREQ(t.warp_style, "warpArcLower");
  EXPECT_DOUBLE_EQ(t.warp_value, 25);
  EXPECT_STREQ(t.warp_rotate, "Hrzn");
  EXPECT_EQ(t.engine_data, 1);
  EXPECT_EQ(t.engine_cut, 0);
  EXPECT_EQ(t.versions_known, 1);

  ASSERT_EQ(t.font_count, 3);
  EXPECT_STREQ(tessarine_text_font_at(&t, 2)->name, "Caf\xC3\xA9(Bold)");
  EXPECT_EQ(tessarine_text_font_at(&t, 2)->script, 3);
  EXPECT_EQ(tessarine_text_font_at(&t, 2)->synthetic, 1);
  ASSERT_EQ(t.run_count, 2);
  const tessarine_text_run& first = *tessarine_text_run_at(&t, 0);
  const tessarine_text_run& second = *tessarine_text_run_at(&t, 1);
  EXPECT_EQ(first.size, sizeof(tessarine_text_run));
  EXPECT_EQ(first.start, 0);
  EXPECT_EQ(first.length, 6);
  EXPECT_EQ(second.start, 6);
  // The engine gives this run 7 units, the last being the final return that the text does not
  // have. The range ends with the text: 6 + 6 = 12 bytes.
  EXPECT_EQ(second.length, 6);
  EXPECT_EQ(first.font, 0);
  EXPECT_DOUBLE_EQ(first.font_size, 33);
  EXPECT_EQ(first.faux_bold, 1);
  EXPECT_EQ(first.auto_leading, 0);
  EXPECT_DOUBLE_EQ(first.leading, 27.6);
  EXPECT_EQ(first.caps, 2);
  EXPECT_EQ(first.stroke, 1);
  EXPECT_EQ(first.fill_color.value_count, 4);
  EXPECT_DOUBLE_EQ(first.fill_color.values[1], 0.5);
  // The second run falls back to the normal sheet for its size, and to the
  // run array's defaults for nothing it states itself.
  EXPECT_EQ(second.font, 2);
  EXPECT_DOUBLE_EQ(second.font_size, 12);
  EXPECT_EQ(second.faux_italic, 1);
  EXPECT_DOUBLE_EQ(second.tracking, 100);
  EXPECT_EQ(second.underline, 1);
  ASSERT_EQ(t.paragraph_count, 1);
  const tessarine_text_paragraph& p = *tessarine_text_paragraph_at(&t, 0);
  EXPECT_EQ(p.start, 0);
  // The paragraph shrinks from 13 units to 12 bytes for the same reason.
  EXPECT_EQ(p.length, 12);
  EXPECT_EQ(p.justification, 2);
  EXPECT_DOUBLE_EQ(p.first_line_indent, 1.5);
  EXPECT_DOUBLE_EQ(p.space_after, 4);
  // "AdobeInvisFont" is in the font list at index 1, but no run uses it, so it is left out here.
  EXPECT_EQ(runFonts(t), (std::vector<std::string>{"HelveticaNeue-Light", "Caf\xC3\xA9(Bold)"}));

  // The document keeps what it handed out: a second call gives the same arrays.
  tessarine_text again;
  tessarine_text_init(&again);
  ASSERT_EQ(tessarine_layer_text(o.doc, 1, &again), TESSARINE_OK);
  // These compare pointers, not contents: building equal arrays anew would fail.
  EXPECT_EQ(again.runs, t.runs);
  EXPECT_EQ(again.text, t.text);

  // PSDFile still lists the type layer among its pixel layers.
  const fixture::ByteVector bytes = typeDocument();
  // PSDFile is opened by path, so the document has to go through a temporary file.
  const std::string path = fixture::writeTempFile(bytes, "type-layers.psd");
  PSDFile psd;
  ASSERT_TRUE(psd.open(path.c_str()));
  EXPECT_EQ(psd.layerCount(), 3);
  std::remove(path.c_str());
}

// Two refusals are kept apart. A layer that exists but has no readable text gives NO_PICTURE; an
// index outside 0 to 2, a null pointer or an unusable size gives ARGUMENT.
TEST(TextInterface, OtherLayersAndBadArgumentsAreRefused) {
  Opened o(typeDocument());
  ASSERT_EQ(o.status, TESSARINE_OK);
  tessarine_text t;
  tessarine_text_init(&t);
  EXPECT_EQ(tessarine_layer_text(o.doc, 0, &t), TESSARINE_ERROR_NO_PICTURE);
  EXPECT_EQ(tessarine_layer_text(o.doc, 2, &t), TESSARINE_ERROR_NO_PICTURE);
  EXPECT_EQ(tessarine_layer_text(o.doc, 3, &t), TESSARINE_ERROR_ARGUMENT);
  EXPECT_EQ(tessarine_layer_text(o.doc, -1, &t), TESSARINE_ERROR_ARGUMENT);
  EXPECT_EQ(tessarine_layer_text(nullptr, 1, &t), TESSARINE_ERROR_ARGUMENT);
  EXPECT_EQ(tessarine_layer_text(o.doc, 1, nullptr), TESSARINE_ERROR_ARGUMENT);
  // The size field tells the library how much of the struct the caller has, so 0 leaves no room to
  // fill.
  t.size = 0;
  EXPECT_EQ(tessarine_layer_text(o.doc, 1, &t), TESSARINE_ERROR_ARGUMENT);

  // A host built against a shorter struct gets its part, and nothing past it.
  struct {
    tessarine_text text;
    unsigned char after[16];
  } old;
  // The pattern goes in first and the size after it, as the fill would overwrite the size.
  std::memset(&old, 0xA5, sizeof old);
  // The offset of run_count is the size of a struct that ends just before that field. The text
  // fields lie inside it, the runs outside.
  old.text.size = offsetof(tessarine_text, run_count);
  ASSERT_EQ(tessarine_layer_text(o.doc, 1, &old.text), TESSARINE_OK);
  EXPECT_EQ(old.text.size, offsetof(tessarine_text, run_count));
  EXPECT_EQ(std::string(old.text.text, old.text.text_length), "Hello\nworld!");
  const auto* bytes = reinterpret_cast<const unsigned char*>(&old.text);
  // The loop covers the rest of tessarine_text and the 16 bytes behind it, so a write past the
  // stated size shows up as a byte other than A5.
  for (size_t i = offsetof(tessarine_text, run_count); i < sizeof old; ++i) ASSERT_EQ(bytes[i], 0xA5) << i;
}

TEST(TextInterface, TheJsonNamesTheKindAndHoldsTheTextAttachment) {
  Opened o(typeDocument());
  ASSERT_EQ(o.status, TESSARINE_OK);
  const char* text = nullptr;
  ASSERT_EQ(tessarine_document_json(o.doc, &text), TESSARINE_OK);
  const Json doc = Json::parse(text);
  // The record keeps the type it is drawn as; the tree names the kind.
  EXPECT_EQ(doc["records"].items[1]["type"].text, "Pixel");
  EXPECT_EQ(doc["tree"].items[1]["type"].text, "Type");
  EXPECT_EQ(doc["tree"].items[2]["type"].text, "Pixel");
  EXPECT_EQ(doc["layerCount"].number, 3);
  // at(0) throws if the attachment is missing, where a plain index would read past the end.
  const Json& a = doc["records"].items[1]["attachments"].items.at(0);
  EXPECT_EQ(a["kind"].text, "Text");
  EXPECT_EQ(a["block"].text, "TySh");
  EXPECT_EQ(a["text"].text, "Hello\nworld!");
  ASSERT_EQ(a["fonts"].items.size(), 3u);
  EXPECT_EQ(a["fonts"].items[2].text, "Caf\xC3\xA9(Bold)");
  ASSERT_EQ(a["runs"].items.size(), 2u);
  // The JSON gives a run's font by name, while the C interface gives an index into the font list.
  EXPECT_EQ(a["runs"].items[0]["font"].text, "HelveticaNeue-Light");
  EXPECT_EQ(a["runs"].items[1]["start"].number, 6);
  EXPECT_EQ(a["runs"].items[0]["fontSize"].number, 33);
  // The same value that the C interface hands out as the number 2.
  EXPECT_EQ(a["paragraphs"].items[0]["justification"].text, "center");
  EXPECT_EQ(a["orientation"].text, "Vrtc");
  EXPECT_EQ(a["writingDirection"].number, 2);
  EXPECT_EQ(a["warp"]["style"].text, "warpArcLower");
  EXPECT_EQ(a["bounds"]["right"].number, 300);
  EXPECT_EQ(a["engineData"].text, "read");
  EXPECT_EQ(a["transform"].items.at(5).number, 459.5);
}

TEST(TextInterface, TheWrapperGivesTheSameText) {
  tessarine::Document doc = tessarine::Document::open(typeDocument());
  const tessarine::Layer layer(doc.handle(), 1);
  ASSERT_TRUE(tessarine::isTypeLayer(layer));
  EXPECT_FALSE(tessarine::isTypeLayer(tessarine::Layer(doc.handle(), 0)));
  const tessarine::Text t = tessarine::layerText(doc, 1);
  EXPECT_EQ(t.text(), "Hello\nworld!");
  EXPECT_DOUBLE_EQ(t.transform()[4], 456);
  ASSERT_EQ(t.runs().size(), 2u);
  EXPECT_EQ(t.fontOf(*t.runs()[1]), "Caf\xC3\xA9(Bold)");
  // Start and length are byte offsets into the UTF-8 text: 6 bytes from offset 6 are "world!".
  EXPECT_EQ(t.textOf(t.runs()[1]->start, t.runs()[1]->length), "world!");
  EXPECT_EQ(t.fonts().size(), 3u);
  EXPECT_EQ(t.paragraphs().size(), 1u);
  // What the C interface reports as a status arrives here as an exception.
  EXPECT_THROW(tessarine::layerText(doc, 0), tessarine::Error);
}

// The document above as a seed of the load, open and interface fuzz targets
// (scripts/fuzz/make-seeds.sh): no corpus file small enough holds a type layer.
TEST(Seeds, WriteTypeDocumentSeedWhenAsked) {
  const char* target = std::getenv("TESSARINE_WRITE_SEEDS");
  // An empty variable counts as unset, so that no seed folder is made relative to the working
  // directory.
  if (target == nullptr || *target == '\0') GTEST_SKIP() << "TESSARINE_WRITE_SEEDS not set";
  const fs::path folder = fs::path(target) / "load";
  fs::create_directories(folder);
  fixture::writeFile((folder / "fixture-type-layers.psd").string(), typeDocument());
}

fs::path corpusDir() {
  // The environment variable wins over the path of the same name fixed at build time, so another
  // corpus can be used without rebuilding.
  const char* override = std::getenv("TESSARINE_CORPUS_DIR");
  return override != nullptr ? override : TESSARINE_CORPUS_DIR;
}

std::string slurp(const fs::path& p) {
  // Binary mode keeps line endings as they are. A file that can't be opened gives an empty string,
  // so the caller checks that it exists first.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every type layer psd-tools reads in the real files is a layer of kind Type
// here, with the same text, the same fonts in its runs and the same first
// size, through the C interface and in its "Text" attachment.
TEST(TextInterface, EveryTypeLayerOfTheCorpusAgreesWithTheIndependentReading) {
  const fs::path corpus = corpusDir();
  if (!fs::is_directory(corpus / "content")) GTEST_SKIP() << "no corpus at " << corpus;
  int layers = 0, files = 0;
  for (const char* folder : {"files", "beyond", "render"}) {
    if (!fs::is_directory(corpus / folder)) continue;
    for (const auto& entry : fs::directory_iterator(corpus / folder)) {
      const std::string name = entry.path().filename().string();
      // The whole file name is kept, so "a.psd" is matched with "content/a.psd.json".
      const fs::path contentPath = corpus / "content" / (name + ".json");
      if (!fs::exists(contentPath)) continue;
      const Json content = Json::parse(slurp(contentPath));
      // The key is the record number, not the layer index. The pointers lead into content, which
      // therefore has to live as long as the map.
      std::map<int, const Json*> expected;
      for (const Json& layer : content["layers"].items)
        if (layer.has("text")) expected[static_cast<int>(layer["record"].number)] = &layer;
      Opened o(entry.path().string());
      if (o.doc == nullptr) {
        // A file that won't open passes just when the other reading found no type layers in it.
        EXPECT_TRUE(expected.empty()) << name << " does not open";
        continue;
      }
      SCOPED_TRACE(name);
      int found = 0;
      for (int i = 0; i < tessarine_layer_count(o.doc); ++i) {
        const tessarine_layer l = layerOf(o.doc, i);
        tessarine_text t;
        tessarine_text_init(&t);
        const int status = tessarine_layer_text(o.doc, i, &t);
        if (l.kind != TESSARINE_LAYER_TYPE) {
          EXPECT_EQ(status, TESSARINE_ERROR_NO_PICTURE) << "layer " << i;
          // Catches a type layer that the other reading has and this one takes for something else.
          EXPECT_EQ(expected.count(l.record), 0u) << "record " << l.record << " is a type layer there";
          continue;
        }
        ++found;
        SCOPED_TRACE("record " + std::to_string(l.record));
        ASSERT_EQ(status, TESSARINE_OK);
        // This must stop the test before the lookup below: operator[] on a map adds a null pointer
        // for an unknown key, and that would be dereferenced.
        ASSERT_EQ(expected.count(l.record), 1u) << "psd-tools lists no type layer there";
        const Json& want = *expected[l.record];
        EXPECT_STREQ(l.kind_name, "Type");
        EXPECT_EQ(std::string(t.text, t.text_length), want["text"].text);
        std::vector<std::string> fonts;
        for (const Json& f : want["fonts"].items) fonts.push_back(f.text);
        EXPECT_EQ(runFonts(t), fonts);
        // The next line reads run 0, so an empty run list has to end the test here.
        ASSERT_GT(t.run_count, 0);
        // The small tolerance allows for the wanted number having passed through decimal text.
        EXPECT_NEAR(tessarine_text_run_at(&t, 0)->font_size, want["first_font_size"].number, 1e-9);
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(t.transform[k], want["transform"].items.at(k).number, 1e-9);
        const char* json = nullptr;
        ASSERT_EQ(tessarine_layer_attachments_json(o.doc, i, &json), TESSARINE_OK);
        bool attached = false;
        // The parsed temporary lives through the loop because items is a data member, and binding
        // it extends the life of the whole object. An accessor function returning a reference
        // would not do that.
        for (const Json& a : Json::parse(json).items) {
          if (a["kind"].text != "Text") continue;
          attached = true;
          EXPECT_EQ(a["text"].text, want["text"].text);
        }
        EXPECT_TRUE(attached);
      }
      // Each layer found was matched to an expected record above; equal counts then show that no
      // expected record was missed.
      EXPECT_EQ(found, static_cast<int>(expected.size()));
      layers += found;
      // The comparison adds 1 for a file with at least one type layer and 0 otherwise.
      files += found > 0;
    }
  }
  std::printf("type layers through the C interface: %d in %d files agree\n", layers, files);
  // Without this a corpus in which nothing matched would pass without a single comparison.
  EXPECT_GT(layers, 0);
}

}  // namespace
