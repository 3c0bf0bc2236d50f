// The desktop program's parts that need no display: its command line, icon decoding, the sound
// position it reports, and the setup dialog's scale and face.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/sdl/audio_clock.h"
#include "platform/sdl/dialog_look.h"
#include "platform/sdl/icon.h"
#include "platform/sdl/options.h"

namespace {

struct Parsed {
  bool ok;
  SdlOptions options;
  std::string error;
};

Parsed Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "quorvask");
  Parsed parsed{};
  parsed.ok = SdlParseOptions(static_cast<int>(args.size()), args.data(), &parsed.options, &parsed.error);
  return parsed;
}

TEST(SdlOptions, ChoicesAndStartingAtOnce) {
  struct Case {
    std::vector<const char*> args;
    int row;
    bool windowed, noMusic, go;
  };
  const Case cases[] = {
      {{}, -1, false, false, false},
      {{"--size", "640x480"}, 0, false, false, false},
      {{"--size=800x600", "--windowed"}, 1, true, false, false},
      {{"--go", "--no-music", "--size", "1024x768"}, 2, false, true, true},
      {{"--size", "640x480", "--size", "800x600"}, 1, false, false, false},  // the last one counts
  };
  for (const Case& c : cases) {
    Parsed parsed = Parse(c.args);
    SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.options.row, c.row);
    EXPECT_EQ(parsed.options.windowed, c.windowed);
    EXPECT_EQ(parsed.options.noMusic, c.noMusic);
    EXPECT_EQ(parsed.options.go, c.go);
  }
  EXPECT_TRUE(Parse({"--help"}).options.help);
  EXPECT_TRUE(Parse({"-h"}).options.help);
  EXPECT_TRUE(Parse({"--version"}).options.version);
}

TEST(SdlOptions, BadOptionsSayWhatIsWrong) {
  struct Case {
    std::vector<const char*> args;
    const char* error;
  };
  const Case cases[] = {
      {{"--size"}, "--size needs WxH"},
      {{"--size", "1280x720"}, "--size 1280x720: the sizes are 640x480, 800x600 and 1024x768"},
      {{"--size="}, "--size : the sizes are 640x480, 800x600 and 1024x768"},
      {{"--size", "640x4800"}, "--size 640x4800: the sizes are 640x480, 800x600 and 1024x768"},
      {{"--fullscreen"}, "unknown option --fullscreen"},
      {{"--go", "show.xm"}, "unknown option show.xm"},
      {{"-"}, "unknown option -"},
  };
  for (const Case& c : cases) {
    Parsed parsed = Parse(c.args);
    EXPECT_FALSE(parsed.ok) << c.error;
    EXPECT_EQ(parsed.error, c.error);
  }
}

// Every spelling the parser takes is in the help, as a word of its own, and so are the exit codes.
TEST(SdlOptions, HelpListsEveryOptionAndTheExitCodes) {
  const std::vector<std::vector<const char*>> accepted = {
      {"--size", "640x480"}, {"--windowed"}, {"--no-music"}, {"--go"}, {"--version"}, {"--help"}, {"-h"}};
  const std::string usage = SdlUsage;
  for (const auto& args : accepted) {
    ASSERT_TRUE(Parse(args).ok) << args[0];
    const std::string option = args[0];
    bool listed = false;
    for (size_t at = usage.find(option); at != std::string::npos && !listed; at = usage.find(option, at + 1)) {
      bool startsWord = at == 0 || usage[at - 1] == ' ' || usage[at - 1] == '[';
      char after = at + option.size() < usage.size() ? usage[at + option.size()] : ' ';
      listed = startsWord && (after == ' ' || after == ',' || after == ']' || after == '\n');
    }
    EXPECT_TRUE(listed) << option << " is not in the help";
  }
  const size_t codes = usage.find("Exit codes:");
  ASSERT_NE(codes, std::string::npos) << "the help does not give the exit codes";
  for (const char* code : {" 0 ", " 1 ", " 2 "})
    EXPECT_NE(usage.find(code, codes), std::string::npos) << "exit code" << code << "is not explained";
}

