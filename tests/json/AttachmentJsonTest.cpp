// The attachment JSON writers held against the block table: a
// kind with no writer, a writer with no row, or a writer that reads another
// record type than the row makes, fails here.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "json/AttachmentJson.h"
#include "json/JsonWriter.h"
#include "layers/BlockTable.h"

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

}  // namespace
