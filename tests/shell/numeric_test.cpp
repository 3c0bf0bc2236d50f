// The lookup tables' telling entries and the float-to-integer rules.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

#include "shell/numeric.h"

namespace {

// One expected table entry: its index in the 1024-entry turn and the sine and cosine stored there.
struct TableRow {
  int index;
  float sine;
  float cosine;
};

TEST(TrigTables, EntriesFollowTheFloatRoundedAngle) {
  // Each test builds the tables itself rather than relying on another test having done so.
  TrigTablesBuild();
  // The angle is rounded to a float first, so the zeros of sine and cosine are not exact.
  const TableRow rows[] = {
      {0, 0.0f, 1.0f},
      {256, 1.0f, -4.371139e-8f},
      {512, -8.742278e-8f, -1.0f},
      {768, -1.0f, 1.192488e-8f},
      {1023, -0.0061357273f, 0.99998116f},
  };
  // 1024 entries make a full turn, so 256 is a quarter turn, 512 a half and 768 three quarters.
  for (const TableRow& row : rows) {
    EXPECT_FLOAT_EQ(SineTable[row.index], row.sine) << "sine " << row.index;
    EXPECT_FLOAT_EQ(CosineTable[row.index], row.cosine) << "cosine " << row.index;
  }
  // Masking with 1023 wraps a negative index: -1 & 1023 is 1023, the last entry.
  EXPECT_EQ(SineTable[-1 & 1023], SineTable[1023]);
}

TEST(TrigTables, CosineIsComputedNotShifted) {
  TrigTablesBuild();
  // Reading the sine table a quarter turn on would give exactly 0 here.
  EXPECT_NE(CosineTable[256], SineTable[512]);
  // Every entry must match exactly: the angle is worked out in double, rounded to float, then its
  // sine or cosine is taken in double and rounded to float again.
  for (int i = 0; i < 1024; i++) {
    float angle = static_cast<float>(6.283185307179586 * i / 1024.0);
    ASSERT_EQ(SineTable[i], static_cast<float>(std::sin(static_cast<double>(angle)))) << i;
    ASSERT_EQ(CosineTable[i], static_cast<float>(std::cos(static_cast<double>(angle)))) << i;
  }
}

// -2147483648 is in range and converts as itself; anything beyond the int32 range, NaN and
// infinity all give INT32_MIN.
TEST(FloatConversions, TruncateTowardZero) {
  const struct {
    double in;
    int32_t out;
  } cases[] = {
      {2.9, 2},
      {-2.9, -2},
      {0.999, 0},
      {-0.999, 0},
      {2147483647.0, 2147483647},
      {-2147483648.0, INT32_MIN},
      {2147483648.0, INT32_MIN},
      {-2147483649.0, INT32_MIN},
      {1e30, INT32_MIN},
      {std::numeric_limits<double>::quiet_NaN(), INT32_MIN},
      {std::numeric_limits<double>::infinity(), INT32_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToInt(c.in), c.out) << c.in;
}

// In-range values truncate (255.99 gives 255); values at or past 256, negative values, NaN and
// infinity give 128 and raise the invalid flag.
TEST(FloatConversions, ColourChannelGivesHalfForInvalidValues) {
  const struct {
    float in;
    int out;
    bool invalid;
  } cases[] = {
      {0.0f, 0, false},
      {127.5f, 127, false},
      {255.99f, 255, false},
      {256.0f, 128, true},
      {-0.5f, 128, true},
      {std::numeric_limits<float>::quiet_NaN(), 128, true},
      {std::numeric_limits<float>::infinity(), 128, true},
  };
  for (const auto& c : cases) {
    // The flag is cleared before each case so that one left by the previous case cannot pass for
    // this one's.
    std::feclearexcept(FE_INVALID);
    EXPECT_EQ(FloatToChannel(c.in), c.out) << c.in;
    EXPECT_EQ(std::fetestexcept(FE_INVALID) != 0, c.invalid) << c.in;
  }
}

// FloatSqrt returns a double; rounded to float it must equal std::sqrt of the float, and 1e-30
// must give 1e-15.
TEST(FloatSqrt, IsTheRoundedSquareRoot) {
  EXPECT_EQ(static_cast<float>(FloatSqrt(2.0f)), std::sqrt(2.0f));
  EXPECT_EQ(FloatSqrt(0.0f), 0.0);
  EXPECT_EQ(static_cast<float>(FloatSqrt(1e-30f)), 1e-15f);
}

}  // namespace
