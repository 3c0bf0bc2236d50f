// quorvask-capture: runs the show headless on the offline backend and writes chosen frames as
// PNG, or the whole show (or a span) as a video with its music, deterministically.
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fault/fault.h"
#include "platform/gl.h"
#include "platform/offline/egl_target.h"
#include "platform/offline/offline.h"
#include "platform/offline/png_write.h"
#include "platform/offline/whole_file.h"
#include "platform/frame_schedule.h"
#include "player/heap.h"
#include "quorvask_version.h"
#include "shell/program.h"
#include "shell/timeline.h"
#include "tools/capture/frame_sink.h"
#include "tools/capture/options.h"
#include "tools/capture/process.h"

namespace {

constexpr uint64_t Units = OfflineUnitsPerSecond;

struct Capture {
  CaptureOptions options;
  std::string error;       // set when the capture must stop
  FrameSchedule schedule = {};  // when each frame is drawn
  std::vector<uint32_t> written;
  uint64_t firstFrame = 0, endFrame = 0;  // grid frames [first, end) go to the sink
  uint64_t sinkFrames = 0;
  std::vector<uint8_t> sheet;  // the contact sheet, RGB
  int32_t sheetWidth = 0, sheetHeight = 0;
  FrameSink* sink = nullptr;
  bool stopPosted = false;
  WholeFile video;          // the video output
  std::string encoded;      // the file the encoder writes: the video's own part, or a temporary
  bool turnsRefused = false;  // no frame buffers in turn: frames are read at once, not asked again
  // Progress on stderr.
  std::chrono::steady_clock::time_point started;
  std::chrono::steady_clock::time_point lastReport;
  bool tty = false;
  int lastTenth = -1;
  // Frames are drawn into the target's pbuffers in turn; a frame taken is fetched by the fetch
  // thread once rasterized, while the show thread draws the next ones. Turn i's pbuffer is not
  // drawn into again before its frame is fetched. Guarded by turnLock.
  struct Turn {
    EglTarget* target;
    void* surface;
    void* fence;     // after the frame's commands
    uint8_t* frame;  // the sink's buffer it goes into
    uint64_t number;
    bool taken;      // not yet fetched
  } turns[EglMaxTurns] = {};
  std::deque<int32_t> toFetch;  // turns, oldest first
  bool fetchFailed = false, fetchStop = false;
  std::mutex turnLock;
  std::condition_variable turnChanged;
  pthread_t fetcher;
  bool fetching = false;  // the fetch thread runs
  double fetchCpu = 0, rasterWait = 0;  // the fetch thread's CPU, and its wait for the rasterizer
  // Where the show thread's time goes, seconds.
  double readbackWall = 0, readbackCpu = 0, acquireWall = 0;
  uint64_t swaps = 0;
  double showRun0 = 0, showQueued0 = 0, showRun = 0, showQueued = 0;  // ThreadSchedule, start and end
  double firstFrameWall = 0, lastFrameWall = 0;  // CLOCK_MONOTONIC at the first show frame and the last taken
};

// Every output of the run, written under NAME.part and renamed together once all are whole; a
// failure removes the parts and leaves whatever was there before as it was.
WholeFileSet Outputs;
// The video's pictures and sound before they are put together, made by this run under names of
// its own: removed in the end, kept only when putting them together fails.
std::vector<std::string> Temporaries;
// Folders this run made for its frames, taken away again after a failure.
std::vector<std::string> MadeFolders;

// Makes a folder for the run's frames, noting it when it is new.
bool MakeRunFolder(const std::string& path) {
  bool made = false;
  if (!MakeFolder(path, &made)) return false;
  if (made) MadeFolders.push_back(path);
  return true;
}

void Progress(Capture* c, double done, bool final) {
  auto now = std::chrono::steady_clock::now();
  if (!final && now - c->lastReport < std::chrono::milliseconds(250)) return;
  c->lastReport = now;
  double elapsed = std::chrono::duration<double>(now - c->started).count();
  double left = done > 0.001 ? elapsed * (1 - done) / done : 0;
  int tenth = int(done * 10);
  if (!c->tty && !final && tenth == c->lastTenth) return;
  c->lastTenth = tenth;
  const int width = 30;
  int filled = int(done * width + 0.5);
  char bar[width + 1];
  for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
  bar[width] = 0;
  std::fprintf(stderr, "%s[%s] %5.1f%%  %d:%02d elapsed, %d:%02d left", c->tty ? "\r" : "", bar, done * 100,
               int(elapsed) / 60, int(elapsed) % 60, int(left) / 60, int(left) % 60);
  std::fprintf(stderr, c->tty && !final ? "  " : "\n");
}

// Contact sheet: frames shrunk to tiles of this width, this many to a row, a gap between.
constexpr int32_t TileWidth = 256, SheetColumns = 6, TileGap = 4;

// Shrinks a frame by averaging the source pixels under each tile pixel and puts it in its place.
void SheetPlace(Capture* c, const uint8_t* rgb, int32_t width, int32_t height, int32_t index) {
  const int32_t tileHeight = TileWidth * height / width;
  if (c->sheet.empty()) {
    int32_t count = int32_t(c->options.at.size());
    int32_t rows = (count + SheetColumns - 1) / SheetColumns;
    c->sheetWidth = SheetColumns * (TileWidth + TileGap) + TileGap;
    c->sheetHeight = rows * (tileHeight + TileGap) + TileGap;
    c->sheet.assign(size_t(c->sheetWidth) * c->sheetHeight * 3, 0);
  }
  const int32_t left = TileGap + (index % SheetColumns) * (TileWidth + TileGap);
  const int32_t top = TileGap + (index / SheetColumns) * (tileHeight + TileGap);
  for (int32_t y = 0; y < tileHeight; ++y) {
    int32_t y0 = y * height / tileHeight, y1 = (y + 1) * height / tileHeight;
    for (int32_t x = 0; x < TileWidth; ++x) {
      int32_t x0 = x * width / TileWidth, x1 = (x + 1) * width / TileWidth;
      uint32_t sum[3] = {0, 0, 0}, n = 0;
      for (int32_t sy = y0; sy < y1; ++sy)
        for (int32_t sx = x0; sx < x1; ++sx, ++n)
          for (int k = 0; k < 3; ++k) sum[k] += rgb[(size_t(sy) * width + sx) * 3 + k];
      uint8_t* out = &c->sheet[(size_t(top + y) * c->sheetWidth + left + x) * 3];
      for (int k = 0; k < 3; ++k) out[k] = uint8_t((sum[k] + n / 2) / n);
    }
  }
}

// Pbuffers the frames are drawn into in turn: while one frame is fetched, the next is rasterized
// and the one after drawn.
constexpr int32_t FrameTurns = 3;

// The fetch thread: reads each turn's frame once rasterized and hands it to the sink.
void FetchMain(Capture* c) {
  std::unique_lock<std::mutex> hold(c->turnLock);
  for (;;) {
    c->turnChanged.wait(hold, [&] { return !c->toFetch.empty() || c->fetchStop; });
    if (c->toFetch.empty()) break;
    Capture::Turn t = c->turns[c->toFetch.front()];
    hold.unlock();
    const double wall0 = Seconds(CLOCK_MONOTONIC);
    EglFenceWait(t.fence);
    const double waited = Seconds(CLOCK_MONOTONIC) - wall0;
    const bool read = EglTargetReadTurn(t.target, t.surface, t.frame);
    FrameSinkSubmit(c->sink, t.frame, t.number);
    hold.lock();
    c->rasterWait += waited;
    c->fetchFailed = c->fetchFailed || !read;
    c->turns[c->toFetch.front()].taken = false;
    c->toFetch.pop_front();
    c->turnChanged.notify_all();
  }
  c->fetchCpu = Seconds(CLOCK_THREAD_CPUTIME_ID);
}

// Waits until the frame of turn `index`, or of every turn (-1), is fetched.
void AwaitFetched(Capture* c, int32_t index) {
  const double wall0 = Seconds(CLOCK_MONOTONIC);
  std::unique_lock<std::mutex> hold(c->turnLock);
  c->turnChanged.wait(hold, [&] {
    for (int32_t i = 0; i < EglMaxTurns; ++i)
      if ((index < 0 || i == index) && c->turns[i].taken) return false;
    return true;
  });
  if (c->fetchFailed && c->error.empty()) c->error = "a frame could not be read back";
  c->readbackWall += Seconds(CLOCK_MONOTONIC) - wall0;
}

void* FetchStart(void* capture) {
  FetchMain(static_cast<Capture*>(capture));
  return nullptr;
}

void FetchStop(Capture* c) {
  if (!c->fetching) return;
  {
    std::lock_guard<std::mutex> hold(c->turnLock);
    c->fetchStop = true;
    c->turnChanged.notify_all();
  }
  pthread_join(c->fetcher, nullptr);
  c->fetching = false;
}

void OnRelease(void* user) { AwaitFetched(static_cast<Capture*>(user), -1); }

// Takes the frame just drawn for the sink: the fetch thread reads it once rasterized, and the
// show thread draws the next frame into the next pbuffer meanwhile, so that drawing, rasterizing,
// reading and writing overlap. Without the pbuffers (no second one to be had), the frame is read
// at once.
void TakeFrame(Capture* c, int32_t width, int32_t height) {
  const double wall0 = Seconds(CLOCK_MONOTONIC);
  uint8_t* frame = FrameSinkAcquire(c->sink);
  c->acquireWall += Seconds(CLOCK_MONOTONIC) - wall0;
  EglTarget* target = OfflineCurrentTarget();
  if (!c->fetching && !c->turnsRefused && target) {
    // Asked once: a refusal would otherwise make and free the full-size buffers every frame.
    c->turnsRefused = !EglTargetAddTurns(target, FrameTurns);
  }
  if (!c->fetching && !c->turnsRefused && target) {
    if (FaultFails(FaultThread) || pthread_create(&c->fetcher, nullptr, FetchStart, c) != 0) {
      c->error = "cannot start the frame fetch thread";  // the capture ends here
      return;
    }
    c->fetching = true;
    pthread_setname_np(c->fetcher, "qv-frame-fetch");  // told apart in top and perf
  }
  if (c->fetching && target && target->turnCount) {
    {
      std::lock_guard<std::mutex> hold(c->turnLock);
      void* fence = EglFenceAfterCommands();  // also hands the frame to the rasterizer
      if (!fence) glFinish();
      c->turns[target->turn] = {target, target->surface, fence, frame, c->sinkFrames, true};
    }
    // The pbuffer drawn into next must be fetched, and this one left, before the fetch thread
    // can make it current in its own context.
    AwaitFetched(c, (target->turn + 1) % target->turnCount);
    const int32_t drawn = target->turn;
    if (!EglTargetTurn(target) && c->error.empty()) c->error = "cannot draw into the next frame buffer";
    std::lock_guard<std::mutex> hold(c->turnLock);
    c->toFetch.push_back(drawn);
    c->turnChanged.notify_all();
  } else {
    const double wall1 = Seconds(CLOCK_MONOTONIC), cpu1 = Seconds(CLOCK_THREAD_CPUTIME_ID);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, frame);  // the fastest read here
    c->readbackWall += Seconds(CLOCK_MONOTONIC) - wall1;
    c->readbackCpu += Seconds(CLOCK_THREAD_CPUTIME_ID) - cpu1;
    FrameSinkSubmit(c->sink, frame, c->sinkFrames);
  }
  c->sinkFrames += 1;
}

