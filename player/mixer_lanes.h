// The mixer's inner loops: one piece of one voice added into float frames, in versions by processor.
#pragma once
#include <cstdint>

// Every loop adds `frames` frames of the voice's sample, linearly interpolated from `position`
// (32.32 fixed point) on, times the gains, into the interleaved left/right floats at out, and
// leaves position past the piece. delta is the step, negated (mod 2^64) when moving backward. The
// piece never crosses a loop point, and the loops read no further than the room after the sample
// of any frame they mix (SampleRoom, player/song.h). All versions give the same results to the
// bit: no fused multiply-add, every value rounded as the four-lane loops round it.
typedef void (*PlainLoop)(float* out, int32_t frames, const int16_t* data, uint64_t& position, uint64_t delta,
                          float gainLeft, float gainRight);
// The same with gains moving by a fixed slope per frame: each factor is the previous one plus the
// slope, rounded every frame. factorLeft/Right are the first frame's and come back as the next's.
typedef void (*RampLoop)(float* out, int32_t frames, const int16_t* data, uint64_t& position, uint64_t delta,
                         float& factorLeft, float& factorRight, float slopeLeft, float slopeRight);

// The versions, by frames a pass.
enum : int32_t {
  MixerLanes4,   // generic vectors (SSE2 where the compiler targets it), on every processor
  MixerLanes8,   // AVX2
  MixerLanes16,  // AVX-512 at steps below one sample a frame, and for pieces of sixteen frames or
                 // more below four (ramps: below one only); the AVX2 loops for the rest
  MixerLaneKinds
};

struct MixerLoops {
  PlainLoop plain;
  RampLoop ramp;
};

extern const MixerLoops MixerLoopTable[MixerLaneKinds];

// A ramp frame by frame, samples and factors alike: what the lane ramps must add.
void MixRampFrames(float* out, int32_t frames, const int16_t* data, uint64_t& position, uint64_t delta,
                   float& factorLeft, float& factorRight, float slopeLeft, float slopeRight);

// Whether this processor runs that version (and float arithmetic is SSE, so the versions agree).
bool MixerLanesAvailable(int32_t lanes);
