// quorvask-xm2wav IN.xm OUT.wav [--seconds S] [--rules ft2|show]: renders a module offline to a WAV file.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/fault/fault.h"
#include "platform/offline/whole_file.h"
#include "player/heap.h"

#include "player/module_stream.h"
#include "player/output.h"
#include "quorvask_version.h"
#include "tools/xm2wav/xm2wav_render.h"

namespace {

constexpr int32_t Rate = 44100;
constexpr int64_t MaxDefaultFrames = (int64_t)Rate * 3600;  // a song that never repeats stops here

// Stream callbacks over a standard file, the name being its path.
void* FileOpen(const void* name) { return std::fopen(static_cast<const char*>(name), "rb"); }
void FileClose(void* stream) { std::fclose(static_cast<FILE*>(stream)); }
int32_t FileRead(uint8_t* destination, int32_t length, void* stream) {
  if (length <= 0) return 0;
  return (int32_t)std::fread(destination, 1, (size_t)length, static_cast<FILE*>(stream));
}
int32_t FileSeek(void* stream, int32_t offset, uint8_t origin) {
  const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
  if (whence >= 0) std::fseek(static_cast<FILE*>(stream), offset, whence);
  return 0;
}
int32_t FileTell(void* stream) { return (int32_t)std::ftell(static_cast<FILE*>(stream)); }

const char UsageText[] =
    "usage: quorvask-xm2wav IN.xm OUT.wav [--seconds S] [--rules ft2|show] | --version | --help\n"
    "  renders the XM module IN.xm to OUT.wav: 16-bit stereo PCM at 44100 Hz\n"
    "  --seconds S   S seconds (above 0, at most 24347, the most a WAV file holds); without it,\n"
    "                one pass through the song, at most an hour\n"
    "  --rules R     the replay rules: ft2 (FastTracker 2's, the default) or show (the show's own)\n"
    "  --version     the program's version\n"
    "  --help, -h    this text\n"
    "exit codes: 0 written; 1 IN cannot be read or loaded, or OUT cannot be written (no OUT is\n"
    "left behind then); 2 a mistake on the command line\n";

int Usage(const char* message) {
  std::fprintf(stderr, "quorvask-xm2wav: %s\n%s", message, UsageText);
  return 2;
}

// The player's allocations, noting a failure so that the message can say what went wrong.
bool OutOfMemory = false;
void* ToolCalloc(size_t count, size_t size) {
#ifdef QV_FAULT_INJECTION
  void* block = FaultCalloc(count, size);
#else
  void* block = std::calloc(count, size);
#endif
  if (!block) OutOfMemory = true;
  return block;
}

int CannotWrite(const char* out, int error) {
  std::fprintf(stderr, "quorvask-xm2wav: cannot write %s: %s\n", out, std::strerror(error ? error : EIO));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const char* in = nullptr;
  const char* out = nullptr;
  double seconds = -1.0;
  SongRules rules = SongRulesFt2;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(UsageText, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::puts("quorvask-xm2wav " QV_VERSION);
      return 0;
    }
    if (std::strcmp(argv[i], "--seconds") == 0) {
      if (i + 1 >= argc) return Usage("--seconds needs a value");
      char* end = nullptr;
      seconds = std::strtod(argv[++i], &end);
      // A WAV file's sizes are 32-bit: longer output would wrap them and corrupt the file.
      if (end == argv[i] || *end != '\0' || !(seconds > 0.0) || seconds * Rate + 0.5 >= (double)WavMaxFrames + 1)
        return Usage("--seconds takes a number of seconds above 0 and at most 24347 (the most a WAV file holds)");
    } else if (std::strcmp(argv[i], "--rules") == 0) {
      if (i + 1 >= argc) return Usage("--rules needs a value");
      ++i;
      if (std::strcmp(argv[i], "ft2") == 0) rules = SongRulesFt2;
      else if (std::strcmp(argv[i], "show") == 0) rules = SongRulesShow;
      else return Usage("--rules takes ft2 or show");
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      return Usage("unknown option");
    } else if (in == nullptr) {
      in = argv[i];
    } else if (out == nullptr) {
      out = argv[i];
    } else {
      return Usage("too many arguments");
    }
  }
  if (in == nullptr || out == nullptr) return Usage("an input and an output file are needed");

  // Refuse what is not a readable file before the loader sees it (a directory opens on Linux).
  FILE* probe = std::fopen(in, "rb");
  if (probe == nullptr || std::fseek(probe, 0, SEEK_END) != 0 || std::ftell(probe) < 0) {
    if (probe) std::fclose(probe);
    std::fprintf(stderr, "quorvask-xm2wav: cannot read %s\n", in);
    return 1;
  }
  std::fclose(probe);

  PlayerCalloc = ToolCalloc;
  PlayerSetStreamCallbacks(FileOpen, FileClose, FileRead, FileSeek, FileTell);
  PlayerPrepareRate(Rate);
  Song* song = SongLoad(in, nullptr);
  if (song == nullptr) {
    if (OutOfMemory)
      std::fprintf(stderr, "quorvask-xm2wav: not enough memory to load %s\n", in);
    else
      std::fprintf(stderr, "quorvask-xm2wav: %s is not an XM module this player can load\n", in);
    return 1;
  }
  song->rules = rules;
  // Written under OUT.part and renamed once whole: OUT is never a cut-off file. A FIFO or a device
  // given by name (/dev/full, /dev/stdout) is written as it is.
  WholeFile file = WholeFileFor(out);
  const int fd = WholeFileOpen(&file);
  FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (f == nullptr) {
    const int error = errno;
    if (fd >= 0) close(fd);
    WholeFileDiscard(&file);
    SongFree(song);
    return CannotWrite(out, error);
  }
  // Unbuffered: the music comes in runs of the whole ring (88,400 frames at 44.1 kHz, 350 kB),
  // written straight from it; a buffer would only copy them.
  std::setvbuf(f, nullptr, _IONBF, 0);
  const int64_t limit = seconds > 0.0 ? (int64_t)(seconds * Rate + 0.5) : -1;
  int64_t frames = 0;
  errno = 0;
  bool ok = RenderWavFile(song, limit, MaxDefaultFrames, Rate, f, &frames);
  int error = errno;
  SongFree(song);
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && !WholeFileCommit(file)) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    WholeFileDiscard(&file);
    if (OutOfMemory) {
      std::fprintf(stderr, "quorvask-xm2wav: not enough memory to render %s\n", in);
      return 1;
    }
    return CannotWrite(out, error);
  }
  // Into a stream (perhaps this very standard output) the line would be read as sound.
  std::fprintf(file.stream ? stderr : stdout, "%s: %.2f s\n", out, (double)frames / Rate);
  return 0;
}
