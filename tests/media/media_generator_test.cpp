// Runs the media generator and checks that it writes exactly the committed media, and that the
// program embeds those very files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assets/assets.h"

namespace {

// Reads a file's bytes whole. A file that cannot be opened yields an empty vector, which the size,
// empty and equality checks below then report.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Runs the generator once for the whole suite. Each test asserts status_ first, because a failed
// run leaves nothing to inspect.
class Generated : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/quorvask-media-XXXXXX";
    dir_ = mkdtemp(pattern);
    // The generator takes the output directory, then the icon's path, then the contact sheet's
    // path.
    const std::string command =
        std::string(QV_MEDIAGEN) + " " + dir_ + " " + dir_ + "/mainicon.ico --contact-sheet " + dir_ + "/sheet.png";
    status_ = std::system(command.c_str());
  }
  static void TearDownTestSuite() {
    // Removes just the six files the generator is expected to write, so the rmdir after it
    // succeeds only when nothing else was left behind.
    for (const char* f : {"module.xm", "gear.rgb", "captions.pal", "ribbons.rgb", "mainicon.ico", "sheet.png"})
      std::remove((dir_ + "/" + f).c_str());
    std::remove(dir_.c_str());
  }
  static std::string dir_;
  static int status_;
};
std::string Generated::dir_;
// Starts at -1 so that tests fail their status check unless std::system actually returned 0.
int Generated::status_ = -1;

TEST_F(Generated, ReproducesTheCommittedMediaByteForByte) {
  ASSERT_EQ(status_, 0);
  const std::string source = QV_SOURCE_DIR;
  const struct {
    const char* generated;
    std::string committed;
    size_t size;  // 0: any size
  } files[] = {
      {"module.xm", source + "/assets/module.xm", 0},
      {"gear.rgb", source + "/assets/gear.rgb", 128 * 128 * 3},
      {"captions.pal", source + "/assets/captions.pal", 768 + 256 * 64 + 32 * (768 + 512 * 64)},
      {"ribbons.rgb", source + "/assets/ribbons.rgb", 8 * 64 * 512 * 3},
      {"mainicon.ico", source + "/resources/mainicon.ico", 6 + 16 + 40 + 48 * 48 * 3 + 48 * 8},
  };
  // Icon example: 6 header + 16 entry + 40 bitmap header + 6912 colour bytes (48×48×3, rows
  // already multiples of 4) + 384 mask bytes (48 rows of 8) = 7358.
  for (const auto& f : files) {
    const std::vector<uint8_t> made = ReadAll(dir_ + "/" + f.generated), kept = ReadAll(f.committed);
    if (f.size) {
      EXPECT_EQ(made.size(), f.size) << f.generated;
    }
    EXPECT_FALSE(made.empty()) << f.generated;
    // Vector equality compares the length as well as every byte.
    EXPECT_TRUE(made == kept) << f.generated << " differs from " << f.committed << ": run the media target";
  }
}

TEST(Embedded, ModuleIsTheCommittedFile) {
  const std::vector<uint8_t> file = ReadAll(std::string(QV_SOURCE_DIR) + "/assets/module.xm");
  // Asserted first so std::equal never reads past the embedded array when the sizes differ.
  ASSERT_EQ(EmbeddedModuleSize, file.size());
  EXPECT_TRUE(std::equal(file.begin(), file.end(), EmbeddedModule));
}

