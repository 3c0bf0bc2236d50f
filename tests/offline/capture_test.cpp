// quorvask-capture: its options, and the program run end to end on small spans: exit codes and
// messages, frames landing on the requested show times, identical captures, sound as long as
// the frames.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gl.h"
#include "platform/offline/egl_target.h"
#include "platform/offline/png_write.h"
#include "platform/offline/whole_file.h"
#include "tools/capture/frame_fetch.h"
#include "tools/capture/frame_sink.h"
#include "tools/capture/options.h"
#include "tools/capture/yuv.h"

namespace {

struct Outcome {
  bool ok;
  std::string error;
};

Outcome Parse(std::vector<const char*> args, CaptureOptions* o) {
  args.insert(args.begin(), "quorvask-capture");
  std::string error;
  bool ok = CaptureParseOptions(int(args.size()), args.data(), o, &error);
  return {ok, error};
}

TEST(CaptureOptions, AcceptedCommandLines) {
  CaptureOptions o;
  ASSERT_TRUE(Parse({"--size", "640x480", "--windowed", "--no-music", "--at", "5000,500,5000", "--out", "d"}, &o).ok);
  EXPECT_EQ(o.row, 0);
  EXPECT_EQ(o.width, 640);
  EXPECT_TRUE(o.windowed);
  EXPECT_FALSE(o.music);
  EXPECT_EQ(o.at, (std::vector<uint32_t>{500, 5000}));  // sorted, repeats dropped

  CaptureOptions twice;  // lists given in two --at add up
  ASSERT_TRUE(Parse({"--at", "900,20", "--at", "20,7", "--out", "d"}, &twice).ok);
  EXPECT_EQ(twice.at, (std::vector<uint32_t>{7, 20, 900}));

  CaptureOptions v;
  ASSERT_TRUE(Parse({"--fps", "30", "--video", "a.mp4", "--from", "1000", "--to", "2000", "--preset", "slow"}, &v).ok);
  EXPECT_EQ(v.preset, "slow");
  EXPECT_EQ(v.row, 2);  // the dialog's default size
  EXPECT_EQ(v.height, 768);
  EXPECT_TRUE(v.music);
  EXPECT_EQ(v.fps, 30u);
  EXPECT_EQ(v.fromMs, 1000u);
  EXPECT_EQ(v.toMs, 2000u);

  CaptureOptions sheet;
  ASSERT_TRUE(Parse({"--sheet", "s.png", "--every", "30000"}, &sheet).ok);
  EXPECT_EQ(sheet.at, (std::vector<uint32_t>{30000, 60000, 90000, 120000, 150000}));

  CaptureOptions raw;
  ASSERT_TRUE(Parse({"--raw", "-", "--wav", "a.wav", "--to", "5000"}, &raw).ok);
  EXPECT_EQ(raw.raw, "-");
  EXPECT_EQ(raw.toMs, 5000u);

  CaptureOptions p;
  ASSERT_TRUE(Parse({"--size", "800x600", "--png", "frames", "--wav", "a.wav"}, &p).ok);
  EXPECT_EQ(p.row, 1);
  EXPECT_EQ(p.toMs, CaptureShowEndMs);
}

// Sizes the dialog does not offer render whole at that size; the dialog's own stay its rows.
TEST(CaptureOptions, AnyFourThreeSize) {
  struct Case {
    const char* size;
    int32_t row, width, height;
    bool custom;
  };
  const Case cases[] = {
      {"1440x1080", 2, 1440, 1080, true},
      {"320x240", 2, 320, 240, true},
      {"3840x2880", 2, 3840, 2880, true},
      {"800x600", 1, 800, 600, false},
  };
  for (const Case& c : cases) {
    CaptureOptions o;
    ASSERT_TRUE(Parse({"--size", c.size, "--video", "a.mp4"}, &o).ok) << c.size;
    EXPECT_EQ(o.row, c.row) << c.size;
    EXPECT_EQ(o.width, c.width) << c.size;
    EXPECT_EQ(o.height, c.height) << c.size;
    EXPECT_EQ(o.customSize, c.custom) << c.size;
  }
  CaptureOptions v;
  ASSERT_TRUE(Parse({"--version"}, &v).ok);
  EXPECT_TRUE(v.version);
}

TEST(CaptureOptions, MistakesAreNamed) {
  struct Case {
    std::vector<const char*> args;
    const char* mentions;
  };
  const Case cases[] = {
      {{}, "nothing to capture"},
      {{"--size", "1920x1080", "--video", "a.mp4"}, "1920x1080"},
      {{"--size"}, "--size needs"},
      {{"--at", "12,x", "--out", "d"}, "\"x\""},
      {{"--at", "-5", "--out", "d"}, "\"-5\""},
      {{"--at", "171700", "--out", "d"}, "171700"},
      {{"--at", "", "--out", "d"}, "\"\""},
      {{"--at", "100,,200", "--out", "d"}, "\"\" is not a show time"},
      {{"--at", " 5", "--out", "d"}, "\" 5\""},  // as the page reads its list: digits only
      {{"--at", "100"}, "--at needs --out"},
      {{"--out", "d"}, "--out needs --at"},
      {{"--at", "100", "--out", "d", "--video", "a.mp4"}, "separate modes"},
      {{"--at", "100", "--out", "d", "--from", "50"}, "--from and --to go with"},
      {{"--video", "a.mp4", "--from", "2000", "--to", "2000"}, "before --to"},
      {{"--video", "a.mp4", "--to", "171701"}, "--to 171701"},
      {{"--video", "a.mp4", "--fps", "0"}, "--fps 0"},
      {{"--video", "a.mp4", "--fps", "60x"}, "--fps 60x"},
      {{"--video", "a.mp4", "--loud"}, "unknown option --loud"},
      {{"--video", "a.mp4", "--preset", "warp"}, "--preset warp"},
      {{"--sheet", "s.png", "--every", "50"}, "--every 50"},
      {{"--sheet", "s.png", "--at", "100", "--out", "d"}, "separate modes"},
      {{"--sheet", "s.png", "--to", "1000"}, "--from and --to go with"},
      {{"--video", "a.mp4", "--raw", "-"}, "choose one"},
      {{"--png", "d", "--raw", "f.rgb"}, "choose one"},
      {{"--raw"}, "--raw needs"},
      {{"--raw", "f.rgb", "--at", "100", "--out", "d"}, "--png/--raw/--wav are separate modes"},
      {{"--windowed"}, "--raw FILE"},
      {{"--size", "1440x1000", "--video", "a.mp4"}, "1440x1000"},  // not 4:3
      {{"--size", "1436x1077", "--video", "a.mp4"}, "1436x1077"},  // 4:3, but odd sides in 4:2:0
      {{"--size", "312x234", "--video", "a.mp4"}, "312x234"},
      {{"--size", "3848x2886", "--video", "a.mp4"}, "3848x2886"},
      {{"--size", "1440x", "--video", "a.mp4"}, "1440x"},
      {{"--size", "1440x1080x", "--video", "a.mp4"}, "1440x1080x"},
      {{"--size", "1440x1073742904", "--video", "a.mp4"}, "1440x1073742904"},  // 4:3 only modulo 2^32
      // Numbers are digits only everywhere, as --at reads them.
      {{"--size", "1440x 1080", "--video", "a.mp4"}, "1440x 1080"},
      {{"--sheet", "s.png", "--every", " 5000"}, "--every  5000"},
      {{"--video", "a.mp4", "--from", "\t100"}, "--from \t100"},
  };
  for (const Case& c : cases) {
    CaptureOptions o;
    Outcome r = Parse(c.args, &o);
    EXPECT_FALSE(r.ok) << c.mentions;
    EXPECT_NE(r.error.find(c.mentions), std::string::npos) << "message: " << r.error;
  }
}

// ---- The colour conversion for the encoder ----

// BT.601 in the limited range, in real numbers: the definition the conversion approximates.
void Bt601(double r, double g, double b, double* y, double* u, double* v) {
  *y = 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255;
  *u = 128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255;
  *v = 128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255;
}

TEST(CaptureYuv, ColoursMatchTheMatrixWithinOneStep) {
  const uint8_t colours[][3] = {{0, 0, 0},     {255, 255, 255}, {255, 0, 0},  {0, 255, 0},
                                {0, 0, 255},   {128, 128, 128}, {12, 200, 90}, {250, 3, 180}};
  for (const auto& c : colours) {
    SCOPED_TRACE(testing::Message() << int(c[0]) << "," << int(c[1]) << "," << int(c[2]));
    uint8_t pixels[2 * 2 * 4];
    for (int i = 0; i < 4; ++i) {
      pixels[4 * i] = c[0];
      pixels[4 * i + 1] = c[1];
      pixels[4 * i + 2] = c[2];
      pixels[4 * i + 3] = uint8_t(i * 77);  // the fourth byte is not looked at
    }
    uint8_t out[Yuv420Bytes(2, 2)];
    RgbxToYuv420(pixels, 2, 2, out);
    double y, u, v;
    Bt601(c[0], c[1], c[2], &y, &u, &v);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], y, 1.0);
    EXPECT_NEAR(out[4], u, 1.0);
    EXPECT_NEAR(out[5], v, 1.0);
  }
}

