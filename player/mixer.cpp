// The software mixer's voice logic: loop points, click-free gain ramps, silent voices, and the
// choice of inner loop (player/mixer_lanes.cpp) for each piece.
#include "player/mixer.h"

#include <cstring>

#include "player/mixer_lanes.h"
#include "player/pcm16.h"
#include "player/song.h"

Voice VoiceTable[VoiceCount];
int32_t RampLength = RampFrames;
float RampReciprocal = 1.0f / RampFrames;

namespace {

// Sets up a new ramp toward the voice's gains unless the running one already heads there.
[[gnu::always_inline]] inline bool RampBegin(Voice& v) {
  if (v.rampFramesLeft != 0 && v.gainLeft == v.rampTargetLeft && v.gainRight == v.rampTargetRight)
    return true;
  v.rampTargetLeft = v.gainLeft;
  v.rampTargetRight = v.gainRight;
  // In levels, not gains: a ramp cut short leaves a level between two gains, and the new ramp must end
  // on its gain, not as far beyond it as that remainder.
  const int32_t dl = v.gainLeft * LevelsPerGain - v.levelLeft;
  const int32_t dr = v.gainRight * LevelsPerGain - v.levelRight;
  v.rampSlopeLeft = dl != 0 ? (float)dl * (1.0f / LevelsPerGain) * (1.0f / GainUnity) * RampReciprocal : 0.0f;
  v.rampSlopeRight = dr != 0 ? (float)dr * (1.0f / LevelsPerGain) * (1.0f / GainUnity) * RampReciprocal : 0.0f;
  if ((dl != 0 || dr != 0) && RampLength > 0) {
    v.rampFramesLeft = RampLength;
    v.rampFromLeft = v.levelLeft;
    v.rampFromRight = v.levelRight;
    return true;
  }
  // No ramp (or a rate too low for one): the level is the gain from here on.
  v.rampFramesLeft = 0;
  v.rampSlopeLeft = v.rampSlopeRight = 0.0f;
  if (dl != 0 || dr != 0) {
    v.levelLeft = v.gainLeft * LevelsPerGain;
    v.levelRight = v.gainRight * LevelsPerGain;
  }
  return false;
}

// The level a ramp from `from` toward `gain` has reached with framesLeft to go, by its progress:
// a level carried as the factor rounded at the end of every piece would drift by up to half a
// unit a piece, and pieces of one frame (a loop point every frame) outrun or stall the ramp.
inline int32_t RampLevel(int32_t from, int32_t gain, int32_t framesLeft) {
  const int64_t moved = (int64_t)(gain * LevelsPerGain - from) * (RampLength - framesLeft);
  const int64_t half = RampLength / 2;
  return from + (int32_t)(moved >= 0 ? (moved + half) / RampLength : -((-moved + half) / RampLength));
}

// Whether start + n x step is target modulo m for some n from 0 to count: the least such n
// solves the linear congruence n x step = target - start (mod m). m below 2^58.
bool LandsWithin(uint64_t start, uint64_t step, uint64_t target, uint64_t m, uint64_t count) {
  const uint64_t want = (target % m + m - start % m) % m;
  if (want == 0) return true;
  step %= m;
  if (step == 0) return false;
#if defined(__SIZEOF_INT128__)
  uint64_t a = step, b = m;
  while (b != 0) {
    const uint64_t r = a % b;
    a = b;
    b = r;
  }
  const uint64_t g = a;
  if (want % g != 0) return false;
  // The inverse of step / g modulo m / g by the extended Euclidean algorithm.
  const int64_t mg = (int64_t)(m / g);
  int64_t t = 0, nextT = 1, r = mg, nextR = (int64_t)(step / g);
  while (nextR != 0) {
    const int64_t q = r / nextR;
    const int64_t t2 = t - q * nextT;
    t = nextT;
    nextT = t2;
    const int64_t r2 = r - q * nextR;
    r = nextR;
    nextR = r2;
  }
  if (t < 0) t += mg;
  const uint64_t n = (uint64_t)((unsigned __int128)(want / g) * (uint64_t)t % (uint64_t)mg);
  return n <= count;  // n is never 0 here: want is not
#else
  (void)count;
  return true;  // without 128-bit products: assume it lands, and walk the pieces
#endif
}

// A silent voice without ramp (gains 0, levels at them) over count frames in one step: the
// position it reaches piece by piece, loop point by loop point, worked out directly.
// Forward loops repeat every loop length; a ping-pong loop, unfolded, every two loop lengths
// (a reflection maps the position p to 2e - p - 2^-32, which only mirrors the unfolded
// coordinate). False, with nothing changed, where that does not hold or the numbers could grow
// too large: loops of 2^24 samples or more, huge steps, travel of 2^30 samples or more, a
// ping-pong loop starting at 0 on which some frame lands exactly on the start moving backward
// (that reflection is clamped to the first sample, which shifts the unfolded coordinate).
bool SilentAdvance(Voice& v, const Sample* sample, int64_t& position, int32_t count) {
  const uint64_t loopEndSamples = (uint64_t)sample->loopStart + sample->loopLength;
  if (loopEndSamples >= (1u << 24) || v.stepInt >= (1u << 20) || v.positionInt >= (1u << 30)) return false;
  // Position and travel below 2^62 each: every sum below stays inside 64 bits.
  const uint64_t stepValue = ((uint64_t)v.stepInt << 32) | v.stepFrac;
  uint64_t travelled;
  if (__builtin_mul_overflow((uint64_t)count, stepValue, &travelled) || travelled > ((uint64_t)1 << 62)) return false;
  const int64_t loopStart = (int64_t)sample->loopStart << 32;
  const int64_t loopLength = (int64_t)sample->loopLength << 32;
  const int64_t loopEnd = (int64_t)loopEndSamples << 32;
  const int64_t travel = (int64_t)(stepValue * (uint64_t)count);
  const bool looped = sample->loopLength != 0 && (sample->loopMode == LoopModeForward || sample->loopMode == LoopModePingPong);
  if (!looped || sample->loopMode == LoopModeForward) {
    if (v.direction != VoiceForward) return false;
    const int64_t reached = position + travel;
    if (reached < loopEnd) {
      position = reached;
    } else if (!looped) {
      v.sample = nullptr;
      position = 0;
    } else {
      position = loopStart + (reached - loopStart) % loopLength;
    }
    return true;
  }
  // Moving backward from past the loop end (no reflection gives that) is left to the pieces.
  if (v.direction != VoiceForward && position >= loopEnd) return false;
  // A voice that reaches no loop point just moves.
  if (v.direction == VoiceForward && position + travel < loopEnd) {
    position += travel;
    return true;
  }
  if (v.direction != VoiceForward && position - travel > loopStart) {
    position -= travel;
    return true;
  }
  // Unfolded: moving forward at p is u = p; moving backward at p is u = 2e - 2^-32 - p.
  const int64_t here = v.direction == VoiceForward ? position : 2 * loopEnd - 1 - position;
  // Backward on a start of 0 is unfolded 2e - 2^-32, one period on from -2^-32.
  if (loopStart == 0 && LandsWithin((uint64_t)here, stepValue, 2 * (uint64_t)loopLength - 1, 2 * (uint64_t)loopLength,
                                    (uint64_t)count))
    return false;
  const int64_t unfolded = here + travel;
  const int64_t u = loopStart - 1 + (unfolded - (loopStart - 1)) % (2 * loopLength);
  const int64_t step = (int64_t)(((uint64_t)v.stepInt << 32) | v.stepFrac);
  if (u == loopStart - 1 && step >= loopLength) {
    // Exactly on the loop start after a reflection at the end in the last frame: the pieces
    // leave that as the loop start moving backward (the next piece reflects it at once).
    position = loopStart;
    v.direction = VoiceBackward;
  } else if (u < loopEnd) {
    position = u;
    v.direction = VoiceForward;
  } else {
    position = 2 * loopEnd - 1 - u;
    v.direction = VoiceBackward;
  }
  return true;
}

// ceil(d / step), the frames from a loop point's distance d (below 2^63) at a step of step (not
// 0), for quotients below 2^31. The quotient in double precision is off by less than 2^-20, so its
// whole part by at most one, which the remainder shows; 64-bit division is slow on many processors.
inline uint64_t FramesToCover(uint64_t d, uint64_t step) {
  uint64_t q = (uint64_t)((double)d / (double)step);
  uint64_t covered = q * step;
  if (covered > d) {
    q -= 1;
    covered -= step;
  } else if (d - covered >= step) {
    q += 1;
    covered += step;
  }
  return q + (covered != d ? 1 : 0);
}

// Short forward loops, each voice's repeated in a copy of its own: a piece of constant gains then
// runs over 2048 values or more of loop before it must stop at the loop end, where it would stop
// at every pass through the loop. The copy holds the loop's values from its start, R times over
// (R x length >= 2048), and the room a sample has after it for the loops' reads; at its end the
// values wrap to the start as the value after the loop (which the loader sets to the first) does.
// Filled in the mixing thread when a voice meets a new loop: static memory, nothing allocated.
constexpr uint32_t LoopCopyShortest = 2048;  // values a copy spans at least
constexpr uint32_t LoopCopyLongest = 1024;   // loops shorter than this are copied
// Only where float arithmetic rounds every operation to float: with x87's wider intermediates a
// frame's value depends on whether it falls in a lane pass or the frame-by-frame tail, so where
// pieces end must not move.
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
constexpr bool LoopCopiesExact = false;
#else
constexpr bool LoopCopiesExact = true;
#endif
struct LoopCopy {
  const Sample* sample;  // whose loop the copy holds; null: none
  const int16_t* data;
  uint32_t loopStart;
  uint32_t loopLength;
  uint32_t span;  // values of whole loops in the copy
};
LoopCopy LoopCopies[VoiceCount];
int16_t LoopCopyValues[VoiceCount][LoopCopyShortest + LoopCopyLongest + SampleRoom];

// The voice's copy of the sample's loop (length 1 to LoopCopyLongest - 1), made if it holds another.
const LoopCopy& LoopCopyOf(const Voice& v, const Sample* sample) {
  LoopCopy& c = LoopCopies[v.index];
  if (c.sample != sample || c.data != sample->data || c.loopStart != sample->loopStart ||
      c.loopLength != sample->loopLength) {
    const uint32_t length = sample->loopLength;
    c.sample = sample;
    c.data = sample->data;
    c.loopStart = sample->loopStart;
    c.loopLength = length;
    c.span = (LoopCopyShortest + length - 1) / length * length;
    const int16_t* loop = sample->data + sample->loopStart;
    int16_t* to = LoopCopyValues[v.index];
    // One loop, then the copy so far doubled onto its end: every part copied starts a whole
    // number of loops in, so it continues the loop where the copy had reached.
    const uint32_t total = c.span + SampleRoom;
    uint32_t filled = length;  // below LoopCopyLongest, so below total
    std::memcpy(to, loop, filled * sizeof *to);
    while (filled < total) {
      const uint32_t part = filled < total - filled ? filled : total - filled;
      std::memcpy(to + filled, to, part * sizeof *to);
      filled += part;
    }
  }
  return c;
}

// One voice over count frames, each piece through the given loops.
template <uint32_t Shortcuts>
void MixVoice(Voice& v, float* out, int32_t count, const MixerLoops& loops) {
  const Sample* sample = v.sample;
  const int16_t* data = sample->data;
  const int64_t loopStart = (int64_t)sample->loopStart << 32;
  const int64_t loopLength = (int64_t)sample->loopLength << 32;
  const int64_t loopEnd = loopStart + loopLength;
  const uint64_t step = ((uint64_t)v.stepInt << 32) | v.stepFrac;
  int64_t position = (int64_t)(((uint64_t)v.positionInt << 32) | v.positionFrac);

  while (count > 0) {
    if (v.released != 0 && v.gainLeft == 0 && v.gainRight == 0 && !RampBegin(v)) {
      // Faded out, and no channel refers to it: nothing can make it heard again.
      v.sample = nullptr;
      v.positionInt = 0;
      v.positionFrac = 0;
      return;
    }
    if ((Shortcuts & MixerSilentSkip) != 0 && v.gainLeft == 0 && v.gainRight == 0 && !RampBegin(v) &&
        SilentAdvance(v, sample, position, count)) {
      if (v.sample == nullptr) {
        v.positionInt = 0;
        v.positionFrac = 0;
        return;
      }
      break;
    }
    const bool ramping = RampBegin(v);
    // Inside a short forward loop at constant gains: from the loop's copy, where the position is
    // counted from the loop start and the loop end lies whole loops further on.
    const int16_t* from = data;
    int64_t origin = 0;
    int64_t end = loopEnd;
    bool copied = false;
    if ((Shortcuts & MixerLoopCopies) != 0 && LoopCopiesExact && !ramping && (v.gainLeft | v.gainRight) != 0 &&
        sample->loopMode == LoopModeForward && sample->loopLength - 1 < LoopCopyLongest - 1 &&
        v.direction == VoiceForward && position >= loopStart && position < loopEnd) {
      const LoopCopy& c = LoopCopyOf(v, sample);
      from = LoopCopyValues[v.index];
      origin = loopStart;
      end = loopStart + ((int64_t)c.span << 32);
      copied = true;
    }
    // Frames until the loop point: one division per piece, none in the frame loops.
    int32_t piece = count;
    bool boundary = false;
    const int64_t distance = v.direction == VoiceForward ? end - position : position - loopStart;
    if (distance <= 0) {
      piece = 0;  // on (or, for malformed loops, past) the loop point already
      boundary = true;
    } else if (step != 0) {
      // Whatever the distance: with a sample of 2^24 frames or more and a step of thousands of
      // frames, one piece could otherwise run past the sample's end.
      // The loop point falls inside the call where d <= piece x step (a product past 64 bits
      // exceeds any distance); only then are the frames counted.
      const uint64_t d = (uint64_t)distance;
      uint64_t reach;
      if (__builtin_mul_overflow((uint64_t)piece, step, &reach) || d <= reach) {
        piece = (int32_t)FramesToCover(d, step);
        boundary = true;
      }
    }

    if (ramping && v.rampFramesLeft < piece) {
      piece = v.rampFramesLeft;
      boundary = false;
    }

    const uint64_t delta = v.direction == VoiceForward ? step : (uint64_t)0 - step;
    uint64_t p = (uint64_t)position;
    if (piece > 0) {
      if (ramping) {
        float fl = (float)v.levelLeft / LevelsPerGain / GainUnity;
        float fr = (float)v.levelRight / LevelsPerGain / GainUnity;
        loops.ramp(out, piece, data, p, delta, fl, fr, v.rampSlopeLeft, v.rampSlopeRight);
        v.rampFramesLeft -= piece;
        if (v.rampFramesLeft == 0) {
          v.rampSlopeLeft = v.rampSlopeRight = 0.0f;
          v.levelLeft = v.gainLeft * LevelsPerGain;
          v.levelRight = v.gainRight * LevelsPerGain;
        } else {
          v.levelLeft = RampLevel(v.rampFromLeft, v.gainLeft, v.rampFramesLeft);
          v.levelRight = RampLevel(v.rampFromRight, v.gainRight, v.rampFramesLeft);
        }
      } else if (v.gainLeft == 0 && v.gainRight == 0) {
        p += delta * (uint64_t)piece;  // silent: only the position moves
      } else {
        uint64_t q = p - (uint64_t)origin;
        loops.plain(out, piece, from, q, delta, (float)v.gainLeft / GainUnity, (float)v.gainRight / GainUnity);
        p = q + (uint64_t)origin;
      }
      out += 2 * piece;
      count -= piece;
    }
    position = (int64_t)p;
    // Back into the written loop by whole loops, wherever in the copy the piece ended.
    if (copied && position >= loopEnd) position -= ((position - loopEnd) / loopLength + 1) * loopLength;
    if (!boundary) continue;

    // The loop point is reached.
    if (sample->loopLength == 0 || (sample->loopMode != LoopModeForward && sample->loopMode != LoopModePingPong)) {
      v.sample = nullptr;
      v.positionInt = 0;
      v.positionFrac = 0;
      return;
    }
    if (sample->loopMode == LoopModeForward) {
      if (position >= loopEnd) {
        // Almost always less than a loop beyond its end: no division then.
        const int64_t beyond = position - loopEnd;
        position -= (beyond < loopLength ? 1 : beyond / loopLength + 1) * loopLength;
      }
    } else {
      if (v.direction == VoiceForward) {
        position = 2 * loopEnd - position - 1;
        v.direction = VoiceBackward;
      } else {
        position = 2 * loopStart - position - 1;
        v.direction = VoiceForward;
      }
      // A reflection at one end and then at the other moves the position by twice the loop
      // length, so all such pairs are taken at once: a step of thousands of frames over a loop
      // of one would otherwise reflect thousands of times a frame.
      const uint64_t twice = 2 * (uint64_t)loopLength;
      for (;;) {
        if (v.direction == VoiceForward && position >= loopEnd) {
          const uint64_t beyond = (uint64_t)(position - loopEnd);
          if (beyond >= (uint64_t)loopLength) position -= (int64_t)(((beyond - loopLength) / twice + 1) * twice);
          if (position < loopEnd) continue;
          position = 2 * loopEnd - position - 1;
          v.direction = VoiceBackward;
        } else if (v.direction == VoiceBackward && position < loopStart) {
          const uint64_t before = (uint64_t)(loopStart - position);
          if (before > (uint64_t)loopLength) position += (int64_t)(((before - loopLength - 1) / twice + 1) * twice);
          if (position >= loopStart) continue;
          position = 2 * loopStart - position - 1;
          v.direction = VoiceForward;
        } else {
          break;
        }
      }
      // Reflecting exactly at a loop start of 0 gives -2^-32; play the first sample instead of
      // reading before the data.
      if (position < 0) position = 0;
    }
  }
  v.positionInt = (uint32_t)((uint64_t)position >> 32);
  v.positionFrac = (uint32_t)position;
}

// The loops of MixVoicesAdvance: the position moves as the mixing loops move it, nothing is added.
void AdvancePlain(float*, int32_t frames, const int16_t*, uint64_t& position, uint64_t delta, float, float) {
  position += delta * (uint64_t)frames;
}
void AdvanceRamp(float*, int32_t frames, const int16_t*, uint64_t& position, uint64_t delta, float&, float&, float,
                 float) {
  position += delta * (uint64_t)frames;
}

template <uint32_t Shortcuts>
void MixAllVoices(float* out, int32_t count) {
  MixerLoops loops = MixerLoopTable[MixerLanes];
  if ((Shortcuts & MixerRampLanes) == 0) loops.ramp = MixRampFrames;
  for (Voice& v : VoiceTable) {
    if (v.sample != nullptr) MixVoice<Shortcuts>(v, out, count, loops);
  }
}

}  // namespace

