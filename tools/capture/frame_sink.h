// Where captured frames go while the show renders on: an ffmpeg encoder through a pipe, a folder
// of PNG files, or a raw RGB stream, fed by a writer thread so that encoding overlaps rendering.
#pragma once

#include <cstdint>
#include <string>

struct FrameSink;
struct WholeFileSet;  // platform/offline/whole_file.h

// Frames are RGBX rows as OpenGL reads them, bottom row first, width * height * 4 bytes.
// Starts ffmpeg encoding H.264 (x264 at that speed preset) into videoPath, an MP4 whatever its
// name ends in; the writer turns each frame into 4:2:0 YUV itself, a third of the bytes through
// the pipe and cheaper than ffmpeg's general converter. `faststart` puts the index before the pictures, which costs a rewrite of
// the whole file at the end: for a file that is played, not one that is muxed again. Null with
// *error set when it cannot start.
FrameSink* FrameSinkOpenVideo(const std::string& ffmpeg, const std::string& videoPath, int32_t width,
                              int32_t height, uint32_t fps, const std::string& preset, bool faststart,
                              std::string* error);
// Every frame as FOLDER/frame-NNNNNN.png (the folder must exist), each one of the run's outputs.
FrameSink* FrameSinkOpenPng(const std::string& folder, int32_t width, int32_t height, WholeFileSet* outputs,
                            std::string* error);
// Every frame as packed 8-bit RGB, top row first, one after the other, into a file or, for "-",
// standard output: what any encoder takes as raw rgb24 video. The file is one of the run's
// outputs: written under PATH.part, renamed or removed with the others.
FrameSink* FrameSinkOpenRaw(const std::string& path, int32_t width, int32_t height, WholeFileSet* outputs,
                            std::string* error);
// A buffer to read the next frame into; waits while every buffer is still being written.
uint8_t* FrameSinkAcquire(FrameSink* sink);
void FrameSinkSubmit(FrameSink* sink, uint8_t* frame, uint64_t number);
// True, with *error set, once a write has failed: the writer takes no more frames, and the
// capture should stop at once rather than render on.
bool FrameSinkFailed(FrameSink* sink, std::string* error);
// For a program that ends at once (out of memory): stops the encoder, without waiting for the
// writer.
void FrameSinkAbandon(FrameSink* sink);
// Where the writer's time went, in seconds.
struct FrameSinkStats {
  double writerCpu;    // the writer thread's CPU time
  double writeWall;    // time blocked handing frames to the encoder or the files
  double encoderCpu;   // ffmpeg's CPU time, all its threads (video only)
  double writerWall, writerRun, writerQueued;  // the writer's life, time on a core, time waiting for one
};

// Writes what is queued, ends the encoder and frees the sink; false with *error on any failure
// (the caller removes the outputs).
// Fills *stats when given.
bool FrameSinkClose(FrameSink* sink, std::string* error, FrameSinkStats* stats = nullptr);
