// The attachment JSON writers and documents held against the block table:
// a kind with no writer, a writer with no row, a writer that reads another
// record type than the row makes, or a kind that docs/json.md or
// docs/json-schema.json leaves out (or names without a row), fails here.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "json/AttachmentJson.h"
#include "json/JsonWriter.h"
#include "layers/BlockTable.h"
#include "support/PsdBuilder.h"
#include "tessarine/tessarine.h"

namespace {

using radadi::AttachmentKind;
using radadi::BlockRow;

std::string jsonOf(const radadi::Attachment& attachment) {
  std::string text;
  radadi::JsonWriter json(text);
  radadi::writeAttachment(json, attachment);
  return text;
}

TEST(BlockTable, KeysAndKindsAreUniqueAndRowsComplete) {
  std::set<uint32_t> keys;
  std::set<AttachmentKind> kinds;
  for (const BlockRow& row : radadi::blockTable()) {
    const std::string key = radadi::fourCCText(row.key);
    EXPECT_TRUE(keys.insert(row.key).second) << "two rows for " << key;
    ASSERT_NE(row.words, nullptr) << key;
    if (row.kind == AttachmentKind::None) {
      EXPECT_NE(row.readFields, nullptr) << key;
      EXPECT_EQ(row.jsonName, nullptr) << key;
      continue;
    }
    EXPECT_TRUE(kinds.insert(row.kind).second) << "two rows make the kind of " << key;
    EXPECT_NE(row.jsonName, nullptr) << key;
    EXPECT_EQ(radadi::blockRowOfKind(row.kind), &row) << key;
    EXPECT_EQ(radadi::blockRowOfKey(row.key), &row) << key;
    // A kind carries a record it reads, or neither.
    EXPECT_EQ(row.recordBytes > 0, row.readRecord != nullptr) << key;
    EXPECT_EQ(row.recordBytes > 0, row.release != nullptr) << key;
  }
}

TEST(BlockTable, EveryKindHasOneWriterAndEveryWriterARow) {
  for (const BlockRow& row : radadi::blockTable()) {
    if (row.kind == AttachmentKind::None) continue;
    int writers = 0;
    for (const radadi::AttachmentWriter& w : radadi::attachmentWriters()) writers += w.kind == row.kind;
    EXPECT_EQ(writers, 1) << row.jsonName << " (" << radadi::fourCCText(row.key) << ") has " << writers
                          << " JSON writers";
  }
  for (const radadi::AttachmentWriter& w : radadi::attachmentWriters()) {
    EXPECT_NE(radadi::blockRowOfKind(w.kind), nullptr)
        << "a JSON writer for kind " << static_cast<int>(w.kind) << ", which no block produces";
  }
}

// Each writer, handed the record its row makes, writes that record's fields:
// a writer that asked for another type would write none.
TEST(BlockTable, EachWriterReadsTheRecordItsRowMakes) {
  for (const BlockRow& row : radadi::blockTable()) {
    if (row.kind == AttachmentKind::None) continue;
    void* record = row.recordBytes > 0 ? std::calloc(1, row.recordBytes) : nullptr;
    const radadi::Attachment attachment{row.kind, record, row.recordType};
    const std::string text = jsonOf(attachment);
    const std::string head =
        std::string("{\"kind\":\"") + row.jsonName + "\",\"block\":\"" + radadi::fourCCText(row.key) + "\"";
    EXPECT_EQ(text.substr(0, head.size()), head) << text;
    if (row.recordBytes > 0) {
      EXPECT_GT(text.size(), head.size() + 1) << row.jsonName << " wrote no fields: " << text;
      row.release(record);
    }
  }
}

size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A host sees every attachment of a layer, however many it holds: its count
// and its JSON array.
TEST(BlockTable, HostSeesEveryAttachment) {
  fixture::Layer layer;
  layer.name = "many";
  layer.channels = {{.id = 0, .plane = {10}}, {.id = 1, .plane = {20}}, {.id = 2, .plane = {30}}};
  for (int i = 0; i < 30; ++i) layer.blocks.push_back({.key = "nvrt"});
  layer.blocks.push_back({.key = "post", .data = fixture::Bytes().u16(4).u16(0)});
  fixture::Psd psd;
  psd.layers = {layer};
  const fixture::ByteVector bytes = fixture::buildPsd(psd);
  tessarine_document* doc = nullptr;
  ASSERT_EQ(tessarine_open_memory(bytes.data(), bytes.size(), nullptr, &doc, nullptr), TESSARINE_OK);
  tessarine_layer facts;
  tessarine_layer_init(&facts);
  ASSERT_EQ(tessarine_get_layer(doc, 0, &facts), TESSARINE_OK);
  EXPECT_EQ(facts.attachment_count, 31);
  EXPECT_STREQ(facts.kind_name, "Posterize");
  const char* json = nullptr;
  ASSERT_EQ(tessarine_layer_attachments_json(doc, 0, &json), TESSARINE_OK);
  EXPECT_EQ(countOf(json, R"("kind":"Invert")"), 30u);
  EXPECT_EQ(countOf(json, R"({"kind":"Posterize","block":"post","levels":4})"), 1u) << json;
  tessarine_close(doc);
}

std::string textOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> kindNamesOfTable() {
  std::set<std::string> names;
  for (const BlockRow& row : radadi::blockTable())
    if (row.kind != AttachmentKind::None) names.insert(row.jsonName);
  return names;
}

std::string listOf(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text.empty() ? "none" : text;
}

// Both ways: what the table produces and a document lacks, and what the
// document names that the table does not produce.
void expectSameKinds(const std::set<std::string>& documented, const char* where) {
  const std::set<std::string> table = kindNamesOfTable();
  std::set<std::string> missing, extra;
  for (const std::string& name : table)
    if (documented.count(name) == 0) missing.insert(name);
  for (const std::string& name : documented)
    if (table.count(name) == 0) extra.insert(name);
  EXPECT_TRUE(missing.empty()) << where << " lacks the kinds " << listOf(missing);
  EXPECT_TRUE(extra.empty()) << where << " names kinds no block produces: " << listOf(extra);
}

std::set<std::string> matchesOf(const std::string& text, const std::regex& pattern) {
  std::set<std::string> found;
  for (auto m = std::sregex_iterator(text.begin(), text.end(), pattern); m != std::sregex_iterator(); ++m)
    found.insert((*m)[1].str());
  return found;
}

// The first cells of the kinds table under "## Attachments" in docs/json.md.
TEST(BlockTable, JsonDocumentListsEveryKind) {
  const std::string text = textOf(std::string(TESSARINE_SOURCE_DIR) + "/docs/json.md");
  ASSERT_FALSE(text.empty()) << "docs/json.md not found";
  const size_t section = text.find("\n## Attachments\n");
  ASSERT_NE(section, std::string::npos) << "docs/json.md has no Attachments section";
  const size_t end = text.find("\n## ", section + 1);
  std::istringstream lines(text.substr(section, end == std::string::npos ? std::string::npos : end - section));
  std::set<std::string> kinds;
  const std::regex name("`([A-Za-z]+)`");
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("| `", 0) != 0) continue;
    const std::string cell = line.substr(0, line.find(" |", 1));
    for (const std::string& k : matchesOf(cell, name)) kinds.insert(k);
  }
  expectSameKinds(kinds, "docs/json.md's table of kinds");
}

// Each kind has its definition in the schema, with "kind" held to its name,
// and is referred to where the tool writes it.
TEST(BlockTable, JsonSchemaDefinesEveryKind) {
  const std::string text = textOf(std::string(TESSARINE_SOURCE_DIR) + "/docs/json-schema.json");
  ASSERT_FALSE(text.empty()) << "docs/json-schema.json not found";
  expectSameKinds(matchesOf(text, std::regex(R"re("kind"\s*:\s*\{\s*"const"\s*:\s*"(\w+)")re")),
                  "docs/json-schema.json's \"kind\" constants");
  expectSameKinds(matchesOf(text, std::regex(R"re("\$ref"\s*:\s*"#/\$defs/attachment([A-Z]\w*)")re")),
                  "docs/json-schema.json's references to attachment definitions");
  expectSameKinds(matchesOf(text, std::regex(R"re("attachment([A-Z]\w*)"\s*:\s*\{)re")),
                  "docs/json-schema.json's attachment definitions");
}

}  // namespace
