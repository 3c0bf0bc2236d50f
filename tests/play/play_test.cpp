// quorvask-play without a terminal, on SDL's disk audio driver: the files played in turn and the
// program ended, the sound written as the device would play it; no device is one line and exit 1.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"
#include "tests/xmbuild/xm_writer.h"

namespace {

// Each test's own folder under /tmp.
struct Folder : ScratchFolder {
  Folder() : ScratchFolder("quorvask-play") {}
};

struct PlayRun {
  int status;
  std::string out, err;
};

PlayRun Play(const Folder& folder, const std::string& environment, const std::string& arguments) {
  const std::string command = "cd " + folder.path + " && " + environment + " timeout 60 " + QV_PLAY + " " + arguments +
                              " < /dev/null > out.txt 2> err.txt";
  const int raw = std::system(command.c_str());
  const std::vector<uint8_t> o = ReadAll(folder / "out.txt"), e = ReadAll(folder / "err.txt");
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::string(o.begin(), o.end()), std::string(e.begin(), e.end())};
}

// A looped tone, `orders` orders of `rows` rows at speed 6, 125 BPM: 0.12 s a row.
void WriteModule(const std::string& path, const std::string& title, int orders = 1, int rows = 8) {
  XmModule m;
  m.name = title;
  m.channelCount = 1;
  m.orders.assign((size_t)orders, 0);
  m.patterns[0].rowCount = (uint16_t)rows;
  XmSample tone;
  for (int i = 0; i < 32; ++i) tone.values.push_back(i < 16 ? 100 : -100);
  tone.loopType = 1;
  tone.loopLength = 32;
  m.instruments = {XmSimpleInstrument(tone)};
  XmSetCell(&m.patterns[0], 1, 0, 0, XmCell{49, 1, 0, 0, 0});
  const std::vector<uint8_t> bytes = XmWrite(m);
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

TEST(Play, WithoutATerminalPlaysEachInTurnAndEnds) {
  Folder folder;
  WriteModule(folder / "one.xm", "first tune");
  WriteModule(folder / "two.xm", "second tune");
  const PlayRun run = Play(folder, "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=sound.raw", "--rules show one.xm two.xm");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("one.xm: first tune\ntwo.xm: second tune\n"), std::string::npos) << run.out;
  // Two seconds of music went to the device, and sound, not silence.
  const std::vector<uint8_t> sound = ReadAll(folder / "sound.raw");
  EXPECT_GE(sound.size(), 2u * 44100u * 4u * 9 / 10) << "bytes";
  int loudest = 0;
  for (size_t i = 0; i + 1 < sound.size(); i += 2) loudest = std::max(loudest, std::abs((int)(int16_t)(sound[i] | sound[i + 1] << 8)));
  EXPECT_GT(loudest, 1000);
}

TEST(Play, FailuresSaidInALine) {
  Folder folder;
  WriteModule(folder / "one.xm", "first tune");
  const PlayRun none = Play(folder, "SDL_AUDIODRIVER=nosuchdriver", "one.xm");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err.find("quorvask-play: no sound device"), 0u) << none.err;
  EXPECT_EQ(std::count(none.err.begin(), none.err.end(), '\n'), 1) << none.err;
  const PlayRun missing = Play(folder, "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=sound.raw", "missing.xm one.xm");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot read missing.xm"), std::string::npos) << missing.err;
  EXPECT_NE(missing.out.find("one.xm: first tune"), std::string::npos) << "the others still play";
  for (const char* refused : {"", "--loops 0 one.xm", "--rules xx one.xm", "--bogus one.xm"})
    EXPECT_EQ(Play(folder, "", refused).status, 2) << refused;
  const PlayRun help = Play(folder, "", "--help");
  EXPECT_EQ(help.status, 0);
  for (const char* word : {"--loops", "--rules", "space", "exit codes"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
}

// On a terminal: the line shows title, time, length, order and row; right goes an order on (the
// time with it), n to the next file, q quits, long before the songs would end (15 s each).
TEST(Play, KeysOnATerminal) {
  if (std::system("command -v script > /dev/null") != 0) GTEST_SKIP() << "script (util-linux) is not installed";
  Folder folder;
  WriteModule(folder / "one.xm", "first tune", 2, 64);
  WriteModule(folder / "two.xm", "second tune", 2, 64);
  const std::string command = "cd " + folder.path +
                              " && (sleep 1; printf '\\033[C'; sleep 1; printf n; sleep 1; printf q) | "
                              "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=sound.raw timeout 20 script -qec '" +
                              QV_PLAY + " one.xm two.xm' /dev/null > screen.txt";
  const auto start = std::chrono::steady_clock::now();
  const int raw = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 0);
  EXPECT_LT(seconds, 10.0) << "q ended it";
  const std::vector<uint8_t> bytes = ReadAll(folder / "screen.txt");
  const std::string screen(bytes.begin(), bytes.end());
  EXPECT_NE(screen.find("first tune  0:00 / 0:15  order 0 row "), std::string::npos) << screen;
  EXPECT_NE(screen.find("first tune  0:07 / 0:15  order 1 row "), std::string::npos) << "right: " << screen;
  EXPECT_NE(screen.find("second tune  0:00 / 0:15  order 0"), std::string::npos) << "n: " << screen;
}

}  // namespace
