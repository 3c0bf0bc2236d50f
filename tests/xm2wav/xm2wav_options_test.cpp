// quorvask-xm2wav's options as a musician uses them: the length --info tells is the length written,
// the formats and rates read back alike, a stretch rendered alone is that stretch of the whole,
// stems add up to the mix, and many files are written at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"
#include "tests/xmbuild/xm_writer.h"

namespace {

// Each test's own folder under /tmp.
struct Folder : ScratchFolder {
  Folder() : ScratchFolder("quorvask-xm2wav-options") {}
};

const std::string Tool = QV_XM2WAV;
const std::string ShowModule = std::string(QV_SOURCE_DIR) + "/assets/module.xm";

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

// Runs a shell command line in `folder`; its exit code and what it wrote.
ToolRun Shell(const Folder& folder, const std::string& command) {
  const std::string out = folder / "stdout.txt", err = folder / "stderr.txt";
  const int raw = std::system(("cd " + folder.path + " && ( " + command + " ) > " + out + " 2> " + err + " < /dev/null").c_str());
  const std::vector<uint8_t> o = ReadAll(out), e = ReadAll(err);
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::string(o.begin(), o.end()), std::string(e.begin(), e.end())};
}

ToolRun Xm2wav(const Folder& folder, const std::string& arguments) { return Shell(folder, Tool + " " + arguments); }

uint32_t Le(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + (size_t)i];
  return v;
}

// A WAV file read as a reader would: the chunks found by their names, the samples as numbers in
// 16-bit steps (a 24-bit value over 256, a float times 32768).
struct Wav {
  bool ok = false;
  uint32_t tag = 0, channels = 0, rate = 0, bits = 0;
  int64_t factFrames = -1;
  std::vector<double> values;
  int64_t frames() const { return (int64_t)values.size() / 2; }
};

Wav ReadWav(const std::string& path) {
  Wav w;
  const std::vector<uint8_t> b = ReadAll(path);
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) return w;
  size_t at = 12;
  while (at + 8 <= b.size()) {
    const uint32_t size = Le(b, at + 4, 4);
    const size_t body = at + 8;
    if (std::memcmp(b.data() + at, "fmt ", 4) == 0) {
      w.tag = Le(b, body, 2);
      w.channels = Le(b, body + 2, 2);
      w.rate = Le(b, body + 4, 4);
      w.bits = Le(b, body + 14, 2);
    } else if (std::memcmp(b.data() + at, "fact", 4) == 0) {
      w.factFrames = Le(b, body, 4);
    } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
      if (body + size > b.size()) return w;
      const uint32_t width = w.bits / 8;
      for (size_t k = body; k + width <= body + size; k += width) {
        if (w.tag == 3 && width == 4) {
          const uint32_t bits = Le(b, k, 4);
          float f;
          std::memcpy(&f, &bits, 4);
          w.values.push_back((double)f * 32768.0);
        } else if (width == 3) {
          w.values.push_back((double)((int32_t)(Le(b, k, 3) << 8) >> 8) / 256.0);
        } else {
          w.values.push_back((double)(int16_t)Le(b, k, 2));
        }
      }
      w.ok = true;
      return w;
    }
    at = body + size + (size & 1);
  }
  return w;
}

// The number after "key": in --info's JSON.
int64_t JsonNumber(const std::string& json, const std::string& key) {
  const size_t at = json.find("\"" + key + "\": ");
  if (at == std::string::npos) return -1;
  return std::atoll(json.c_str() + at + key.size() + 4);
}