// The swap hook: reads back the frames wanted and chooses when the next frame is drawn.
uint64_t OnSwap(void* user, const OfflineSwap* swap) {
  Capture* c = static_cast<Capture*>(user);
  FrameSchedule* s = &c->schedule;
  // At a size of its own the window is not the dialog's choice, and the program set the viewport
  // to that choice once before loading: widened here, while loading, before the show draws.
  if (c->options.customSize && swap->hasContext && !s->showStarted)
    glViewport(0, 0, swap->width, swap->height);
  const bool showFrame = LoadingActive == 0 && swap->index >= uint64_t(PrecalcStepCount);
  if (!showFrame) return FrameLoadingNext(s, swap->now);
  if (!s->showStarted) {
    FrameShowStart(s, swap->now, ShowElapsedMs);
    c->firstFrameWall = Seconds(CLOCK_MONOTONIC);
  }
  const uint64_t show = FrameShowUnits(s, swap->now);
  const CaptureOptions& o = c->options;
  c->swaps += 1;

  // The first failed write ends the capture: nothing rendered after it could be kept.
  if (c->sink && c->error.empty()) FrameSinkFailed(c->sink, &c->error);

  if (swap->hasContext && c->error.empty()) {
    if (!o.at.empty()) {
      if (FrameIsChosen(s, swap->now, ShowElapsedMs)) {
        std::vector<uint8_t> rgb(size_t(swap->width) * swap->height * 3);
        glFinish();
        EglReadRgbTopDown(swap->width, swap->height, rgb.data());
        if (!o.sheet.empty()) {
          SheetPlace(c, rgb.data(), swap->width, swap->height, int32_t(s->nextAt));
        } else {
          std::string path = o.out + "/frame-" + std::to_string(o.at[s->nextAt]) + ".png";
          if (!PngWriteRgb(path.c_str(), swap->width, swap->height, rgb.data(), 6, &Outputs))
            c->error = "cannot write " + path + ": " + std::strerror(errno);
        }
        c->written.push_back(o.at[s->nextAt]);
        FrameTaken(s);
      }
    } else if (c->sink && FrameGridUnits(s, s->nextGrid) == show && s->nextGrid >= c->firstFrame &&
               s->nextGrid < c->endFrame) {
      TakeFrame(c, swap->width, swap->height);
    }
  }

  // The next frame: the next point of the grid, or a requested time before it.
  const uint64_t next = FrameNext(s, swap->now);
  bool done = !c->error.empty() || (!o.at.empty() ? FrameAllTaken(s) : s->nextGrid >= c->endFrame);
  if (done && !c->stopPosted) {
    OfflinePostEvent(OfflineEventKeyDown, VkEscape);  // nothing more to capture: end the show
    c->stopPosted = true;
  }
  if (done) {
    AwaitFetched(c, -1);
    if (c->lastFrameWall == 0) c->lastFrameWall = Seconds(CLOCK_MONOTONIC);
  }
  uint32_t endMs = o.at.empty() ? o.toMs : o.at.back();
  double fraction = double(show) / (double(endMs) * OfflineUnitsPerMs + 1);
  Progress(c, fraction < 1 ? fraction : 1, false);
  return next;
}