int32_t MixerLanes = MixerLanes4;

void MixerPrepare(int32_t rate) {
  RampLength = (int32_t)((int64_t)rate * RampFrames / RampRate);
  RampReciprocal = RampLength > 0 ? 1.0f / (float)RampLength : 0.0f;
  std::memset(VoiceTable, 0, sizeof VoiceTable);
  for (int32_t i = 0; i < VoiceCount; ++i) {
    VoiceTable[i].index = i;
    VoiceTable[i].stepInt = 1;
    VoiceTable[i].direction = VoiceForward;
  }
  MixerLanes = MixerBestLanes();
  std::memset(LoopCopies, 0, sizeof LoopCopies);  // samples may be freed and others made where they were
}

int32_t MixerBestLanes() {
  // Asked once: the processor does not change, and each question is a cpuid, dear in some VMs.
  static const int32_t best = MixerLanesAvailable(MixerLanes16) ? MixerLanes16
                              : MixerLanesAvailable(MixerLanes8) ? MixerLanes8
                                                                 : MixerLanes4;
  return best;
}

void MixVoices(float* out, int32_t count) {
  if (count <= 0 || out == nullptr) return;
  MixAllVoices<MixerShortcuts>(out, count);
}

void MixVoicesWith(float* out, int32_t count, uint32_t shortcuts) {
  if (count <= 0 || out == nullptr) return;
  static void (*const mixes[8])(float*, int32_t) = {MixAllVoices<0>, MixAllVoices<1>, MixAllVoices<2>,
                                                    MixAllVoices<3>, MixAllVoices<4>, MixAllVoices<5>,
                                                    MixAllVoices<6>, MixAllVoices<7>};
  mixes[shortcuts & MixerShortcuts](out, count);
}

void MixOneVoice(int32_t index, float* out, int32_t count) {
  if (count <= 0 || out == nullptr || index < 0 || index >= VoiceCount) return;
  Voice& v = VoiceTable[index];
  if (v.sample != nullptr) MixVoice<MixerShortcuts>(v, out, count, MixerLoopTable[MixerLanes]);
}

void MixVoicesAdvance(float* out, int32_t count) {
  if (count <= 0 || out == nullptr) return;
  static const MixerLoops advance = {AdvancePlain, AdvanceRamp};
  for (Voice& v : VoiceTable) {
    if (v.sample != nullptr) MixVoice<MixerShortcuts>(v, out, count, advance);
  }
}

void MixToPcm16(int16_t* dst, const float* src, int32_t frames) {
  if (frames <= 0 || dst == nullptr || src == nullptr) return;
  Pcm16FromFloats(dst, src, frames * 2, MixerLanes);
}
