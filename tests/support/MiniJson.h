// Test-only JSON reader for the corpus's evidence files: objects, arrays,
// strings (escapes and \u sequences to UTF-8), numbers, booleans and null.
// Throws std::runtime_error on text it cannot read.
#ifndef TESSARINE_TESTS_SUPPORT_MINIJSON_H
#define TESSARINE_TESTS_SUPPORT_MINIJSON_H

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fixture {

struct Json {
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  bool flag = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> fields;

  bool has(const std::string& key) const { return fields.count(key) != 0; }
  const Json& operator[](const std::string& key) const;
  static Json parse(const std::string& text);
};

}  // namespace fixture

#endif
