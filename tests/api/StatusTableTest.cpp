// The public status enum against the reader's one list (reader/Status.h):
// every status the reader has is named in tessarine.h, with its number, and
// the words of each say what the C interface reads.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/PsdBuilder.h"
#include "tessarine/tessarine.h"

namespace {

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// name -> number of every enumerator `prefix`Name = -N in the text.
std::map<std::string, int> enumerators(const std::string& text, const std::string& pattern) {
  std::map<std::string, int> found;
  const std::regex entry(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it)
    found[(*it)[1].str()] = std::stoi((*it)[2].str());
  return found;
}

// The public name of a reader status: StatusBadColorMode -> TESSARINE_ERROR_COLOR_MODE
// (a leading "Bad" says nothing the ERROR does not); the one older name
// that does not follow the rule is kept as it was.
std::string publicName(const std::string& readerName) {
  if (readerName == "Ok") return "TESSARINE_OK";
  if (readerName == "LimitExceeded") return "TESSARINE_ERROR_LIMIT";
  std::string rest = readerName.rfind("Bad", 0) == 0 ? readerName.substr(3) : readerName;
  std::string out = "TESSARINE_ERROR_";
  for (size_t i = 0; i < rest.size(); ++i) {
    if (i > 0 && std::isupper(static_cast<unsigned char>(rest[i]))) out += '_';
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(rest[i])));
  }
  return out;
}

TEST(StatusTable, ThePublicEnumNamesEveryStatusOfTheReader) {
  const std::string readerText = fileText(std::string(TESSARINE_SOURCE_DIR) + "/src/RADADI/reader/Status.h");
  const std::string publicText = fileText(std::string(TESSARINE_SOURCE_DIR) + "/include/tessarine/tessarine.h");
  const std::map<std::string, int> reader = enumerators(readerText, R"(\n\s*Status(\w+)\s*=\s*(-?\d+)\s*,)");
  const std::map<std::string, int> published =
      enumerators(publicText, R"(\n\s*(TESSARINE_(?:OK|ERROR_\w+))\s*=\s*(-?\d+)\s*,?)");
  ASSERT_GT(reader.size(), 40u);
  std::set<int> readerNumbers;
  for (const auto& [name, number] : reader) {
    readerNumbers.insert(number);
    const auto it = published.find(publicName(name));
    ASSERT_NE(it, published.end()) << "Status" << name << " (" << number << ") is not named in tessarine.h as "
                                   << publicName(name);
    EXPECT_EQ(it->second, number) << it->first;
  }
  // The other way: every public number above the interface's own is the reader's.
  std::set<std::string> words;
  for (const auto& [name, number] : published) {
    if (number > -1000) {
      EXPECT_TRUE(readerNumbers.count(number)) << name << " is no status of the reader";
    }
    const std::string text = tessarine_status_text(number);
    EXPECT_NE(text, "unknown status") << name;
    EXPECT_TRUE(words.insert(text).second) << name << " shares its words: " << text;
  }
  EXPECT_EQ(std::string(tessarine_status_text(-77)), "unknown status");
}

TEST(StatusTable, TheWordsSayWhatTheInterfaceReads) {
  struct Case {
    const char* what;
    uint16_t version, depth;
    int status;
    const char* says;
  } cases[] = {
      {"version 3", 3, 8, TESSARINE_ERROR_VERSION, "1 and 2 (the large document format) are read"},
      {"depth 7", 1, 7, TESSARINE_ERROR_DEPTH, "1, 8, 16 and 32 bits per channel are read"},
  };
  for (const Case& c : cases) {
    fixture::Psd psd;
    psd.version = c.version;
    psd.depth = c.depth;
    const fixture::ByteVector bytes = fixture::buildPsd(psd);
    tessarine_document* doc = nullptr;
    tessarine_open_report report;
    tessarine_open_report_init(&report);
    EXPECT_EQ(tessarine_open_memory(bytes.data(), bytes.size(), nullptr, &doc, &report), c.status) << c.what;
    EXPECT_NE(std::string(report.message).find(c.says), std::string::npos) << c.what << ": " << report.message;
  }
  // What those words promise: version 2 and depth 32 open.
  fixture::Psd large;
  large.version = 2;
  large.depth = 32;
  const fixture::ByteVector bytes = fixture::buildPsd(large);
  tessarine_document* doc = nullptr;
  EXPECT_EQ(tessarine_open_memory(bytes.data(), bytes.size(), nullptr, &doc, nullptr), TESSARINE_OK);
  tessarine_close(doc);
}

}  // namespace