// Each version the processor may be given, on a picture whose width leaves a tail after every
// vector width, held to the integer formula the conversion documents (Y = 16 + (66 R + 129 G +
// 25 B) / 256 rounded, chroma from the 2 x 2 sums / 1024) and to BT.601 within one step.
TEST(CaptureYuv, EachVersionFollowsTheFormula) {
  struct Version {
    const char* name;
    void (*convert)(const uint8_t*, int32_t, int32_t, uint8_t*);
    bool runs;
  };
  const Version versions[] = {{"plain", RgbxToYuv420Plain, true}, {"avx2", RgbxToYuv420Avx2, Yuv420HasAvx2()}};
  const int w = 70, h = 6;
  std::vector<uint8_t> pixels(w * h * 4);
  uint32_t seed = 12345;
  for (uint8_t& p : pixels) p = uint8_t((seed = seed * 1103515245u + 12345u) >> 23);
  pixels[0] = pixels[1] = pixels[2] = 255;  // the extremes too
  pixels[4] = pixels[5] = pixels[6] = 0;
  auto rounded = [](double x) { return int(std::floor(x + 0.5)); };
  for (const Version& version : versions) {
    SCOPED_TRACE(version.name);
    if (!version.runs) {
      std::printf("this processor has no AVX2: the avx2 version is not run\n");
      continue;
    }
    std::vector<uint8_t> out(Yuv420Bytes(w, h), 0xEE);
    version.convert(pixels.data(), w, h, out.data());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = &pixels[((h - 1 - y) * w + x) * 4];  // input rows bottom first
        const double r = p[0], g = p[1], b = p[2];
        ASSERT_EQ(out[y * w + x], rounded(16 + (66 * r + 129 * g + 25 * b) / 256)) << x << "," << y;
        double yy, uu, vv;
        Bt601(r, g, b, &yy, &uu, &vv);
        ASSERT_NEAR(out[y * w + x], yy, 1.0) << x << "," << y;
      }
    const uint8_t* uPlane = out.data() + w * h;
    const uint8_t* vPlane = uPlane + (w / 2) * (h / 2);
    for (int y = 0; y < h / 2; ++y)
      for (int x = 0; x < w / 2; ++x) {
        double r = 0, g = 0, b = 0;
        for (int k = 0; k < 4; ++k) {
          const uint8_t* p = &pixels[((h - 1 - (2 * y + k / 2)) * w + 2 * x + k % 2) * 4];
          r += p[0];
          g += p[1];
          b += p[2];
        }
        ASSERT_EQ(uPlane[y * (w / 2) + x], rounded(128 + (-38 * r - 74 * g + 112 * b) / 1024)) << x << "," << y;
        ASSERT_EQ(vPlane[y * (w / 2) + x], rounded(128 + (112 * r - 94 * g - 18 * b) / 1024)) << x << "," << y;
        double yy, uu, vv;
        Bt601(r / 4, g / 4, b / 4, &yy, &uu, &vv);
        ASSERT_NEAR(uPlane[y * (w / 2) + x], uu, 1.0);
        ASSERT_NEAR(vPlane[y * (w / 2) + x], vv, 1.0);
      }
  }
}

