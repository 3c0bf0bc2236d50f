// Channel modulation: envelopes, vibrato, tremolo, portamento, tremor, periods and the voice update.
#include "player/channel.h"

#include <climits>
#include <cmath>
#include <cstdlib>

Channel ChannelTable[ChannelMax];

EnvelopeView VolumeEnvelope(Channel* c, const Instrument* ins) {
  return EnvelopeView{ins->volumePoints, ins->volumePointCount, ins->volumeType, ins->volumeSustain,
                      ins->volumeLoopStart, ins->volumeLoopEnd, &c->volumeEnvelopeTick,
                      &c->volumeEnvelopeIndex, &c->volumeEnvelopeValue, &c->envelopeVolume,
                      &c->volumeEnvelopeSlope, &c->volumeEnvelopeDone, ChannelUpdateVolume, false, nullptr};
}

EnvelopeView PanningEnvelope(Channel* c, const Instrument* ins) {
  return EnvelopeView{ins->panningPoints, ins->panningPointCount, ins->panningType,
                      ins->panningSustain, ins->panningLoopStart, ins->panningLoopEnd,
                      &c->panningEnvelopeTick, &c->panningEnvelopeIndex, &c->panningEnvelopeValue,
                      &c->envelopePanning, &c->panningEnvelopeSlope, &c->panningEnvelopeDone,
                      ChannelUpdatePanning, false, nullptr};
}

void ChannelInstrumentReset(Channel* c, const Sample* sample) {
  c->volume = sample->volume;
  c->panning = sample->panning;
  ChannelInstrumentRestart(c);
}

void ChannelInstrumentRestart(Channel* c) {
  c->envelopeVolume = 64;
  c->volumeEnvelopeIndex = c->volumeEnvelopeTick = c->volumeEnvelopeSlope = 0;
  c->envelopePanning = 32;
  c->panningEnvelopeIndex = c->panningEnvelopeTick = c->panningEnvelopeSlope = 0;
  c->keyReleased = 0;
  c->fadeoutVolume = 65536;
  c->volumeEnvelopeDone = c->panningEnvelopeDone = 0;
  c->autoVibratoSweepCounter = 0;
  c->autoVibratoPosition = 0;
  if ((c->waveControl & 0x0F) < 4) c->vibratoPosition = 0;
  if ((c->waveControl >> 4) < 4) c->tremoloPosition = 0;
  c->tremorCounter = 0;
  c->tremorPlaying = 0;
  c->tremorCountdown = 0;
  c->retrigCounter = 0;
  c->panningSustainHeld = 0;
  c->updateFlags |= ChannelUpdateVolume | ChannelUpdatePanning;
}

void EnvelopeStep(Channel* c, const EnvelopeView& e) {
  // More points than the record holds would read past it.
  const int32_t count = e.pointCount < EnvelopePointMax ? e.pointCount : (int32_t)EnvelopePointMax;
  int32_t& index = *e.index;
  int32_t& tick = *e.tick;
  if (index < count && tick == e.points[index].x) {
    if ((e.type & EnvelopeFlagLoop) && index == e.loopEnd && e.loopStart < count &&
        !(e.releasePassesLoop && (e.type & EnvelopeFlagSustain) && index == e.sustain && c->keyReleased != 0)) {
      index = e.loopStart;
      tick = e.points[index].x;
    }
    const int32_t i = index;
    if (i >= count - 1) {
      *e.output = e.points[i].y;
      *e.done = 1;
      c->updateFlags |= e.updateBit;
      return;
    }
    if ((e.type & EnvelopeFlagSustain) && i == e.sustain && (c->keyReleased == 0 || (e.held && *e.held))) {
      if (e.held) *e.held = 1;
      *e.output = e.points[i].y;
      c->updateFlags |= e.updateBit;
      return;
    }
    const int32_t dx = (int32_t)e.points[i + 1].x - (int32_t)e.points[i].x;
    const int32_t dy = (int32_t)e.points[i + 1].y - (int32_t)e.points[i].y;
    *e.slope = dx != 0 ? (int32_t)((int64_t)dy * 65536 / dx) : 0;
    *e.value = (int32_t)e.points[i].y * 65536;
    index = i + 1;
  } else if (index < count) {
    *e.value += *e.slope;
  }
  *e.output = *e.value >> 16;
  tick += 1;
  c->updateFlags |= e.updateBit;
}

