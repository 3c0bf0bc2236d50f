// Golden frames: the whole show captured headless at fixed show times, compared with reference
// pictures, and two captures of the same times compared byte for byte.
//
// After a deliberate change to a scene or to the media, remake the references with
//   quorvask-capture --no-music --fps 10 --size 640x480 --at <the times below> --out tests/show/golden
// and look at every frame before committing them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/offline/png_write.h"

namespace {

// Show times that cover every scene and transition: the wall filling, the split with bars and
// the first caption, gears and captions, the strip's arrival, the gears leaving, captions in
// flight, both pairs of bars closing, the wall closing and emptying to its last four tiles, and
// the bars gone black at the end.
const int kTimes[] = {500,    5000,   10000,  13000,  16000,  20000,  40000,  70000,
                      75000,  90000,  110000, 150000, 152000, 160000, 166000, 171000};
constexpr const char* kSize = "640x480";
// The scenes keep no state between frames, so a frame depends only on its show time; a low
// frame rate makes the capture run through the show faster.
constexpr const char* kFps = "10";
constexpr int kTolerance = 3;  // llvmpipe rounds slightly differently between processors

std::string TimesArgument() {
  std::string list;
  for (int ms : kTimes) list += (list.empty() ? "" : ",") + std::to_string(ms);
  return list;
}

std::string FramePath(const std::string& dir, int ms) {
  return dir + "/frame-" + std::to_string(ms) + ".png";
}

// Captures every golden time into a fresh directory; empty string on failure.
std::string Capture(const char* name) {
  const std::string dir = std::string(QV_TEST_OUTPUT_DIR) + "/" + name;
  const std::string command = "rm -rf '" + dir + "' && mkdir -p '" + dir + "' && '" +
                              QV_CAPTURE_PATH + "' --no-music --fps " + kFps + " --size " + kSize + " --at " +
                              TimesArgument() + " --out '" + dir + "'";
  if (std::system(command.c_str()) != 0) return "";
  return dir;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return bytes;
}

class GoldenFrames : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { first = Capture("golden-first"); }
  static std::string first;
};
std::string GoldenFrames::first;

TEST_F(GoldenFrames, MatchTheReferencePictures) {
  ASSERT_FALSE(first.empty()) << "capture failed";
  for (int ms : kTimes) {
    SCOPED_TRACE(ms);
    int32_t w = 0, h = 0, gw = 0, gh = 0;
    uint8_t* got = PngReadRgb(FramePath(first, ms).c_str(), &w, &h);
    uint8_t* want = PngReadRgb(FramePath(QV_GOLDEN_DIR, ms).c_str(), &gw, &gh);
    EXPECT_NE(got, nullptr);
    EXPECT_NE(want, nullptr);
    if (got && want) {
      EXPECT_EQ(w, gw);
      EXPECT_EQ(h, gh);
      if (w == gw && h == gh) {
        int worst = 0, beyond = 0;
        for (int32_t i = 0; i < w * h * 3; i++) {
          const int diff = std::abs(int(got[i]) - int(want[i]));
          worst = std::max(worst, diff);
          beyond += diff > kTolerance;
        }
        EXPECT_EQ(beyond, 0) << "channels off by more than " << kTolerance << "; worst " << worst;
      }
    }
    delete[] got;
    delete[] want;
  }
}

TEST_F(GoldenFrames, TwoCapturesAreByteIdentical) {
  ASSERT_FALSE(first.empty()) << "capture failed";
  const std::string second = Capture("golden-second");
  ASSERT_FALSE(second.empty()) << "capture failed";
  for (int ms : kTimes) {
    const std::vector<uint8_t> a = ReadFile(FramePath(first, ms));
    const std::vector<uint8_t> b = ReadFile(FramePath(second, ms));
    EXPECT_FALSE(a.empty()) << ms;
    EXPECT_TRUE(a == b) << ms;
  }
}

}  // namespace