TEST(CaptureYuv, RowsComeOutTopFirstAndChromaIsTheBlockMean) {
  // 4 x 4 pixels, rows bottom first as OpenGL reads them: every row its own grey, and in the top
  // left block four different colours.
  const int w = 4, h = 4;
  uint8_t pixels[w * h * 4] = {};
  const uint8_t greys[h] = {10, 60, 120, 240};  // input rows 0 (bottom) to 3 (top)
  for (int row = 0; row < h; ++row)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k) pixels[(row * w + x) * 4 + k] = greys[row];
  const uint8_t block[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  for (int i = 0; i < 4; ++i) {
    const int row = 3 - i / 2, x = i % 2;  // the two top rows, left half
    for (int k = 0; k < 3; ++k) pixels[(row * w + x) * 4 + k] = block[i][k];
  }
  uint8_t out[Yuv420Bytes(w, h)];
  RgbxToYuv420(pixels, w, h, out);
  double y, u, v;
  for (int outRow = 0; outRow < h; ++outRow) {
    Bt601(greys[h - 1 - outRow], greys[h - 1 - outRow], greys[h - 1 - outRow], &y, &u, &v);
    EXPECT_NEAR(out[outRow * w + 3], y, 1.0) << "output row " << outRow;
  }
  double r = 0, g = 0, b = 0;
  for (const auto& c : block) {
    r += c[0] / 4.0;
    g += c[1] / 4.0;
    b += c[2] / 4.0;
  }
  Bt601(r, g, b, &y, &u, &v);
  const uint8_t* uPlane = out + w * h;
  const uint8_t* vPlane = uPlane + (w / 2) * (h / 2);
  EXPECT_NEAR(uPlane[0], u, 1.0);
  EXPECT_NEAR(vPlane[0], v, 1.0);
  // The bottom right block is plain grey: no colour.
  EXPECT_EQ(uPlane[3], 128);
  EXPECT_EQ(vPlane[3], 128);
}

// Runs the capture program with a shell command line; its exit code and what it printed.
struct Result {
  int code;
  std::string output;
};

