// quorvask-xm2wav as a user runs it: lengths a WAV file cannot hold are refused, others written
// whole, and the show's module renders to the sound recorded for it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  int c;
  while ((c = std::fgetc(f)) != EOF) bytes.push_back((uint8_t)c);
  std::fclose(f);
  return bytes;
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

struct ToolRun {
  int status;           // exit code
  std::string errors;   // what it wrote on stderr
  std::vector<uint8_t> wav;
};

// Renders the show's module with the given options into a fresh folder.
ToolRun Render(const std::string& options) {
  char pattern[] = "/tmp/quorvask-xm2wav-XXXXXX";
  const std::string dir = mkdtemp(pattern), wav = dir + "/out.wav", err = dir + "/err.txt";
  const std::string command = std::string(QV_XM2WAV) + " " + QV_SOURCE_DIR + "/assets/module.xm " + wav + " " +
                              options + " > /dev/null 2> " + err;
  const int raw = std::system(command.c_str());
  ToolRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, "", ReadAll(wav)};
  const std::vector<uint8_t> text = ReadAll(err);
  run.errors.assign(text.begin(), text.end());
  std::remove(wav.c_str());
  std::remove(err.c_str());
  rmdir(dir.c_str());
  return run;
}

// Lengths whose sizes would wrap the WAV header's 32-bit fields (above 24347.88 s at 44100 Hz)
// are refused before anything is written; bad values are refused the same way.
TEST(Xm2wav, RefusesLengthsAWavFileCannotHold) {
  const char* const refused[] = {"--seconds 86400", "--seconds 24348", "--seconds 24347.9", "--seconds 1e300",
                                 "--seconds inf",   "--seconds nan",   "--seconds 0",       "--seconds -5",
                                 "--seconds 12x",   "--seconds"};
  for (const char* options : refused) {
    const ToolRun run = Render(options);
    EXPECT_EQ(run.status, 2) << options;
    EXPECT_NE(run.errors.find("--seconds"), std::string::npos) << options << ": " << run.errors;
    EXPECT_TRUE(run.wav.empty()) << options << ": a file was written";
  }
  EXPECT_NE(Render("--seconds 30000").errors.find("24347"), std::string::npos) << "the message names the limit";
}

// An accepted length is written whole, with sizes that match the data.
TEST(Xm2wav, WritesExactlyTheFramesAsked) {
  const ToolRun run = Render("--seconds 0.5");
  ASSERT_EQ(run.status, 0) << run.errors;
  ASSERT_EQ(run.wav.size(), 44u + 22050u * 4u);
  EXPECT_EQ(Le32(run.wav, 4), 36u + 22050u * 4u);   // RIFF size
  EXPECT_EQ(Le32(run.wav, 40), 22050u * 4u);        // data size
  EXPECT_EQ(Le32(run.wav, 24), 44100u);
}

// The show's module, rendered whole by the show's rules, is the same sound to the bit as the
// render recorded when the player's speed work began: faster mixing and engine paths must not
// change a sample.
TEST(Xm2wav, ShowModuleRendersToTheRecordedSound) {
  const ToolRun run = Render("--rules show");
  ASSERT_EQ(run.status, 0) << run.errors;
  ASSERT_GT(run.wav.size(), 44u);
  EXPECT_EQ((run.wav.size() - 44) / 4, 7620480u) << "one pass through the orders";
  uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a over the sample data
  for (size_t i = 44; i < run.wav.size(); ++i) hash = (hash ^ run.wav[i]) * 0x100000001b3u;
  EXPECT_EQ(hash, 0xf1ad835dbd7cb38au);
}

// Runs the tool with a whole command line of its own; exit code and what it said on stderr.
ToolRun RunTool(const std::string& arguments) {
  char pattern[] = "/tmp/quorvask-xm2wav-XXXXXX";
  const std::string dir = mkdtemp(pattern), err = dir + "/err.txt", out = dir + "/out.txt";
  const int raw = std::system((std::string(QV_XM2WAV) + " " + arguments + " > " + out + " 2> " + err).c_str());
  ToolRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, "", {}};
  const std::vector<uint8_t> text = ReadAll(err), said = ReadAll(out);
  run.errors.assign(text.begin(), text.end());
  run.errors.append(said.begin(), said.end());
  std::system(("rm -rf " + dir).c_str());
  return run;
}

TEST(Xm2wav, HelpListsEveryOptionAndTheExitCodes) {
  for (const char* ask : {"--help", "-h"}) {
    const ToolRun run = RunTool(ask);
    EXPECT_EQ(run.status, 0) << ask;
    for (const char* word : {"--seconds", "--help", "exit codes: 0"})
      EXPECT_NE(run.errors.find(word), std::string::npos) << ask << ": " << word << "\n" << run.errors;
  }
}

// A full disk: exit 1 with the reason, not a file cut short.
TEST(Xm2wav, FullDiskIsNamed) {
  const ToolRun run = RunTool(std::string(QV_SOURCE_DIR) + "/assets/module.xm /dev/full --seconds 2");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.errors.find("cannot write /dev/full: No space left on device"), std::string::npos) << run.errors;
}

// Into a pipe, which cannot be gone back to: the same sound as into a file, exit 0, and the
// header's sizes left at their largest, as readers of a stream expect.
TEST(Xm2wav, PipeGetsTheSoundAndAStreamHeader) {
  const ToolRun file = Render("--seconds 0.5");
  ASSERT_EQ(file.status, 0) << file.errors;
  const std::string command =
      std::string(QV_XM2WAV) + " " + QV_SOURCE_DIR + "/assets/module.xm /dev/stdout --seconds 0.5 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<uint8_t> piped;
  int c;
  while ((c = std::fgetc(pipe)) != EOF) piped.push_back((uint8_t)c);
  const int raw = pclose(pipe);
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 0);
  ASSERT_EQ(piped.size(), file.wav.size());
  EXPECT_TRUE(std::equal(piped.begin() + 44, piped.end(), file.wav.begin() + 44)) << "the sound differs";
  EXPECT_EQ(Le32(piped, 40), 0xFFFFFFFFu - 36 - (0xFFFFFFFFu - 36) % 4);  // data size
  EXPECT_EQ(Le32(piped, 4), 36 + Le32(piped, 40));                          // RIFF size
}

}  // namespace
