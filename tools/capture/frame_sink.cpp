// The capture's frame writer thread, its ffmpeg pipe, its PNG folder and its raw stream.
#include "tools/capture/frame_sink.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/fault/fault.h"
#include "platform/offline/png_write.h"
#include "platform/offline/whole_file.h"
#include "tools/capture/process.h"
#include "tools/capture/yuv.h"

namespace {
constexpr int BufferCount = 12;  // frames in flight between the renderer and the writer
}  // namespace

enum class SinkKind { Video, Png, Raw };

struct FrameSink {
  SinkKind kind;
  int32_t width, height;
  int fd = -1;           // ffmpeg's stdin, or the raw stream
  pid_t encoder = -1;
  std::string folder;
  WholeFileSet* outputs = nullptr;  // the run's outputs, which the PNG frames join
  std::vector<std::vector<uint8_t>> buffers;
  std::vector<uint8_t*> free;
  struct Item {
    uint8_t* frame;
    uint64_t number;
  };
  std::deque<Item> queue;
  std::mutex lock;
  std::condition_variable changed;
  bool closing = false;
  std::string error;
  pthread_t writer;
  FrameSinkStats stats = {};
};

namespace {

// One frame to ffmpeg as a 4:2:0 picture, top row first.
bool WriteVideoFrame(FrameSink* s, const uint8_t* frame, std::vector<uint8_t>* yuv) {
  yuv->resize(Yuv420Bytes(s->width, s->height));
  RgbxToYuv420(frame, s->width, s->height, yuv->data());
  return WriteAll(s->fd, yuv->data(), yuv->size(), FaultPipeWrite);
}

// A read-back frame (RGBX, bottom row first) as packed RGB, top row first.
void PackedRgbTopFirst(const FrameSink* s, const uint8_t* frame, std::vector<uint8_t>* rgb) {
  const size_t w = size_t(s->width);
  rgb->resize(w * s->height * 3);
  for (int32_t y = 0; y < s->height; ++y) {
    const uint8_t* src = frame + size_t(s->height - 1 - y) * w * 4;
    uint8_t* dst = rgb->data() + size_t(y) * w * 3;
    for (size_t x = 0; x < w; ++x) {
      dst[3 * x] = src[4 * x];
      dst[3 * x + 1] = src[4 * x + 1];
      dst[3 * x + 2] = src[4 * x + 2];
    }
  }
}

// One frame as packed RGB, top row first.
bool WriteRawFrame(FrameSink* s, const uint8_t* frame, std::vector<uint8_t>* rgb) {
  PackedRgbTopFirst(s, frame, rgb);
  return WriteAll(s->fd, rgb->data(), rgb->size(), s->fd == 1 ? FaultPipeWrite : FaultFileWrite);
}

bool WritePngFrame(FrameSink* s, const uint8_t* frame, uint64_t number, std::vector<uint8_t>* rgb) {
  PackedRgbTopFirst(s, frame, rgb);
  char name[32];
  std::snprintf(name, sizeof name, "/frame-%06llu.png", static_cast<unsigned long long>(number));
  return PngWriteRgb((s->folder + name).c_str(), s->width, s->height, rgb->data(), 1, s->outputs);
}

void WriterMain(FrameSink* s) {
  std::vector<uint8_t> converted;
  const double born = Seconds(CLOCK_MONOTONIC);
  for (;;) {
    FrameSink::Item item;
    {
      std::unique_lock<std::mutex> hold(s->lock);
      s->changed.wait(hold, [&] { return !s->queue.empty() || s->closing; });
      if (s->queue.empty()) {
        s->stats.writerCpu = Seconds(CLOCK_THREAD_CPUTIME_ID);
        ThreadSchedule(&s->stats.writerRun, &s->stats.writerQueued);
        s->stats.writerWall = Seconds(CLOCK_MONOTONIC) - born;
        return;
      }
      item = s->queue.front();
      s->queue.pop_front();
    }
    const double start = Seconds(CLOCK_MONOTONIC);
    bool ok = false;
    if (s->error.empty()) {
      switch (s->kind) {
        case SinkKind::Video: ok = WriteVideoFrame(s, item.frame, &converted); break;
        case SinkKind::Png: ok = WritePngFrame(s, item.frame, item.number, &converted); break;
        case SinkKind::Raw: ok = WriteRawFrame(s, item.frame, &converted); break;
      }
    }
    const double took = Seconds(CLOCK_MONOTONIC) - start;
    std::lock_guard<std::mutex> hold(s->lock);
    s->stats.writeWall += took;
    if (!ok && s->error.empty())
      s->error = s->kind == SinkKind::Video ? "ffmpeg stopped taking frames: " + std::string(std::strerror(errno)) +
                                                  " (see its message above)"
                 : s->kind == SinkKind::Png ? "cannot write PNG files into " + s->folder + ": " +
                                                  std::string(std::strerror(errno))
                                            : "cannot write the raw frames: " + std::string(std::strerror(errno));
    s->free.push_back(item.frame);
    s->changed.notify_all();
  }
}

void* WriterStart(void* sink) {
  WriterMain(static_cast<FrameSink*>(sink));
  return nullptr;
}

// Takes away what an opened sink had started: the encoder and the raw stream (the run removes the
// part files).
void SinkUndo(FrameSink* s) {
  if (s->fd > 1) close(s->fd);
  if (s->encoder > 0) StopChild(s->encoder);
  delete s;
}

// Encoder threads: half the cores this process may use, at least one. The encoder shares the cores
// with the GL rasterizer, which needs more of them; on two cores x264's own choice (three frame
// threads) cost a fifth more CPU for the same stream.
std::string EncoderThreads() {
  cpu_set_t set;
  int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
  if (cores <= 0) cores = (int)sysconf(_SC_NPROCESSORS_ONLN);
  return "threads=" + std::to_string(cores / 2 > 1 ? cores / 2 : 1);
}

FrameSink* SinkStart(FrameSink* s, std::string* error) {
  s->buffers.resize(BufferCount);
  for (auto& b : s->buffers) {
    b.resize(size_t(s->width) * s->height * 4);
    s->free.push_back(b.data());
  }
  if (FaultFails(FaultThread) || pthread_create(&s->writer, nullptr, WriterStart, s) != 0) {
    *error = "cannot start the frame writer thread";
    SinkUndo(s);
    return nullptr;
  }
  pthread_setname_np(s->writer, "qv-frame-writer");  // told apart from the show thread in top and perf
  return s;
}

}  // namespace


