// Output files written whole: the run's set of outputs renamed together or not at all, and the
// names a user gives (links, descriptors, a file of theirs beside the output) followed through
// the module renderer as a user runs it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/offline/whole_file.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh, empty folder of the test's own.
std::string Scratch(const char* name) {
  const std::string dir = ::testing::TempDir() + "whole_file_" + name;
  std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
  return dir;
}

// Every name under the folder, sorted, one per line.
std::string Listing(const std::string& dir) {
  const std::string list = dir + ".listing";
  std::system(("cd '" + dir + "' && find . -mindepth 1 | sort > '" + list + "'").c_str());
  return ReadFile(list);
}

bool Put(WholeFileSet* set, const std::string& path, const std::string& bytes) {
  return WholeFileSetWrite(set, path, bytes.data(), bytes.size());
}

// Two runs writing one name at once each write their own part: neither truncates the other's,
// each rename puts that run's bytes in place, and a file of the user's named like a part is
// never opened.
TEST(WholeFileSet, RunsWritingOneNameKeepTheirOwnParts) {
  const std::string dir = Scratch("two_runs"), out = dir + "/out";
  std::ofstream(out + ".part") << "the user's part\n";
  WholeFileSet first, second;
  ASSERT_TRUE(Put(&first, out, "first run, longer\n"));
  ASSERT_TRUE(Put(&second, out, "second\n"));
  std::string error;
  ASSERT_TRUE(WholeFileSetCommit(&first, &error)) << error;
  EXPECT_EQ(ReadFile(out), "first run, longer\n");
  ASSERT_TRUE(WholeFileSetCommit(&second, &error)) << error;
  EXPECT_EQ(ReadFile(out), "second\n");
  EXPECT_EQ(ReadFile(out + ".part"), "the user's part\n");
  EXPECT_EQ(Listing(dir), "./out\n./out.part\n");
}