TEST_F(Generated, IconIsOne48x48ImageWith24BitColour) {
  ASSERT_EQ(status_, 0);
  const std::vector<uint8_t> ico = ReadAll(dir_ + "/mainicon.ico");
  // 62 bytes covers the icon header, one directory entry and the 40-byte bitmap header read below.
  ASSERT_GE(ico.size(), 62u);
  // Little-endian reads, as ICO and BMP store their fields.
  auto u16 = [&](size_t at) { return ico[at] | ico[at + 1] << 8; };
  auto u32 = [&](size_t at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
  EXPECT_EQ(u16(2), 1) << "an icon, not a cursor";
  EXPECT_EQ(u16(4), 1) << "one image";
  EXPECT_EQ(ico[6], 48);
  EXPECT_EQ(ico[7], 48);
  EXPECT_EQ(u16(12), 24);
  const uint32_t bytes = u32(14), offset = u32(18);
  EXPECT_EQ(offset + bytes, ico.size());
  EXPECT_EQ(u32(offset + 4), 48u);
  // An icon's bitmap height counts the colour rows plus the mask rows: 2 × 48.
  EXPECT_EQ(u32(offset + 8), 96u) << "colour rows and mask rows";
  EXPECT_EQ(u16(offset + 14), 24);
}

TEST_F(Generated, ContactSheetIsAPng) {
  ASSERT_EQ(status_, 0);
  const std::vector<uint8_t> png = ReadAll(dir_ + "/sheet.png");
  ASSERT_GE(png.size(), 8u);
  // Byte 0 of the PNG signature is not ASCII, so only bytes 1 to 3 are compared as text.
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
}

#ifdef QV_XM2WAV
// The module rendered by the player's own offline renderer for the length of the show.
TEST(Rendered, ModuleNeverClipsAndHoldsItsLoudnessThroughTheShow) {
  char pattern[] = "/tmp/quorvask-render-XXXXXX";
  const std::string dir = mkdtemp(pattern), wav = dir + "/module.wav";
  const std::string command =
      std::string(QV_XM2WAV) + " " + QV_SOURCE_DIR + "/assets/module.xm " + wav + " --seconds 171.7 --rules show > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::vector<uint8_t> file = ReadAll(wav);
  std::remove(wav.c_str());
  std::remove(dir.c_str());
  // Find the data chunk of the RIFF file: 16-bit stereo frames.
  size_t at = 12, size = 0;
  // Walks RIFF chunks from byte 12, past "RIFF", its size and "WAVE". Each chunk has an 8-byte
  // header. If no data chunk is found, at runs past the end and the assertion below fails.
  while (at + 8 <= file.size()) {
    size = file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 | size_t(file[at + 7]) << 24;
    if (std::equal(file.begin() + long(at), file.begin() + long(at) + 4, "data")) break;
    at += 8 + size;
  }
  at += 8;
  ASSERT_LE(at + size, file.size());
  // Four bytes per 16-bit stereo frame. At least 44100 × 171 = 7,541,100 frames.
  const size_t frames = size / 4;
  ASSERT_GE(frames, size_t(44100 * 171));
  auto sample = [&](size_t i) { return int16_t(file[at + 2 * i] | file[at + 2 * i + 1] << 8); };
  int peak = 0;
  // Covers both channels. std::abs of -32768 as int is 32768, so any full-scale sample fails the
  // next check.
  for (size_t i = 0; i < frames * 2; ++i) peak = std::max(peak, std::abs(int(sample(i))));
  EXPECT_LT(peak, 32767) << "the mix reaches full scale";
  // Loudness of each 5-second window between the theme's start and the final fade, against the median.
  std::vector<double> db;
  // Windows start at 13, 18 and so on up to 158, since 163 + 5 exceeds 165: 30 windows.
  for (double t = 13; t + 5 <= 165; t += 5) {
    double sum = 0;
    const size_t first = size_t(t * 44100), count = 5 * 44100;
    for (size_t i = first * 2; i < (first + count) * 2; ++i) sum += double(sample(i)) * sample(i);
    // Mean square over both channels, relative to full scale. A silent window gives minus infinity
    // and fails below.
    db.push_back(10 * std::log10(sum / (count * 2) / (32768.0 * 32768.0)));
  }
  std::vector<double> sorted = db;
  std::sort(sorted.begin(), sorted.end());
  // With 30 windows this takes sorted[15], the upper of the two middle values.
  const double median = sorted[sorted.size() / 2];
  for (size_t w = 0; w < db.size(); ++w) EXPECT_NEAR(db[w], median, 5.0) << "window at " << 13 + 5 * w << " s";
}
#endif

}  // namespace
