// Per-channel playback state and the operations that modulate it and drive the channel's voice.
#pragma once
#include <cstdint>

#include "player/mixer.h"
#include "player/song.h"

// Bits of Channel::updateFlags: what ChannelUpdateVoice does this tick.
enum : uint8_t {
  ChannelUpdateFrequency = 0x01,
  ChannelUpdateVolume = 0x02,
  ChannelUpdatePanning = 0x04,
  ChannelUpdateTrigger = 0x08,
  ChannelUpdateRestart = 0x20,  // restart the current sample from position 0
  ChannelUpdateStop = 0x40,     // after the trigger the voice stays silent (a start past the sample's end)
};

// Channel::portaDirection.
enum : uint8_t { PortaNone = 0, PortaPeriodUp = 1, PortaPeriodDown = 2 };

struct Channel {
  uint8_t note;  // 0..95
  uint8_t updateFlags;
  Voice* voice;
  int32_t period;  // lower is higher
  int32_t volume;  // 0..64
  int32_t panning;  // 0..255
  int32_t volumeDelta;  // tremolo or tremor offset for this tick
  int32_t periodDelta;  // vibrato, arpeggio and automatic vibrato offset for this tick
  int32_t volumeEnvelopeTick;
  int32_t volumeEnvelopeIndex;
  int32_t volumeEnvelopeValue;  // 16.16
  int32_t envelopeVolume;       // 0..64
  int32_t volumeEnvelopeSlope;  // 16.16 per tick
  uint8_t volumeEnvelopeDone;
  int32_t panningEnvelopeTick;
  int32_t panningEnvelopeIndex;
  int32_t panningEnvelopeValue;
  int32_t envelopePanning;  // 0..64, 32 centre
  int32_t panningEnvelopeSlope;
  uint8_t panningEnvelopeDone;
  int32_t fadeoutVolume;  // 65536 at note start
  int32_t autoVibratoPosition;  // 0..255
  int32_t autoVibratoSweepCounter;  // by the tracker's rules: the amplitude, 8.8
  uint8_t keyReleased;
  uint8_t instrument;
  uint8_t realNote;
  int32_t notePeriod;
  uint8_t lastEffect;
  int32_t sampleOffsetMemory;
  uint8_t portaDownMemory;
  uint8_t portaUpMemory;
  uint8_t extraFinePortaDownMemory;
  uint8_t extraFinePortaUpMemory;
  uint8_t volumeSlideMemory;
  uint8_t panningSlideMemory;
  uint8_t retrigVolumeChange;
  uint8_t retrigInterval;
  int32_t portaTarget;
  uint8_t portaSpeed;
  int8_t vibratoPosition;  // -32..31, 64 steps a cycle
  uint8_t vibratoSpeed;
  uint8_t vibratoDepth;
  int8_t tremoloPosition;
  uint8_t tremoloSpeed;
  uint8_t tremoloDepth;
  uint8_t tremorCounter;
  uint8_t tremorOn;
  uint8_t tremorOff;
  int32_t loopRow;
  int32_t loopCounter;
  uint8_t waveControl;  // low nibble vibrato waveform, high nibble tremolo waveform
  uint8_t fineVolumeSlideMemory;
  uint8_t finePortaUpMemory;
  uint8_t finePortaDownMemory;
  // What FastTracker 2's rules keep besides (Song::rules).
  uint8_t instrumentNumber;     // the last instrument number of a cell, 1..128; 0 none
  uint8_t lastNote;             // the last note started, 1..96; 0 none yet
  const Sample* startedSample;  // the sample the last note started; its volume and panning are the defaults
  int32_t finetune;             // of the playing note, 1/128 semitone
  uint8_t portaDirection;       // Porta*
  uint8_t retrigCounter;
  uint8_t fineVolumeDownMemory;
  uint8_t tremorMemory;
  uint8_t tremorPlaying;        // 1: the tremor's "on" phase
  int8_t tremorCountdown;       // ticks left in the phase, below 0: switch
  uint8_t glissando;            // E31: tone portamento in whole semitones
  uint8_t globalSlideMemory;    // Hxy's, one for each channel
  uint8_t panningSustainHeld;   // the panning envelope reached its sustain point before any key-off
};

enum : int32_t { ChannelMax = 32 };

extern Channel ChannelTable[ChannelMax];

// One envelope of an instrument together with the channel fields that follow it.
struct EnvelopeView {
  const EnvelopePoint* points;
  int32_t pointCount;
  uint8_t type;
  uint8_t sustain;
  uint8_t loopStart;
  uint8_t loopEnd;
  int32_t* tick;
  int32_t* index;
  int32_t* value;
  int32_t* output;
  int32_t* slope;
  uint8_t* done;
  uint8_t updateBit;
  bool releasePassesLoop;  // a released key leaves a loop whose end is the sustain point
  uint8_t* held;           // set once the sustain point holds; then it holds for good. Null: released by key-off
};

EnvelopeView VolumeEnvelope(Channel* channel, const Instrument* instrument);
EnvelopeView PanningEnvelope(Channel* channel, const Instrument* instrument);

// The sample's volume and panning, then ChannelInstrumentRestart.
void ChannelInstrumentReset(Channel* channel, const Sample* sample);
// Envelopes, fade-out, key-off, automatic vibrato, waveform positions, tremor and retrigger counts
// start over.
void ChannelInstrumentRestart(Channel* channel);
void EnvelopeStep(Channel* channel, const EnvelopeView& envelope);
// Vibrato at the channel's position; `fine`: by the tracker table, amounts not rounded to 4.
void ChannelVibrato(Channel* channel, bool fine = false);
// Tremolo at the channel's position; `fine`: by the tracker's table, its ramp turned by the
// vibrato's position.
void ChannelTremolo(Channel* channel, bool fine = false);
// The instrument's automatic vibrato; `tracker`: stepped as the tracker steps it, its sweep held
// after key-off.
void ChannelAutoVibrato(Channel* channel, const Instrument* instrument, bool tracker = false);
void ChannelTonePorta(Channel* channel);
void ChannelTremor(Channel* channel);
// Tone portamento in a kept direction: from above it stops at the target and turns, from below it
// stops there.
void ChannelTonePortaStep(Channel* channel);
// One later tick of tremor with its own countdown: x+1 ticks on, y+1 off.
void ChannelTremorStep(Channel* channel);
int32_t AmigaPeriod(int32_t note, int32_t finetune);
void ChannelUpdateVoice(Channel* channel, Sample* sample, const Song* song);