// ---- Icon decoding ----

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(v & 0xFF);
  out.push_back((v >> 8) & 0xFF);
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A 48x48 24-bit icon file: black, with a red pixel at the top left, a green one at the top
// right and a blue one at the bottom left, and only the bottom right pixel left out by the mask.
std::vector<uint8_t> TinyIcon(uint16_t bits = 24, int32_t width = 48) {
  const uint32_t colourBytes = 48 * 144, maskBytes = 48 * 8;
  std::vector<uint8_t> file;
  Put16(file, 0), Put16(file, 1), Put16(file, 1);
  file.push_back(48), file.push_back(48), file.push_back(0), file.push_back(0);
  Put16(file, 1), Put16(file, bits), Put32(file, 40 + colourBytes + maskBytes), Put32(file, 22);
  Put32(file, 40), Put32(file, static_cast<uint32_t>(width)), Put32(file, 96), Put16(file, 1), Put16(file, bits);
  for (int i = 0; i < 6; i++) Put32(file, 0);
  size_t colours = file.size();
  file.resize(file.size() + colourBytes + maskBytes, 0);
  // Rows are stored bottom first, pixels as blue, green, red.
  uint8_t* top = &file[colours + 47 * 144];
  uint8_t* bottom = &file[colours];
  top[2] = 255;                // (0, 0) red
  top[47 * 3 + 1] = 255;       // (47, 0) green
  bottom[0] = 255;             // (0, 47) blue
  file[colours + colourBytes + 5] = 0x01;  // the mask's bottom row, bit of x = 47
  return file;
}

