// quorvask-spectral-distance A.wav B.wav [--frames]: how far apart two renders sound, in dB;
// --frames also prints each frame's distance, to find where they part.
//
// Each 16-bit stereo WAV at 44100 Hz is cut into frames of 2048 values (46 ms) per side, windowed
// (Hann) and turned into magnitude spectra; the spectra are folded into semitone bands from 27.5 Hz
// (A0) to 16.7 kHz, and each band's level taken in dB with a floor 90 dB below full scale. The
// distance is the mean absolute difference of the band levels, over bands, sides and frames. The
// shorter render is padded with silence, so a note one side leaves out counts.
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int FrameSize = 2048;
constexpr double Rate = 44100.0;
constexpr double FloorDb = -90.0;

struct Wav {
  std::vector<float> left, right;
};

uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
uint16_t U16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

bool ReadWav(const char* path, Wav* out) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  std::fclose(f);
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return false;
  int channels = 0, bits = 0;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const uint32_t size = U32(&bytes[at + 4]);
    const uint8_t* body = &bytes[at + 8];
    const size_t available = bytes.size() - at - 8 < size ? bytes.size() - at - 8 : size;
    if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && available >= 16) {
      channels = U16(body + 2);
      bits = U16(body + 14);
    } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
      if (bits != 16 || (channels != 1 && channels != 2)) return false;
      const size_t frames = available / (2 * channels);
      for (size_t i = 0; i < frames; ++i) {
        const int16_t l = (int16_t)U16(body + 2 * channels * i);
        const int16_t r = channels == 2 ? (int16_t)U16(body + 2 * channels * i + 2) : l;
        out->left.push_back(l / 32768.0f);
        out->right.push_back(r / 32768.0f);
      }
      return true;
    }
    at += 8 + size + (size & 1);
  }
  return false;
}

void Fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2.0 * M_PI / (double)len;
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w(1.0);
      for (size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= step;
      }
    }
  }
}

constexpr int FirstBand = 21;  // MIDI note of 27.5 Hz
constexpr int LastBand = 131;  // about 16.7 kHz
constexpr int Bands = LastBand - FirstBand + 1;

// Band levels in dB of one frame starting at `from` (past the end: silence).
std::vector<double> BandLevels(const std::vector<float>& x, size_t from) {
  std::vector<std::complex<double>> a(FrameSize);
  for (int i = 0; i < FrameSize; ++i) {
    const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / (FrameSize - 1));
    a[i] = from + i < x.size() ? x[from + i] * window : 0.0;
  }
  Fft(a);
  std::vector<double> power(Bands, 0.0);
  for (int k = 1; k < FrameSize / 2; ++k) {
    const double hz = k * Rate / FrameSize;
    const int band = (int)std::lround(69.0 + 12.0 * std::log2(hz / 440.0));
    if (band < FirstBand || band > LastBand) continue;
    power[band - FirstBand] += std::norm(a[k]);
  }
  std::vector<double> db(Bands);
  // A full-scale sine fills its band with (FrameSize / 4)^2: that is 0 dB.
  const double full = (FrameSize / 4.0) * (FrameSize / 4.0);
  for (int b = 0; b < Bands; ++b) {
    const double level = 10.0 * std::log10(power[b] / full + 1e-30);
    db[b] = level < FloorDb ? FloorDb : level;
  }
  return db;
}

}  // namespace

int main(int argc, char** argv) {
  const bool frames = argc == 4 && std::strcmp(argv[3], "--frames") == 0;
  if (argc != 3 && !frames) {
    std::fprintf(stderr, "usage: quorvask-spectral-distance A.wav B.wav [--frames]\n");
    return 2;
  }
  Wav a, b;
  if (!ReadWav(argv[1], &a) || !ReadWav(argv[2], &b)) {
    std::fprintf(stderr, "quorvask-spectral-distance: cannot read %s as 16-bit PCM\n", !ReadWav(argv[1], &a) ? argv[1] : argv[2]);
    return 1;
  }
  const size_t length = a.left.size() > b.left.size() ? a.left.size() : b.left.size();
  double sum = 0.0;
  size_t count = 0;
  for (size_t from = 0; from < length; from += FrameSize) {
    double frame = 0.0;
    for (int side = 0; side < 2; ++side) {
      const std::vector<double> la = BandLevels(side == 0 ? a.left : a.right, from);
      const std::vector<double> lb = BandLevels(side == 0 ? b.left : b.right, from);
      for (int i = 0; i < Bands; ++i) frame += std::fabs(la[i] - lb[i]);
      count += Bands;
    }
    sum += frame;
    if (frames) std::printf("%8.3f s %8.3f\n", (double)from / Rate, frame / (2.0 * Bands));
  }
  std::printf("%.3f\n", count != 0 ? sum / (double)count : 0.0);
  return 0;
}
