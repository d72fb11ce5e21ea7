// Un-matting rows in their own samples: linear floats, which may exceed 1.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "composite/Matte.h"

namespace {

TEST(MatteRows, FloatsUnmatteInLinearLightAndClampBelowOnly) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> row = {
      0.75f, 0.5f, 2.0f, 0.5f,  // half transparent: (0.5, 0, 3)
      1.0f, 1.0f, 1.0f, 0.0f,   // clear
      0.2f, 0.2f, 0.2f, 0.5f,   // below the blend: 0
      0.9f, nan, 0.9f, 1.0f,    // opaque: as it stands
      1.0f, 1.0f, 1.0f, nan,    // no alpha to speak of: clear
  };
  radadi::unmatteRgbaFloat(row.data(), 5);
  EXPECT_FLOAT_EQ(row[0], 0.5f);
  EXPECT_FLOAT_EQ(row[1], 0.0f);
  EXPECT_FLOAT_EQ(row[2], 3.0f);
  for (int i = 4; i < 7; ++i) EXPECT_EQ(row[i], 0.0f);
  for (int i = 8; i < 11; ++i) EXPECT_EQ(row[i], 0.0f);
  EXPECT_TRUE(std::isnan(row[13]));
  for (int i = 16; i < 19; ++i) EXPECT_EQ(row[i], 0.0f);

  radadi::MatteTally tally;
  const std::vector<float> stored = {1.0f, 1.0f, 1.0f, 0.0f, 0.75f, 0.5f, 2.0f, 0.5f};
  tally.addRgbaFloat(stored.data(), 2);
  const radadi::MatteFacts f = tally.facts();
  EXPECT_TRUE(f.matted);
  EXPECT_EQ(f.clearPixels, 1u);
  EXPECT_EQ(f.partialPixels, 1u);
}

}  // namespace
