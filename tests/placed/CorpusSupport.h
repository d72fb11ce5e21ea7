// Test-only tools for checking the smart-object readers on real files: a
// walk over a document's bytes that finds its tagged blocks (those of each
// layer record and those at the end of the layer and mask section), a small
// JSON reader for the corpus' content files, and SHA-256.
#ifndef TESSARINE_TESTS_PLACED_CORPUSSUPPORT_H
#define TESSARINE_TESTS_PLACED_CORPUSSUPPORT_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace placedtest {

struct FoundBlock {
  int32_t record;  // index of the layer record in file order; -1 for the section's own blocks
  std::string key;
  int64_t offset;  // of the first data byte
  int64_t length;  // as stored
};

// Every tagged block of the document, in file order ("Lr16" layers
// included); an empty list when the bytes are not a document this walk
// understands.
std::vector<FoundBlock> findBlocks(const std::vector<uint8_t>& file);

std::vector<uint8_t> readWholeFile(const std::string& path);

struct Json {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  bool boolean = false;
  double number = 0;
  std::string string;
  std::vector<Json> items;
  std::map<std::string, Json> members;

  const Json& operator[](const std::string& name) const;
  bool has(const std::string& name) const { return members.count(name) != 0; }
};
// Throws std::runtime_error on text that is not JSON.
Json parseJson(const std::string& text);

}  // namespace placedtest

#endif
