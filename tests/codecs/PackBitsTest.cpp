// PackBits rows: runs, literals, and the ends of both buffers.
#include <gtest/gtest.h>

#include <vector>

#include "codecs/PackBits.h"

using radadi::unpackBitsRow;

TEST(PackBits, RowsDecodeAndStopAtEveryEnd) {
  struct Row {
    const char* what;
    std::vector<uint8_t> source;
    // Counts the source bytes belonging to this row: in "row count ends the row" the second
    // literal, 6, stays unread although both buffers have room for it.
    int64_t rowCount;
    int64_t destinationLength;
    // A header n above 128 repeats the next byte 257 - n times: 0xFE gives three sevens, and 0x81
    // would give 128 fours but the destination takes only three.
    std::vector<uint8_t> want;
    // Includes the header and any literal bytes dropped at the destination: with room for 2, the
    // six-byte literal still uses up all 7 source bytes.
    int64_t consumed;
  } rows[] = {
      {"repeat", {0xFE, 0x07}, 2, 8, {7, 7, 7}, 2},
      {"literal", {0x02, 1, 2, 3}, 4, 8, {1, 2, 3}, 4},
      {"128 is nothing", {0x80, 0x00, 9}, 3, 8, {9}, 3},
      {"row count ends the row", {0x00, 5, 0x00, 6}, 2, 8, {5}, 2},
      {"run cut at the destination", {0x81, 4}, 2, 3, {4, 4, 4}, 2},
      {"literal cut at the destination", {0x05, 1, 2, 3, 4, 5, 6}, 7, 2, {1, 2}, 7},
      {"literal cut at the source", {0x05, 1, 2}, 7, 8, {1, 2}, 3},
      {"repeat without its byte", {0xFE}, 2, 8, {}, 1},
      {"long literal", std::vector<uint8_t>{0x13, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
                                            18, 19, 20},
       21, 64, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, 21},
  };
  for (const Row& row : rows) {
    // The 16 spare bytes keep the value 0xEE, so the loop below can see a write past the
    // destination.
    std::vector<uint8_t> dst(static_cast<size_t>(row.destinationLength) + 16, 0xEE);
    const auto r = unpackBitsRow(row.source.data(), static_cast<int64_t>(row.source.size()), row.rowCount,
                                 dst.data(), row.destinationLength);
    EXPECT_EQ(r.written, static_cast<int64_t>(row.want.size())) << row.what;
    EXPECT_EQ(r.consumed, row.consumed) << row.what;
    EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + r.written), row.want) << row.what;
    // Nothing is ever written past the destination's length.
    for (size_t i = static_cast<size_t>(row.destinationLength); i < dst.size(); ++i)
      ASSERT_EQ(dst[i], 0xEE) << row.what;
  }
}
