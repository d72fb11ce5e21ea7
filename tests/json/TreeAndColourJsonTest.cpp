// The document JSON's layer tree and its colours as text.
#include <gtest/gtest.h>

#include <string>

#include "json/JsonWriter.h"
#include "support/PsdBuilder.h"
#include "tessarine/tessarine.h"

namespace {

using fixture::Bytes;
using fixture::Layer;

// The colour call writes two members, the number and its hex text, so it needs an object open
// around it.
std::string colourJson(uint32_t packed) {
  std::string text;
  radadi::JsonWriter json(text);
  json.beginObject();
  json.color("color", packed);
  json.endObject();
  return text;
}

TEST(ColourJson, PackedAndHexSideBySide) {
  // The packed number holds alpha in its top byte, then red, green and blue. Hex text drops an
  // alpha of FF, while any other goes last: 0x80123456 becomes "#12345680".
  EXPECT_EQ(colourJson(0xFF54606Eu), "{\"color\":4283719790,\"colorHex\":\"#54606e\"}");
  EXPECT_EQ(colourJson(0xFF000000u), "{\"color\":4278190080,\"colorHex\":\"#000000\"}");
  EXPECT_EQ(colourJson(0x80123456u), "{\"color\":2148676694,\"colorHex\":\"#12345680\"}");
  // The marker of a colour space without a conversion is no colour.
  EXPECT_EQ(colourJson(0x00FFFFFFu), "{\"color\":16777215,\"colorHex\":null}");
}

// A negative section type makes an ordinary one-pixel layer. Otherwise the layer is a group record
// with an empty rectangle and no channels: 3 marks the end of a group, 1 the group itself.
Layer named(const std::string& name, int32_t sectionType = -1) {
  Layer l;
  l.name = name;
  if (sectionType < 0) {
    l.channels = {{.id = 0, .plane = {1}}, {.id = 1, .plane = {2}}, {.id = 2, .plane = {3}}};
    return l;
  }
  l.right = 0;
  l.bottom = 0;
  Bytes lsct;
  lsct.u32(static_cast<uint32_t>(sectionType));
  // An end marker carries the type alone, 4 bytes; a group adds a signature and blend mode key,
  // making 12.
  if (sectionType != 3) lsct.key("8BIM").key("pass");
  l.blocks.push_back({.key = "lsct", .data = lsct});
  return l;
}

std::string treeOf(const std::vector<Layer>& layers) {
  fixture::Psd psd;
  psd.layers = layers;
  const fixture::ByteVector bytes = fixture::buildPsd(psd);
  tessarine_document* doc = nullptr;
  if (tessarine_open_memory(bytes.data(), bytes.size(), nullptr, &doc, nullptr) != TESSARINE_OK) return "no open";
  const char* json = nullptr;
  // Copied into a string before the document that produced it is closed.
  std::string text = tessarine_document_json(doc, &json) == TESSARINE_OK ? json : "";
  tessarine_close(doc);
  const size_t from = text.find("\"tree\":");
  const size_t to = text.find(",\"patterns\":");
  // The 7 skips the characters of "tree": itself. If either marker is absent the whole text comes
  // back, so the failed comparison shows what was written.
  return from == std::string::npos || to == std::string::npos ? text : text.substr(from + 7, to - from - 7);
}

// Nodes as the writer lays them out; children "-": no children array.
std::string node(int record, int index, const char* type, const char* name, const std::string& children = "-") {
  // The record number counts every layer in the file, the index leaves out end markers. In the
  // nested case "outer" is record 5 but index 3, because records 0 and 2 are end markers.
  std::string s = "{\"record\":";
  s.append(std::to_string(record)).append(",\"index\":").append(std::to_string(index));
  s.append(",\"type\":\"").append(type).append("\",\"name\":\"").append(name).append("\",\"visible\":true");
  if (children != "-") s.append(",\"children\":").append(children);
  return s.append("}");
}

std::string list(std::initializer_list<std::string> items) {
  // A size above 1 means an item already follows the bracket, so only later items get a comma.
  std::string s = "[";
  for (const std::string& item : items) s.append(s.size() > 1 ? "," : "").append(item);
  return s.append("]");
}

TEST(TreeJson, GroupsNestInFileOrder) {
  struct Case {
    const char* name;
    std::vector<Layer> layers;  // bottom-most first
    std::string tree;
  };
  // Records run bottom-most first, so a group's end marker comes before its contents and its named
  // record after them. In the nested case record 4 closes over "b" alone, and record 5 then takes
  // "a" and "inner".
  const Case cases[] = {
      {"flat", {named("a"), named("b")}, list({node(0, 0, "Pixel", "a"), node(1, 1, "Pixel", "b")})},
      {"nested",
       {named("</outer>", 3), named("a"), named("</inner>", 3), named("b"), named("inner", 1), named("outer", 1),
        named("top")},
       list({node(5, 3, "Group", "outer",
                  list({node(1, 0, "Pixel", "a"), node(4, 2, "Group", "inner", list({node(3, 1, "Pixel", "b")}))})),
             node(6, 4, "Pixel", "top")})},
      {"empty group", {named("</g>", 3), named("g", 1)}, list({node(1, 0, "Group", "g", list({}))})},
      // An end marker with no group open closes nothing; a group without its
      // end marker holds everything below it.
      {"stray end marker", {named("a"), named("</g>", 3), named("g", 1), named("</stray>", 3)},
       list({node(0, 0, "Pixel", "a"), node(2, 1, "Group", "g", list({}))})},
      {"group left open", {named("a"), named("g", 1)}, list({node(1, 1, "Group", "g", list({node(0, 0, "Pixel", "a")}))})},
      // A layerless document's one layer is its composite.
      {"layerless", {}, list({node(0, 0, "Pixel", "")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(treeOf(c.layers), c.tree);
  }
}

}  // namespace