// A shell command line; its exit code and what it printed on standard output.
Result Shell(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

Result Capture(const std::string& arguments, const std::string& environment = "") {
  return Shell(environment + " " QV_CAPTURE_PROGRAM " " + arguments + " 2>&1");
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every name in the folder, sorted, one per line.
std::string Listing(const std::string& dir) {
  return Shell("cd '" + dir + "' && find . -mindepth 1 | sort").output;
}

std::string Folder(const char* name) {
  std::string path = ::testing::TempDir() + name;
  std::system(("rm -rf '" + path + "'").c_str());
  return path;
}

// ---- The frame fetch ----

// Frame buffers in turn that the target cannot give are asked for once: each frame is then read
// at once, the frame drawn, and the buffers are not asked for again on later frames (each
// attempt makes and frees full-size buffers), even when they could now be had.
TEST(CaptureFetch, FrameBuffersRefusedAreNotAskedForAgain) {
  const int32_t width = 64, height = 48;
  EglTarget target = {};
  ASSERT_TRUE(EglTargetCreate(&target, width, height));
  ASSERT_TRUE(EglTargetMakeCurrent(&target));
  const std::string raw = ::testing::TempDir() + "capture_fetch.rgb";
  WholeFileSet outputs;
  std::string error;
  FrameSink* sink = FrameSinkOpenRaw(raw, width, height, &outputs, &error);
  ASSERT_TRUE(sink) << error;
  FrameFetch fetch;
  fetch.sink = sink;
  fetch.turnsWanted = EglMaxTurns + 1;  // more than any target gives
  const float colours[2][3] = {{1, 0, 0}, {0, 0, 1}};
  for (uint64_t n = 0; n < 2; ++n) {
    glClearColor(colours[n][0], colours[n][1], colours[n][2], 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_TRUE(FrameFetchTake(&fetch, &target, width, height, FrameSinkAcquire(sink), n, &error)) << error;
    EXPECT_EQ(target.turnCount, 0) << "frame " << n << ": the buffers were asked for again";
    fetch.turnsWanted = FrameTurns;  // what a target gives
  }
  EXPECT_FALSE(fetch.running);
  FrameFetchStop(&fetch);
  ASSERT_TRUE(FrameSinkClose(sink, &error)) << error;
  ASSERT_TRUE(WholeFileSetCommit(&outputs, &error)) << error;
  const std::string frames = ReadFile(raw);
  ASSERT_EQ(frames.size(), size_t(width) * height * 3 * 2);
  for (int n = 0; n < 2; ++n)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(uint8_t(frames[size_t(n) * width * height * 3 + k]), colours[n][k] * 255);
  EglTargetMakeCurrent(nullptr);
  EglTargetDestroy(&target);
}

TEST(CaptureProgram, BadOptionsAndMissingFfmpeg) {
  Result bad = Capture("--size 123x45 --video x.mp4");
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.output.find("123x45"), std::string::npos);
  EXPECT_NE(bad.output.find("usage:"), std::string::npos);

  const std::string video = Folder("capture_noffmpeg") + ".mp4";
  Result missing = Capture("--video '" + video + "'", "PATH=/nonexistent");
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.output.find("ffmpeg is not installed"), std::string::npos) << missing.output;
}

TEST(CaptureProgram, FramesAtRequestedTimesAreIdenticalRunToRun) {
  const std::string a = Folder("capture_a"), b = Folder("capture_b");
  // 250 and 1234 are not on the 60 fps grid: the capture puts frames there anyway.
  const std::string times = "--size 640x480 --windowed --at 250,1234 --out ";
  Result first = Capture(times + a);
  ASSERT_EQ(first.code, 0) << first.output;
  ASSERT_EQ(Capture(times + b).code, 0);
  for (const char* name : {"/frame-250.png", "/frame-1234.png"}) {
    std::string one = ReadFile(a + name), two = ReadFile(b + name);
    EXPECT_GT(one.size(), 100u) << name;
    EXPECT_EQ(one, two) << name;
  }
}

// A single frame and the same show time inside a frame sequence are the same picture: the
// reference frames stand for what the video shows.
TEST(CaptureProgram, SingleFrameEqualsTheSequenceFrameAtThatTime) {
  const std::string single = Folder("capture_single"), sequence = Folder("capture_sequence");
  ASSERT_EQ(Capture("--size 640x480 --at 1000 --out " + single).code, 0);
  ASSERT_EQ(Capture("--size 640x480 --from 1000 --to 1010 --png " + sequence).code, 0);
  int32_t w1 = 0, h1 = 0, w2 = 0, h2 = 0;
  std::unique_ptr<uint8_t[]> a(PngReadRgb((single + "/frame-1000.png").c_str(), &w1, &h1));
  std::unique_ptr<uint8_t[]> b(PngReadRgb((sequence + "/frame-000000.png").c_str(), &w2, &h2));
  ASSERT_TRUE(a && b);
  ASSERT_EQ(w1, 640);
  ASSERT_EQ(h1, 480);
  ASSERT_EQ(w2, w1);
  ASSERT_EQ(h2, h1);
  EXPECT_EQ(std::memcmp(a.get(), b.get(), size_t(w1) * h1 * 3), 0);
}

// A size of its own fills the whole frame with the show: at 1280x960, every 2x2 block averages to
// about the pixel of the 640x480 capture (edges are drawn a little differently at each size).
TEST(CaptureProgram, OwnSizeRendersTheWholePicture) {
  const std::string small = Folder("capture_640"), large = Folder("capture_1280");
  ASSERT_EQ(Capture("--size 640x480 --at 5000 --out " + small).code, 0);
  Result r = Capture("--size 1280x960 --at 5000 --out " + large);
  ASSERT_EQ(r.code, 0) << r.output;
  int32_t w1 = 0, h1 = 0, w2 = 0, h2 = 0;
  std::unique_ptr<uint8_t[]> a(PngReadRgb((small + "/frame-5000.png").c_str(), &w1, &h1));
  std::unique_ptr<uint8_t[]> b(PngReadRgb((large + "/frame-5000.png").c_str(), &w2, &h2));
  ASSERT_TRUE(a && b);
  ASSERT_EQ(w2, 1280);
  ASSERT_EQ(h2, 960);
  double difference = 0, brightness = 0;
  for (int32_t y = 0; y < 480; ++y)
    for (int32_t x = 0; x < 640; ++x)
      for (int k = 0; k < 3; ++k) {
        const auto at = [&](int32_t yy, int32_t xx) { return double(b[(size_t(yy) * 1280 + xx) * 3 + k]); };
        const double block = (at(2 * y, 2 * x) + at(2 * y, 2 * x + 1) + at(2 * y + 1, 2 * x) + at(2 * y + 1, 2 * x + 1)) / 4;
        difference += std::abs(block - a[(size_t(y) * 640 + x) * 3 + k]);
        brightness += a[(size_t(y) * 640 + x) * 3 + k];
      }
  difference /= 640.0 * 480 * 3;
  brightness /= 640.0 * 480 * 3;
  EXPECT_GT(brightness, 10.0);  // a frame with something to compare
  EXPECT_LT(difference, 4.0) << "mean brightness " << brightness;
}

// The raw stream holds the same pictures as single frames taken at the same show times, which
// are read back and written another way (--at), packed RGB top row first. Thirty frames: each of
// the frame buffers the sequence is drawn into in turn is drawn into again ten times, and the
// writer's buffers are used again with an older frame in them, so a fetch that takes the frames
// out of order, or hands a buffer on before its frame is read into it, shows here (the first in
// every run tried, the second in most). A missing wait for the rasterizer does not: on Mesa's
// software rasterizer a read from the fetch thread's context already waits for the drawing of the
// frame it reads, and the captures came out the same to the byte without the wait.
TEST(CaptureProgram, RawFramesAreThePngFrames) {
  const std::string frames = Folder("capture_raw_png"), raw = Folder("capture_raw") + ".rgb";
  // 1000 to 1600 ms at 50 fps: frames 50 to 79, at 1000, 1020, ... 1580 ms.
  const int count = 30;
  std::string times;
  for (int k = 0; k < count; ++k) times += (k ? "," : "") + std::to_string(1000 + 20 * k);
  ASSERT_EQ(Capture("--size 640x480 --fps 50 --at " + times + " --out " + frames).code, 0);
  Result r = Capture("--size 640x480 --fps 50 --from 1000 --to 1600 --raw " + raw);
  ASSERT_EQ(r.code, 0) << r.output;
  const std::string stream = ReadFile(raw);
  const size_t frameBytes = size_t(640) * 480 * 3;
  ASSERT_EQ(stream.size(), count * frameBytes);
  for (int k = 0; k < count; ++k) {
    int32_t w = 0, h = 0;
    const std::string name = "/frame-" + std::to_string(1000 + 20 * k) + ".png";
    std::unique_ptr<uint8_t[]> png(PngReadRgb((frames + name).c_str(), &w, &h));
    ASSERT_TRUE(png) << name;
    EXPECT_EQ(std::memcmp(png.get(), stream.data() + k * frameBytes, frameBytes), 0) << name;
  }
}

TEST(CaptureProgram, PngFramesAndSoundCoverTheSameSpan) {
  const std::string frames = Folder("capture_png");
  const std::string wav = frames + ".wav";
  // 1000 to 1500 ms at 24 fps: frames 24 to 35, 12 of them; 22050 samples of sound.
  Result r = Capture("--size 640x480 --fps 24 --from 1000 --to 1500 --png " + frames + " --wav " + wav);
  ASSERT_EQ(r.code, 0) << r.output;
  struct stat st;
  EXPECT_EQ(stat((frames + "/frame-000011.png").c_str(), &st), 0);
  EXPECT_NE(stat((frames + "/frame-000012.png").c_str(), &st), 0);
  std::string sound = ReadFile(wav);
  ASSERT_GE(sound.size(), 44u);
  EXPECT_EQ(sound.size() - 44, 12u * 44100 / 24 * 4);
  // The music is on: the span is not silence.
  bool heard = false;
  for (size_t i = 44; i < sound.size() && !heard; ++i) heard = sound[i] != 0;
  EXPECT_TRUE(heard);
}

// The video holds exactly the frames of the span and a sound track of the same length.
TEST(CaptureProgram, VideoFramesAndSoundMatchTheSpan) {
  if (std::system("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null") != 0)
    GTEST_SKIP() << "ffmpeg is not installed";
  const std::string dir = Folder("capture_video"), video = dir + "/v.mp4";
  Shell("mkdir -p '" + dir + "'");
  Result r = Capture("--size 640x480 --fps 30 --from 2000 --to 3000 --video " + video);
  ASSERT_EQ(r.code, 0) << r.output;
  FILE* probe = popen(("ffprobe -v error -show_entries stream=codec_name,nb_frames,duration -of csv=p=0 " + video).c_str(), "r");
  char line[256];
  std::vector<std::string> streams;
  while (std::fgets(line, sizeof line, probe)) streams.push_back(line);
  pclose(probe);
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0].substr(0, streams[0].find_last_not_of("\n") + 1), "h264,1.000000,30");
  EXPECT_EQ(streams[1].rfind("aac,", 0), 0u) << streams[1];
  double audioSeconds = std::atof(streams[1].c_str() + 4);
  EXPECT_NEAR(audioSeconds, 1.0, 0.03);  // AAC rounds to its 1024-sample packets
  EXPECT_EQ(Listing(dir), "./v.mp4\n");  // the parts are cleaned up
}