// Every rename is known to be possible before the first: an output that can no longer be put in
// place (its name taken by a folder meanwhile) leaves the others as they were.
TEST(WholeFileSet, NothingIsReplacedWhenALaterOutputCannotBe) {
  const std::string dir = Scratch("blocked");
  std::ofstream(dir + "/a") << "the user's a\n";
  WholeFileSet set;
  ASSERT_TRUE(Put(&set, dir + "/a", "new a\n"));
  ASSERT_TRUE(Put(&set, dir + "/b", "new b\n"));
  ASSERT_EQ(mkdir((dir + "/b").c_str(), 0777), 0);
  std::string error;
  EXPECT_FALSE(WholeFileSetEnd(&set, true, &error));
  EXPECT_NE(error.find(dir + "/b"), std::string::npos) << error;
  EXPECT_NE(error.find("no output was replaced"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(dir + "/a"), "the user's a\n");
  EXPECT_EQ(Listing(dir), "./a\n./b\n");
}

// A rename that still fails after the checks: the message says which outputs are new and which
// are as they were, and the parts not put in place are removed.
int FailSecondRename(const char* from, const char* to) {
  static int calls = 0;
  if (++calls == 2) {
    errno = EIO;
    return -1;
  }
  return std::rename(from, to);
}

TEST(WholeFileSet, AFailedRenameSaysWhatWasReplacedAndWhatNot) {
  const std::string dir = Scratch("half");
  for (const char* name : {"a", "b", "c"}) std::ofstream(dir + "/" + name) << "old\n";
  WholeFileSet set;
  set.rename = FailSecondRename;
  for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(Put(&set, dir + "/" + name, "new\n"));
  std::string error;
  EXPECT_FALSE(WholeFileSetEnd(&set, true, &error));
  EXPECT_NE(error.find("replaced: " + dir + "/a;"), std::string::npos) << error;
  EXPECT_NE(error.find("not replaced: " + dir + "/b, " + dir + "/c"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(dir + "/a"), "new\n");
  EXPECT_EQ(ReadFile(dir + "/b"), "old\n");
  EXPECT_EQ(ReadFile(dir + "/c"), "old\n");
  EXPECT_EQ(Listing(dir), "./a\n./b\n./c\n");
}

// A writer thread that adds an output after the run has ended (its outputs discarded at exit, or
// committed) makes no part that nobody would remove.
TEST(WholeFileSet, NoOutputJoinsAnEndedRun) {
  for (const bool committed : {false, true}) {
    SCOPED_TRACE(committed ? "committed" : "discarded");
    const std::string dir = Scratch("ended");
    WholeFileSet set;
    std::string error;
    if (committed)
      ASSERT_TRUE(WholeFileSetCommit(&set, &error));
    else
      WholeFileSetDiscard(&set);
    EXPECT_FALSE(Put(&set, dir + "/late", "late\n"));
    EXPECT_EQ(Listing(dir), "");
  }
}

TEST(WholeFileSame, NamesOfOneFile) {
  const std::string dir = Scratch("same");
  std::ofstream(dir + "/file") << "x";
  const std::string setup = "cd '" + dir + "' && ln file hard && ln -s file link && mkdir sub && ln -s ../new sub/up";
  ASSERT_EQ(std::system(setup.c_str()), 0);
  const struct {
    std::string a, b;
    bool same;
  } cases[] = {
      {dir + "/file", dir + "/file", true},
      {dir + "/file", dir + "/./file", true},
      {dir + "/file", dir + "/hard", true},
      {dir + "/file", dir + "/link", true},
      {dir + "/new", dir + "/sub/../new", true},  // not there yet: the same place
      {dir + "/new", dir + "/sub/up", true},      // a link to where it will be
      {dir + "/file", dir + "/new", false},
      {dir + "/new", dir + "/other", false},
      {"/dev/null", "/dev/null", false},  // a device takes any number of outputs
  };
  for (const auto& c : cases) EXPECT_EQ(WholeFileSame(c.a, c.b), c.same) << c.a << " and " << c.b;
}

// ---- Names given to the module renderer ----

struct Rendered {
  int code;
  std::string errors;
};

// Runs the renderer on the show's module, for a tenth of a second, in `dir`.
Rendered Render(const std::string& dir, const std::string& output, const std::string& redirect) {
  const std::string err = dir + ".err";
  const std::string command = "cd '" + dir + "' && " QV_XM2WAV " " QV_SOURCE_DIR "/assets/module.xm " + output +
                              " --seconds 0.1 " + redirect + " 2> '" + err + "'";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(err)};
}

// A name that leads elsewhere is written where it leads: a link stays a link and its target gets
// the file, made beside the target; a descriptor's name writes into what the descriptor holds,
// never renamed over; a file of the user's named like a part stays as it was.
TEST(WholeFileNames, LinksDescriptorsAndTheUsersFiles) {
  const struct {
    const char* name;
    const char* setup;     // run first in the fresh folder
    const char* output;    // the name given
    const char* redirect;  // standard output's
    const char* wav;       // where the WAV lands
    const char* listing;   // what is in the folder afterwards
    const char* link;      // a link that must still be one, or null
    const char* mine;      // a file of the user's that must still say "mine", or null
  } cases[] = {
      {"a link to a file", "mkdir real && echo old > real/t.wav && ln -s real/t.wav out.wav", "out.wav", "",
       "real/t.wav", "./out.wav\n./real\n./real/t.wav\n", "out.wav", nullptr},
      {"links in a row to no file yet", "mkdir -p a/b && ln -s b/t.wav a/one && ln -s a/one out.wav", "out.wav", "",
       "a/b/t.wav", "./a\n./a/b\n./a/b/t.wav\n./a/one\n./out.wav\n", "out.wav", nullptr},
      {"standard output a file, by /proc/self/fd/1", "true", "/proc/self/fd/1", "> got.wav", "got.wav",
       "./got.wav\n", nullptr, nullptr},
      {"standard output a file, by /dev/fd/1", "true", "/dev/fd/1", "> got.wav", "got.wav", "./got.wav\n", nullptr,
       nullptr},
      {"a file of the user's named like the part", "echo mine > out.wav.part", "out.wav", "", "out.wav",
       "./out.wav\n./out.wav.part\n", nullptr, "out.wav.part"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = Scratch("names");
    ASSERT_EQ(std::system(("cd '" + dir + "' && " + c.setup).c_str()), 0);
    const Rendered run = Render(dir, c.output, c.redirect);
    EXPECT_EQ(run.code, 0) << run.errors;
    EXPECT_EQ(ReadFile(dir + "/" + c.wav).substr(0, 4), "RIFF");
    EXPECT_EQ(Listing(dir), c.listing);
    struct stat st;
    if (c.link) {
      EXPECT_TRUE(lstat((dir + "/" + c.link).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << "not a link now";
    }
    if (c.mine) {
      EXPECT_EQ(ReadFile(dir + "/" + c.mine), "mine\n");
    }
  }
}

}  // namespace
