// Fuzz target: the replay engine, tick by tick through the whole song. Every row of every order is
// played once (until the song comes back to a row it has played outside a pattern loop), with the
// work bounded for songs that never get there; after every tick the channel and voice state must
// stay in the ranges the mixer and the voice update rely on. Each tick mixes only a few frames:
// enough to run the mixer on what the engine sets up, little enough to keep executions fast.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_stream.h"
#include "fuzz/song_check.h"
#include "player/channel.h"
#include "player/mixer.h"
#include "player/output.h"
#include "player/replay.h"
#include "player/song.h"

namespace {

constexpr int32_t Rate = 44100;
constexpr int32_t MaxRows = 4096;     // an order table of 256 entries of 16 rows
constexpr int32_t MaxTicks = 20000;   // pattern delays and loops: about 3 minutes of song at 125 BPM
constexpr int32_t FramesPerTick = 16;

uint8_t Visited[256][256 / 8];

NOT_FUZZED bool InsidePatternLoop(const Song* song, int32_t channels) {
  for (int32_t i = 0; i < channels; ++i)
    if (ChannelTable[i].loopCounter != 0) return true;
  return false;
}

// True when the row about to start was played before, outside a pattern loop: the song repeats.
NOT_FUZZED bool RowRepeats(const Song* song, int32_t channels) {
  const int32_t order = song->nextOrder >= 0 ? song->nextOrder : song->orderPosition;
  const int32_t row = song->nextRow >= 0 ? song->nextRow : song->row;
  if (order < 0 || order > 255 || row < 0 || row > 255) return false;
  uint8_t& bits = Visited[order][row >> 3];
  const uint8_t bit = (uint8_t)(1u << (row & 7));
  const bool seen = (bits & bit) != 0;
  bits |= bit;
  return seen && !InsidePatternLoop(song, channels);
}

NOT_FUZZED void CheckVoice(const Voice& v) {
  Check(v.volume >= 0 && v.volume <= 127);
  Check(v.panning >= 0 && v.panning <= 255);
  Check(v.gainLeft >= 0 && v.gainLeft <= 255 && v.gainRight >= 0 && v.gainRight <= 255);
  Check(v.direction == 1 || v.direction == 2);
  const Sample* s = v.sample;
  if (s == nullptr || s->length == 0) return;
  Check(v.positionInt < (uint64_t)s->loopStart + s->loopLength);
  Check(v.direction == 1 || s->loopMode == LoopModePingPong);
}

NOT_FUZZED void CheckPlayback(const Song* song, int32_t channels) {
  Check(song->globalVolume >= 0 && song->globalVolume <= 64);
  for (int32_t i = 0; i < channels; ++i) {
    const Channel& c = ChannelTable[i];
    Check(c.period >= -(1 << 30) && c.period <= (1 << 30));
    Check(c.envelopeVolume >= 0 && c.envelopeVolume <= 64);
    Check(c.envelopePanning >= 0 && c.envelopePanning <= 64);
    Check(c.fadeoutVolume >= 0 && c.fadeoutVolume <= 65536);
    Check(c.volume + c.volumeDelta >= 0 && c.volume + c.volumeDelta <= 64);
    Check(c.voice == &VoiceTable[i] || c.voice == &VoiceTable[i + 32]);
  }
  for (const Voice& v : VoiceTable) CheckVoice(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    FuzzStreamInstall();
    PlayerPrepareRate(Rate);
    return true;
  }();
  (void)ready;
  FuzzBytes bytes = {data, size};
  Song* song = SongLoad(&bytes, nullptr);
  if (!song) return 0;
  CheckSong(song);
  // The input's last byte also chooses the replay rules, so that every set is fuzzed on the same
  // modules: the show's, FastTracker 2's, or every rule the engine knows.
  const SongRules ruleSets[3] = {SongRulesShow, SongRulesFt2, ~SongRulesShow};
  song->rules = ruleSets[data[size - 1] % 3];
  SongPlaybackReset(song);
  const int32_t channels = song->channelCount < ChannelMax ? song->channelCount : (int32_t)ChannelMax;
  std::memset(Visited, 0, sizeof Visited);
  float mix[2 * FramesPerTick];
  int32_t rows = 0;
  for (int32_t t = 0; t < MaxTicks; ++t) {
    if (song->tick == 0 && (RowRepeats(song, channels) || ++rows > MaxRows)) break;
    SongTick(song);
    CheckPlayback(song, channels);
    std::memset(mix, 0, sizeof mix);
    MixVoices(mix, FramesPerTick);
    for (float x : mix) Check(x == x && x < 3e6f && x > -3e6f);
  }
  SongFree(song);
  return 0;
}
