// Composition: A minor theme over a breakbeat, a D minor change, a B minor climax, an A minor close.
#include "tools/mediagen/music.h"

#include <cstring>
#include <string>
#include <vector>

#include "tools/mediagen/synth.h"

namespace {

// Channel roles.
enum Channel : int {
  ChKick = 0,
  ChSnare,
  ChHat,
  ChOpenHat,
  ChPerc,
  ChBass,
  ChBassSub,
  ChPad0,  // four pad voices 7..10
  ChLead = 11,
  ChLeadEcho,
  ChArp,
  ChArpEcho,
  ChBell0,  // three bell voices 15..17
  ChStrings0 = 18,  // three string voices 18..20
  ChRiser = 21,
  ChCounter,
  ChFx,
  ChannelCount
};

// Effects by number.
enum Fx : uint8_t {
  FxArpeggio = 0,
  FxPortaUp = 1,
  FxPortaDown = 2,
  FxTonePorta = 3,
  FxVibrato = 4,
  FxTonePortaSlide = 5,
  FxVibratoSlide = 6,
  FxTremolo = 7,
  FxPan = 8,
  FxOffset = 9,
  FxVolSlide = 10,
  FxVolume = 12,
  FxExtended = 14,
  FxSpeed = 15,
  FxGlobal = 16,
  FxGlobalSlide = 17,
  FxKeyOff = 20,
  FxPanSlide = 25,
  FxRetrig = 27,
};
constexpr uint8_t ExPatternLoop = 0x60, ExRetrig = 0x90, ExFineVolUp = 0xA0, ExFineVolDown = 0xB0,
                  ExCut = 0xC0, ExDelay = 0xD0;

uint8_t Vol(int v) { return uint8_t(0x10 + (v < 0 ? 0 : v > 64 ? 64 : v)); }

// Note number of the file (1 = C-0) from a name such as "A4", "C#5" or "Bb3".
int NoteOf(const std::string& s) {
  static const int base[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  int semi = base[s[0] - 'A'];
  size_t i = 1;
  if (s[i] == '#') ++semi, ++i;
  else if (s[i] == 'b') --semi, ++i;
  int octave = s[i] - '0';
  return octave * 12 + semi + 1;
}

// A chord: root pitch class (C = 0) and its tones above the root.
struct Chord {
  int root;
  int tones[4];
  int count;
};
const Chord Am{9, {0, 3, 7, 10}, 3}, F{5, {0, 4, 7, 11}, 3}, C{0, {0, 4, 7, 14}, 3}, G{7, {0, 4, 7, 10}, 3},
    E{4, {0, 4, 7, 10}, 3}, Dm{2, {0, 3, 7, 10}, 3}, Bb{10, {0, 4, 7, 11}, 3}, Gm{7, {0, 3, 7, 10}, 3},
    A{9, {0, 4, 7, 10}, 3}, Bm{11, {0, 3, 7, 10}, 3}, D{2, {0, 4, 7, 11}, 3}, Em{4, {0, 3, 7, 10}, 3};

bool IsMinor(const Chord& c) { return c.tones[1] == 3; }

// Places a pitch class in [low, low + 11] as a note number.
int InRange(int pitchClass, int low) {
  int n = low;
  while ((n - 1) % 12 != ((pitchClass % 12) + 12) % 12) ++n;
  return n;
}

// The note a third lower in A minor, for a second voice in parallel thirds (G# counts as G).
int ThirdBelow(int note) {
  static const int scale[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  const int pc = (note - 1) % 12;
  int degree = 0;
  for (int d = 0; d < 7; ++d)
    if (scale[d] == pc || (pc == 8 && scale[d] == 7)) degree = d;
  const int target = scale[(degree + 5) % 7];
  int n = note - 1;
  while ((n - 1) % 12 != target) --n;
  return n;
}

struct Composer {
  XmModule m;
  XmPattern* p = nullptr;

  int NewPattern(int rows) {
    XmPattern pat;
    pat.rowCount = uint16_t(rows);
    pat.packing = XmPacking::Shortest;
    pat.cells.assign(size_t(rows) * ChannelCount, XmCell{});
    m.patterns.push_back(pat);
    p = &m.patterns.back();
    return int(m.patterns.size()) - 1;
  }
  XmCell& At(int row, int ch) { return p->cells[size_t(row) * ChannelCount + ch]; }
  void Play(int row, int ch, int note, int ins, int vol = -1, uint8_t fx = 0, uint8_t param = 0) {
    if (row < 0 || row >= p->rowCount) return;
    XmCell& c = At(row, ch);
    c.note = uint8_t(note);
    c.instrument = uint8_t(ins);
    if (vol >= 0) c.volume = Vol(vol);
    if (fx || param) c.effect = fx, c.parameter = param;
  }
  void Effect(int row, int ch, uint8_t fx, uint8_t param) {
    if (row < 0 || row >= p->rowCount) return;
    At(row, ch).effect = fx;
    At(row, ch).parameter = param;
  }
  void VolumeColumn(int row, int ch, uint8_t v) {
    if (row >= 0 && row < p->rowCount) At(row, ch).volume = v;
  }
  void Off(int row, int ch) {
    if (row >= 0 && row < p->rowCount) At(row, ch).note = XmKeyOff;
  }

  // Melody from tokens, one per `step` rows: a note name, "-" hold, "." key-off, "~" hold with vibrato,
  // "/X" slide to note X with tone portamento.
  void Melody(int row0, int ch, int ins, int vol, int step, const char* text, int transpose = 0, int delay = 0,
              bool thirdBelow = false) {
    std::string t(text);
    size_t i = 0;
    int row = row0;
    while (i < t.size()) {
      while (i < t.size() && (t[i] == ' ' || t[i] == '|')) ++i;
      if (i >= t.size()) break;
      size_t j = t.find_first_of(" |", i);
      if (j == std::string::npos) j = t.size();
      std::string tok = t.substr(i, j - i);
      i = j;
      int r = row + delay;
      if (r < p->rowCount) {
        if (tok == ".") {
          Off(r, ch);
        } else if (tok == "~") {  // vibrato deepening over the held note
          for (int k = 0; k < step; ++k) Effect(r + k, ch, FxVibrato, k == 0 ? 0x54 : k == step / 2 ? 0x06 : 0);
        } else if (tok[0] == '/') {  // glide: the first row sets the speed, the volume column carries on
          const int n = NoteOf(tok.substr(1));
          Play(r, ch, (thirdBelow ? ThirdBelow(n) : n) + transpose, 0, -1, FxTonePorta, 0x0C);
          for (int k = 1; k < step; ++k) VolumeColumn(r + k, ch, 0xF0);
        } else if (tok != "-") {
          const int n = NoteOf(tok);
          Play(r, ch, (thirdBelow ? ThirdBelow(n) : n) + transpose, ins, vol);
        }
      }
      row += step;
    }
  }
};

// ---- Drums ----

struct Groove {
  const char* kick;
  const char* snare;
  const char* hat;  // x accent, o soft, O open hat
};
// 16 steps of two rows per bar.
const Groove Break{"x......x..x.....", "....x.......x..o", "xoxoxoxoxoxoxoOo"};
const Groove BreakB{"x.........x..x..", "....x..o....x...", "xoxoxoxoxoxoxoOo"};
const Groove HalfTime{"x...............", "........x.......", "x.o.x.o.x.o.x.o."};
const Groove Drive{"x.....x.x.....x.", "....x.......x...", "xoOoxoOoxoOoxoOo"};
const Groove DriveB{"x.....x.x.x...x.", "....x.......x.xx", "xoOoxoOoxoOoxoxx"};

void Drums(Composer& c, int row0, const Groove& g, int hatVol, bool swing) {
  for (int s = 0; s < 16; ++s) {
    const int r = row0 + 2 * s;
    if (g.kick[s] == 'x') c.Play(r, ChKick, NoteOf("C4"), InsKick, 60);
    if (g.snare[s] == 'x') c.Play(r, ChSnare, NoteOf("C4"), InsSnare, 52);
    if (g.snare[s] == 'o') c.Play(r, ChPerc, NoteOf("C4"), InsSnare, 14, FxOffset, 0x08);  // a ghost: the tail only
    const uint8_t delay = (swing && (s & 1)) ? uint8_t(ExDelay | 1) : 0;  // late off-beats: the swing
    if (g.hat[s] == 'x') c.Play(r, ChHat, NoteOf("C4"), InsHatClosed, hatVol, delay ? FxExtended : 0, delay);
    if (g.hat[s] == 'o') c.Play(r, ChHat, NoteOf("C4"), InsHatClosed, hatVol * 5 / 10, delay ? FxExtended : 0, delay);
    if (g.hat[s] == 'O') {
      c.Play(r, ChOpenHat, NoteOf("C4"), InsHatOpen, hatVol * 7 / 10);
      c.Off(r + 2, ChOpenHat);  // choked by the next sixteenth, as a hi-hat pedal does
    }
  }
}

// A fill over the last half bar: snare sixteenths rising and toms falling.
void Fill(Composer& c, int row0, bool big) {
  for (int s = 0; s < 8; ++s) {
    const int r = row0 + 2 * s;
    c.Play(r, ChSnare, NoteOf("C4"), InsSnare, 24 + s * 4);
    if (big && s >= 4) c.Play(r, ChPerc, NoteOf(s & 1 ? "G3" : "C4") - (s - 4) * 2, InsTom, 50);
  }
  if (big) c.Effect(row0 + 14, ChSnare, FxExtended, ExRetrig | 1);  // a last roll, every tick
}

void Crash(Composer& c, int row, int vol = 48) { c.Play(row, ChOpenHat, NoteOf("C4"), InsCrash, vol); }

// ---- Harmony ----

// One chord per bar; pad voices move by the nearest inversion.
void Pads(Composer& c, int row0, const Chord* chords, int bars, int vol, int transpose = 0, bool fresh = true) {
  for (int b = 0; b < bars; ++b) {
    const Chord& ch = chords[b];
    for (int v = 0; v < 4; ++v) {
      int tone = v < ch.count ? ch.tones[v] : ch.tones[0] + 12;
      int note = InRange(ch.root + tone + transpose, NoteOf("F3"));
      c.Play(row0 + b * BarRows, ChPad0 + v, note, (fresh || b == 0) ? InsPad : 0, vol - (v == 3 ? 10 : 0));
    }
  }
}

// Bass in sixteenths: R root, O octave, F fifth, - hold, . release.
void Bass(Composer& c, int row0, const Chord* chords, int bars, const char* rhythm, int vol, int transpose = 0) {
  for (int b = 0; b < bars; ++b) {
    const int root = InRange(chords[b].root + transpose, NoteOf("E1"));
    for (int s = 0; s < 16; ++s) {
      const int r = row0 + b * BarRows + 2 * s;
      switch (rhythm[s]) {
        case 'R': c.Play(r, ChBass, root, InsBass, vol); break;
        case 'O': c.Play(r, ChBass, root + 12, InsBass, vol - 8); break;
        case 'F': c.Play(r, ChBass, root + 7, InsBass, vol - 4); break;
        case '.': c.Off(r, ChBass); break;
        default: break;
      }
    }
  }
}

// Plucked arpeggios: the arpeggio effect plays the chord inside each note; an echo follows.
void Arps(Composer& c, int row0, const Chord* chords, int bars, int vol, int transpose = 0) {
  for (int b = 0; b < bars; ++b) {
    const Chord& ch = chords[b];
    const uint8_t arp = IsMinor(ch) ? 0x37 : 0x47;
    const int root = InRange(ch.root + transpose, NoteOf("A3"));
    for (int s = 0; s < 16; s += 2) {
      const int r = row0 + b * BarRows + 2 * s;
      const int n = root + ((s / 2) % 3 == 2 ? 12 : 0);
      c.Play(r, ChArp, n, InsPluck, vol, FxArpeggio, arp);
      c.Play(r + 3, ChArpEcho, n + 12, InsPluck, vol / 3, FxArpeggio, arp);
    }
  }
}

// Long string chords: a swell by volume slide, then vibrato from the volume column, tremolo at the end.
void Strings(Composer& c, int row0, const Chord* chords, int bars, int vol, int transpose = 0) {
  for (int b = 0; b < bars; b += 2) {
    const Chord& ch = chords[b];
    const int r0 = row0 + b * BarRows;
    for (int v = 0; v < 3; ++v) {
      const int note = InRange(ch.root + ch.tones[v] + transpose, NoteOf("A4"));
      const int channel = ChStrings0 + v;
      c.Play(r0, channel, note, InsStrings, vol / 2, FxVolSlide, 0x10);
      for (int r = 1; r < vol / 6; ++r) c.Effect(r0 + r, channel, FxVolSlide, 0);  // 3 per row: to `vol`
      c.VolumeColumn(r0 + 16, channel, 0xA5);
      for (int r = 17; r < 48; ++r) c.VolumeColumn(r0 + r, channel, uint8_t(0xB0 | (1 + r / 16)));
      for (int r = 48; r < 56; ++r) c.Effect(r0 + r, channel, FxTremolo, r == 48 ? 0x63 : 0);
    }
  }
  // Released at the end of the block, so that the last chord fades instead of holding on.
  for (int v = 0; v < 3; ++v) c.Off(row0 + bars * BarRows - 2, ChStrings0 + v);
}

// Reverse crash leading into a section start; a riser sweeps up with portamento.
void Lift(Composer& c, int rowOfStart, bool riser) {
  c.Play(rowOfStart - 16, ChFx, NoteOf("C4"), InsReverse, 34);
  if (riser) {
    c.Play(rowOfStart - 32, ChRiser, NoteOf("C3"), InsRiser, 4, FxPortaUp, 0x06);
    for (int r = rowOfStart - 31; r < rowOfStart; ++r) {
      c.Effect(r, ChRiser, FxPortaUp, 0);  // memory: keeps climbing
      if (r % 2 == 0) c.VolumeColumn(r, ChRiser, uint8_t(0x91));
    }
    c.Effect(rowOfStart - 1, ChRiser, FxExtended, ExCut | 3);  // silent just before the downbeat
  }
}

// ---- Themes (eighth notes, 4 rows each; 8 per bar) ----

const char* ThemeA1 = "A4 - C5 - E5 - D5 C5 | C5 - A4 - - ~ G4 A4 | E5 - G5 - E5 - D5 C5 | D5 - ~ - B4 - . .";
const char* ThemeA2 = "A4 - C5 - E5 - A5 - | G5 F5 E5 - C5 - ~ A4 | G4 - C5 - E5 - /F5 E5 | D5 - ~ - G#4 - . .";
const char* ThemeA3 = "A5 - G5 E5 - - D5 E5 | C5 - A4 - C5 - ~ - | G5 - E5 G5 - /A5 G5 E5 | B4 - ~ - D5 - . .";
const char* ThemeB = "F5 - E5 D5 - - A4 - | C5 - ~ B4 - A4 - . | A4 - C5 - F5 - E5 D5 | E5 - ~ - - - . .";
const char* ThemeBuild = "G5 - F5 D5 - - Bb4 - | D5 - ~ C5 - Bb4 - . | A4 - D5 - F5 - E5 D5 | C#5 - ~ - E5 - . .";
const char* CloseTheme = "C5 - - - A4 - - - | D5 - - - B4 - - - | C5 - - - E5 - ~ - | A4 - - - ~ - . .";
const char* ChangeBells = "D5 - - - F5 - - - | D5 - - - C5 - Bb4 - | A4 - - - C5 - - - | G4 - - - - - - -";
const char* ChangeBells2 = "D5 - - - F5 - A5 - | G5 - - - F5 - D5 - | F5 - - - E5 - D5 - | C#5 - - - - - - -";
const char* ChangeLead = "A5 - - - - - G5 F5 | F5 - - - D5 - - - | C5 - D5 - F5 - A5 - | /G5 - ~ - - - . .";

const Chord ProgA1[4] = {Am, F, C, G}, ProgA2[4] = {Am, F, C, E}, ProgB[4] = {Dm, Am, F, E},
            ProgChange1[4] = {Dm, Bb, F, C}, ProgChange2[4] = {Gm, Bb, Dm, A}, ProgClose[4] = {F, G, Am, Am};

// The level every part was balanced against, with the mixer's headroom for 24 channels.
constexpr uint8_t MasterVolume = 58;

const int TileMs[19] = {0,    1250, 1550, 1850, 2150, 2300, 3750, 4050, 4350, 4650,
                        4800, 6250, 6550, 6850, 7150, 7300, 8750, 9350, 9950};

// ---- Sections ----

// Intro under the tile wall: pads swell, a bell rings for every tile group as it arrives, then a
// snare build with a looped bar and a riser into the theme at 12.8 s.
void Intro(Composer& c, std::vector<uint8_t>& orders) {
  const char* bells[19] = {"A4", "E5", "C5", "A4", "G4", "A4", "E5", "C5", "A4", "B4",
                           "C5", "E5", "D5", "B4", "G4", "A4", "C5", "D5", "E5"};
  // Pattern A: 120 rows (9.6 s) of tiles; pattern B: 32 rows, of which rows 16-23 play twice (40 rows).
  constexpr int firstRows = 120;
  const int first = c.NewPattern(firstRows);
  c.Effect(0, ChFx, FxGlobal, MasterVolume);
  auto bell = [&](int i, int rowOffset) {
    const int ticks = (TileMs[i] + 10) / 20 - rowOffset * 4;
    const int row = ticks / 4, delay = ticks % 4;
    c.Play(row, ChBell0 + i % 3, NoteOf(bells[i]), InsBell, 40 + i, delay ? FxExtended : 0,
           uint8_t(delay ? ExDelay | delay : 0));
    // A soft echo an octave down, panned from the volume column, its level from the effect.
    c.Play(row + 4, ChCounter, NoteOf(bells[i]) - 12, InsBell, -1, FxVolume, 18);
    c.VolumeColumn(row + 4, ChCounter, i % 2 ? 0xC3 : 0xCC);
  };
  for (int i = 0; i < 19; ++i)
    if (TileMs[i] < firstRows * RowMs) bell(i, 0);
  // Pad swell on A minor, then F and G.
  const Chord introChords[4] = {Am, Am, F, G};
  for (int b = 0; b < 4; ++b) {
    const Chord& ch = introChords[b];
    for (int v = 0; v < 3; ++v) {
      const int note = InRange(ch.root + ch.tones[v], NoteOf("F3"));
      if (b == 0 || ch.root != introChords[b - 1].root) c.Play(b * BarRows, ChPad0 + v, note, InsPad, b == 0 ? 4 : 24);
      if (b == 0)
        for (int r = 1; r < BarRows * 2; r += 10) c.VolumeColumn(r, ChPad0 + v, 0x71);
    }
  }
  // Low A drone, fading in with fine volume slides.
  c.Play(0, ChBassSub, NoteOf("A1"), InsBass, 8);
  for (int r = 8; r < 112; r += 8) c.Effect(r, ChBassSub, FxExtended, ExFineVolUp | 2);
  orders.push_back(uint8_t(first));

  const int second = c.NewPattern(32);
  for (int i = 0; i < 19; ++i)
    if (TileMs[i] >= firstRows * RowMs) bell(i, firstRows);
  for (int v = 0; v < 3; ++v)  // the G chord of the last bar thins out under the roll
    for (int r = 0; r < 16; r += 2) c.Effect(r, ChPad0 + v, FxVolSlide, r == 0 ? 0x02 : 0);
  // Snare on every eighth through the looped bar, then a roll by multi retrigger, tighter and louder.
  c.Effect(16, ChPerc, FxExtended, ExPatternLoop | 0);
  c.Effect(23, ChPerc, FxExtended, ExPatternLoop | 1);
  for (int r = 8; r < 24; r += 4) c.Play(r, ChSnare, NoteOf("C4"), InsSnare, 20 + r);
  c.Play(24, ChSnare, NoteOf("C4"), InsSnare, 40, FxRetrig, 0x92);
  for (int r = 25; r < 32; ++r) c.Effect(r, ChSnare, FxRetrig, uint8_t(r < 28 ? 0x92 : 0x91));
  c.Play(16, ChKick, NoteOf("C4"), InsKick, 40);
  c.Play(24, ChKick, NoteOf("C4"), InsKick, 50);
  // The drone dives an octave as the roll starts.
  c.Effect(24, ChBassSub, FxPortaDown, 0x10);
  for (int r = 25; r < 30; ++r) c.Effect(r, ChBassSub, FxPortaDown, 0);
  c.Off(30, ChBassSub);
  for (int v = 0; v < 3; ++v) c.Off(28, ChPad0 + v);
  Lift(c, 32, true);
  orders.push_back(uint8_t(second));
}

// A slow line under the theme from the chords' thirds, stepping to the fifth in each bar's second half.
void CounterLine(Composer& c, const Chord* prog, int transpose) {
  for (int b = 0; b < 4; ++b) {
    const Chord& ch = prog[b];
    const int third = InRange(ch.root + ch.tones[1] + transpose, NoteOf("E4"));
    const int fifth = InRange(ch.root + ch.tones[2] + transpose, NoteOf("E4"));
    c.Play(b * BarRows, ChCounter, third, InsStrings, 30);
    c.Play(b * BarRows + 20, ChCounter, fifth, 0, -1, FxTonePorta, 0x08);  // leans over to the fifth
    c.Off(b * BarRows + 28, ChCounter);
  }
}

// A phrase of four bars of the main theme; returns the pattern number.
int MainPhrase(Composer& c, const Chord* prog, const char* theme, bool counter, bool arps, int transpose,
               const Groove& g, bool fill, bool crashIn, int leadVol, int rows = PhraseRows) {
  const int n = c.NewPattern(rows);
  if (crashIn) Crash(c, 0);
  for (int b = 0; b < 4; ++b) Drums(c, b * BarRows, b == 3 ? (&g == &Drive ? DriveB : BreakB) : g, 30, &g != &Drive);
  Bass(c, 0, prog, 4, "R-.R-.O.R-R-.FO.", 60, transpose);
  Pads(c, 0, prog, 4, 20, transpose);
  c.Melody(0, ChLead, InsLead, leadVol, 4, theme, transpose);
  c.Melody(0, ChLeadEcho, InsLead, leadVol / 3, 4, theme, transpose, 3);
  c.Effect(0, ChLeadEcho, FxPan, 0xC0);
  c.Effect(0, ChLead, FxPan, 0x68);
  if (counter) CounterLine(c, prog, transpose);
  if (arps) Arps(c, 0, prog, 4, 40, transpose);
  if (fill) Fill(c, PhraseRows - 16, true);
  return n;
}

void Compose(Composer& c) {
  std::vector<uint8_t>& o = c.m.orders;
  Intro(c, o);
  // 12.8 s: the bars open, the gears turn: the theme.
  const int themeStart = int(o.size());
  o.push_back(uint8_t(MainPhrase(c, ProgA1, ThemeA1, false, false, 0, Break, false, true, 40)));
  c.Effect(0, ChFx, FxGlobal, MasterVolume);  // also where the song comes back to when it loops
  o.push_back(uint8_t(MainPhrase(c, ProgA2, ThemeA2, false, false, 0, Break, true, false, 40)));
  o.push_back(uint8_t(MainPhrase(c, ProgB, ThemeB, true, true, 0, Break, false, true, 38)));
  o.push_back(uint8_t(MainPhrase(c, ProgA2, ThemeA3, true, true, 0, Break, true, false, 40)));
  // 53.76 s: a breather: pads, arps and strings over a held bass, no drums.
  o.push_back(uint8_t(c.NewPattern(PhraseRows)));
  Pads(c, 0, ProgB, 4, 22);
  Arps(c, 0, ProgB, 4, 40);
  Strings(c, 0, ProgB, 4, 44);
  Bass(c, 0, ProgB, 4, "R-------------..", 50);
  c.Melody(0, ChBell0, InsBell, 30, 8, "A5 - F5 - D5 - E5 - | C5 - E5 - A4 - C5 - | A4 - C5 - F5 - A5 - | G#5 - E5 - B4 - G#4 -");
  for (int r = 64; r < 128; r += 8) c.Play(r, ChHat, NoteOf("C4"), InsHatClosed, 10 + r / 8);
  o.push_back(uint8_t(MainPhrase(c, ProgA1, ThemeA1, true, true, 0, Break, true, true, 42)));
  Lift(c, PhraseRows, true);
  // The bass falls away into the change.
  c.Effect(PhraseRows - 8, ChBass, FxPortaDown, 0x08);
  for (int r = PhraseRows - 7; r < PhraseRows; ++r) c.Effect(r, ChBass, FxPortaDown, 0);
  // 74.24 s: the film strip rises: D minor, half-time drums, bells, strings and a new lead line.
  for (int k = 0; k < 3; ++k) {
    o.push_back(uint8_t(c.NewPattern(PhraseRows)));
    const Chord* prog = (k == 1) ? ProgChange2 : ProgChange1;
    if (k == 0) Crash(c, 0);
    for (int b = 0; b < 4; ++b) Drums(c, b * BarRows, k == 0 ? HalfTime : Break, 26, true);
    Bass(c, 0, prog, 4, "R-----R-O---F-.-", 58);
    Pads(c, 0, prog, 4, 18);
    Arps(c, 0, prog, 4, 38);
    Strings(c, 0, prog, 4, 40);
    c.Melody(0, ChBell0, InsBell, 44, 4, k == 1 ? ChangeBells2 : ChangeBells);
    c.Melody(0, ChBell0 + 1, InsBell, 16, 4, k == 1 ? ChangeBells2 : ChangeBells, 12, 6);
    if (k == 2) {
      c.Melody(0, ChLead, InsLead, 36, 4, ChangeLead);
      c.Melody(0, ChLeadEcho, InsLead, 12, 4, ChangeLead, 0, 3);
      Fill(c, PhraseRows - 16, true);
    }
    // The arpeggio echo drifts from side to side.
    c.Effect(0, ChArpEcho, FxPan, 0x20);
    for (int r = 1; r < 64; r += 4) c.Effect(r, ChArpEcho, FxPanSlide, 0x30);
    for (int r = 65; r < 128; r += 4) c.Effect(r, ChArpEcho, FxPanSlide, 0x03);
  }
  // 104.96 s: build, the theme over the change's chords. One row short, its last row held twice as
  // long by a pattern delay: a stumble before the climax that keeps the phrase grid.
  o.push_back(uint8_t(MainPhrase(c, ProgChange2, ThemeBuild, true, true, 0, Drive, true, true, 40, PhraseRows - 1)));
  c.Effect(PhraseRows - 2, ChFx, FxExtended, 0xE1);
  Lift(c, PhraseRows - 1, true);
  // 115.2 s: climax in B minor, driving drums, the theme with bells an octave up and strings.
  const Chord* climaxProg[3] = {ProgA1, ProgA2, ProgA1};
  const char* climaxTheme[3] = {ThemeA1, ThemeA2, ThemeA3};
  for (int k = 0; k < 3; ++k) {
    o.push_back(uint8_t(MainPhrase(c, climaxProg[k], climaxTheme[k], k != 0, true, 2, Drive, true, k == 0, 44)));
    c.Melody(0, ChBell0 + 2, InsBell, 22, 4, climaxTheme[k], 2 + 12);
    if (k != 0) {  // the theme in parallel thirds below, softer, on the other side
      c.Melody(0, ChBell0, InsLead, 24, 4, climaxTheme[k], 2, 0, true);
      c.Effect(0, ChBell0, FxPan, 0xA8);
    }
    Strings(c, 0, climaxProg[k], 4, 34, 2);
    for (int b = 0; b < 4; ++b) c.Play(b * BarRows + 12 * 2, ChPerc, NoteOf("C4"), InsClap, 40);  // claps on the 4
  }
  // 145.92 s: closing: the bars close, the drums thin out, the theme's last words.
  o.push_back(uint8_t(c.NewPattern(PhraseRows)));
  Crash(c, 0);
  for (int b = 0; b < 4; ++b) Drums(c, b * BarRows, b < 2 ? Break : HalfTime, 24 - b * 3, false);
  Bass(c, 0, ProgClose, 4, "R-----R-O---F---", 54);
  Pads(c, 0, ProgClose, 4, 22);
  Strings(c, 0, ProgClose, 4, 40);
  c.Melody(0, ChLead, InsLead, 36, 4, CloseTheme);
  c.Melody(0, ChLeadEcho, InsLead, 12, 4, CloseTheme, 0, 3);
  // 149 s (row 38.5): the bars start to close and the wall comes back: a reversed cymbal leads in.
  c.Play(39 - 16, ChFx, NoteOf("C4"), InsReverse, 30);
  c.Play(39, ChBell0, NoteOf("E5"), InsBell, 36);
  c.Play(39, ChBell0 + 1, NoteOf("A5"), InsBell, 28);
  // 156.16 s: the wall empties in the intro's rhythm; the bells come back, falling.
  o.push_back(uint8_t(c.NewPattern(PhraseRows)));
  const char* bells[19] = {"E5", "D5", "C5", "A4", "G4", "A4", "D5", "C5", "A4", "G4",
                           "E4", "C5", "B4", "A4", "G4", "E4", "C5", "B4", "A4"};
  for (int i = 0; i < 19; ++i) {
    const int ticks = (TileMs[i] + 10 - 60) / 20;  // 156.1 s lies 60 ms before this pattern starts
    const int row = ticks < 0 ? 0 : ticks / 4, delay = ticks < 0 ? 0 : ticks % 4;
    c.Play(row, ChBell0 + i % 3, NoteOf(bells[i]), InsBell, 44 - i, delay ? FxExtended : 0,
           uint8_t(delay ? ExDelay | delay : 0));
  }
  Pads(c, 0, ProgA1, 4, 22);
  c.Play(0, ChBassSub, NoteOf("A1"), InsBass, 40);
  for (int r = 16; r < PhraseRows; r += 16) c.Effect(r, ChBassSub, FxExtended, ExFineVolDown | 2);
  // 166.4 s: the last chord rings out under a global fade that ends with the show.
  o.push_back(uint8_t(c.NewPattern(80)));
  for (int v = 0; v < 3; ++v) c.Play(0, ChPad0 + v, InRange(Am.root + Am.tones[v], NoteOf("F3")), InsPad, 24);
  c.Play(0, ChBell0, NoteOf("A5"), InsBell, 40);
  c.Play(0, ChBassSub, NoteOf("A1"), InsBass, 36);
  c.Play(0, ChStrings0, NoteOf("E5"), InsStrings, 24);
  for (int r = 8; r <= 77; r += 3) c.Effect(r, ChFx, FxGlobalSlide, 0x01);  // silent at about 171.7 s
  for (int v = 0; v < 3; ++v) c.Off(64, ChPad0 + v);
  c.Off(64, ChBassSub);
  c.Off(64, ChStrings0);
  c.m.restartPosition = themeStart;
}

}  // namespace

XmModule ComposeShowMusic() {
  Composer c;
  c.m.name = "quorvask";
  c.m.trackerName = "quorvask mediagen";
  c.m.channelCount = ChannelCount;
  c.m.defaultSpeed = 4;
  c.m.defaultBpm = 125;
  c.m.orders.clear();
  c.m.patterns.clear();
  c.m.instruments = SynthInstruments();
  c.m.patterns.reserve(32);
  Compose(c);
  return c.m;
}