// The video's pictures against the frames they were made from, in a busy span: decoded back to
// RGB, each channel's PSNR over the span. The floors are what the encoder settings of before
// reached here, so lighter settings must not cost picture quality; red and blue come lower
// than green because chroma is kept at half size each way.
TEST(CaptureProgram, VideoPicturesStayAsCloseToTheFramesAsBefore) {
  if (std::system("command -v ffmpeg >/dev/null") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string video = Folder("capture_quality") + ".mp4", raw = Folder("capture_quality") + ".rgb";
  const std::string span = "--size 640x480 --fps 30 --from 8000 --to 9000 --no-music ";
  Result r = Capture(span + "--video " + video);
  ASSERT_EQ(r.code, 0) << r.output;
  r = Capture(span + "--raw " + raw);
  ASSERT_EQ(r.code, 0) << r.output;
  const std::string frames = ReadFile(raw);
  FILE* decoder = popen(("ffmpeg -v error -i " + video + " -f rawvideo -pix_fmt rgb24 -").c_str(), "r");
  std::string decoded;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, decoder)) > 0) decoded.append(buffer, n);
  pclose(decoder);
  ASSERT_EQ(frames.size(), size_t(640) * 480 * 3 * 30);
  ASSERT_EQ(decoded.size(), frames.size());
  double squared[3] = {0, 0, 0};
  for (size_t i = 0; i < frames.size(); ++i) {
    const double d = double(uint8_t(frames[i])) - double(uint8_t(decoded[i]));
    squared[i % 3] += d * d;
  }
  const double floors[3] = {27.2, 34.3, 26.1};  // red, green, blue, dB
  for (int c = 0; c < 3; ++c) {
    const double psnr = 10 * std::log10(255.0 * 255.0 / (squared[c] / double(frames.size() / 3)));
    EXPECT_GE(psnr, floors[c]) << "channel " << "RGB"[c];
  }
}

