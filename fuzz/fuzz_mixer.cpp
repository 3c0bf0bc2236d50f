// Fuzz target: the mixer alone, on voices as the voice update sets them. An input picks the output
// rate and a few samples (up to more than 2^24 frames, every loop kind) and runs a program of
// voice changes (triggers at any start offset, volumes, panning, any period the slides can reach,
// restarts) and short mixing pieces. After every piece each voice must lie inside its sample, its
// ramp and levels in range, and the output finite. The program runs on every version of the inner
// loops the processor has (four, eight, sixteen frames a pass), which must agree to the bit. Reads outside a sample's data are caught by
// AddressSanitizer: every sample's data block ends exactly where its room ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/mixer_program.h"
#include "fuzz/song_check.h"
#include "player/channel.h"
#include "player/mixer.h"
#include "player/mixer_lanes.h"
#include "player/output.h"
#include "player/song.h"

namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at;
  uint32_t Take(int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i, ++at) v |= (uint32_t)(at < size ? data[at] : 0) << (8 * i);
    return v;
  }
  bool Done() const { return at >= size; }
};

// One block for the long samples, allocated once: a long sample sits at its end.
NOT_FUZZED int16_t* LongBlock() {
  static int16_t* block = [] {
    const size_t values = MixerLongSample + 65536 + SampleRoom;
    int16_t* b = static_cast<int16_t*>(std::calloc(values, sizeof(int16_t)));
    for (size_t i = 0; i < values; ++i) b[i] = (int16_t)(i * 2654435761u >> 16);
    return b;
  }();
  return block;
}

struct TestSamples {
  Sample samples[MixerSampleMax];
  int16_t* owned[MixerSampleMax] = {};
  int32_t count = 0;
  ~TestSamples() {
    for (int16_t* p : owned) delete[] p;
  }
};

// Builds the samples as the loader leaves them: loop inside the data, guard value after the loop.
void ReadSamples(Reader& in, TestSamples& out) {
  out.count = 1 + in.Take(1) % MixerSampleMax;
  for (int32_t k = 0; k < out.count; ++k) {
    const uint32_t kind = in.Take(1);
    const bool isLong = (kind & 4) != 0;
    const uint32_t length = in.Take(2) + (isLong ? MixerLongSample : 0);
    uint32_t loopStart = in.Take(4);
    uint32_t loopLength = in.Take(4);
    const uint32_t seed = in.Take(1);
    Sample& s = out.samples[k];
    s = Sample{};
    s.bits = 16;
    s.volume = 64;
    s.length = length;
    uint8_t mode = (kind & 3) == 1 ? LoopModeForward : ((kind & 3) == 2 ? LoopModePingPong : LoopModeNone);
    if (length == 0) continue;  // like the empty sample: no data
    loopStart %= length;
    loopLength = 1 + loopLength % (length - loopStart);
    if (mode == LoopModeNone) {
      loopStart = 0;
      loopLength = length;
    }
    s.loopStart = loopStart;
    s.loopLength = loopLength;
    s.loopMode = mode;
    if (isLong) {
      s.data = LongBlock() + (65536 - (length - MixerLongSample));
    } else {
      out.owned[k] = new int16_t[length + SampleRoom]();
      s.data = out.owned[k];
      uint32_t x = seed * 0x01010101u + 1;
      for (uint32_t i = 0; i < length; ++i) {
        x = x * 1664525u + 1013904223u;
        s.data[i] = (int16_t)(x >> 16);
      }
    }
    const uint32_t loopEnd = loopStart + loopLength;
    if (mode == LoopModeForward) s.data[loopEnd] = s.data[loopStart];
    if (mode == LoopModePingPong) s.data[loopEnd] = s.data[loopEnd - 1];
    if (mode == LoopModeNone) s.data[loopEnd] = 0;
  }
}

NOT_FUZZED void CheckVoices(const float* out, int32_t frames) {
  for (const Voice& v : VoiceTable) {
    Check(v.direction == 1 || v.direction == 2);
    Check(v.rampFramesLeft >= 0 && v.rampFramesLeft <= RampLength);
    Check(v.levelLeft >= 0 && v.levelLeft <= 255 * 256 && v.levelRight >= 0 && v.levelRight <= 255 * 256);
    const Sample* s = v.sample;
    if (s == nullptr || s->length == 0) continue;
    Check(v.positionInt < (uint64_t)s->loopStart + s->loopLength);
    Check(v.direction == 1 || (s->loopMode == LoopModePingPong && v.positionInt + 1 >= s->loopStart));
  }
  for (int32_t i = 0; i < 2 * frames; ++i) Check(out[i] == out[i] && out[i] < 1e7f && out[i] > -1e7f);
}

