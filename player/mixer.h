// The software mixer: 64 resampling voices added into float stereo frames, and the 16-bit output.
#pragma once
#include <cstdint>

struct Sample;

// One mixing voice. Position and step are 32.32 fixed-point numbers (integer part, fraction).
struct Voice {
  int32_t index;          // own place in VoiceTable
  int32_t volume;         // 0..127
  int32_t panning;        // 0 left .. 255 right
  uint32_t startOffset;   // where the next trigger starts, in samples
  Sample* sample;         // null: silent, skipped
  int32_t gainLeft;       // target gains, 0..GainUnity
  int32_t gainRight;
  uint32_t positionInt;
  uint32_t positionFrac;
  uint32_t stepFrac;
  uint32_t stepInt;
  int32_t direction;      // VoiceForward or VoiceBackward
  int32_t rampTargetLeft;  // the gains the running ramp was set up for
  int32_t rampTargetRight;
  int32_t levelLeft;      // current gains x LevelsPerGain
  int32_t levelRight;
  int32_t rampFromLeft;   // the levels the running ramp started from
  int32_t rampFromRight;
  float rampSlopeLeft;    // factor change per frame while a ramp runs (1.0 = GainUnity)
  float rampSlopeRight;
  int32_t rampFramesLeft;  // 0: no ramp
  int32_t released;        // 1: no channel plays this voice any more; freed once it is silent
};

// Voice::direction.
enum : int32_t { VoiceForward = 1, VoiceBackward = 2 };

enum : int32_t { VoiceCount = 64 };

// A voice's gains and levels (ints, not enumerators, as they meet floats).
constexpr int32_t GainUnity = 255;      // the gain that adds a sample's values as they are
constexpr int32_t LevelsPerGain = 256;  // levels are gains in 256ths: a ramp cut short stops between two
constexpr int32_t RampFrames = 128;     // frames of a gain ramp at RampRate (2.9 ms); other rates in proportion
constexpr int32_t RampRate = 44100;

extern Voice VoiceTable[VoiceCount];
extern int32_t RampLength;     // frames of a gain ramp at the output rate
extern float RampReciprocal;   // 1 / RampLength

// The inner loops MixVoices uses: MixerLanes4, 8 or 16 (player/mixer_lanes.h). MixerPrepare sets
// it to MixerBestLanes(); all give the same results to the bit, and tests switch between them.
extern int32_t MixerLanes;

// The widest loops this processor runs.
int32_t MixerBestLanes();

// The mixer's shortcuts, a flag word. Each gives the same results to the bit as the plain path;
// MixVoices takes them all, MixVoicesWith lets tests leave some out to compare.
enum : uint32_t {
  MixerSilentSkip = 1,  // silent voices (gains 0, no ramp) move to where they end in one step
  MixerRampLanes = 2,   // gain ramps interpolate several frames at a time where float arithmetic is SSE
  MixerLoopCopies = 4,  // short forward loops play from a copy repeated to 2048 values or more
  MixerShortcuts = MixerSilentSkip | MixerRampLanes | MixerLoopCopies,
};

// Sets the ramp length for an output rate and clears every voice (silent, step 1.0).
void MixerPrepare(int32_t rate);

// Adds every sounding voice into count interleaved left/right float frames.
void MixVoices(float* out, int32_t count);

// MixVoices with only the given shortcuts.
void MixVoicesWith(float* out, int32_t count, uint32_t shortcuts);

// Adds the one voice VoiceTable[index] into count frames at out, as MixVoices adds it (stems).
void MixOneVoice(int32_t index, float* out, int32_t count);

// Moves every voice over count frames exactly as MixVoices would, adding nothing: positions, loop
// turns, ramps and voices that end come out the same. out only bounds the pieces; it is not written.
void MixVoicesAdvance(float* out, int32_t count);

// Rounds (ties to even) and clamps 2 x frames floats into 16-bit samples.
void MixToPcm16(int16_t* dst, const float* src, int32_t frames);
