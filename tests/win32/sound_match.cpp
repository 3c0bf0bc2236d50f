// sound_match REFERENCE.wav CAPTURE.raw [MIN_CORRELATION] [MIN_SECONDS]: aligns a captured
// 16-bit stereo 44100 Hz raw stream with a reference render and checks that they match.
// The capture is held piece by piece between runs of silence: silence where sound was lost is
// counted, music skipped or heard twice is not a match. Exit 0 on a match, 1 otherwise.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int Rate = 44100;
constexpr int Decimation = 8;
constexpr long MinGapFrames = 64;         // shorter runs of silence are the music's own
constexpr long MinPieceFrames = Rate / 2;  // shorter pieces are too short to align
constexpr long LagTolerance = 2;           // frames: what the full-rate alignment may miss

bool ReadFile(const char* path, std::vector<uint8_t>* bytes) {
  FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  uint8_t chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes->insert(bytes->end(), chunk, chunk + got);
  std::fclose(file);
  return true;
}

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
uint16_t Le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

// Interleaved stereo samples from 16-bit PCM bytes.
std::vector<float> Samples(const uint8_t* data, size_t bytes) {
  std::vector<float> samples(bytes / 4 * 2);
  for (size_t i = 0; i < samples.size(); i++) samples[i] = (int16_t)Le16(data + 2 * i);
  return samples;
}

// The same from 32-bit float PCM, scaled to the 16-bit range.
std::vector<float> FloatSamples(const uint8_t* data, size_t bytes) {
  std::vector<float> samples(bytes / 8 * 2);
  for (size_t i = 0; i < samples.size(); i++) {
    const uint32_t bits = Le32(data + 4 * i);
    float value;
    std::memcpy(&value, &bits, 4);
    // Bytes that are not samples of this kind read as anything; keep them finite.
    samples[i] = std::isfinite(value) && std::fabs(value) <= 2.0f ? value * 32768.0f : 0.0f;
  }
  return samples;
}

// The data chunk of a 16-bit stereo 44100 Hz WAV file.
bool WavSamples(const std::vector<uint8_t>& file, std::vector<float>* samples) {
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) || std::memcmp(file.data() + 8, "WAVE", 4)) return false;
  bool formatOk = false;
  for (size_t at = 12; at + 8 <= file.size();) {
    const uint32_t size = Le32(file.data() + at + 4);
    const uint8_t* body = file.data() + at + 8;
    const size_t available = file.size() - at - 8;
    if (!std::memcmp(file.data() + at, "fmt ", 4) && size >= 16 && available >= 16)
      formatOk = Le16(body) == 1 && Le16(body + 2) == 2 && Le32(body + 4) == Rate && Le16(body + 14) == 16;
    if (!std::memcmp(file.data() + at, "data", 4)) {
      if (!formatOk) return false;
      *samples = Samples(body, size < available ? size : available);
      return true;
    }
    at += 8 + size + (size & 1);
  }
  return false;
}

std::vector<float> Mono(const std::vector<float>& stereo, int decimation) {
  std::vector<float> mono(stereo.size() / 2 / decimation);
  for (size_t i = 0; i < mono.size(); i++) {
    float sum = 0;
    for (int k = 0; k < decimation; k++) sum += stereo[2 * (i * decimation + k)] + stereo[2 * (i * decimation + k) + 1];
    mono[i] = sum;
  }
  return mono;
}

// Pearson correlation of a[i] and b[i + lag] over count values from start (b indices in range).
double Correlation(const std::vector<float>& a, const std::vector<float>& b, long lag, size_t start, size_t count) {
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  for (size_t i = start; i < start + count; i++) {
    const double x = a[i], y = b[i + lag];
    sa += x;
    sb += y;
    saa += x * x;
    sbb += y * y;
    sab += x * y;
  }
  const double n = (double)count;
  const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
  if (va <= 0 || vb <= 0) return 0;
  return (sab - sa * sb / n) / std::sqrt(va * vb);
}

