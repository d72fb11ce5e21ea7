// Every real file's resources through the C interface's document JSON,
// against what psd-tools 1.18 reads of the same files (content/<name>.json):
// every resource id, every layer comp name, the guide count and the
// thumbnail's size.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "support/MiniJson.h"
#include "tessarine/tessarine.h"

namespace {

namespace fs = std::filesystem;
using fixture::Json;

fs::path corpusDir() {
  const char* override = std::getenv("TESSARINE_CORPUS_DIR");
  return override != nullptr ? override : TESSARINE_CORPUS_DIR;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// psd-tools gives comp names as Python's repr of the stored string, with the
// terminating zero the editor writes inside it: 'Version A\x00'. The stored
// string does end in a zero code unit; the name is the text before it.
std::string compNameOf(std::string repr) {
  if (repr.size() >= 2 && repr.front() == '\'' && repr.back() == '\'') repr = repr.substr(1, repr.size() - 2);
  while (repr.size() >= 4 && repr.compare(repr.size() - 4, 4, "\\x00") == 0) repr.resize(repr.size() - 4);
  return repr;
}

TEST(ResourcesCorpus, EveryResourceCompGuideAndThumbnailAgreesWithTheIndependentReading) {
  const fs::path corpus = corpusDir();
  if (!fs::is_directory(corpus / "content")) GTEST_SKIP() << "no corpus at " << corpus;
  int files = 0, ids = 0, comps = 0, guides = 0, thumbnails = 0;
  for (const char* folder : {"files", "beyond", "render"}) {
    if (!fs::is_directory(corpus / folder)) continue;
    for (const auto& entry : fs::directory_iterator(corpus / folder)) {
      const std::string name = entry.path().filename().string();
      const fs::path contentPath = corpus / "content" / (name + ".json");
      if (!fs::exists(contentPath)) continue;
      SCOPED_TRACE(name);
      const Json content = Json::parse(slurp(contentPath));
      // psd-tools refuses rspsd__luni.psd (a layer record declares more
      // extra data than it holds); its resources (1005, 1039) read here as
      // the bytes show them, with nothing to compare them with.
      if (content.has("error")) continue;
      tessarine_document* doc = nullptr;
      tessarine_open_report report;
      tessarine_open_report_init(&report);
      ASSERT_EQ(tessarine_open_file(entry.path().string().c_str(), nullptr, &doc, &report), TESSARINE_OK);
      const char* text = nullptr;
      ASSERT_EQ(tessarine_document_json(doc, &text), TESSARINE_OK);
      const Json mine = Json::parse(text);
      ++files;

      std::set<int> listed;
      for (const Json& r : mine["resources"].items) listed.insert(static_cast<int>(r["id"].number));
      const uint16_t* rawIds = nullptr;
      size_t count = 0;
      ASSERT_EQ(tessarine_get_resource_ids(doc, &rawIds, &count), TESSARINE_OK);
      EXPECT_EQ(count, mine["resources"].items.size());
      for (const Json& id : content["resources"].items) {
        EXPECT_TRUE(listed.count(static_cast<int>(id.number))) << "resource " << id.number;
        const uint8_t* data = nullptr;
        size_t size = 0;
        EXPECT_EQ(tessarine_get_resource(doc, static_cast<int>(id.number), &data, &size), TESSARINE_OK);
        ++ids;
      }
      EXPECT_EQ(listed.size(), content["resources"].items.size());

      std::vector<std::string> compNames;
      for (const Json& c : mine["comps"].items) compNames.push_back(c["name"].text);
      std::vector<std::string> expectedComps;
      if (content.has("comps")) {
        for (const Json& c : content["comps"].items) expectedComps.push_back(compNameOf(c.text));
      }
      EXPECT_EQ(compNames, expectedComps);
      comps += static_cast<int>(expectedComps.size());

      const int expectedGuides = content.has("guides") ? static_cast<int>(content["guides"].number) : 0;
      EXPECT_EQ(static_cast<int>(mine["guides"].items.size()), expectedGuides);
      guides += expectedGuides;

      if (content.has("thumbnail") && content["thumbnail"].kind == Json::Kind::Array) {
        ASSERT_EQ(mine["thumbnail"].kind, Json::Kind::Object);
        EXPECT_EQ(mine["thumbnail"]["width"].number, content["thumbnail"].items[0].number);
        EXPECT_EQ(mine["thumbnail"]["height"].number, content["thumbnail"].items[1].number);
        tessarine_thumbnail t;
        tessarine_thumbnail_init(&t);
        ASSERT_EQ(tessarine_get_thumbnail(doc, &t), TESSARINE_OK);
        ASSERT_GE(t.jpeg_size, 2u);
        EXPECT_EQ(t.jpeg[0], 0xFF);  // a JPEG's start-of-image marker
        EXPECT_EQ(t.jpeg[1], 0xD8);
        ++thumbnails;
      } else {
        EXPECT_EQ(mine["thumbnail"].kind, Json::Kind::Null);
      }
      tessarine_close(doc);
    }
  }
  std::printf("resources: %d files, %d resource ids, %d comps, %d guides, %d thumbnails agree\n", files, ids, comps,
              guides, thumbnails);
  EXPECT_GT(files, 0);
}

}  // namespace