namespace {

// The waveform and period arithmetic. Each function is kept out of line so that the tables
// below hold exactly what a direct call gives, on x87 builds too; the engine then looks values
// up instead of calling sin and pow for every channel on every tick.

// |sin| of a vibrato or tremolo position (64 steps a cycle), 0..255.
[[gnu::noinline]] int32_t WaveSineOf(int32_t p) {
  return (int32_t)(std::fabs(std::sin(2.0 * p * 0.049087375)) * 256.0);
}

// The automatic vibrato's sine at position q (256 steps a cycle), -63..63.
[[gnu::noinline]] int32_t AutoSineOf(int32_t q) {
  return (int32_t)(std::sin((double)q * (double)0.024543688f) * 64.0);
}

// The automatic vibrato's sine at position q rounded to the nearest, -64..64.
[[gnu::noinline]] int32_t AutoSineRoundedOf(int32_t q) {
  return (int32_t)std::lround(std::sin((double)q * (2.0 * 3.14159265358979323846 / 256.0)) * 64.0);
}

// The Amiga period of note k without finetune.
[[gnu::noinline]] int32_t AmigaBaseOf(int32_t k) {
  return (int32_t)(std::pow(2.0, (double)(132 - k) * (double)(1.0f / 12.0f)) * 13.375);
}

// The frequency of linear-table period offset x = 4608 - period + delta, in Hz.
[[gnu::noinline]] int64_t LinearFrequencyOf(int64_t x) {
  const double hz = 8363.0 * std::pow(2.0, (double)x * (double)(1.0f / 768.0f));
  return hz < 2147483647.0 ? (int64_t)hz : 2147483647;  // far beyond any real note
}

enum : int32_t { AmigaTableFirst = -1, AmigaTableSize = 256 };

struct WaveTables {
  int16_t waveSine[256];  // by position + 128: every value an 8-bit position can hold
  int8_t autoSine[256];   // by position 0..255
  int8_t autoSineRounded[256];
  int32_t amigaBase[AmigaTableSize];  // notes from AmigaTableFirst on
};

// Built on first use, on the thread that runs the engine.
const WaveTables& Tables() {
  static const WaveTables tables = [] {
    WaveTables t;
    for (int32_t i = 0; i < 256; ++i) t.waveSine[i] = (int16_t)WaveSineOf(i - 128);
    for (int32_t i = 0; i < 256; ++i) t.autoSine[i] = (int8_t)AutoSineOf(i);
    for (int32_t i = 0; i < 256; ++i) t.autoSineRounded[i] = (int8_t)AutoSineRoundedOf(i);
    for (int32_t i = 0; i < AmigaTableSize; ++i) t.amigaBase[i] = AmigaBaseOf(i + AmigaTableFirst);
    return t;
  }();
  return tables;
}

int32_t WaveSine(int32_t p) { return p >= -128 && p < 128 ? Tables().waveSine[p + 128] : WaveSineOf(p); }

// Frequencies already computed, by offset: a channel keeps its period for many ticks, and
// vibratos move among a few offsets.
struct FrequencyEntry {
  int64_t offset;
  int64_t hz;
};
FrequencyEntry FrequencyCache[1024] = {};
bool FrequencyCacheReady = false;

int64_t LinearFrequency(int64_t x) {
  if (!FrequencyCacheReady) {
    for (FrequencyEntry& e : FrequencyCache) e.offset = INT64_MIN;  // no offset is that
    FrequencyCacheReady = true;
  }
  FrequencyEntry& e = FrequencyCache[(uint64_t)x & 1023];
  if (e.offset != x) {
    e.offset = x;
    e.hz = LinearFrequencyOf(x);
  }
  return e.hz;
}

}  // namespace