// Where the time went: the show thread's stages, the driver's threads, the writer and ffmpeg.
void PrintStats(const Capture& c, const FrameSinkStats& sink, double wall, double showWall, double showThreadCpu) {
  const double process = RusageSeconds(RUSAGE_SELF), children = RusageSeconds(RUSAGE_CHILDREN);
  const double driver = process - showThreadCpu - sink.writerCpu - c.fetchCpu;
  const double frames = c.swaps ? double(c.swaps) : 1;
  auto line = [&](const char* what, double seconds, const char* kind) {
    std::fprintf(stderr, "  %-58s %8.1f s %s  %6.2f ms per frame\n", what, seconds, kind, 1e3 * seconds / frames);
  };
  std::fprintf(stderr, "where the time went, over %llu show frames (%llu captured):\n",
               static_cast<unsigned long long>(c.swaps), static_cast<unsigned long long>(c.sinkFrames));
  line("wall time", wall, "    ");
  line("show thread: drawing (the show, the GL driver's front end)", showThreadCpu - c.readbackCpu, "CPU ");
  line("show thread: read-back when done there, CPU", c.readbackCpu, "CPU ");
  line("show thread: read-back there, or waiting for a fetch", c.readbackWall, "wall");
  line("show thread: waiting for a free frame buffer", c.acquireWall, "wall");
  // Asleep is what the thread waited for others; waiting for a core is what other work cost it.
  const double showRan = c.showRun - c.showRun0, showQueued = c.showQueued - c.showQueued0;
  if (showRan > 0) {
    line("show thread: asleep, waiting for other threads", showWall - showRan - showQueued, "wall");
    line("show thread: ready, waiting for a core", showQueued, "wall");
  }
  line("GL driver's rasterizer threads (and the mixing thread)", driver, "CPU ");
  line("fetch thread: reading frames back", c.fetchCpu, "CPU ");
  line("fetch thread: waiting for the rasterizer", c.rasterWait, "wall");
  line("frame writer thread", sink.writerCpu, "CPU ");
  line("frame writer: blocked handing frames on", sink.writeWall, "wall");
  if (sink.writerRun > 0) {
    line("frame writer: asleep, waiting for frames or the encoder", sink.writerWall - sink.writerRun - sink.writerQueued,
         "wall");
    line("frame writer: ready, waiting for a core", sink.writerQueued, "wall");
  }
  line("ffmpeg encoding", sink.encoderCpu, "CPU ");
  line("ffmpeg putting the sound in", children - sink.encoderCpu, "CPU ");
  line("all CPU", process + children, "CPU ");
  std::fprintf(stderr, "  %-58s %8.2f of the show's length\n", "wall time", wall / (double(c.swaps) / c.options.fps));
}