// A small module of its own: two channels of looped tones, a row that jumps back to order 1 at
// the end of order 2 (so the song's passes do not start where it began), and names the JSON
// must escape.
void WriteTestModule(const std::string& path) {
  XmModule m;
  m.name = "say \"hi\"\\";
  m.channelCount = 2;
  m.defaultSpeed = 3;
  m.orders = {0, 1, 2};
  m.patterns.assign(3, XmPattern{});
  for (XmPattern& p : m.patterns) p.rowCount = 16;
  XmSample tone;
  tone.name = "saw";
  for (int i = 0; i < 64; ++i) tone.values.push_back((i * 4) - 128);
  tone.loopType = 1;
  tone.loopStart = 0;
  tone.loopLength = 64;
  XmSample ping = tone;
  ping.name = "ping";
  ping.loopType = 2;
  m.instruments = {XmSimpleInstrument(tone), XmSimpleInstrument(ping)};
  m.instruments[0].name = "lead";
  for (int p = 0; p < 3; ++p)
    for (int row = 0; row < 16; row += 2) {
      XmSetCell(&m.patterns[(size_t)p], 2, row, row / 2 % 2, XmCell{(uint8_t)(49 + row + p), (uint8_t)(1 + row / 4 % 2), 0, 0, 0});
    }
  XmSetCell(&m.patterns[2], 2, 15, 1, XmCell{0, 0, 0, 0x0B, 1});  // back to order 1
  const std::vector<uint8_t> bytes = XmWrite(m);
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Modules of other musicians, where the benches take them from: the cache of the bench's script or
// the Debian game packages installed. None: the test says so and is skipped.
std::vector<std::string> BenchModules() {
  std::vector<std::string> found;
  std::vector<std::string> folders;
  if (const char* cache = std::getenv("QV_BENCH_CACHE")) folders.push_back(std::string(cache) + "/modules");
  folders.push_back(std::string(QV_SOURCE_DIR) + "/build/bench-modules/modules");
  for (const std::string& folder : folders) {
    const std::string list = folder + "/list.txt";
    std::system(("ls " + folder + "/*.xm > " + list + " 2>/dev/null").c_str());
    const std::vector<uint8_t> text = ReadAll(list);
    std::remove(list.c_str());
    std::string line;
    for (uint8_t c : text) {
      if (c != '\n') {
        line += (char)c;
      } else if (!line.empty()) {
        if (line.find("quorvask-show") == std::string::npos) found.push_back(line);
        line.clear();
      }
    }
    if (!found.empty()) return found;
  }
  for (const char* path : {"/usr/share/games/njam/data/dali.xm", "/usr/share/games/njam/data/satisfy.xm",
                           "/usr/share/games/solarwolf/data/music/aster2_sw.xm",
                           "/usr/share/games/solarwolf/data/music/arg.xm", "/usr/share/games/ceferino/music/menu.xm",
                           "/usr/share/games/vodovod/flow.xm", "/usr/share/games/bomberclone/music/slice_me_nice.xm",
                           "/usr/share/games/powermanga/sounds/music_menu.zik", "/usr/share/games/ri-li/Ri-li/Sounds/jeu1.xm",
                           "/usr/share/games/criticalmass/lg-criti.xm"})
    if (Exists(path)) found.push_back(path);
  return found;
}

// --info's frames against the frames a render with the same options writes.
void ExpectInfoLengthIsRendered(const Folder& folder, const std::string& module, const std::string& options) {
  const ToolRun info = Xm2wav(folder, options + " --info " + module);
  ASSERT_EQ(info.status, 0) << module << " " << options << ": " << info.err;
  const int64_t frames = JsonNumber(info.out, "frames");
  const ToolRun render = Xm2wav(folder, options + " " + module + " out.wav");
  ASSERT_EQ(render.status, 0) << module << " " << options << ": " << render.err;
  const Wav wav = ReadWav(folder / "out.wav");
  ASSERT_TRUE(wav.ok) << module << " " << options;
  EXPECT_EQ(frames, wav.frames()) << module << " " << options;
  EXPECT_EQ(JsonNumber(info.out, "rate"), (int64_t)wav.rate) << module << " " << options;
}

TEST(Xm2wavInfo, LengthIsTheFramesARenderWrites) {
  Folder folder;
  WriteTestModule(folder / "test.xm");
  const struct {
    const char* module;
    const char* options;
  } cases[] = {
      {"test.xm", ""},
      {"test.xm", "--loops 3"},
      {"test.xm", "--rate 22050 --loops 2"},
      {"test.xm", "--start 0.25"},
      {"test.xm", "--start 1:0 --end 2:8"},
      {"test.xm", "--seconds 1.5 --format f32"},
      {"test.xm", "--format f32 --loops 2"},
      {"test.xm", "--format s24 --end 1.7"},
      {"test.xm", "--fade 0.5 --format s24"},
      {ShowModule.c_str(), "--rules show"},
      {ShowModule.c_str(), "--rules ft2 --rate 48000"},
  };
  for (const auto& c : cases) ExpectInfoLengthIsRendered(folder, c.module, c.options);
}

TEST(Xm2wavInfo, LengthIsTheFramesARenderWritesOnBenchModules) {
  const std::vector<std::string> modules = BenchModules();
  if (modules.empty()) GTEST_SKIP() << "no bench modules: bench/player/real_modules.sh fetches them";
  Folder folder;
  for (const std::string& module : modules) ExpectInfoLengthIsRendered(folder, "'" + module + "'", "");
}

// Names and numbers: what the file holds, escaped so that the JSON reads back.
TEST(Xm2wavInfo, TellsNamesAndNumbers) {
  Folder folder;
  WriteTestModule(folder / "test.xm");
  const ToolRun info = Xm2wav(folder, "--info test.xm");
  ASSERT_EQ(info.status, 0) << info.err;
  for (const char* text : {"\"title\": \"say \\\"hi\\\"\\\\\"", "\"tracker\": \"quorvask tests\"", "\"version\": \"1.04\"",
                           "\"channels\": 2", "\"orders\": 3", "\"patterns\": 3", "{\"name\": \"lead\", \"samples\": [{\"name\": \"saw\"",
                           "{\"name\": \"ping\", \"length\": 64}", "\"loops\": true", "\"loopsTo\": {\"order\": 1, \"row\": 0}"})
    EXPECT_NE(info.out.find(text), std::string::npos) << text << "\n" << info.out;
  if (Shell(folder, "command -v python3").status == 0) {
    EXPECT_EQ(Shell(folder, Tool + " --info test.xm | python3 -c 'import json,sys; json.load(sys.stdin)'").status, 0)
        << "not JSON:\n" << info.out;
  }
  EXPECT_TRUE(Xm2wav(folder, "--info test.xm").out == info.out) << "the same twice";
  EXPECT_FALSE(Exists(folder / "out.wav"));
  const ToolRun refused = Xm2wav(folder, "--info test.xm out.wav");
  EXPECT_EQ(refused.status, 2);
  EXPECT_FALSE(Exists(folder / "out.wav")) << "nothing rendered";
}

// Raw 16-bit samples that another program made from a file, as numbers.
std::vector<double> Raw16(const std::vector<uint8_t>& bytes) {
  std::vector<double> values;
  for (size_t k = 0; k + 1 < bytes.size(); k += 2) values.push_back((double)(int16_t)(bytes[k] | bytes[k + 1] << 8));
  return values;
}

// The largest difference between b and a's values from `from` on; infinite when a has not as many
// there, or (from 0) not exactly as many.
double MaxDifference(const std::vector<double>& a, const std::vector<double>& b, size_t from = 0) {
  if (a.size() < from || a.size() - from < b.size() || (from == 0 && a.size() != b.size())) return INFINITY;
  double worst = 0.0;
  for (size_t i = 0; i < b.size(); ++i) worst = std::fmax(worst, std::fabs(a[from + i] - b[i]));
  return worst;
}

// Each format's header as readers expect it, and the same sound in each: 24 bits and float hold
// the 16-bit value's source more finely, so they round to it.
TEST(Xm2wavFormats, HeadersAndValuesAgree) {
  Folder folder;
  WriteTestModule(folder / "test.xm");
  const struct {
    const char* format;
    uint32_t tag, bits;
  } cases[] = {{"s16", 1, 16}, {"s24", 1, 24}, {"f32", 3, 32}};
  Wav wavs[3];
  for (int k = 0; k < 3; ++k) {
    const ToolRun run = Xm2wav(folder, std::string("--seconds 1.25 --format ") + cases[k].format + " test.xm " + cases[k].format + ".wav");
    ASSERT_EQ(run.status, 0) << run.err;
    wavs[k] = ReadWav(folder / (std::string(cases[k].format) + ".wav"));
    ASSERT_TRUE(wavs[k].ok) << cases[k].format;
    EXPECT_EQ(wavs[k].tag, cases[k].tag) << cases[k].format;
    EXPECT_EQ(wavs[k].bits, cases[k].bits) << cases[k].format;
    EXPECT_EQ(wavs[k].channels, 2u) << cases[k].format;
    EXPECT_EQ(wavs[k].rate, 44100u) << cases[k].format;
    EXPECT_EQ(wavs[k].frames(), 55125) << cases[k].format;
  }
  EXPECT_EQ(wavs[2].factFrames, 55125) << "a float file's fact chunk counts its frames";
  EXPECT_LE(MaxDifference(wavs[1].values, wavs[0].values), 0.5) << "24-bit against 16-bit";
  EXPECT_LE(MaxDifference(wavs[2].values, wavs[1].values), 1.0 / 512) << "float against 24-bit";
  double loudest = 0.0;
  for (double v : wavs[2].values) loudest = std::fmax(loudest, std::fabs(v));
  EXPECT_GT(loudest, 1000.0) << "sound, not silence";

  // Other programs read them: back to 16 bits, undithered, within a step of the tool's own.
  if (Shell(folder, "command -v sox").status == 0) {
    for (const char* format : {"s24", "f32"}) {
      ASSERT_EQ(Shell(folder, std::string("sox -D ") + format + ".wav -t raw -e signed -b 16 sox.raw").status, 0) << format;
      EXPECT_LE(MaxDifference(Raw16(ReadAll(folder / "sox.raw")), wavs[0].values), 1.0) << "sox on " << format;
    }
  }
  if (Shell(folder, "command -v ffmpeg").status == 0) {
    for (const char* format : {"s24", "f32"}) {
      ASSERT_EQ(Shell(folder, std::string("ffmpeg -v error -nostdin -y -i ") + format + ".wav -f s16le -acodec pcm_s16le ff.raw").status, 0)
          << format;
      EXPECT_LE(MaxDifference(Raw16(ReadAll(folder / "ff.raw")), wavs[0].values), 1.0) << "ffmpeg on " << format;
    }
  }
}

// Rates at the ends of the range give that many frames a second; others are refused, as are
// formats not offered.
TEST(Xm2wavFormats, RatesInRangeAndRefusals) {
  Folder folder;
  WriteTestModule(folder / "test.xm");
  for (const char* rate : {"8000", "192000"}) {
    ASSERT_EQ(Xm2wav(folder, std::string("--rate ") + rate + " --seconds 0.5 --format f32 test.xm out.wav").status, 0);
    const Wav wav = ReadWav(folder / "out.wav");
    EXPECT_EQ(wav.rate, (uint32_t)std::atoi(rate));
    EXPECT_EQ(wav.frames(), std::atoi(rate) / 2) << rate;
  }
  for (const char* refused : {"--rate 7999", "--rate 192001", "--rate 44.1k", "--rate", "--format u8", "--format"}) {
    const ToolRun run = Xm2wav(folder, std::string(refused) + " test.xm refused.wav");
    EXPECT_EQ(run.status, 2) << refused;
    EXPECT_NE(run.err.find(std::string(refused).substr(0, 6)), std::string::npos) << refused << ": " << run.err;
    EXPECT_FALSE(Exists(folder / "refused.wav")) << refused;
  }
}

// The frames and values of a render of test.xm with these options (in float, so exact), or empty.
Wav Render(const Folder& folder, const std::string& options, const std::string& module = "test.xm") {
  const ToolRun run = Xm2wav(folder, "--format f32 " + options + " " + module + " part.wav");
  EXPECT_EQ(run.status, 0) << options << ": " << run.err;
  return ReadWav(folder / "part.wav");
}

// A stretch rendered alone is, sample for sample, that stretch of a render from the beginning,
// wherever it starts: between blocks, inside a gain ramp, at a row.
TEST(Xm2wavStretch, StartIsTheSliceOfTheWholeRender) {
  Folder folder;
  WriteTestModule(folder / "test.xm");
  const Wav whole = Render(folder, "");
  ASSERT_GT(whole.frames(), 100000);
  const int64_t row10 = Render(folder, "--end 1:0").frames();
  const int64_t row24 = Render(folder, "--end 2:4").frames();
  ASSERT_GT(row10, 0);
  ASSERT_GT(row24, row10);
  const struct {
    std::string options;
    int64_t from, frames;  // the slice of the whole; frames -1: to its end
  } cases[] = {
      {"--start 0.7 --end 2.1", 30870, 92610 - 30870},
      {"--start 0.02 --seconds 0.5", 882, 22050},  // a block's length in: the second block on
      {"--start 1:0", row10, -1},
      {"--start 1:0 --end 2:4", row10, row24 - row10},
      {"--start 0", 0, -1},
  };
  for (const auto& c : cases) {
    const Wav part = Render(folder, c.options);
    const int64_t frames = c.frames >= 0 ? c.frames : whole.frames() - c.from;
    ASSERT_EQ(part.frames(), frames) << c.options;
    EXPECT_EQ(MaxDifference(whole.values, part.values, (size_t)(2 * c.from)), 0.0) << c.options;
  }
  // The 16-bit render that starts at 0 by option is the plain render's sound.
  ASSERT_EQ(Xm2wav(folder, "test.xm plain.wav").status, 0);
  ASSERT_EQ(Xm2wav(folder, "--start 0 --format s16 test.xm started.wav").status, 0);
  EXPECT_TRUE(ReadAll(folder / "plain.wav") == ReadAll(folder / "started.wav"));
}

// Passes through the song: each after the first starts where the song goes back to (order 1),
// and a fade brings the end to silence evenly, leaving what is before it as it was.
TEST(Xm2wavStretch, LoopsAndFade) {
  Folder folder;
  WriteTestModule(folder / "test.xm");
  const int64_t once = Render(folder, "").frames();
  const int64_t back = Render(folder, "--end 1:0").frames();  // where the song goes back to
  for (int loops : {2, 3}) {
    EXPECT_EQ(Render(folder, "--loops " + std::to_string(loops)).frames(), loops * once - (loops - 1) * back) << loops;
  }
  const Wav plain = Render(folder, "");
  const Wav faded = Render(folder, "--fade 1");
  ASSERT_EQ(faded.frames(), plain.frames());
  const int64_t fade = 44100, from = plain.frames() - fade;
  EXPECT_EQ(MaxDifference(std::vector<double>(plain.values.begin(), plain.values.begin() + 2 * from),
                          std::vector<double>(faded.values.begin(), faded.values.begin() + 2 * from)),
            0.0)
      << "before the fade";
  for (int64_t f = from; f < plain.frames(); f += 97) {
    const double gain = (double)(plain.frames() - f) / (double)fade;
    for (int side = 0; side < 2; ++side)
      EXPECT_NEAR(faded.values[(size_t)(2 * f + side)], plain.values[(size_t)(2 * f + side)] * gain, 0.01) << f;
  }
  EXPECT_LE(std::fabs(faded.values.back()), std::fabs(plain.values.back()) / (double)fade + 0.01) << "silent at the end";
}

TEST(Xm2wavStretch, Refusals) {
  Folder folder;
  WriteTestModule(folder / "test.xm");
  const struct {
    const char* options;
    int status;
    const char* said;
  } cases[] = {
      {"--start 5:0", 1, "never plays"},     {"--end 1:40", 1, "never plays"},
      {"--start 2 --end 1", 1, "nothing"},   {"--start 1:0 --end 0:8", 1, "nothing"},
      {"--start 99", 1, "nothing"},          {"--start x", 2, "--start"},
      {"--end 1:256", 2, "--end"},           {"--end 1 --seconds 2", 2, "--seconds"},
      {"--loops 0", 2, "--loops"},           {"--loops 101", 2, "--loops"},
      {"--fade -1", 2, "--fade"},
  };
  for (const auto& c : cases) {
    const ToolRun run = Xm2wav(folder, std::string(c.options) + " test.xm refused.wav");
    EXPECT_EQ(run.status, c.status) << c.options << ": " << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << c.options << ": " << run.err;
    EXPECT_FALSE(Exists(folder / "refused.wav")) << c.options;
  }
}

// One file per channel, made in the same pass as the mix, adds up to it: exactly when summed in
// float channel by channel, within a step in integers. The show's module plays notes over notes
// still fading on every channel, which the stems must carry too.
TEST(Xm2wavStems, StemsAddUpToTheMix) {
  Folder folder;
  WriteTestModule(folder / "test.xm");
  const struct {
    std::string options;
    int channels;
    double tolerance;  // in 16-bit steps
  } cases[] = {
      {"--format f32 test.xm", 2, 0.0},
      {"--format f32 --rules show --seconds 6 " + ShowModule, 24, 0.0},
      {"--format s16 --rules show --seconds 6 " + ShowModule, 24, 1.0},
      {"--format s24 --start 0.5 --fade 0.5 test.xm", 2, 1.0 / 256},
  };
  for (const auto& c : cases) {
    Shell(folder, "rm -rf stems mix.wav");
    const ToolRun run = Xm2wav(folder, "--stems stems " + c.options + " mix.wav");
    ASSERT_EQ(run.status, 0) << c.options << ": " << run.err;
    const Wav mix = ReadWav(folder / "mix.wav");
    ASSERT_TRUE(mix.ok);
    std::vector<float> sum(mix.values.size(), 0.0f);
    for (int channel = 1; channel <= c.channels; ++channel) {
      char name[32];
      std::snprintf(name, sizeof name, "stems/%02d.wav", channel);
      const Wav stem = ReadWav(folder / name);
      ASSERT_TRUE(stem.ok) << c.options << ": " << name;
      ASSERT_EQ(stem.values.size(), mix.values.size()) << c.options << ": " << name;
      EXPECT_EQ(stem.tag, mix.tag);
      EXPECT_EQ(stem.bits, mix.bits);
      for (size_t i = 0; i < sum.size(); ++i) sum[i] = channel == 1 ? (float)stem.values[i] : sum[i] + (float)stem.values[i];
    }
    EXPECT_FALSE(Exists(folder / "stems/00.wav"));
    char after[32];
    std::snprintf(after, sizeof after, "stems/%02d.wav", c.channels + 1);
    EXPECT_FALSE(Exists(folder / after)) << c.options << ": one file a channel";
    std::vector<double> sums(sum.begin(), sum.end());
    EXPECT_LE(MaxDifference(sums, mix.values), c.tolerance) << c.options;
  }
}

// The mix beside the stems is the plain render's, but for the order the channels are added in:
// within a step in 16 bits. Also from a start inside a block, whose frames before it were mixed
// and must not carry into the next.
TEST(Xm2wavStems, MixIsThePlainRender) {
  Folder folder;
  for (const std::string from : {"", "--start 2.51 "}) {
    ASSERT_EQ(Xm2wav(folder, from + "--rules show --seconds 6 " + ShowModule + " plain.wav").status, 0);
    ASSERT_EQ(Xm2wav(folder, from + "--stems stems --rules show --seconds 6 " + ShowModule + " mix.wav").status, 0);
    EXPECT_LE(MaxDifference(ReadWav(folder / "plain.wav").values, ReadWav(folder / "mix.wav").values), 1.0) << from;
  }
  ASSERT_EQ(Shell(folder, "touch notafolder").status, 0);
  const ToolRun run = Xm2wav(folder, "--stems notafolder --seconds 1 " + ShowModule + " refused.wav");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot write notafolder"), std::string::npos) << run.err;
  EXPECT_FALSE(Exists(folder / "refused.wav"));
  EXPECT_EQ(Xm2wav(folder, "--stems stems -o out " + ShowModule + " " + ShowModule).status, 2);
}

// Many modules at once: each written as the one-file form writes it, a failure stopping none of
// the others, the exit code and one line saying which were not written.
TEST(Xm2wavMany, EachWrittenAndFailuresNamed) {
  Folder folder;
  WriteTestModule(folder / "test.xm");
  ASSERT_EQ(Shell(folder, "cp " + ShowModule + " show.xm && echo not a module > junk.xm").status, 0);
  ASSERT_EQ(Xm2wav(folder, "--seconds 2 test.xm one-test.wav").status, 0);
  ASSERT_EQ(Xm2wav(folder, "--seconds 2 show.xm one-show.wav").status, 0);
  for (const char* jobs : {"--jobs 1", "--jobs 3", ""}) {
    Shell(folder, "rm -rf out");
    const ToolRun run = Xm2wav(folder, std::string(jobs) + " --seconds 2 -o out junk.xm test.xm missing.xm show.xm");
    EXPECT_EQ(run.status, 1) << jobs;
    EXPECT_NE(run.err.find("2 of 4 not written: junk.xm, missing.xm"), std::string::npos) << jobs << ": " << run.err;
    EXPECT_TRUE(ReadAll(folder / "out/test.wav") == ReadAll(folder / "one-test.wav")) << jobs;
    EXPECT_TRUE(ReadAll(folder / "out/show.wav") == ReadAll(folder / "one-show.wav")) << jobs;
    EXPECT_FALSE(Exists(folder / "out/junk.wav")) << jobs;
    EXPECT_FALSE(Exists(folder / "out/missing.wav")) << jobs;
  }
  Shell(folder, "rm -rf out");
  const ToolRun all = Xm2wav(folder, "--seconds 2 -o out test.xm show.xm");
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.err.find("not written"), std::string::npos) << all.err;
  EXPECT_TRUE(Exists(folder / "out/test.wav") && Exists(folder / "out/show.wav"));
  // Two inputs of one name: the first is written, the second named as not written.
  ASSERT_EQ(Shell(folder, "mkdir -p other && cp show.xm other/test.xm").status, 0);
  const ToolRun same = Xm2wav(folder, "--seconds 2 -o same test.xm other/test.xm");
  EXPECT_EQ(same.status, 1);
  EXPECT_NE(same.err.find("1 of 2 not written: other/test.xm"), std::string::npos) << same.err;
  EXPECT_TRUE(ReadAll(folder / "same/test.wav") == ReadAll(folder / "one-test.wav"));
  for (const char* refused : {"-o out", "--jobs 0 -o out test.xm", "--jobs -o out test.xm"})
    EXPECT_EQ(Xm2wav(folder, refused).status, 2) << refused;
}

