// Little-endian byte buffers and file output shared by the media generator's writers.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline void Put8(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)); }
inline void Put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
inline void PutFloat(Bytes& b, float f) {
  uint32_t v;
  __builtin_memcpy(&v, &f, 4);
  Put32(b, v);
}
// A fixed-width text field, padded with zero bytes (or cut).
inline void PutText(Bytes& b, const std::string& s, size_t width) {
  for (size_t i = 0; i < width; ++i) b.push_back(i < s.size() ? uint8_t(s[i]) : 0);
}

// Writes the whole buffer; returns false (after a message) when the file cannot be written.
inline bool WriteFile(const std::string& path, const Bytes& b) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "mediagen: cannot write %s\n", path.c_str());
    return false;
  }
  bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) std::fprintf(stderr, "mediagen: write failed on %s\n", path.c_str());
  return ok;
}

// Deterministic pseudo-random numbers (xorshift32), so that every run writes the same bytes.
struct Rng {
  uint32_t state;
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  // Uniform in [-1, 1).
  double Signed() { return double(Next()) / 2147483648.0 - 1.0; }
  // Uniform in [0, 1).
  double Unit() { return double(Next()) / 4294967296.0; }
};