// The half-sine of the tracker tradition, a half-cycle in 32 steps.
const uint8_t HalfSine[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
                              255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

void ChannelVibrato(Channel* c, bool fine) {
  const int32_t p = c->vibratoPosition;
  int32_t v;
  switch (c->waveControl & 3) {
    case 0: v = fine ? HalfSine[p & 31] : WaveSine(p); break;
    case 1: v = p >= 0 ? (8 * p) & 255 : 255 - ((8 * p) & 255); break;
    default: v = 255; break;
  }
  const int32_t d = ((v * c->vibratoDepth) >> 5) & (fine ? ~0 : ~3);
  c->periodDelta = p >= 0 ? -d : d;
  c->updateFlags |= ChannelUpdateFrequency;
}

void ChannelTremolo(Channel* c, bool fine) {
  const int32_t p = c->tremoloPosition;
  int32_t v;
  switch ((c->waveControl >> 4) & 3) {
    case 1:
      // The tracker's ramp turns by the sign of the vibrato's position, not the tremolo's.
      if (fine) v = c->vibratoPosition >= 0 ? 8 * (p & 31) : 255 - 8 * (p & 31);
      else v = p >= 0 ? 8 * (p & 31) : 255 - 8 * (p & 31);
      break;
    case 2: v = 255; break;
    default: v = fine ? HalfSine[p & 31] : WaveSine(p); break;
  }
  int32_t d = (v * c->tremoloDepth) >> 6;
  if (p < 0) {
    if (d > c->volume) d = c->volume;
    c->volumeDelta = -d;
  } else {
    if (d > 64 - c->volume) d = 64 - c->volume;
    c->volumeDelta = d;
  }
  int32_t next = p + c->tremoloSpeed;
  if (next > 31) next -= 64;
  c->tremoloPosition = (int8_t)next;
  c->updateFlags |= ChannelUpdateVolume;
}

namespace {

// The automatic vibrato as the tracker steps it: position and amplitude move before the lookup;
// the amplitude (8.8, in autoVibratoSweepCounter) grows by depth / sweep a tick, cut, while the key
// is held; amounts are cut toward 0 on either side.
void TrackerAutoVibrato(Channel* c, const Instrument* ins) {
  c->autoVibratoPosition = (c->autoVibratoPosition + ins->vibratoRate) & 255;
  const int32_t full = ins->vibratoDepth << 8;
  int32_t& amplitude = c->autoVibratoSweepCounter;
  if (ins->vibratoSweep == 0) {
    amplitude = full;
  } else if (c->keyReleased == 0) {
    amplitude += full / ins->vibratoSweep;
    if (amplitude > full) amplitude = full;
  }
  const int32_t q = c->autoVibratoPosition;
  int32_t v;
  switch (ins->vibratoType) {
    case 0: v = Tables().autoSineRounded[q]; break;  // the tracker's table: its peaks reach 64
    case 1: v = q < 128 ? 64 : -64; break;
    case 2: v = 64 - (((q >> 1) + 64) & 127); break;
    case 3: v = (128 - (384 - q) % 256) >> 1; break;
    default: v = 0; break;
  }
  c->periodDelta += v * amplitude / 16384;
  c->updateFlags |= ChannelUpdateFrequency;
}

}  // namespace

void ChannelAutoVibrato(Channel* c, const Instrument* ins, bool tracker) {
  if (tracker) {
    TrackerAutoVibrato(c, ins);
    return;
  }
  const int32_t q = c->autoVibratoPosition;
  int32_t v;
  switch (ins->vibratoType) {
    case 0: v = q >= 0 && q < 256 ? Tables().autoSine[q] : AutoSineOf(q); break;
    case 1: v = q < 128 ? 64 : -64; break;
    case 2: v = (128 - (q + 128) % 256) >> 1; break;
    case 3: v = (128 - (384 - q) % 256) >> 1; break;
    default: v = 0; break;  // no waveform defined: no automatic vibrato
  }
  int32_t d = ins->vibratoDepth * v;
  if (ins->vibratoSweep != 0) d = c->autoVibratoSweepCounter * d / ins->vibratoSweep;
  c->periodDelta += d >> 6;
  if (c->autoVibratoSweepCounter < ins->vibratoSweep) c->autoVibratoSweepCounter += 1;
  c->autoVibratoPosition += ins->vibratoRate;
  if (c->autoVibratoPosition > 255) c->autoVibratoPosition -= 256;
  c->updateFlags |= ChannelUpdateFrequency;
}

void ChannelTonePorta(Channel* c) {
  const int32_t speed = c->portaSpeed * 4;
  if (c->period < c->portaTarget) {
    c->period += speed;
    if (c->period > c->portaTarget) c->period = c->portaTarget;
  } else if (c->period > c->portaTarget) {
    c->period -= speed;
    if (c->period < c->portaTarget) c->period = c->portaTarget;
  }
  c->updateFlags |= ChannelUpdateFrequency;
}

void ChannelTonePortaStep(Channel* c) {
  const int32_t speed = c->portaSpeed * 4;
  if (c->portaDirection == PortaPeriodDown) {
    c->period -= speed;
    if (c->period <= c->portaTarget) {
      c->period = c->portaTarget;
      c->portaDirection = PortaPeriodUp;
    }
  } else if (c->portaDirection == PortaPeriodUp) {
    c->period += speed;
    if (c->period >= c->portaTarget) c->period = c->portaTarget;
  }
  c->updateFlags |= ChannelUpdateFrequency;
}

void ChannelTremorStep(Channel* c) {
  c->tremorCountdown = (int8_t)(c->tremorCountdown - 1);
  if (c->tremorCountdown < 0) {
    c->tremorPlaying ^= 1;
    c->tremorCountdown = (int8_t)(c->tremorPlaying ? c->tremorMemory >> 4 : c->tremorMemory & 15);
  }
  c->volumeDelta = c->tremorPlaying ? 0 : -c->volume;
  c->updateFlags |= ChannelUpdateVolume;
}

void ChannelTremor(Channel* c) {
  if (c->tremorCounter >= c->tremorOn) c->volumeDelta = -c->volume;
  c->tremorCounter += 1;
  if (c->tremorCounter >= c->tremorOn + c->tremorOff) c->tremorCounter = 0;
  c->updateFlags |= ChannelUpdateVolume;
}

namespace {

int32_t AmigaBase(int32_t k) {
  const int32_t i = k - AmigaTableFirst;
  return i >= 0 && i < AmigaTableSize ? Tables().amigaBase[i] : AmigaBaseOf(k);
}

// The square-root pan law's gains, 255 * sqrt(i / 256) rounded, for i = 0..256.
const uint8_t* SquareRootGains() {
  static const struct Table {
    uint8_t gain[257];
    Table() {
      for (int32_t i = 0; i <= 256; ++i) gain[i] = (uint8_t)std::lround(255.0 * std::sqrt(i / 256.0));
    }
  } table;
  return table.gain;
}

// The level at which openmpt123 plays FastTracker 2's files, in 256ths of the show's, by the
// song's channel count: FT2 mixes fewer channels louder. Measured at the even counts FT2 writes,
// a single voice at full volume; counts between are interpolated. Other trackers' files it plays
// at 195/256 whatever the count.
int32_t FollowersLevel(const Song* song) {
  if (song->flags & SongFlagOtherTracker) return 195;
  const int32_t channels = song->channelCount;
  static const struct {
    int32_t channels, level;
  } measured[] = {{4, 130}, {6, 110}, {8, 97}, {10, 91}, {12, 86}, {14, 81}, {16, 77}, {20, 74}, {24, 70}, {32, 66}};
  if (channels <= measured[0].channels) return measured[0].level;
  for (size_t i = 1; i < sizeof measured / sizeof measured[0]; ++i) {
    if (channels <= measured[i].channels) {
      const int32_t span = measured[i].channels - measured[i - 1].channels;
      const int32_t into = channels - measured[i - 1].channels;
      return measured[i - 1].level + (measured[i].level - measured[i - 1].level) * into / span;
    }
  }
  return measured[sizeof measured / sizeof measured[0] - 1].level;
}

// Gains of a voice under the square-root pan law or the followers' level. The left side never
// quite reaches 0 under the square-root law.
[[gnu::noinline]] void VoiceGainsRuled(Voice* v, const Song* song) {
  const SongRules rules = song->rules;
  int32_t left = (255 - v->panning) * v->volume, right = v->panning * v->volume;
  if ((rules & SongRulePanLaw) || ((rules & SongRuleLookalikePanLaw) && (song->flags & SongFlagFt2Lookalike))) {
    const uint8_t* g = SquareRootGains();
    left = g[256 - v->panning] * v->volume;
    right = g[v->panning] * v->volume;
  }
  // Rounded, not cut: at the followers' level a voice's gains are a few dozen steps, and cutting
  // would play quiet voices up to 2 dB too low.
  const int32_t level = (rules & SongRuleMixLevel) ? FollowersLevel(song) : 256;
  v->gainLeft = (left * level + 255 * 128) / (255 * 256);
  v->gainRight = (right * level + 255 * 128) / (255 * 256);
}

// Gains of a voice from its final volume and panning: linear, unless a rule says otherwise.
[[gnu::always_inline]] inline void VoiceGains(Voice* v, const Song* song) {
  if (song->rules & (SongRulePanLaw | SongRuleMixLevel | SongRuleLookalikePanLaw)) {
    VoiceGainsRuled(v, song);
    return;
  }
  v->gainLeft = (255 - v->panning) * v->volume / 255;
  v->gainRight = v->panning * v->volume / 255;
}

}  // namespace

int32_t AmigaPeriod(int32_t n, int32_t finetune) {
  const int32_t p0 = AmigaBase(n);
  if (finetune < 0 && n != 0) return p0 + ((p0 - AmigaBase(n - 1)) * -finetune) / -128;
  return p0 + ((p0 - AmigaBase(n + 1)) * finetune) / -128;
}

void ChannelUpdateVoice(Channel* c, Sample* sample, const Song* song) {
  Voice* v = c->voice;
  uint8_t flags = c->updateFlags;
  if (c->period + c->periodDelta == 0) flags &= (uint8_t)~ChannelUpdateFrequency;

  if (flags & ChannelUpdateTrigger) {
    if (v->sample != nullptr) {
      // The old note fades out on this voice; the channel moves to its partner.
      const int32_t partnerIndex = v->index < 32 ? v->index + 32 : v->index - 32;
      Voice* partner = &VoiceTable[partnerIndex];
      *partner = *v;
      partner->index = partnerIndex;
      v->volume = 0;
      v->gainLeft = v->gainRight = 0;
      // Nothing sets this voice again until the next trigger on the channel overwrites it
      // whole, so once faded out it is freed instead of walking its loop in silence.
      v->released = 1;
      c->voice = v = partner;
    }
    v->sample = sample;
    const uint64_t loopEnd = (uint64_t)sample->loopStart + sample->loopLength;
    if (v->startOffset >= loopEnd) v->startOffset = 0;
    v->positionInt = v->startOffset;
    v->positionFrac = 0;
    v->direction = VoiceForward;
    v->startOffset = 0;
    v->levelLeft = v->levelRight = 0;
    v->rampFramesLeft = 0;
    if (flags & ChannelUpdateStop) v->sample = nullptr;
  }

  if (flags & ChannelUpdateVolume) {
    const double product = (double)(c->volume + c->volumeDelta) * c->envelopeVolume *
                           c->fadeoutVolume * song->globalVolume;
    int32_t volume = (int32_t)(product * (double)(255.0f / 34359738368.0f));
    // At the followers' level rounded, as its gains are (VoiceGainsRuled), within the voice's 0..127.
    if (song->rules & SongRuleMixLevel) {
      volume = (int32_t)(product * (double)(255.0f / 34359738368.0f) + 0.5);
      if (volume > 127) volume = 127;
    }
    if (volume < 0) volume = 0;
    v->volume = volume;
    VoiceGains(v, song);
  }

  if (flags & ChannelUpdatePanning) {
    int32_t p = c->panning + ((128 - std::abs(c->panning - 128)) / 32) * (c->envelopePanning - 32);
    if (p < 0) p = 0;
    if (p > 255) p = 255;
    v->panning = p;
    VoiceGains(v, song);
  }

  if (flags & ChannelUpdateFrequency) {
    int64_t f;
    if (song->flags & SongFlagLinear) {
      f = LinearFrequency(4608 - (int64_t)c->period + c->periodDelta);
    } else {
      f = 14317056 / (int64_t)(c->period + c->periodDelta);
    }
    if (f < 100) f = 100;
    const int64_t rate = OutputRate > 0 ? OutputRate : 44100;
    v->stepInt = (uint32_t)(f / rate);
    v->stepFrac = (uint32_t)(((uint64_t)(f % rate) << 32) / (uint64_t)rate);
  }

  if (flags & ChannelUpdateRestart) {
    v->positionInt = 0;
    v->positionFrac = 0;
    v->startOffset = 0;
  }
}