// A stand-in for ffmpeg, first on PATH: a shell script body.
std::string FakeFfmpeg(const char* name, const std::string& body) {
  const std::string dir = Folder(name);
  std::system(("mkdir -p '" + dir + "'").c_str());
  std::ofstream(dir + "/ffmpeg") << "#!/bin/sh\n" << body << "\n";
  std::system(("chmod +x '" + dir + "/ffmpeg'").c_str());
  return "PATH='" + dir + "':\"$PATH\"";
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The output dies, fills or refuses: the whole show was asked for, and the capture must stop
// within seconds with exit code 1, say why, and leave no file that passes for the capture.
TEST(CaptureProgram, StopsAtTheFirstFailedWrite) {
  const std::string dir = Folder("capture_stops");
  std::system(("mkdir -p '" + dir + "'").c_str());
  const std::string video = dir + "/show.mp4", code = dir + "/code";
  struct Case {
    const char* name;
    std::string command;  // runs the capture, its exit code into `code`
    const char* says;
  };
  const std::string capture = QV_CAPTURE_PROGRAM " --size 640x480 ";
  const Case cases[] = {
      {"a reader that goes away",
       "exec 3>&1; { " + capture + "--raw - 2>&3; echo $? > " + code + "; } | head -c 1000 >/dev/null",
       "Broken pipe"},
      {"a full disk", capture + "--raw /dev/full 2>&1; echo $? > " + code, "No space left on device"},
      {"ffmpeg without the encoder",
       FakeFfmpeg("ffmpeg_no_x264", "echo \"Unknown encoder 'libx264'\" >&2; exit 1") + " " + capture + "--video " +
           video + " 2>&1; echo $? > " + code,
       "ffmpeg stopped taking frames"},
      {"ffmpeg dying mid-way",
       FakeFfmpeg("ffmpeg_dies", "head -c 3000000 >/dev/null; for a; do last=$a; done; echo x > \"$last\"; exit 1") +
           " " + capture + "--video " + video + " 2>&1; echo $? > " + code,
       "ffmpeg stopped taking frames"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(code.c_str());
    const auto start = std::chrono::steady_clock::now();
    FILE* pipe = popen(("timeout -s KILL 60 sh -c '" + [&] {
                          std::string q;
                          for (char ch : c.command) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
                          return q;
                        }() + "'").c_str(), "r");
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    pclose(pipe);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 20) << "rendered on after the output failed";
    EXPECT_EQ(ReadFile(code), "1\n") << output;
    EXPECT_NE(output.find(c.says), std::string::npos) << output;
    EXPECT_EQ(Listing(dir), "./code\n") << "left behind\n" << output;
  }
}

// With its child reaped by someone else (SIGCHLD ignored by whoever started the capture), how
// ffmpeg ended is unknown: a failure, not an encoder that exited 0.
TEST(CaptureProgram, EncoderWhoseEndIsUnknownIsAFailure) {
  const std::string video = Folder("capture_reaped") + ".mp4";
  std::remove(video.c_str());  // an earlier run's: a failed capture leaves files it did not write
  const std::string ffmpeg = FakeFfmpeg("ffmpeg_fine", "cat >/dev/null; for a; do last=$a; done; echo x > \"$last\"");
  // The capture starts with SIGCHLD ignored, as a child of such a parent does; straight, since
  // a shell in between would set it back.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string path = ffmpeg.substr(6, ffmpeg.find('\'', 6) - 6) + ":" + std::getenv("PATH");
  const pid_t child = fork();
  if (child == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    signal(SIGCHLD, SIG_IGN);
    setenv("PATH", path.c_str(), 1);
    execl(QV_CAPTURE_PROGRAM, QV_CAPTURE_PROGRAM, "--size", "640x480", "--no-music", "--from", "0", "--to", "100",
          "--video", video.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  Result r{-1, ""};
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) r.output.append(buffer, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  EXPECT_EQ(r.code, 1) << r.output;
  EXPECT_NE(r.output.find("cannot learn how ffmpeg ended"), std::string::npos) << r.output;
  EXPECT_FALSE(Exists(video));
  // Without the trap the same capture succeeds: the stand-in is a working encoder.
  EXPECT_EQ(Capture("--size 640x480 --no-music --from 0 --to 100 --video " + video, ffmpeg).code, 0);
}

// What a user had before a failed capture is still there, byte for byte: the capture takes away
// only the parts it wrote itself, whichever of its outputs failed.
TEST(CaptureProgram, FailedCaptureLeavesOtherFilesAsTheyWere) {
  const std::string dir = Folder("capture_keeps");
  struct Case {
    const char* name;
    std::string options;  // run in `dir`, where keep.wav and prev.rgb exist
  };
  const Case cases[] = {
      {"the raw file cannot be opened", "--raw /nonexistent/dir/out.rgb --wav keep.wav"},
      {"the sound cannot be written", "--raw prev.rgb --wav /nonexistent/x.wav"},
      {"the sound cannot be written after the frames", "--png frames --wav /nonexistent/x.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
    std::ofstream(dir + "/keep.wav") << "the user's sound\n";
    std::ofstream(dir + "/prev.rgb") << "the user's pictures\n";
    const Result r = Capture("--size 640x480 --to 200 " + c.options, "cd '" + dir + "' &&");
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_EQ(ReadFile(dir + "/keep.wav"), "the user's sound\n");
    EXPECT_EQ(ReadFile(dir + "/prev.rgb"), "the user's pictures\n");
    // Nothing else: no part, no frame, not the folder the run made.
    std::system(("ls -A '" + dir + "' > '" + dir + ".listing'").c_str());
    EXPECT_EQ(ReadFile(dir + ".listing"), "keep.wav\nprev.rgb\n");
  }
}

// A FIFO given as an output is written as it is: its reader gets the same bytes a regular file
// gets, and it stays a FIFO. (The contact sheet goes through the same writer as --at's frames, and
// takes the whole show to make.)
TEST(CaptureProgram, FifoOutputsAreWrittenAsTheyAre) {
  const std::string dir = Folder("capture_fifo");
  struct Case {
    const char* name;
    std::string options;  // NAME is the output, a FIFO or a regular file
    std::string output;   // its path inside `dir`
  };
  const Case cases[] = {
      {"--wav", "--no-music --to 200 --wav NAME", "out.wav"},
      {"--at --out", "--at 100 --out frames", "frames/frame-100.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string options = c.options;
    if (options.find("NAME") != std::string::npos) options.replace(options.find("NAME"), 4, c.output);
    std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "/frames'").c_str());
    const Result regular = Capture("--size 640x480 " + options, "cd '" + dir + "' &&");
    ASSERT_EQ(regular.code, 0) << regular.output;
    const std::string expected = ReadFile(dir + "/" + c.output);
    ASSERT_GT(expected.size(), 40u);
    std::remove((dir + "/" + c.output).c_str());

    const std::string fifo = dir + "/" + c.output, got = dir + "/got";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The reader gives up after a minute: a capture that never opens the FIFO must not hang the test.
    std::system(("(timeout 60 cat '" + fifo + "' > '" + got + "'; echo done >> '" + got + ".end') &").c_str());
    const Result r = Capture("--size 640x480 " + options, "cd '" + dir + "' &&");
    EXPECT_EQ(r.code, 0) << r.output;
    struct stat st;
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "replaced by a regular file";
    if (S_ISFIFO(st.st_mode)) {
      for (int i = 0; i < 600 && ReadFile(got + ".end").empty(); ++i) usleep(100000);
      EXPECT_TRUE(ReadFile(got) == expected) << "the reader got " << ReadFile(got).size() << " bytes of "
                                              << expected.size();
    }
    EXPECT_FALSE(Exists(fifo + ".part"));
  }
}

// Two outputs that are one file are refused at once, with words, before anything is rendered:
// the file the user had is as it was.
TEST(CaptureProgram, TheSameFileNamedTwiceIsRefused) {
  const std::string dir = Folder("capture_twice");
  const char* const cases[] = {
      "--raw out --wav out",     "--raw ./out --wav out",        "--raw out --wav hard",
      "--raw out --wav link",    "--png new --wav ./new",        "--video out --wav out",
      "--raw new --wav sub/../new",
  };
  for (const char* options : cases) {
    SCOPED_TRACE(options);
    Shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "/sub' && cd '" + dir +
          "' && echo mine > out && ln out hard && ln -s out link");
    const auto start = std::chrono::steady_clock::now();
    const Result r = Capture(std::string("--size 640x480 --to 10000 ") + options, "cd '" + dir + "' &&");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.code, 2) << r.output;
    EXPECT_NE(r.output.find("are the same file"), std::string::npos) << r.output;
    EXPECT_LT(seconds, 5) << "rendered before refusing";
    EXPECT_TRUE(ReadFile(dir + "/out") == "mine\n") << "the user's file changed";
    EXPECT_EQ(Listing(dir), "./hard\n./link\n./out\n./sub\n");
  }
}

// The capture's own files beside the video (the pictures before the sound is put in, the sound)
// have names no file of the user's has: a user's files with the names of old are left alone,
// with and without music.
TEST(CaptureProgram, VideoTemporariesLeaveTheUsersFilesAlone) {
  if (std::system("command -v ffmpeg >/dev/null") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string dir = Folder("capture_temporaries");
  for (const char* music : {"", "--no-music "}) {
    SCOPED_TRACE(music);
    Shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "' && cd '" + dir +
          "' && echo mine > show.mp4.video.mp4 && echo mine > show.mp4.sound.wav");
    const Result r = Capture(std::string("--size 640x480 --to 200 ") + music + "--video show.mp4", "cd '" + dir + "' &&");
    EXPECT_EQ(r.code, 0) << r.output;
    for (const char* name : {"/show.mp4.video.mp4", "/show.mp4.sound.wav"})
      EXPECT_TRUE(ReadFile(dir + name) == "mine\n") << name << " changed";
    EXPECT_EQ(Listing(dir), "./show.mp4\n./show.mp4.sound.wav\n./show.mp4.video.mp4\n");
  }
}

// The text after `marker` in a message, up to `end` or the line's end.
std::string After(const std::string& text, const std::string& marker, char end) {
  const size_t at = text.find(marker);
  if (at == std::string::npos) return "";
  const size_t from = at + marker.size();
  return text.substr(from, text.find_first_of(std::string(1, end) + "\n", from) - from);
}

// When only putting the sound in fails, the pictures and the sound are kept and named; a later
// run that fails the same way keeps its own pair and leaves the first one as it was.
TEST(CaptureProgram, APairKeptAfterAFailedMuxIsNotOverwritten) {
  const std::string dir = Folder("capture_kept");
  Shell("mkdir -p '" + dir + "'");
  // An encoder that keeps the frames it is given; putting them together fails.
  const std::string ffmpeg = FakeFfmpeg(
      "ffmpeg_no_mux", "for a; do last=$a; done; case \"$*\" in *pipe:0*) cat > \"$last\";; *) exit 1;; esac");
  std::string pictures, sound, picturesBytes, soundBytes;
  for (const char* span : {"--to 200", "--to 300"}) {
    SCOPED_TRACE(span);
    const Result r = Capture(std::string("--size 640x480 ") + span + " --video show.mp4", "cd '" + dir + "' && " + ffmpeg);
    EXPECT_EQ(r.code, 1) << r.output;
    const std::string p = After(r.output, "the video without sound is ", ','), w = After(r.output, ", the sound ", ' ');
    ASSERT_FALSE(p.empty() || w.empty()) << r.output;
    const std::string pb = ReadFile(p.front() == '/' ? p : dir + "/" + p), wb = ReadFile(w.front() == '/' ? w : dir + "/" + w);
    EXPECT_GT(pb.size(), 1000u);
    EXPECT_GT(wb.size(), 44u);
    if (pictures.empty()) {
      pictures = p, sound = w, picturesBytes = pb, soundBytes = wb;
      continue;
    }
    EXPECT_TRUE(ReadFile(pictures.front() == '/' ? pictures : dir + "/" + pictures) == picturesBytes) << "overwritten";
    EXPECT_TRUE(ReadFile(sound.front() == '/' ? sound : dir + "/" + sound) == soundBytes) << "overwritten";
    EXPECT_TRUE(pb != picturesBytes) << "a longer span, the same pictures";
  }
  EXPECT_FALSE(Exists(dir + "/show.mp4"));
}

// A video into a FIFO or standard output is a fragmented MP4, which needs no going back: every
// frame and the sound arrive, and the FIFO stays one.
TEST(CaptureProgram, VideoIntoAStreamArrivesWhole) {
  if (std::system("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null") != 0)
    GTEST_SKIP() << "ffmpeg is not installed";
  const std::string dir = Folder("capture_video_stream");
  const std::string capture = QV_CAPTURE_PROGRAM " --size 640x480 --fps 30 --to 1000 --video ";
  const struct {
    const char* name;
    std::string command;  // leaves the video in got.mp4
    std::string listing;
  } cases[] = {
      {"a FIFO",
       "mkfifo fifo && { timeout 120 cat fifo > got.mp4 & } && " + capture + "fifo 2>&1; code=$?; wait; exit $code",
       "./fifo\n./got.mp4\n"},
      {"standard output", "exec 3>&1; { " + capture + "- 2>&3; echo $? > code; } | cat > got.mp4; exit $(cat code)",
       "./code\n./got.mp4\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
    const Result r = Shell("cd '" + dir + "' && " + c.command);
    EXPECT_EQ(r.code, 0) << r.output;
    const Result probe = Shell("ffprobe -v error -count_frames -show_entries stream=codec_name,nb_read_frames "
                               "-of csv=p=0 '" + dir + "/got.mp4'");
    EXPECT_EQ(probe.output.substr(0, probe.output.find('\n')), "h264,30") << probe.output;
    EXPECT_EQ(probe.output.find("\naac,"), probe.output.find('\n')) << probe.output;
    EXPECT_EQ(Listing(dir), c.listing);
  }
}

// A capture run in a loop over lines of standard input leaves those lines to the loop: the
// ffmpeg that puts the sound into the video reads none of them.
TEST(CaptureProgram, FfmpegLeavesStandardInputAlone) {
  if (std::system("command -v ffmpeg >/dev/null") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string dir = Folder("capture_stdin");
  std::system(("mkdir -p '" + dir + "'").c_str());
  // The braces close after cat, so that the capture and cat share the lines on standard input.
  const Result lines = Capture("--size 640x480 --to 300 --video '" + dir + "/b.mp4' >/dev/null 2>&1; cat; }",
                               "printf 'one\\ntwo\\nthree\\n' | {");
  EXPECT_EQ(lines.output, "one\ntwo\nthree\n");
  EXPECT_TRUE(Exists(dir + "/b.mp4"));
}

TEST(CaptureProgram, HelpListsEveryOptionAndTheExitCodes) {
  Result help = Capture("--help");
  EXPECT_EQ(help.code, 0);
  for (const char* option : {"--size", "--windowed", "--no-music", "--fps", "--at", "--out", "--sheet", "--every",
                             "--video", "--preset", "--png", "--raw", "--wav", "--from", "--to", "--stats", "--help"})
    EXPECT_NE(help.output.find(option), std::string::npos) << option;
  EXPECT_NE(help.output.find("exit codes: 0"), std::string::npos) << help.output;
}

}  // namespace