// The lag (capture index minus reference index) in [lo, hi] that correlates best over a window
// that starts at the reference's first sound.
long BestLag(const std::vector<float>& ref, const std::vector<float>& cap, long lo, long hi, size_t start,
             size_t window, double* best) {
  long bestLag = lo;
  *best = -2;
  for (long lag = lo; lag <= hi; lag++) {
    if ((long)start + lag < 0 || start + window + lag > cap.size() || start + window > ref.size()) continue;
    const double c = Correlation(ref, cap, lag, start, window);
    if (c > *best) {
      *best = c;
      bestLag = lag;
    }
  }
  return bestLag;
}

// The lag as above, for a window that starts at a given capture frame.
long BestLagAt(const std::vector<float>& ref, const std::vector<float>& cap, long lo, long hi, long capStart,
               long window, double* best) {
  long bestLag = lo;
  *best = -2;
  for (long lag = lo; lag <= hi; lag++) {
    const long refStart = capStart - lag;
    if (refStart < 0 || refStart + window > (long)ref.size() || capStart + window > (long)cap.size()) continue;
    const double c = Correlation(ref, cap, lag, (size_t)refStart, (size_t)window);
    if (c > *best) {
      *best = c;
      bestLag = lag;
    }
  }
  return bestLag;
}

// A frame that holds no sound: what a sound system plays when it was given nothing, give or
// take a dither of one step.
bool Silent(const std::vector<float>& stereo, long frame) {
  return std::fabs(stereo[2 * frame]) < 2 && std::fabs(stereo[2 * frame + 1]) < 2;
}

