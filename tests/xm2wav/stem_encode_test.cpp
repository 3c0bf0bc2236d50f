// The stems' one-pass encoding against the mixer's own conversions of the running sums, on every
// processor path: rounding ties, clamps, differences past full scale, NaN, tails of odd lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "player/mixer.h"
#include "player/mixer_lanes.h"
#include "player/pcm16.h"
#include "player/pcm_wide.h"
#include "tools/xm2wav/stem_encode.h"

namespace {

// What the files must hold: sum the stems in order from 0 in float; a float stem is its own values,
// an integer one the rounding of the sum up to it less the rounding before it, clamped.
void Expected(WavFormat format, const std::vector<std::vector<float>>& stems, int32_t values,
              std::vector<std::vector<uint8_t>>* bytes, std::vector<uint8_t>* mix) {
  const size_t sample = (size_t)WavFrameBytes(format) / 2;
  std::vector<float> sum((size_t)values, 0.0f);
  std::vector<int32_t> before((size_t)values, 0), now((size_t)values);
  auto rounded = [&](const std::vector<float>& x) {
    if (format == WavS16) {
      std::vector<int16_t> r((size_t)values);
      Pcm16FromFloats(r.data(), x.data(), values, MixerLanes4);
      for (int32_t i = 0; i < values; ++i) now[(size_t)i] = r[(size_t)i];
    } else {
      for (int32_t i = 0; i < values; ++i) now[(size_t)i] = PcmTo24(x[(size_t)i]);
    }
  };
  auto put = [&](uint8_t* to, const std::vector<int32_t>& v) {
    for (size_t i = 0; i < v.size(); ++i)
      for (size_t b = 0; b < sample; ++b) to[sample * i + b] = (uint8_t)(v[i] >> (8 * b));
  };
  bytes->assign(stems.size(), std::vector<uint8_t>(sample * (size_t)values));
  mix->assign(sample * (size_t)values, 0);
  for (size_t k = 0; k < stems.size(); ++k) {
    for (int32_t i = 0; i < values; ++i) sum[(size_t)i] += stems[k][(size_t)i];
    if (format == WavF32) {
      MixToFloat32((*bytes)[k].data(), stems[k].data(), values);
      continue;
    }
    rounded(sum);
    const int32_t lowest = format == WavS16 ? -32768 : Pcm24Lowest, highest = format == WavS16 ? 32767 : Pcm24Highest;
    std::vector<int32_t> step((size_t)values);
    for (int32_t i = 0; i < values; ++i)
      step[(size_t)i] = std::min(highest, std::max(lowest, now[(size_t)i] - before[(size_t)i]));
    put((*bytes)[k].data(), step);
    before = now;
  }
  if (format == WavF32) MixToFloat32(mix->data(), sum.data(), values);
  else put(mix->data(), before);
}

// Stems of awkward values: halves (rounding ties), loud ones whose sum leaves full scale and
// comes back, a channel's jump of more than full scale, a NaN, and plain quiet sound.
std::vector<std::vector<float>> Fixture(int32_t count, int32_t values, bool withNaN) {
  std::vector<std::vector<float>> stems((size_t)count, std::vector<float>((size_t)values));
  uint32_t seed = 12345;
  for (int32_t k = 0; k < count; ++k) {
    for (int32_t i = 0; i < values; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const int32_t r = (int32_t)(seed >> 8) % 20001 - 10000;
      float x = (float)r * 0.37f;
      switch ((i + k) % 7) {
        case 0: x = (float)(2 * (std::abs(r) / 8) + 1) + 0.5f; break;  // a tie on an odd number
        case 1: x = (float)(r / 64) / 256.0f + 0.5f / 256; break;  // a tie in 24 bits
        case 2: x = k % 2 == 0 ? 30000.0f : -29000.0f; break;  // over full scale, then back
        case 3: x = k == 1 ? -70000.0f : 40000.0f; break;      // a step past 16 bits' range
        case 4: x = -(float)(2 * (std::abs(r) / 8) + 1) - 0.5f; break;  // and below 0
        case 5: x = k == 2 ? -3e9f : k == 3 ? 3e9f : x; break;  // past 32-bit integers
        default: break;
      }
      stems[(size_t)k][(size_t)i] = x;
    }
  }
  if (withNaN && count > 1 && values > 5) stems[1][5] = std::nanf("");
  return stems;
}

TEST(StemEncode, EveryPathWritesTheRunningSumsRounding) {
  std::vector<int32_t> lanes = {MixerLanes4};
  if (MixerLanesAvailable(MixerLanes8)) lanes.push_back(MixerLanes8);
  const struct {
    WavFormat format;
    int32_t count;
    int32_t values;
  } cases[] = {
      {WavS16, 5, 1768}, {WavS16, 3, 37}, {WavS16, 3, 7}, {WavS16, 1, 16}, {WavS16, 0, 40},
      {WavS24, 5, 1768}, {WavS24, 3, 37}, {WavS24, 3, 3}, {WavS24, 2, 8},
      {WavF32, 5, 1768}, {WavF32, 3, 37}, {WavF32, 3, 3},  {WavF32, 0, 21},
  };
  for (const auto& c : cases) {
    for (int32_t lane : lanes) {
      for (bool withNaN : {false, true}) {
        const std::vector<std::vector<float>> fixture = Fixture(c.count, c.values, withNaN);
        std::vector<std::vector<uint8_t>> want;
        std::vector<uint8_t> wantMix;
        Expected(c.format, fixture, c.values, &want, &wantMix);

        std::vector<std::vector<float>> stems = fixture;
        const size_t size = (size_t)WavFrameBytes(c.format) / 2 * (size_t)c.values;
        std::vector<std::vector<uint8_t>> got((size_t)c.count, std::vector<uint8_t>(size + 8, 0xEE));
        std::vector<uint8_t> gotMix(size + 8, 0xEE);
        std::vector<float*> from;
        std::vector<uint8_t*> to;
        for (int32_t k = 0; k < c.count; ++k) {
          from.push_back(stems[(size_t)k].data());
          to.push_back(got[(size_t)k].data());
        }
        EncodeStems(c.format, from.data(), to.data(), c.count, gotMix.data(), c.values, lane);

        const std::string what = "format " + std::to_string(c.format) + ", " + std::to_string(c.count) + " stems, " +
                                 std::to_string(c.values) + " values, lanes " + std::to_string(lane) +
                                 (withNaN ? ", NaN" : "");
        EXPECT_EQ(std::vector<uint8_t>(gotMix.begin(), gotMix.begin() + (long)size), wantMix) << what << ": mix";
        for (int32_t k = 0; k < c.count; ++k) {
          EXPECT_EQ(std::vector<uint8_t>(got[(size_t)k].begin(), got[(size_t)k].begin() + (long)size), want[(size_t)k])
              << what << ": stem " << k;
          for (float x : stems[(size_t)k]) ASSERT_EQ(x, 0.0f) << what << ": stem " << k << " left uncleared";
        }
      }
    }
  }
}

}  // namespace