// Puts the encoder's pictures and the sound (none when "") into one MP4 file: `video`'s part, or
// the stream itself as fragments, which need no going back to write the index.
int PutTogether(const std::string& ffmpeg, const std::string& pictures, const std::string& sound,
                const WholeFile& video) {
  const std::string output = video.descriptor >= 0 ? "pipe:" + std::to_string(video.descriptor) : video.part;
  std::vector<const char*> args = {ffmpeg.c_str(), "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                                   "-i", pictures.c_str()};
  if (!sound.empty()) {
    // AAC's fast coder: a third of the default's CPU at this rate, in the one step that cannot
    // overlap the rendering.
    args.insert(args.end(), {"-i", sound.c_str(), "-map", "0:v", "-map", "1:a", "-c:v", "copy", "-c:a", "aac",
                             "-aac_coder", "fast", "-b:a", "192k"});
  } else {
    args.insert(args.end(), {"-c", "copy"});
  }
  // The output's name ends in .part: its format is said, not guessed from the name.
  const char* layout = video.stream ? "frag_keyframe+empty_moov+default_base_moof" : "+faststart";
  args.insert(args.end(), {"-movflags", layout, "-f", "mp4", output.c_str(), nullptr});
  return RunProgram(ffmpeg, args.data());
}

int Fail(const std::string& message, int code) {
  std::fprintf(stderr, "quorvask-capture: %s\n", message.c_str());
  return code;
}

void RemoveUnfinished() {
  WholeFileSetDiscard(&Outputs);
  for (const std::string& path : Temporaries) std::remove(path.c_str());
  Temporaries.clear();
  for (const std::string& folder : MadeFolders) rmdir(folder.c_str());  // only when left empty
  MadeFolders.clear();
}

// The program ends inside the show (out of memory): stop the encoder and take away its parts.
void OnExit(void* user, uint32_t) {
  Capture* c = static_cast<Capture*>(user);
  if (c->sink) FrameSinkAbandon(c->sink);
  RemoveUnfinished();
}

// A failure after the sink was opened: what was half written goes, then the message.
int FailAndClean(const std::string& message, int code) {
  RemoveUnfinished();
  return Fail(message, code);
}

// Makes the frames' folders and opens where the frames go: the encoder, a folder of PNG files or
// the raw stream. False with *error.
bool OpenSinks(Capture* c, std::string* ffmpeg, std::string* error) {
  const CaptureOptions& o = c->options;
  for (const std::string& folder : {o.out, o.png}) {
    if (!folder.empty() && !MakeRunFolder(folder)) {
      *error = "cannot make the folder " + folder;
      return false;
    }
  }
  if (!o.video.empty()) {
    *ffmpeg = FindOnPath("ffmpeg");
    if (ffmpeg->empty()) {
      *error = "ffmpeg is not installed or not on PATH; install it (apt-get install ffmpeg) or capture "
               "with --png DIR --wav FILE instead";
      return false;
    }
    // The video's part is made now, so that the encoder writes into a file of this run's own.
    c->video = WholeFileFor(o.video);
    const int fd = c->video.stream ? -1 : WholeFileOpen(&c->video);
    if (fd >= 0) close(fd);
    if ((!c->video.stream && fd < 0) || !WholeFileSetAdd(&Outputs, c->video)) {
      *error = "cannot write " + o.video + ": " + std::strerror(errno);
      return false;
    }
    // Pictures that are put together with the sound, or written into a stream afterwards, go
    // into a temporary first; otherwise the encoder writes the video itself, index first.
    const bool alone = !o.music && !c->video.stream;
    c->encoded = c->video.part;
    if (!alone) {
      const int temporary = WholeFileTemporary(c->video, ".video.mp4", &c->encoded);
      if (temporary < 0) {
        *error = "cannot make a file beside " + o.video + ": " + std::strerror(errno);
        return false;
      }
      close(temporary);
      Temporaries.push_back(c->encoded);
    }
    c->sink = FrameSinkOpenVideo(*ffmpeg, c->encoded, o.width, o.height, o.fps, o.preset, alone, error);
  } else if (!o.png.empty()) {
    c->sink = FrameSinkOpenPng(o.png, o.width, o.height, &Outputs, error);
  } else if (!o.raw.empty()) {
    c->sink = FrameSinkOpenRaw(o.raw, o.width, o.height, &Outputs, error);
  }
  return c->sink || (o.video.empty() && o.png.empty() && o.raw.empty());
}

// The frames of what the device played that go with the captured frames.
struct Sound {
  bool music;  // false: the span is silence
  uint64_t firstSample, count;
};

// The sound of exactly the captured frames, from the device's sample clock.
Sound CapturedSound(const Capture& c, uint64_t captured) {
  uint64_t origin = 0;
  const bool music = OfflineAudioOrigin(&origin);
  const uint64_t showBase = c.schedule.showBase;
  const uint64_t spanStart = showBase + FrameGridUnits(&c.schedule, c.firstFrame);
  const uint64_t spanEnd = showBase + FrameGridUnits(&c.schedule, c.firstFrame + captured);
  Sound sound;
  sound.music = music;
  sound.firstSample = music && spanStart > origin ? (spanStart - origin) * 44100 / Units : 0;
  sound.count = (spanEnd - showBase) * 44100 / Units - (spanStart - showBase) * 44100 / Units;
  if (!music) sound.firstSample = uint64_t(1) << 40;  // beyond anything played: silence
  return sound;
}

// Finishes the video, one of the run's outputs: the encoder's pictures with the sound put in, or
// the pictures alone. False with *error; when only putting them together failed, the pictures
// and the sound are kept whole and the message names them.
bool PutVideoTogether(const Capture& c, const std::string& ffmpeg, const Sound& sound, std::string* error) {
  if (c.encoded == c.video.part) return true;  // the encoder wrote the video itself
  std::string wav;
  if (sound.music) {
    const int fd = WholeFileTemporary(c.video, ".sound.wav", &wav);
    if (fd >= 0) close(fd);
    if (fd >= 0) Temporaries.push_back(wav);
    if (fd < 0 || !OfflineAudioWriteWav(wav.c_str(), sound.firstSample, sound.count)) {
      *error = "cannot write the sound beside " + c.options.video + ": " + std::strerror(errno);
      return false;
    }
  }
  const int rc = PutTogether(ffmpeg, c.encoded, wav, c.video);
  if (rc == 0) return true;
  *error = "ffmpeg could not put the sound into " + c.options.video + " (" +
           (rc < 0 ? std::string("it could not be run") : "exit code " + std::to_string(rc)) +
           "); the video without sound is " + c.encoded + (wav.empty() ? "" : ", the sound " + wav);
  Temporaries.clear();  // the pictures and the sound are whole: kept
  return false;
}

// Two outputs that are one file would write over each other: refused before anything is rendered.
bool OutputsApart(const CaptureOptions& o, std::string* error) {
  const struct {
    const char* option;
    const std::string& path;
  } frames[] = {{"--video", o.video}, {"--png", o.png}, {"--raw", o.raw}};
  for (const auto& f : frames) {
    if (f.path.empty() || o.wav.empty() || !WholeFileSame(f.path, o.wav)) continue;
    *error = std::string(f.option) + " " + f.path + " and --wav " + o.wav +
             " are the same file; give each output a name of its own";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  OfflineKeepFreedMemory();
#ifdef QV_FAULT_INJECTION
  PlayerCalloc = FaultCalloc;  // the player's allocations are counted with the backend's
#endif
  Capture c;
  std::string error;
  if (!CaptureParseOptions(argc, argv, &c.options, &error)) {
    std::fprintf(stderr, "quorvask-capture: %s\n%s", error.c_str(), CaptureUsage);
    return 2;
  }
  const CaptureOptions& o = c.options;
  if (o.help) {
    std::fputs(CaptureUsage, stdout);
    return 0;
  }
  if (o.version) {
    std::puts("quorvask-capture " QV_VERSION);
    return 0;
  }
  if (!OutputsApart(o, &error)) {
    std::fprintf(stderr, "quorvask-capture: %s\n", error.c_str());
    return 2;
  }
  c.tty = isatty(2);
  c.firstFrame = (uint64_t(o.fromMs) * o.fps + 999) / 1000;
  c.endFrame = (uint64_t(o.toMs) * o.fps + 999) / 1000;

  std::string ffmpeg;
  if (!OpenSinks(&c, &ffmpeg, &error)) return FailAndClean(error, 1);

  // The three choices go through the program's own setup dialog.
  std::vector<OfflineDialogStep> steps;
  if (o.row != 2) steps.push_back({OfflineDialogSelectRow, o.row});
  if (o.windowed) steps.push_back({OfflineDialogToggleWindowed, 0});
  if (!o.music) steps.push_back({OfflineDialogToggleMusic, 0});
  steps.push_back({OfflineDialogConfirm, 0});
  OfflineScriptDialog(steps.data(), int(steps.size()));
  FrameScheduleInit(&c.schedule, Units, o.fps, o.at);
  if (o.customSize) OfflineSetClientSize(o.width, o.height);
  OfflineSetSwapHook(OnSwap, &c);
  OfflineSetExitHook(OnExit, &c);
  OfflineSetReleaseHook(OnRelease, &c);

  c.started = c.lastReport = std::chrono::steady_clock::now();
  const double startedWall = Seconds(CLOCK_MONOTONIC);
  ThreadSchedule(&c.showRun0, &c.showQueued0);
  int32_t exitCode = ProgramMain(nullptr, nullptr, "", SwShowNormal);
  ThreadSchedule(&c.showRun, &c.showQueued);
  FetchStop(&c);
  const double showWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - c.started).count();
  Progress(&c, 1, true);

  const double showThreadCpu = Seconds(CLOCK_THREAD_CPUTIME_ID);
  bool sinkOk = true;
  FrameSinkStats sinkStats = {};
  if (c.sink) sinkOk = FrameSinkClose(c.sink, &error, &sinkStats);
  c.sink = nullptr;
  if (exitCode != 0) return FailAndClean("the show ended with exit code " + std::to_string(exitCode), exitCode);
  if (!c.error.empty()) return FailAndClean(c.error, 1);
  if (!sinkOk) return FailAndClean(error, 1);
  if (!c.schedule.showStarted) return FailAndClean("the show never started", 1);

  if (!o.at.empty()) {
    if (c.written.size() != o.at.size()) {
      std::string missing;
      for (size_t i = c.written.size(); i < o.at.size(); ++i) missing += " " + std::to_string(o.at[i]);
      return FailAndClean("the show ended before the frames at" + missing + " ms", 1);
    }
    if (!o.sheet.empty() && !PngWriteRgb(o.sheet.c_str(), c.sheetWidth, c.sheetHeight, c.sheet.data(), 6, &Outputs))
      return FailAndClean("cannot write " + o.sheet + ": " + std::strerror(errno), 1);
    if (!WholeFileSetCommit(&Outputs, &error)) return FailAndClean(error, 1);
    if (!o.sheet.empty())
      std::fprintf(stderr, "wrote a sheet of %zu frames to %s\n", c.written.size(), o.sheet.c_str());
    else
      std::fprintf(stderr, "wrote %zu frames to %s\n", c.written.size(), o.out.c_str());
    return 0;
  }

  const uint64_t frames = c.endFrame > c.firstFrame ? c.endFrame - c.firstFrame : 0;
  const uint64_t captured = c.sink ? c.sinkFrames : frames;
  const Sound sound = CapturedSound(c, captured);
  if (!o.wav.empty() && !OfflineAudioWriteWav(o.wav.c_str(), sound.firstSample, sound.count, &Outputs))
    return FailAndClean("cannot write " + o.wav + ": " + std::strerror(errno), 1);
  if (!o.video.empty() && !PutVideoTogether(c, ffmpeg, sound, &error)) return FailAndClean(error, 1);
  if (!WholeFileSetCommit(&Outputs, &error)) return FailAndClean(error, 1);
  for (const std::string& path : Temporaries) std::remove(path.c_str());
  Temporaries.clear();
  MadeFolders.clear();
  std::fprintf(stderr, "captured %llu frames at %u fps%s%s%s%s%s%s\n", static_cast<unsigned long long>(captured),
               o.fps, o.video.empty() ? "" : " to ", o.video.c_str(), o.png.empty() ? "" : " into ", o.png.c_str(),
               o.raw.empty() ? "" : " as raw RGB to ", o.raw == "-" ? "standard output" : o.raw.c_str());
  if (o.stats) {
    PrintStats(c, sinkStats, std::chrono::duration<double>(std::chrono::steady_clock::now() - c.started).count(),
               showWall, showThreadCpu);
    // The steps that overlap nothing: loading before the first frame, and after the last frame
    // the encoder's end, the sound and putting the two together.
    const double now = Seconds(CLOCK_MONOTONIC);
    if (c.firstFrameWall > 0 && c.lastFrameWall > 0)
      std::fprintf(stderr, "  %-58s %8.2f s\n  %-58s %8.2f s\n", "before the first show frame (loading)",
                   c.firstFrameWall - startedWall, "after the last frame (encoder's end, sound, muxing)",
                   now - c.lastFrameWall);
  }
  return 0;
}