size_t FirstSound(const std::vector<float>& mono, float level) {
  for (size_t i = 0; i < mono.size(); i++)
    if (std::fabs(mono[i]) > level) return i;
  return mono.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: sound_match REFERENCE.wav CAPTURE.raw [MIN_CORRELATION] [MIN_SECONDS]\n");
    return 2;
  }
  const double minCorrelation = argc > 3 ? std::atof(argv[3]) : 0.99;
  const double minSeconds = argc > 4 ? std::atof(argv[4]) : 60;
  std::vector<uint8_t> refFile, capFile;
  if (!ReadFile(argv[1], &refFile) || !ReadFile(argv[2], &capFile)) {
    std::fprintf(stderr, "sound_match: cannot read the inputs\n");
    return 2;
  }
  std::vector<float> ref;
  if (!WavSamples(refFile, &ref)) {
    std::fprintf(stderr, "sound_match: %s is not a 16-bit stereo 44100 Hz WAV file\n", argv[1]);
    return 2;
  }
  // Coarse alignment at an eighth of the rate over 4 s from the first sound, lags -1 s to +10 s;
  // then the exact lag at the full rate around it. The capture holds what the sound system was
  // given: 16-bit samples as the program writes them, or 32-bit floats if it converted them.
  const std::vector<float> refCoarse = Mono(ref, Decimation);
  const size_t coarseStart = FirstSound(refCoarse, 64);
  std::vector<float> cap;
  long coarseLag = 0;
  for (int asFloat = 0; asFloat < 2; asFloat++) {
    cap = asFloat ? FloatSamples(capFile.data(), capFile.size()) : Samples(capFile.data(), capFile.size());
    double coarseBest = 0;
    coarseLag = BestLag(refCoarse, Mono(cap, Decimation), -Rate / Decimation, 10 * Rate / Decimation, coarseStart,
                        4 * Rate / Decimation, &coarseBest);
    std::printf("capture as %s: %.1f s, coarse alignment correlation %.4f\n", asFloat ? "32-bit float" : "16-bit",
                cap.size() / 2.0 / Rate, coarseBest);
    if (coarseBest >= 0.5) break;
  }
  std::printf("reference %.1f s\n", ref.size() / 2.0 / Rate);
  const std::vector<float> refMono = Mono(ref, 1), capMono = Mono(cap, 1), capCoarse = Mono(cap, Decimation);
  double fineBest = 0;
  const long lag = BestLag(refMono, capMono, coarseLag * Decimation - 2 * Decimation,
                           coarseLag * Decimation + 2 * Decimation, coarseStart * Decimation, 2 * Rate, &fineBest);
  std::printf("lag %ld frames (%.4f s), alignment correlation %.5f\n", lag, (double)lag / Rate, fineBest);

  // The capture in pieces between runs of silence, where the sound system was given nothing in
  // time. Each piece is the music at one lag. After a silence the music goes on where it stopped
  // or as far on as the silence lasted: the lag grows by at most the silence. Music skipped (the
  // lag shrinks) or heard twice (it grows by more) is a fault of the program, not a loss.
  const long capFrames = (long)cap.size() / 2, refFrames = (long)ref.size() / 2;
  long currentLag = lag, matched = 0, unchecked = 0, silent = 0, gaps = 0, at = lag > 0 ? lag : 0;
  while (at < capFrames) {
    long gapEnd = at;
    while (gapEnd < capFrames && Silent(cap, gapEnd)) gapEnd++;
    const long gap = gapEnd - at;
    long end = gapEnd, quiet = 0;
    while (end < capFrames && quiet < MinGapFrames) {
      quiet = Silent(cap, end) ? quiet + 1 : 0;
      end++;
    }
    if (quiet >= MinGapFrames) end -= quiet;
    at = end;
    if (gap >= MinGapFrames) {
      silent += gap;
      gaps++;
    }
    const long length = end - gapEnd;
    if (length < MinPieceFrames || gapEnd - currentLag >= refFrames) {
      unchecked += length;
      continue;
    }
    // The lag that holds over the piece's first second: the last one, else the best near it.
    const long window = std::min(length, (long)Rate);
    const auto holds = [&](long l) {
      return gapEnd - l >= 0 && gapEnd - l + window <= refFrames &&
             Correlation(refMono, capMono, l, gapEnd - l, window) >= minCorrelation;
    };
    long pieceLag = currentLag;
    if (!holds(pieceLag)) {
      double best = 0;
      // Up to 4 s of the piece at an eighth of the rate, then the exact lag at the full rate.
      const long coarse = BestLagAt(refCoarse, capCoarse, (currentLag - 5 * Rate) / Decimation,
                                    (currentLag + gap + 5 * Rate) / Decimation, gapEnd / Decimation,
                                    std::min(length, 4L * Rate) / Decimation, &best);
      pieceLag = BestLagAt(refMono, capMono, coarse * Decimation - 8 * Decimation, coarse * Decimation + 8 * Decimation,
                           gapEnd, window, &best);
      if (!holds(pieceLag)) {
        std::printf("FAIL: the capture from %.3f s is not the music at any lag near %.3f s\n",
                    (double)gapEnd / Rate, (double)currentLag / Rate);
        return 1;
      }
    }
    const long shift = pieceLag - currentLag;
    if (shift < -LagTolerance || shift > gap + LagTolerance) {
      std::printf("FAIL: after %.3f s of silence at %.3f s the music %s %.3f s\n", (double)gap / Rate,
                  (double)(gapEnd - gap) / Rate, shift < 0 ? "skipped" : "went back", (double)(shift < 0 ? -shift : shift - gap) / Rate);
      return 1;
    }
    const long checked = std::min(length, refFrames - (gapEnd - pieceLag));
    const double c = Correlation(ref, cap, 2 * pieceLag, 2 * (gapEnd - pieceLag), 2 * checked);
    if (!(c >= minCorrelation)) {
      std::printf("FAIL: the piece at %.3f s (%.3f s long) correlates %.5f with the music at one lag\n",
                  (double)gapEnd / Rate, (double)length / Rate, c);
      return 1;
    }
    if (shift != 0) std::printf("after %.3f s of silence at %.3f s the lag is %ld frames\n", (double)gap / Rate,
                                (double)gapEnd / Rate, pieceLag);
    currentLag = pieceLag;
    matched += checked;
  }
  std::printf("%.1f s of music in order, %ld gaps of %.3f s of silence in all, %.3f s in pieces too short to hold\n",
              (double)matched / Rate, gaps, (double)silent / Rate, (double)unchecked / Rate);
  if (matched < (long)(minSeconds * Rate)) {
    std::printf("FAIL: only %.1f s of music, at least %.1f s needed\n", (double)matched / Rate, minSeconds);
    return 1;
  }
  std::printf("sound matches\n");
  return 0;
}
