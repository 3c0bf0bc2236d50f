// FastTracker 2's replay rules: each rule module played tick by tick under FT2's rules (and the
// row's rule, where FT2's set leaves it out), one field
// watched over a few ticks against values worked out by hand (speed 6, linear table, C-4 = period
// 4608); the same ticks without the row's rule must come out otherwise, so that each row shows its rule.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "player/channel.h"
#include "player/output.h"
#include "player/replay.h"
#include "tests/xmbuild/rule_modules.h"

namespace {

struct Playing {
  Song* song = nullptr;
  Playing(const XmModule& m, SongRules rules, uint16_t extraFlags = 0) {
    PlayerPrepareRate(44100);
    song = XmLoad(XmWrite(m));
    if (song == nullptr) return;
    song->rules = rules;
    song->flags |= extraFlags;
    SongRenderBegin(song);
  }
  ~Playing() { SongFree(song); }
};

typedef std::function<int32_t(const Channel&, const Song&)> Field;
const Field Period = [](const Channel& c, const Song&) { return c.period; };
const Field PeriodDelta = [](const Channel& c, const Song&) { return c.periodDelta; };
const Field Volume = [](const Channel& c, const Song&) { return c.volume; };
const Field VolumeDelta = [](const Channel& c, const Song&) { return c.volumeDelta; };
const Field PlayedVolume = [](const Channel& c, const Song&) { return c.volume + c.volumeDelta; };
const Field Panning = [](const Channel& c, const Song&) { return c.panning; };
const Field Released = [](const Channel& c, const Song&) { return (int32_t)c.keyReleased; };
const Field VoiceIndex = [](const Channel& c, const Song&) { return c.voice->index; };
const Field VoiceVolume = [](const Channel& c, const Song&) { return c.voice->volume; };
const Field VoicePosition = [](const Channel& c, const Song&) { return (int32_t)c.voice->positionInt; };
const Field Sounding = [](const Channel& c, const Song&) { return (int32_t)(c.voice->sample != nullptr); };
const Field Position = [](const Channel&, const Song& s) { return s.orderPosition * 100 + s.row; };
const Field EnvelopeVolume = [](const Channel& c, const Song&) { return c.envelopeVolume; };
const Field EnvelopePanning = [](const Channel& c, const Song&) { return c.envelopePanning; };
const Field GlobalVolume = [](const Channel&, const Song& s) { return s.globalVolume; };
// The period the voice plays on the linear table, where the voice takes the delta as a pitch offset.
const Field OutputPeriod = [](const Channel& c, const Song&) { return c.period - c.periodDelta; };

struct RuleCase {
  const char* name;
  const char* module;
  SongRules rule;
  int firstTick;  // ticks from the song's start: row r, tick t is 6r + t
  Field field;
  std::vector<int32_t> want;  // after each tick from firstTick on, channel 0
};

// Plays `module` under `rules` and reads the field after ticks firstTick, firstTick + 1, ...
std::vector<int32_t> Watch(const RuleCase& c, SongRules rules) {
  Playing p(RuleModuleNamed(c.module), rules);
  std::vector<int32_t> got;
  if (p.song == nullptr) return got;
  for (int t = 0; t < c.firstTick + (int)c.want.size(); ++t) {
    SongTick(p.song);
    if (t >= c.firstTick) got.push_back(c.field(ChannelTable[0], *p.song));
  }
  return got;
}

TEST(Ft2Rules, RuleModulesTickByTick) {
  const RuleCase cases[] = {
      // Row 4: E-4 ED3 without an instrument number: the volume of 16 set on row 0 stays.
      {"delayed note keeps the volume", "note-delay", SongRuleNoteDelay, 24, Volume, {16, 16, 16, 16, 16, 16}},
      // Row 10: a note-off delayed to tick 2 is a volume of 0 there (no envelope), not a new start.
      {"delayed note-off", "note-delay", SongRuleNoteDelay, 60, Volume, {16, 16, 0, 0, 0, 0}},
      // Row 14: D-4 with ED0 starts on tick 0.
      {"ED0 is no delay", "note-delay", SongRuleNoteDelay, 84, Period, {4480, 4480}},
      // Row 3: instrument 2 alone restores the playing saw's volume 64 and centre, not the square's.
      {"lone instrument restores the playing sample's volume", "instrument-alone", SongRuleRowStart, 18,
       Volume, {64, 64}},
      {"lone instrument restores the playing sample's panning", "instrument-alone", SongRuleRowStart, 18,
       Panning, {128, 128}},
      // Row 3: key-off without envelope is volume 0; row 6: C30 brings the note back at 48.
      {"key-off without envelope sets the volume to 0", "key-off-volume", SongRuleKeyOffVolume, 18, Volume, {0, 0}},
      {"a volume after key-off is heard", "key-off-volume", SongRuleKeyOffVolume, 36, VoiceVolume, {96, 96}},
      // Row 2: K03 keys off on tick 3.
      {"Kxx keys off on its tick", "key-off-tick", SongRuleKeyOffTick, 12, Released, {0, 0, 0, 1, 1, 1}},
      // Row 6: G-4 with K00 starts, released, and without an envelope plays on at full volume.
      {"K00 releases without a cut", "key-off-tick", SongRuleKeyOffTick, 36, Volume, {64, 64}},
      // Row 5: C-5 with the volume column's F1 slides from G-4 by 64 a tick.
      {"volume-column Fx slides to its note", "tone-porta", SongRuleRowStart, 30, Period,
       {4160, 4096, 4032, 3968, 3904, 3840}},
      // Row 9: after C-5 was reached from above and 208 moved away, 300 snaps back at once.
      {"porta reached from above snaps back", "tone-porta", SongRulePortaTarget, 54, Period, {4000, 3840, 3840}},
      // Row 2: ch0 D05, ch1 E61: the loop goes back to row 0 of this pattern, the break waits; on the
      // second pass the loop is done and D05 leads to row 5 of the next pattern.
      {"a loop beside a break goes first", "loop-and-break", SongRulePatternJumps, 18, Position, {0}},
      {"the break after the loop keeps its row", "loop-and-break", SongRulePatternJumps, 36, Position, {105}},
      // Speed 6: ticks 1..5 play +7, +4, 0, +7, +4 semitones.
      {"arpeggio by the tick table", "arpeggio", SongRuleArpeggioTable, 0, PeriodDelta, {0, 448, 256, 0, 448, 256}},
      // Row 5 at speed 18, 037: ticks 1..5 count down from 17: the low nibble, the base twice, then by threes.
      {"arpeggio above 16 ticks", "arpeggio", SongRuleArpeggioTable, 42, PeriodDelta, {0, 448, 0, 0, 448, 192}},
      // Row 6: C-4 without 9xx starts at 0, though row 3 had a 910 without a note.
      {"9xx without a note is ignored", "sample-offset", SongRuleSampleOffset, 36, VoicePosition, {0}},
      // Row 9: 940 lies past the 6000 samples: silence.
      {"9xx past the end is silence", "sample-offset", SongRuleSampleOffset, 54, Sounding, {0, 0}},
      // Row 1: R90 keeps the interval 3 and the count runs on from row 0: +1 at ticks 6 and 9 (from
      // the 32 that row 0's volume column sets again at each of its retriggers).
      {"Rxy keeps the other nibble", "retrigger", SongRuleRetrigger, 6, Volume, {33, 33, 33, 34, 34, 34}},
      // Row 4: E90 restarts C-4 on tick 0 (the voice changes over).
      {"E90 restarts the note", "retrigger", SongRuleRetrigger, 23, VoiceIndex, {0, 32}},
      // EE2 beside E95: a retrigger at E = 5 and at E = 0 of each repeat.
      {"pattern delay repeats count their ticks again", "delay-repeat-ticks", SongRuleDelayRepeatTicks, 4,
       VoiceIndex, {0, 32, 0, 0, 0, 0, 0, 32, 0, 0, 0, 0, 0, 32}},
      // T21: on ticks 1-3, off 4-5, still off on the next row's tick 0, on again 7-9.
      {"tremor on later ticks, held into the next row", "tremor", SongRuleTremor, 0, VolumeDelta,
       {0, 0, 0, 0, -64, -64, -64, 0, 0, 0, -64, -64}},
      // Row 8 follows tremolo rows with nothing: the channel volume of 32 plays again, untouched.
      {"tremolo's volume ends with its rows", "tremolo-waves", SongRuleTremor, 48, PlayedVolume, {32, 32}},
      // Volume column 68: nothing on tick 0, -8 on each later tick.
      {"volume-column slide on later ticks only", "volume-column", SongRuleVolumeColumnTicks, 0, Volume,
       {64, 56, 48, 40, 32, 24}},
      // Row 4: EF slides the panning right by 60 a later tick, not on tick 0, and stops at 255.
      {"volume-column pan slide by 4x, stopping at 255", "volume-column", SongRuleVolumeColumnTicks, 24, Panning,
       {128, 188, 248, 255, 255, 255}},
      // Row 1: EB0 recalls EB's own memory, still 0: the 36 of row 0's 32 and EA4 stays.
      {"EBx keeps its own memory", "fine-volume-memories", SongRuleFineVolumeMemories, 6, Volume, {36}},
      {"EC0 cuts on tick 0", "note-cut-zero", SongRuleNoteCutZero, 0, Volume, {0, 0}},
      // E5C: finetune +64 for this note only (half a semitone), then the sample's own 0.
      {"E5x tunes its own note", "finetune", SongRuleFinetune, 0, Period, {4576}},
      {"E5x leaves the sample's finetune alone", "finetune", SongRuleFinetune, 24, Period, {4608}},
      // 461: depth 1, speed 6: half-sine amounts 141, 235, 250, 180 over 32, not rounded to 4.
      {"vibrato depth below 4", "vibrato-depth", SongRuleVibratoFine, 0, PeriodDelta, {0, 0, -4, -7, -7, -5}},
      // Instrument 5: a loop 6..12 ending at the sustain point; the key-off on row 4 reaches the end
      // and goes on past it toward (30, 0) instead of looping.
      {"key-off leaves a loop ending at the sustain", "envelope-loop-release", SongRuleEnvelopeRelease, 24,
       EnvelopeVolume, {64, 60, 56, 53, 49, 46}},
      {"another tracker's file leaves the loop too", "other-tracker-envelopes", SongRuleOtherTrackersRelease, 24,
       EnvelopeVolume, {64, 60, 56, 53, 49, 46}},
      // Instrument 6: the panning envelope holds at its sustain (8, 0) since tick 8; row 6's key-off
      // does not release it.
      {"panning sustain reached before key-off holds", "panning-sustain", SongRuleEnvelopeRelease, 36,
       EnvelopePanning, {0, 0, 0, 0, 0}},
      // L10 with a sustained volume envelope moves the panning envelope to 16 too: from (8, 0)
      // toward (30, 64), 64/22 a tick.
      {"Lxx moves the panning envelope", "envelope-position", SongRuleEnvelopePosition, 0, EnvelopePanning,
       {23, 26, 29}},
      // E31, then C-5 with 304 from C-4: the period slides by 16 a tick, the voice plays the nearest
      // semitone (a tie keeps the lower note).
      {"glissando plays whole semitones", "glissando", SongRuleGlissando, 6, OutputPeriod,
       {4608, 4608, 4608, 4544, 4544, 4544}},
      // Row 0: ch0 H04 slides the global volume on ticks 1..5, and ch0's voice follows on each.
      {"global volume reaches the voice on the tick", "global-slide-memory", SongRuleGlobalVolume, 0, VoiceVolume,
       {127, 120, 112, 104, 96, 88}},
      // Row 1: ch1's H00 recalls ch1's own memory, which is empty: 44 stays.
      {"Hxy remembers for each channel", "global-slide-memory", SongRuleGlobalVolume, 6, GlobalVolume,
       {44, 44, 44, 44, 44, 44}},
      // Instrument 7 (sine, sweep 40, depth 12, rate 20): position and amplitude step before the
      // lookup, by the tracker's rounded sine, amounts cut toward 0.
      {"auto-vibrato steps first", "auto-vibrato", SongRuleAutoVibrato, 36, PeriodDelta, {-7, -2, 3, 8, 11, 11}},
      // B-7 (period 1600) with 160: 384 a tick down to the floor of 1.
      {"portamento up stops at period 1", "period-floor", SongRulePeriodLimits, 1, Period, {1216, 832, 448, 64, 1}},
  };
  for (const RuleCase& c : cases) {
    EXPECT_EQ(Watch(c, SongRulesFt2 | c.rule), c.want) << c.name;
    EXPECT_NE(Watch(c, SongRulesFt2 & ~c.rule), c.want) << c.name << ": the same without its rule";
  }
}

// Voice gains by pan law and level: the square-root law puts a centred voice (volume 127) at 0.7
// on each side and one panned to 64 (volume 63) at sqrt(3/4) and sqrt(1/4); the linear law gives
// half, and three quarters and a quarter; the followers' level takes 130/256 of either with one
// channel, 81/256 with 14, and 195/256 for another tracker's file. A file that signs as FastTracker 2
// but fills its song name with spaces is another tracker's, panned by the square-root law. Gains
// are rounded, not cut (a quiet voice at the followers' level would lose up to 2 dB), and at the
// followers' level the voice volume too (64, and the full 127.5 kept at 127).
TEST(Ft2Rules, PanLawAndLevel) {
  const SongRules showLevel = SongRulesFt2 & ~SongRuleMixLevel;
  XmModule fourteen = RuleModuleNamed("pan-law");
  fourteen.channelCount = 14;
  fourteen.patterns[0].cells.clear();
  XmSetCell(&fourteen.patterns[0], 14, 0, 0, XmCell{49, 1, 0, 0, 0});
  XmSetCell(&fourteen.patterns[0], 14, 4, 0, XmCell{49, 2, 0, 0, 0});
  XmModule lookalike = fourteen;
  lookalike.name = std::string(20, ' ');
  const struct {
    const char* name;
    XmModule module;
    SongRules rules;
    uint16_t flags;
    int32_t left, right;      // row 0: centred
    int32_t left64, right64;  // row 4: instrument 2, panned 64
  } table[] = {
      {"linear", RuleModuleNamed("pan-law"), showLevel, 0, 63, 64, 47, 16},
      {"square root", RuleModuleNamed("pan-law"), showLevel | SongRulePanLaw, 0, 90, 90, 55, 32},
      {"linear at the followers' level", RuleModuleNamed("pan-law"), SongRulesFt2, 0, 32, 32, 24, 8},
      {"square root at the followers' level", RuleModuleNamed("pan-law"), SongRulesFt2 | SongRulePanLaw, 0, 46, 46,
       28, 16},
      {"linear at the followers' level for 14 channels", fourteen, SongRulesFt2, 0, 20, 20, 15, 5},
      {"another tracker's file at the followers' level", fourteen, SongRulesFt2, SongFlagOtherTracker, 48, 49, 37,
       12},
      {"a file signed as FastTracker 2 by another tracker", lookalike, SongRulesFt2, 0, 68, 68, 42, 24},
      {"the same without the lookalikes' pan law", lookalike, SongRulesFt2 & ~SongRuleLookalikePanLaw, 0, 48, 49, 37,
       12},
  };
  for (const auto& row : table) {
    Playing p(row.module, row.rules, row.flags);
    ASSERT_NE(p.song, nullptr);
    SongTick(p.song);
    const Voice& v = *ChannelTable[0].voice;
    EXPECT_EQ((std::vector<int32_t>{v.gainLeft, v.gainRight}), (std::vector<int32_t>{row.left, row.right})) << row.name;
    for (int t = 1; t <= 24; ++t) SongTick(p.song);
    const Voice& w = *ChannelTable[0].voice;
    EXPECT_EQ((std::vector<int32_t>{w.gainLeft, w.gainRight}), (std::vector<int32_t>{row.left64, row.right64}))
        << row.name;
  }
}

}  // namespace
