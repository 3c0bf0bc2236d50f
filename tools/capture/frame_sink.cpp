// The capture's frame writer thread, its ffmpeg pipe and its PNG folder.
#include "tools/capture/frame_sink.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/offline/png_write.h"

extern char** environ;

namespace {
constexpr int BufferCount = 4;  // frames in flight between the renderer and the writer
}

struct FrameSink {
  bool video;
  int32_t width, height;
  int fd = -1;           // ffmpeg's stdin
  pid_t encoder = -1;
  std::string folder;
  std::vector<std::vector<uint8_t>> buffers;
  std::vector<uint8_t*> free;
  std::deque<std::pair<uint8_t*, uint64_t>> queue;
  std::mutex lock;
  std::condition_variable changed;
  bool closing = false;
  std::string error;
  std::thread writer;
};

namespace {

// Writes one frame to ffmpeg top row first, straight from the bottom-up buffer.
bool WriteVideoFrame(FrameSink* s, const uint8_t* frame) {
  const size_t stride = size_t(s->width) * 4;
  std::vector<iovec> rows(s->height);
  for (int32_t y = 0; y < s->height; ++y)
    rows[y] = {const_cast<uint8_t*>(frame + size_t(s->height - 1 - y) * stride), stride};
  size_t first = 0, offset = 0;
  while (first < rows.size()) {
    int count = int(std::min<size_t>(rows.size() - first, 512));
    iovec saved = rows[first];
    rows[first].iov_base = static_cast<uint8_t*>(rows[first].iov_base) + offset;
    rows[first].iov_len -= offset;
    ssize_t n = writev(s->fd, &rows[first], count);
    rows[first] = saved;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    size_t done = size_t(n) + offset;
    while (first < rows.size() && done >= rows[first].iov_len) {
      done -= rows[first].iov_len;
      ++first;
    }
    offset = done;
  }
  return true;
}

bool WritePngFrame(FrameSink* s, const uint8_t* frame, uint64_t number, std::vector<uint8_t>* rgb) {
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
  char name[32];
  std::snprintf(name, sizeof name, "/frame-%06llu.png", static_cast<unsigned long long>(number));
  return PngWriteRgb((s->folder + name).c_str(), s->width, s->height, rgb->data(), 1);
}

void WriterMain(FrameSink* s) {
  std::vector<uint8_t> rgb;
  for (;;) {
    std::pair<uint8_t*, uint64_t> item;
    {
      std::unique_lock<std::mutex> hold(s->lock);
      s->changed.wait(hold, [&] { return !s->queue.empty() || s->closing; });
      if (s->queue.empty()) return;
      item = s->queue.front();
      s->queue.pop_front();
    }
    bool ok = s->error.empty() &&
              (s->video ? WriteVideoFrame(s, item.first) : WritePngFrame(s, item.first, item.second, &rgb));
    std::lock_guard<std::mutex> hold(s->lock);
    if (!ok && s->error.empty())
      s->error = s->video ? "ffmpeg stopped taking frames (see its message above)"
                          : "cannot write PNG files into " + s->folder;
    s->free.push_back(item.first);
    s->changed.notify_all();
  }
}

FrameSink* SinkStart(FrameSink* s) {
  s->buffers.resize(BufferCount);
  for (auto& b : s->buffers) {
    b.resize(size_t(s->width) * s->height * 4);
    s->free.push_back(b.data());
  }
  s->writer = std::thread(WriterMain, s);
  return s;
}

}  // namespace

std::string FindOnPath(const char* name) {
  const char* path = std::getenv("PATH");
  if (!path) return "";
  std::string all = path;
  size_t start = 0;
  for (;;) {
    size_t colon = all.find(':', start);
    std::string dir = all.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string::npos) return "";
    start = colon + 1;
  }
}

int RunProgram(const std::string& program, const char* const* arguments) {
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, const_cast<char* const*>(arguments), environ) != 0)
    return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

FrameSink* FrameSinkOpenVideo(const std::string& ffmpeg, const std::string& videoPath, int32_t width,
                              int32_t height, uint32_t fps, const std::string& preset, std::string* error) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    *error = "cannot make a pipe to ffmpeg";
    return nullptr;
  }
  fcntl(pipeFds[1], F_SETPIPE_SZ, 1 << 20);  // fewer wake-ups per frame; a hint only
  signal(SIGPIPE, SIG_IGN);  // a dying encoder shows up as a write error, not a killed capture
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string rate = std::to_string(fps);
  const char* args[] = {ffmpeg.c_str(), "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo",
                        "-pix_fmt", "rgb0", "-video_size", size.c_str(), "-framerate", rate.c_str(),
                        "-i", "pipe:0", "-c:v", "libx264", "-preset", preset.c_str(), "-crf", "18",
                        "-pix_fmt", "yuv420p", "-movflags", "+faststart", videoPath.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
  pid_t pid;
  int rc = posix_spawn(&pid, ffmpeg.c_str(), &actions, nullptr, const_cast<char* const*>(args), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[0]);
  if (rc != 0) {
    close(pipeFds[1]);
    *error = "cannot start " + ffmpeg + ": " + std::strerror(rc);
    return nullptr;
  }
  FrameSink* s = new FrameSink;
  s->video = true;
  s->width = width;
  s->height = height;
  s->fd = pipeFds[1];
  s->encoder = pid;
  return SinkStart(s);
}

FrameSink* FrameSinkOpenPng(const std::string& folder, int32_t width, int32_t height, std::string* error) {
  mkdir(folder.c_str(), 0777);
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = "cannot make the folder " + folder;
    return nullptr;
  }
  FrameSink* s = new FrameSink;
  s->video = false;
  s->width = width;
  s->height = height;
  s->folder = folder;
  return SinkStart(s);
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
  s->queue.emplace_back(frame, number);
  s->changed.notify_all();
}

bool FrameSinkClose(FrameSink* s, std::string* error) {
  {
    std::lock_guard<std::mutex> hold(s->lock);
    s->closing = true;
    s->changed.notify_all();
  }
  s->writer.join();
  std::string failure = s->error;
  if (s->video) {
    close(s->fd);
    int status = 0;
    while (waitpid(s->encoder, &status, 0) < 0 && errno == EINTR) {
    }
    if (failure.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
      failure = "ffmpeg failed to encode the video";
  }
  delete s;
  if (!failure.empty()) *error = failure;
  return failure.empty();
}
