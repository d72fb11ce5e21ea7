// Files cut short, told as cuts: where the cut falls (the header, the
// layer records, their channels, the composite), the open says so in words
// that fit, the report carries the flag and both sizes, and what the parts
// declare never exceeds what the whole file held.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/PsdBuilder.h"
#include "tessarine/tessarine.h"

namespace {

std::vector<uint8_t> sample() {
  std::ifstream in(std::string(TESSARINE_SOURCE_DIR) + "/examples/sample.psd", std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(CutFiles, AreToldAsCuts) {
  const std::vector<uint8_t> whole = sample();
  ASSERT_GT(whole.size(), 50000u);
  struct Row {
    size_t keep;
    int status;              // of the open
    const char* words;       // the report's message holds them
    bool compositeOnly;
  } const rows[] = {
      {0, TESSARINE_ERROR_TRUNCATED, "the file is empty", false},
      {23, TESSARINE_ERROR_TRUNCATED, "the file is 23 bytes, shorter than the 26-byte header", false},
      {30, TESSARINE_OK, "", false},                   // inside the resources' length
      {60, TESSARINE_OK, "the file is cut short: its parts declare", true},  // the layer records
      {2000, TESSARINE_OK, "the file is cut short: its parts declare", true},  // their channels
      {50000, TESSARINE_OK, "", false},                // the composite
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.keep);
    tessarine_document* doc = nullptr;
    tessarine_open_report report;
    tessarine_open_report_init(&report);
    const int status = tessarine_open_memory(whole.data(), row.keep, nullptr, &doc, &report);
    EXPECT_EQ(status, row.status) << report.message;
    EXPECT_NE(std::string(report.message).find(row.words), std::string::npos) << report.message;
    EXPECT_EQ(report.composite_only != 0, row.compositeOnly) << report.message;
    EXPECT_EQ(std::string(report.message).find("signature"), std::string::npos) << report.message;
    EXPECT_EQ(report.file_size, static_cast<int64_t>(row.keep));
    if (row.keep >= 26) {
      EXPECT_EQ(report.truncated, 1);
      EXPECT_GT(report.declared_size, report.file_size);
      EXPECT_LE(report.declared_size, static_cast<int64_t>(whole.size()));
    }
    tessarine_close(doc);
  }
  tessarine_document* doc = nullptr;
  tessarine_open_report report;
  tessarine_open_report_init(&report);
  ASSERT_EQ(tessarine_open_memory(whole.data(), whole.size(), nullptr, &doc, &report), TESSARINE_OK);
  EXPECT_EQ(report.truncated, 0);
  EXPECT_EQ(report.declared_size, static_cast<int64_t>(whole.size()));
  tessarine_close(doc);
}

// Four bytes that are not the signature are no PSD file, however short.
TEST(CutFiles, AShortTextFileIsNoPsdFile) {
  const std::string text = "hello, this is 23 bytes";
  tessarine_document* doc = nullptr;
  tessarine_open_report report;
  tessarine_open_report_init(&report);
  EXPECT_EQ(tessarine_open_memory(reinterpret_cast<const uint8_t*>(text.data()), text.size(), nullptr, &doc, &report),
            TESSARINE_ERROR_SIGNATURE);
  EXPECT_NE(std::string(report.message).find("not a PSD file"), std::string::npos) << report.message;
}

}  // namespace
