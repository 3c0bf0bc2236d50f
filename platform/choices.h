// The choices a user gives, as the setup dialog and the command lines read them: the window
// sizes on offer and whole numbers.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

constexpr int ResolutionCount = 3;
constexpr int ResolutionDefaultRow = 2;  // 1024x768
inline constexpr char ResolutionLabels[ResolutionCount][9] = {"640x480", "800x600", "1024x768"};
inline constexpr int32_t ResolutionTable[ResolutionCount][2] = {{640, 480}, {800, 600}, {1024, 768}};  // width, height

// The row whose label is `text` exactly, or -1.
inline int ResolutionFind(const char* text) {
  for (int row = 0; row < ResolutionCount; ++row)
    if (std::strcmp(text, ResolutionLabels[row]) == 0) return row;
  return -1;
}

// "640x480, 800x600 and 1024x768", for messages.
inline std::string ResolutionNames() {
  std::string names;
  for (int row = 0; row < ResolutionCount; ++row)
    names += std::string(row == 0 ? "" : row + 1 < ResolutionCount ? ", " : " and ") + ResolutionLabels[row];
  return names;
}

// A whole number below 2^32 written in decimal digits and nothing else: no sign, no spaces (which
// strtoull alone would skip), as the page reads the same lists.
inline bool WholeNumberParse(const std::string& text, uint32_t* value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
  if (errno || v > 0xFFFFFFFFull) return false;
  *value = uint32_t(v);
  return true;
}