// Runs the program once on the given version of the loops; the sound is appended to `sound`.
void Run(const uint8_t* data, size_t size, int32_t lanes, std::vector<float>& sound) {
  Reader in{data, size, 0};
  const int32_t rate = MixerRates[in.Take(1) % MixerRateCount];
  PlayerPrepareRate(rate);  // clears every voice
  MixerLanes = lanes;
  TestSamples samples;
  ReadSamples(in, samples);
  Channel channels[32] = {};
  for (int32_t c = 0; c < 32; ++c) channels[c].voice = &VoiceTable[c];
  Song song{};
  song.globalVolume = 64;
  static float piece[2 * MixerPieceMax];
  static int16_t pcm[2 * MixerPieceMax];
  for (int32_t ops = 0; ops < 512 && !in.Done(); ++ops) {
    const uint32_t op = in.Take(1) % MixerOpCount;
    Channel& c = channels[in.Take(1) % 32];
    Sample* sample = &EmptySample;
    switch (op) {
      case MixerOpTrigger: {
        const uint32_t which = in.Take(1) % (samples.count + 1);
        if (which < (uint32_t)samples.count) sample = &samples.samples[which];
        c.voice->startOffset = in.Take(4);
        c.updateFlags = ChannelUpdateTrigger | ChannelUpdateVolume | ChannelUpdatePanning | ChannelUpdateFrequency;
        break;
      }
      case MixerOpVolume: {
        c.volume = in.Take(1) % 65;
        c.envelopeVolume = in.Take(1) % 65;
        const uint32_t fadeout = in.Take(2);
        c.fadeoutVolume = fadeout == 65535 ? 65536 : (int32_t)fadeout;
        song.globalVolume = in.Take(1) % 65;
        c.updateFlags = ChannelUpdateVolume;
        break;
      }
      case MixerOpPanning:
        c.panning = in.Take(1);
        c.envelopePanning = in.Take(1) % 65;
        c.updateFlags = ChannelUpdatePanning;
        break;
      case MixerOpFrequency: {
        const int32_t period = (int32_t)in.Take(4);
        c.period = period < -(1 << 30) ? -(1 << 30) : (period > (1 << 30) ? (1 << 30) : period);
        c.periodDelta = (int16_t)in.Take(2);
        song.flags = (uint16_t)(in.Take(1) & SongFlagLinear);
        c.updateFlags = ChannelUpdateFrequency;
        break;
      }
      case MixerOpRestart: c.updateFlags = ChannelUpdateRestart; break;
      case MixerOpMix: {
        const int32_t frames = 1 + (int32_t)(in.Take(2) % MixerPieceMax);
        std::memset(piece, 0, sizeof(float) * 2 * frames);
        MixVoices(piece, frames);
        CheckVoices(piece, frames);
        MixToPcm16(pcm, piece, frames);
        sound.insert(sound.end(), piece, piece + 2 * frames);
        continue;
      }
      default: continue;
    }
    if (op == MixerOpTrigger) {
      // The voice update reads the sample only on a trigger; it keeps its own pointer after that.
      ChannelUpdateVoice(&c, sample, &song);
    } else {
      ChannelUpdateVoice(&c, c.voice->sample != nullptr ? c.voice->sample : &EmptySample, &song);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int32_t best = [] {
    MixerPrepare(44100);
    return MixerBestLanes();
  }();
  static std::vector<float> narrow, wide;
  narrow.clear();
  Run(data, size, MixerLanes4, narrow);
  static Voice after[VoiceCount];
  std::memcpy(after, VoiceTable, sizeof VoiceTable);
  for (int32_t lanes = MixerLanes8; lanes <= best; ++lanes) {
    wide.clear();
    Run(data, size, lanes, wide);
    Check(narrow.size() == wide.size());
    Check(narrow.empty() || std::memcmp(narrow.data(), wide.data(), narrow.size() * sizeof(float)) == 0);
    for (int32_t i = 0; i < VoiceCount; ++i) {
      // The sample pointers differ between the runs (fresh samples); everything else must not.
      Voice a = after[i], b = VoiceTable[i];
      Check((a.sample == nullptr) == (b.sample == nullptr));
      a.sample = b.sample = nullptr;
      Check(std::memcmp(&a, &b, sizeof(Voice)) == 0);
    }
  }
  return 0;
}
