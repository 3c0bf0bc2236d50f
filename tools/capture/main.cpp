// quorvask-capture, the run's spine: runs the show headless on the offline backend and writes
// chosen frames as PNG, or the whole show (or a span) as a video with its music, deterministically.
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fault/fault.h"
#include "platform/gl.h"
#include "platform/offline/offline.h"
#include "platform/offline/png_write.h"
#include "platform/offline/whole_file.h"
#include "platform/frame_schedule.h"
#include "player/heap.h"
#include "quorvask_version.h"
#include "shell/program.h"
#include "shell/timeline.h"
#include "tools/capture/contact_sheet.h"
#include "tools/capture/frame_fetch.h"
#include "tools/capture/frame_sink.h"
#include "tools/capture/options.h"
#include "tools/capture/process.h"
#include "tools/capture/report.h"

namespace {

constexpr uint64_t Units = OfflineUnitsPerSecond;

// Everything the run writes, each once and by name. The outputs are renamed together once all
// are whole; a failure removes their parts, the temporaries and the folders the run made (when
// left empty), and leaves whatever was there before as it was.
struct RunFiles {
  WholeFileSet outputs;              // every output: the frames, the raw stream, the sound, the video
  std::vector<std::string> folders;  // made by this run for its frames
  WholeFile video;                   // --video, also one of the outputs: where ffmpeg writes it
  std::string pictures;  // the encoder's file when the video is put together afterwards ("" when none)
  std::string sound;     // the video's sound before it is put in ("" when none)
};

struct Capture {
  CaptureOptions options;
  std::string error;       // set when the capture must stop
  FrameSchedule schedule = {};  // when each frame is drawn
  std::vector<uint32_t> written;
  uint64_t firstFrame = 0, endFrame = 0;  // grid frames [first, end) go to the sink
  uint64_t sinkFrames = 0;
  ContactSheet sheet;
  FrameSink* sink = nullptr;
  FrameFetch fetch;
  RunFiles files;
  bool stopPosted = false;
  ProgressLine progress;
  RunTimes times;
};

// Makes a folder for the run's frames, noting it when it is new.
bool MakeRunFolder(RunFiles* files, const std::string& path) {
  bool made = false;
  if (!MakeFolder(path, &made)) return false;
  if (made) files->folders.push_back(path);
  return true;
}

// Removes one of the run's own files, if it made one.
void RemoveTemporary(std::string* path) {
  if (!path->empty()) std::remove(path->c_str());
  path->clear();
}

// Waits until every frame taken is fetched; a frame that could not be read ends the capture.
void AwaitFetched(Capture* c) {
  if (!FrameFetchAwait(&c->fetch, -1) && c->error.empty()) c->error = "a frame could not be read back";
}

void OnRelease(void* user) { AwaitFetched(static_cast<Capture*>(user)); }

// Takes the frame just drawn for the sink, into the next of its buffers.
void TakeFrame(Capture* c, int32_t width, int32_t height) {
  const double wall0 = Seconds(CLOCK_MONOTONIC);
  uint8_t* frame = FrameSinkAcquire(c->sink);
  c->times.acquireWall += Seconds(CLOCK_MONOTONIC) - wall0;
  if (FrameFetchTake(&c->fetch, OfflineCurrentTarget(), width, height, frame, c->sinkFrames, &c->error))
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
    c->times.firstFrameWall = Seconds(CLOCK_MONOTONIC);
  }
  const uint64_t show = FrameShowUnits(s, swap->now);
  const CaptureOptions& o = c->options;
  c->times.swaps += 1;

  // The first failed write ends the capture: nothing rendered after it could be kept.
  if (c->sink && c->error.empty()) FrameSinkFailed(c->sink, &c->error);