FrameSink* FrameSinkOpenVideo(const std::string& ffmpeg, const std::string& videoPath, int32_t width,
                              int32_t height, uint32_t fps, const std::string& preset, bool faststart,
                              std::string* error) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    *error = "cannot make a pipe to ffmpeg";
    return nullptr;
  }
  fcntl(pipeFds[1], F_SETPIPE_SZ, 1 << 20);  // fewer wake-ups per frame; a hint only
  signal(SIGPIPE, SIG_IGN);  // a dying encoder shows up as a write error, not a killed capture
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string rate = std::to_string(fps);
  // ultrafast leaves out B-frames and the deblocking filter, which the other presets have; with
  // them back, ultrafast at CRF 19 comes closer to the source than superfast at 18 (SSIM and
  // PSNR) for about a third less of the encoder's CPU, in a file 30-45% larger. CAVLC stays:
  // CABAC would make the file 7-10% smaller for a fifth more of the encoder's time.
  const bool ultrafast = preset == "ultrafast";
  const std::string x264 = (ultrafast ? "bframes=3:deblock=1:" : "") + EncoderThreads();
  // The pictures come converted; their colour matrix and range are stated for the players.
  const char* args[] = {ffmpeg.c_str(), "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo",
                        "-pix_fmt", "yuv420p", "-video_size", size.c_str(), "-framerate", rate.c_str(),
                        "-colorspace", "smpte170m", "-color_primaries", "smpte170m", "-color_trc", "smpte170m",
                        "-color_range", "tv", "-i", "pipe:0", "-c:v", "libx264", "-preset", preset.c_str(),
                        "-x264-params", x264.c_str(), "-crf", ultrafast ? "19" : "18",
                        "-movflags", faststart ? "+faststart" : "-faststart", "-f", "mp4", videoPath.c_str(),
                        nullptr};
  const pid_t pid = StartProgram(ffmpeg, args, pipeFds[0]);
  const int reason = errno;
  close(pipeFds[0]);
  if (pid < 0) {
    close(pipeFds[1]);
    *error = "cannot start " + ffmpeg + ": " + std::strerror(reason);
    return nullptr;
  }
  // Behind the rasterizer for the cores: the frames queue up for it, while a rasterizer held up
  // holds up the show thread and so every stage.
  setpriority(PRIO_PROCESS, pid, 10);
  FrameSink* s = new FrameSink;
  s->kind = SinkKind::Video;
  s->width = width;
  s->height = height;
  s->fd = pipeFds[1];
  s->encoder = pid;
  return SinkStart(s, error);
}

