// The capture tool's command line: setup choices, what to capture and where.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/choices.h"

constexpr uint32_t CaptureShowEndMs = 171700;

struct CaptureOptions {
  int32_t row = ResolutionDefaultRow;  // the setup dialog's resolution row
  int32_t width = ResolutionTable[ResolutionDefaultRow][0], height = ResolutionTable[ResolutionDefaultRow][1];
  bool customSize = false;  // a 4:3 size the dialog does not offer: rendered at it, not scaled
  bool windowed = false;
  bool music = true;
  uint32_t fps = 60;                 // the frame rate the show is stepped at
  std::vector<uint32_t> at;          // show times of single frames, sorted, no repeats
  std::string out;                   // folder for the single frames
  std::string sheet;                 // contact sheet: one small frame every `everyMs`
  uint32_t everyMs = 10000;
  std::string video;                 // the video file
  // x264 speed preset: the encoder takes as much CPU as the rasterizer, and a 2-core machine
  // must capture in half the show's length; the sink puts back what ultrafast leaves out.
  std::string preset = "ultrafast";
  std::string png;                   // folder for every frame as PNG
  std::string raw;                   // every frame as raw RGB into this file, "-" for stdout
  std::string wav;                   // the sound of the span
  uint32_t fromMs = 0, toMs = CaptureShowEndMs;
  bool stats = false;                // say where the time went
  bool help = false;
  bool version = false;
};

// Parses argv[1..]; on a mistake returns false with a message for the user in *error.
bool CaptureParseOptions(int argc, const char* const* argv, CaptureOptions* options, std::string* error);
extern const char CaptureUsage[];