  if (swap->hasContext && c->error.empty()) {
    if (!o.at.empty()) {
      if (FrameIsChosen(s, swap->now, ShowElapsedMs)) {
        std::vector<uint8_t> rgb(size_t(swap->width) * swap->height * 3);
        glFinish();
        EglReadRgbTopDown(swap->width, swap->height, rgb.data());
        if (!o.sheet.empty()) {
          ContactSheetPlace(&c->sheet, int32_t(o.at.size()), rgb.data(), swap->width, swap->height,
                            int32_t(s->nextAt));
        } else {
          std::string path = o.out + "/frame-" + std::to_string(o.at[s->nextAt]) + ".png";
          if (!PngWriteRgb(path.c_str(), swap->width, swap->height, rgb.data(), 6, &c->files.outputs))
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
    AwaitFetched(c);
    if (c->times.lastFrameWall == 0) c->times.lastFrameWall = Seconds(CLOCK_MONOTONIC);
  }
  uint32_t endMs = o.at.empty() ? o.toMs : o.at.back();
  double fraction = double(show) / (double(endMs) * OfflineUnitsPerMs + 1);
  ProgressShow(&c->progress, fraction < 1 ? fraction : 1, false);
  return next;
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

// What the run had half written goes: the outputs' parts, its temporaries, its empty folders.
void RemoveUnfinished(RunFiles* files) {
  WholeFileSetDiscard(&files->outputs);
  RemoveTemporary(&files->pictures);
  RemoveTemporary(&files->sound);
  for (const std::string& folder : files->folders) rmdir(folder.c_str());  // only when left empty
  files->folders.clear();
}

// The program ends inside the show (out of memory): stop the encoder and take away its parts.
void OnExit(void* user, uint32_t) {
  Capture* c = static_cast<Capture*>(user);
  if (c->sink) FrameSinkAbandon(c->sink);
  RemoveUnfinished(&c->files);
}

// A failure after the sink was opened: what was half written goes, then the message.
int FailAndClean(Capture* c, const std::string& message, int code) {
  RemoveUnfinished(&c->files);
  return Fail(message, code);
}

// Makes the video one of the run's outputs and starts its encoder: into the video's own part
// when nothing is put in afterwards, otherwise into a temporary of the run's own. False with
// *error.
bool OpenVideo(Capture* c, const std::string& ffmpeg, std::string* error) {
  const CaptureOptions& o = c->options;
  RunFiles* files = &c->files;
  // The part is made now, so that the encoder writes into a file of this run's own.
  files->video = WholeFileFor(o.video);
  const int fd = files->video.stream ? -1 : WholeFileOpen(&files->video);
  if (fd >= 0) close(fd);
  if ((!files->video.stream && fd < 0) || !WholeFileSetAdd(&files->outputs, files->video)) {
    *error = "cannot write " + o.video + ": " + std::strerror(errno);
    return false;
  }
  // A stream cannot be gone back over for the index: the pictures go into it afterwards.
  const bool alone = !o.music && !files->video.stream;
  if (!alone) {
    const int temporary = WholeFileTemporary(files->video, ".video.mp4", &files->pictures);
    if (temporary < 0) {
      *error = "cannot make a file beside " + o.video + ": " + std::strerror(errno);
      return false;
    }
    close(temporary);
  }
  // The index first when the file is the video itself, played as it is.
  c->sink = FrameSinkOpenVideo(ffmpeg, alone ? files->video.part : files->pictures, o.width, o.height, o.fps,
                               o.preset, alone, error);
  return c->sink != nullptr;
}

// Makes the frames' folders and opens where the frames go: the encoder, a folder of PNG files or
// the raw stream. False with *error.
bool OpenSinks(Capture* c, std::string* ffmpeg, std::string* error) {
  const CaptureOptions& o = c->options;
  for (const std::string& folder : {o.out, o.png}) {
    if (!folder.empty() && !MakeRunFolder(&c->files, folder)) {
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
    return OpenVideo(c, *ffmpeg, error);
  }
  if (!o.png.empty()) {
    c->sink = FrameSinkOpenPng(o.png, o.width, o.height, &c->files.outputs, error);
  } else if (!o.raw.empty()) {
    c->sink = FrameSinkOpenRaw(o.raw, o.width, o.height, &c->files.outputs, error);
  }
  return c->sink || (o.png.empty() && o.raw.empty());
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
  const uint64_t rate = OfflineAudioRate();  // the WAV's frames a second
  const uint64_t showBase = c.schedule.showBase;
  const uint64_t spanStart = showBase + FrameGridUnits(&c.schedule, c.firstFrame);
  const uint64_t spanEnd = showBase + FrameGridUnits(&c.schedule, c.firstFrame + captured);
  Sound sound;
  sound.music = music;
  sound.firstSample = music && spanStart > origin ? (spanStart - origin) * rate / Units : 0;
  sound.count = (spanEnd - showBase) * rate / Units - (spanStart - showBase) * rate / Units;
  if (!music) sound.firstSample = uint64_t(1) << 40;  // beyond anything played: silence
  return sound;
}

// Finishes the video: the encoder's pictures with the sound put in, or into a stream. False
// with *error; when only putting them together failed, the pictures and the sound are kept
// whole and the message names them.
bool PutVideoTogether(Capture* c, const std::string& ffmpeg, const Sound& sound, std::string* error) {
  RunFiles* files = &c->files;
  if (files->pictures.empty()) return true;  // the encoder wrote the video itself
  if (sound.music) {
    const int fd = WholeFileTemporary(files->video, ".sound.wav", &files->sound);
    if (fd >= 0) close(fd);
    if (fd < 0 || !OfflineAudioWriteWav(files->sound.c_str(), sound.firstSample, sound.count)) {
      *error = "cannot write the sound beside " + c->options.video + ": " + std::strerror(errno);
      return false;
    }
  }
  const int rc = PutTogether(ffmpeg, files->pictures, files->sound, files->video);
  if (rc == 0) return true;
  *error = "ffmpeg could not put the sound into " + c->options.video + " (" +
           (rc < 0 ? std::string("it could not be run") : "exit code " + std::to_string(rc)) +
           "); the video without sound is " + files->pictures +
           (files->sound.empty() ? "" : ", the sound " + files->sound);
  // The pictures and the sound are whole: kept, no longer the run's to remove.
  files->pictures.clear();
  files->sound.clear();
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
  c.firstFrame = (uint64_t(o.fromMs) * o.fps + 999) / 1000;
  c.endFrame = (uint64_t(o.toMs) * o.fps + 999) / 1000;

  std::string ffmpeg;
  if (!OpenSinks(&c, &ffmpeg, &error)) return FailAndClean(&c, error, 1);
  c.fetch.sink = c.sink;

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

  ProgressStart(&c.progress, isatty(2));
  c.times.startedWall = Seconds(CLOCK_MONOTONIC);
  ThreadSchedule(&c.times.showRun0, &c.times.showQueued0);
  int32_t exitCode = ProgramMain(nullptr, nullptr, "", SwShowNormal);
  ThreadSchedule(&c.times.showRun, &c.times.showQueued);
  FrameFetchStop(&c.fetch);
  const double showWall = ProgressElapsed(c.progress);
  ProgressShow(&c.progress, 1, true);

  const double showThreadCpu = Seconds(CLOCK_THREAD_CPUTIME_ID);
  bool sinkOk = true;
  FrameSinkStats sinkStats = {};
  if (c.sink) sinkOk = FrameSinkClose(c.sink, &error, &sinkStats);
  c.sink = nullptr;
  if (exitCode != 0) return FailAndClean(&c, "the show ended with exit code " + std::to_string(exitCode), exitCode);
  if (!c.error.empty()) return FailAndClean(&c, c.error, 1);
  if (!sinkOk) return FailAndClean(&c, error, 1);
  if (!c.schedule.showStarted) return FailAndClean(&c, "the show never started", 1);

  if (!o.at.empty()) {
    if (c.written.size() != o.at.size()) {
      std::string missing;
      for (size_t i = c.written.size(); i < o.at.size(); ++i) missing += " " + std::to_string(o.at[i]);
      return FailAndClean(&c, "the show ended before the frames at" + missing + " ms", 1);
    }
    if (!o.sheet.empty() &&
        !PngWriteRgb(o.sheet.c_str(), c.sheet.width, c.sheet.height, c.sheet.rgb.data(), 6, &c.files.outputs))
      return FailAndClean(&c, "cannot write " + o.sheet + ": " + std::strerror(errno), 1);
    if (!WholeFileSetCommit(&c.files.outputs, &error)) return FailAndClean(&c, error, 1);
    if (!o.sheet.empty())
      std::fprintf(stderr, "wrote a sheet of %zu frames to %s\n", c.written.size(), o.sheet.c_str());
    else
      std::fprintf(stderr, "wrote %zu frames to %s\n", c.written.size(), o.out.c_str());
    return 0;
  }

  const uint64_t frames = c.endFrame > c.firstFrame ? c.endFrame - c.firstFrame : 0;
  const uint64_t captured = c.sink ? c.sinkFrames : frames;
  const Sound sound = CapturedSound(c, captured);
  if (!o.wav.empty() && !OfflineAudioWriteWav(o.wav.c_str(), sound.firstSample, sound.count, &c.files.outputs))
    return FailAndClean(&c, "cannot write " + o.wav + ": " + std::strerror(errno), 1);
  if (!o.video.empty() && !PutVideoTogether(&c, ffmpeg, sound, &error)) return FailAndClean(&c, error, 1);
  if (!WholeFileSetCommit(&c.files.outputs, &error)) return FailAndClean(&c, error, 1);
  RemoveTemporary(&c.files.pictures);
  RemoveTemporary(&c.files.sound);
  std::fprintf(stderr, "captured %llu frames at %u fps%s%s%s%s%s%s\n", static_cast<unsigned long long>(captured),
               o.fps, o.video.empty() ? "" : " to ", o.video.c_str(), o.png.empty() ? "" : " into ", o.png.c_str(),
               o.raw.empty() ? "" : " as raw RGB to ", o.raw == "-" ? "standard output" : o.raw.c_str());
  if (o.stats)
    PrintStats(c.times, c.fetch, sinkStats, c.sinkFrames, o.fps, ProgressElapsed(c.progress), showWall, showThreadCpu);
  return 0;
}