// "-" reads the module from standard input; a render into a file says nothing on standard error
// when that is not a terminal (no progress line).
TEST(Xm2wavMany, StandardInputAndNoProgressOffATerminal) {
  Folder folder;
  WriteTestModule(folder / "test.xm");
  ASSERT_EQ(Xm2wav(folder, "test.xm file.wav").status, 0);
  const ToolRun piped = Shell(folder, "cat test.xm | " + Tool + " - piped.wav");
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_TRUE(ReadAll(folder / "piped.wav") == ReadAll(folder / "file.wav"));
  EXPECT_EQ(Shell(folder, "cat test.xm | " + Tool + " --info -").out, Xm2wav(folder, "--info test.xm").out);
  const ToolRun quiet = Xm2wav(folder, "--rules show --loops 2 --rate 96000 " + ShowModule + " long.wav");
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  const ToolRun empty = Shell(folder, Tool + " - refused.wav < /dev/null");
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.err.find("not an XM module"), std::string::npos) << empty.err;
}

// On a terminal a render over a second says how far it has come, on one line rewritten in place.
TEST(Xm2wavMany, ProgressOnATerminal) {
  Folder folder;
  if (Shell(folder, "command -v script").status != 0) GTEST_SKIP() << "script (util-linux) is not installed";
  // Twenty passes at 192 kHz into /dev/null: seconds of work, and no disk filled.
  const ToolRun run = Shell(folder, "script -qec '" + Tool + " --rules show --rate 192000 --loops 20 " + ShowModule +
                                        " /dev/null' /dev/null");
  EXPECT_EQ(run.status, 0) << run.err;
  const size_t line = run.out.find(ShowModule + ": ");
  ASSERT_NE(line, std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" s (", line), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("%)", line), std::string::npos) << run.out;
}

}  // namespace