TEST(IconDecode, ColoursTopRowFirstAndTheMaskAsAlpha) {
  std::vector<uint8_t> file = TinyIcon();
  std::vector<uint8_t> rgba(IconSize * IconSize * 4);
  ASSERT_TRUE(IconDecode(file.data(), file.size(), rgba.data()));
  auto pixel = [&](int x, int y) {
    const uint8_t* p = &rgba[(y * IconSize + x) * 4];
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(pixel(0, 0), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(47, 0), (std::vector<int>{0, 255, 0, 255}));
  EXPECT_EQ(pixel(0, 47), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(pixel(47, 47)[3], 0);
  EXPECT_EQ(pixel(46, 47), (std::vector<int>{0, 0, 0, 255}));
}

TEST(IconDecode, RefusesWhatItCannotRead) {
  std::vector<uint8_t> rgba(IconSize * IconSize * 4);
  std::vector<uint8_t> good = TinyIcon();
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  };
  std::vector<uint8_t> cursor = good;
  cursor[2] = 2;
  std::vector<uint8_t> farOffset = good;
  farOffset[18] = 0xFF, farOffset[19] = 0xFF;
  const Case cases[] = {
      {"empty", {}},
      {"directory only", std::vector<uint8_t>(good.begin(), good.begin() + 22)},
      {"cut in the mask", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"a cursor file", cursor},
      {"image past the end", farOffset},
      {"32-bit colour", TinyIcon(32)},
      {"32 pixels wide", TinyIcon(24, 32)},
  };
  for (const Case& c : cases) EXPECT_FALSE(IconDecode(c.file.data(), c.file.size(), rgba.data())) << c.name;
}

TEST(IconDecode, TheProgramsIconFile) {
  std::ifstream in(QV_ICON_FILE, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint8_t> rgba(IconSize * IconSize * 4);
  ASSERT_TRUE(IconDecode(file.data(), file.size(), rgba.data()));
  int opaque = 0;
  for (int i = 0; i < IconSize * IconSize; i++) opaque += rgba[i * 4 + 3] == 255;
  // A round gear: its corners are left out, its middle is not.
  EXPECT_EQ(rgba[3], 0);
  EXPECT_EQ(rgba[((24 * IconSize) + 24) * 4 + 3], 255);
  EXPECT_GT(opaque, IconSize * IconSize / 2);
  EXPECT_LT(opaque, IconSize * IconSize);
}

// ---- The position heard ----

TEST(SdlAudioClock, BehindWhatTheCallbackTookByTheDeviceBuffers) {
  const uint32_t buffer = 4096, rate = 44100 * 4;  // 1024 frames, 23.2 ms
  struct Case {
    const char* name;
    uint64_t taken, sinceUs, heard;
  };
  const Case cases[] = {
      {"nothing taken", 0, 5000, 0},
      {"first buffer taken", 4096, 10000, 0},
      {"two buffers, at the callback", 8192, 0, 0},
      {"two buffers, 10 ms on", 8192, 10000, 1764},
      {"two buffers, held at the last buffer's start", 8192, 40000, 4096},
      {"many buffers, at the callback", 409600, 0, 409600 - 8192},
      {"many buffers, half a buffer on", 409600, 11610, 409600 - 8192 + 2048},
      {"a stalled device", 409600, 1000000, 409600 - 4096},
  };
  for (const Case& c : cases) EXPECT_EQ(SdlAudioHeardBytes(c.taken, buffer, c.sinceUs, rate), c.heard) << c.name;
}

TEST(SdlAudioClock, NeverRunsBackAcrossCallbacks) {
  // Callbacks early, on time and late, each reading taken 1 ms apart: the estimate only grows,
  // stays whole frames and never passes what was taken.
  const uint32_t buffer = 4096, rate = 44100 * 4;
  const uint64_t gapsUs[] = {23220, 5000, 23220, 40000, 1000, 23220, 60000};
  uint64_t taken = 0, last = 0;
  for (uint64_t gap : gapsUs) {
    taken += buffer;
    for (uint64_t us = 0; us < gap; us += 1000) {
      uint64_t heard = SdlAudioHeardBytes(taken, buffer, us, rate);
      ASSERT_GE(heard, last) << taken << " " << us;
      ASSERT_LE(heard + buffer, taken);
      ASSERT_EQ(heard % 4, 0u);
      last = heard;
    }
  }
}

// ---- The dialog's scale and face ----

TEST(SdlDialogLook, XftDpiFromTheResourceString) {
  struct Case {
    const char* resources;
    float dpi;
  };
  const Case cases[] = {
      {nullptr, 0},
      {"", 0},
      {"Xft.dpi:\t192\n", 192},
      {"Xcursor.size:\t24\nXft.antialias:\t1\nXft.dpi:\t120\nXft.hinting:\t1\n", 120},
      {"Xft.dpi: 144", 144},            // last line without a newline
      {"Xft.dpi:\t96.5\n", 96.5f},
      {"Xft.dpi:\t\n", 0},
      {"Xft.dpi:\tlarge\n", 0},
      {"Xft.dpi:\t-96\n", 0},
      {"*Xft.dpi:\t192\nXft.dpix:\t192\n", 0},  // other resources
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(SdlXftDpi(c.resources), c.dpi) << (c.resources ? c.resources : "null");
}

const char* const DialogTexts[] = {"Quorvask", "Başla", "Görüntü Ayarları", "Pencere", "Seçenekler", "Müzik",
                                   "640x480800x6001024x768", "İĞŞığş"};

TEST(SdlDialogLook, TheBuiltInFaceHasEveryLetterOfTheDialog) {
  // What the program carries, written out for fontconfig to read.
  char path[] = "/tmp/qv-face-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  FILE* out = fdopen(fd, "wb");
  ASSERT_EQ(std::fwrite(qv_dialog_face, 1, qv_dialog_face_size, out), qv_dialog_face_size);
  std::fclose(out);
  EXPECT_TRUE(SdlFontCovers(path, 0, DialogTexts, 8));
  const char* const missing[] = {"Ω"};  // a letter it was cut without
  EXPECT_FALSE(SdlFontCovers(path, 0, missing, 1));
  std::remove(path);
  EXPECT_FALSE(SdlFontCovers("/nonexistent.ttf", 0, DialogTexts, 8));
}

TEST(SdlDialogLook, FontconfigGivesAFaceWithEveryLetterOrNone) {
  std::string file;
  int index = -1;
  if (SdlFindDialogFont(DialogTexts, 8, &file, &index)) {
    EXPECT_TRUE(SdlFontCovers(file.c_str(), index, DialogTexts, 8)) << file;
  }
  // A letter that no installed face has: no match rather than a face that would show "?".
  const char* const unknown[] = {"Başla\xF4\x8F\xBF\xBD"};  // U+10FFFD, private use
  EXPECT_FALSE(SdlFindDialogFont(unknown, 1, &file, &index));
  // fontconfig keeps what it loaded for the whole process; release it so that the leak check of
  // the sanitizer build sees only this program's own allocations.
  FcFini();
}

TEST(SdlDialogLookDeath, NoFontsAtAllLeaveTheBuiltInFace) {
  // A fontconfig that knows no font directory: the lookup finds nothing (the child exits 3).
  // The child starts afresh, so that fontconfig reads this configuration and not the one the
  // tests before loaded.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        char config[] = "/tmp/qv-fonts-XXXXXX.conf";
        int fd = mkstemps(config, 5);
        const char text[] = "<?xml version=\"1.0\"?><fontconfig></fontconfig>\n";
        if (fd < 0 || write(fd, text, sizeof text - 1) < 0) std::exit(1);
        close(fd);
        setenv("FONTCONFIG_FILE", config, 1);
        std::string file;
        int index = 0;
        bool found = SdlFindDialogFont(DialogTexts, 8, &file, &index);
        std::remove(config);
        std::exit(found ? 2 : 3);
      },
      testing::ExitedWithCode(3), "");
}

}  // namespace