FrameSink* FrameSinkOpenPng(const std::string& folder, int32_t width, int32_t height, WholeFileSet* outputs,
                            std::string* error) {
  FrameSink* s = new FrameSink;
  s->outputs = outputs;
  s->kind = SinkKind::Png;
  s->width = width;
  s->height = height;
  s->folder = folder;
  return SinkStart(s, error);
}

FrameSink* FrameSinkOpenRaw(const std::string& path, int32_t width, int32_t height, WholeFileSet* outputs,
                            std::string* error) {
  const int fd = WholeFileSetOpen(outputs, path);
  if (fd < 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  signal(SIGPIPE, SIG_IGN);  // a reader that goes away shows up as a write error
  FrameSink* s = new FrameSink;
  s->kind = SinkKind::Raw;
  s->width = width;
  s->height = height;
  s->fd = fd;
  return SinkStart(s, error);
}

uint8_t* FrameSinkAcquire(FrameSink* s) {
  std::unique_lock<std::mutex> hold(s->lock);
  s->changed.wait(hold, [&] { return !s->free.empty(); });
  uint8_t* b = s->free.back();
  s->free.pop_back();
  return b;
}

void FrameSinkSubmit(FrameSink* s, uint8_t* frame, uint64_t number) {
  std::lock_guard<std::mutex> hold(s->lock);
  s->queue.push_back({frame, number});
  s->changed.notify_all();
}

bool FrameSinkFailed(FrameSink* s, std::string* error) {
  std::lock_guard<std::mutex> hold(s->lock);
  if (s->error.empty()) return false;
  *error = s->error;
  return true;
}

void FrameSinkAbandon(FrameSink* s) {
  if (s->encoder > 0) StopChild(s->encoder);
  s->encoder = -1;
}

bool FrameSinkClose(FrameSink* s, std::string* error, FrameSinkStats* stats) {
  {
    std::lock_guard<std::mutex> hold(s->lock);
    s->closing = true;
    s->changed.notify_all();
  }
  pthread_join(s->writer, nullptr);
  std::string failure = s->error;
  if (s->kind == SinkKind::Raw && s->fd != 1) {
    if (close(s->fd) != 0 && failure.empty())
      failure = "cannot finish the raw frames: " + std::string(std::strerror(errno));
  }
  if (s->kind == SinkKind::Video) {
    close(s->fd);
    int status = 0;
    rusage usage = {};
    pid_t waited;
    while ((waited = wait4(s->encoder, &status, 0, &usage)) < 0 && errno == EINTR) {
    }
    s->stats.encoderCpu = CpuSeconds(usage);
    // Without its status (no such child: SIGCHLD ignored by whoever started us) nothing says
    // the encoder finished its file.
    if (waited < 0 && failure.empty())
      failure = "cannot learn how ffmpeg ended: " + std::string(std::strerror(errno));
    else if (failure.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
      failure = "ffmpeg failed to encode the video";
  }
  if (stats) *stats = s->stats;
  delete s;
  if (!failure.empty()) *error = failure;
  return failure.empty();
}
