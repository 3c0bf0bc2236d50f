// Instrument synthesis: drums from pitched sines and shaped noise, tonal voices as seamless loops.
#include "tools/mediagen/synth.h"

#include <algorithm>
#include <cmath>

#include "tools/mediagen/bytes.h"

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double Rate = 44100.0;  // the rate at which every sample is computed

// Playback tuning: the sample, played at this rate, sounds the pitch wanted for the pattern's C-4.
void Tune(XmSample& s, double rateForC4) {
  const double semis = 12.0 * std::log2(rateForC4 / 8363.0);
  const double whole = std::floor(semis + 0.5);
  s.relativeNote = int8_t(whole);
  s.finetune = int8_t(std::clamp(std::lround((semis - whole) * 128.0), -128L, 127L));
}

// Scales the float signal so that its peak is `peak` of full scale and stores it: 16-bit values, or
// their high bytes in an 8-bit sample.
void Store(XmSample& s, const std::vector<double>& x, double peak) {
  double m = 1e-9;
  for (double v : x) m = std::max(m, std::fabs(v));
  s.values.resize(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    const int16_t v = int16_t(std::lround(x[i] / m * peak * 32767.0));
    s.values[i] = s.sixteenBit ? v : v >> 8;
  }
}

// One-pole low-pass, coefficient from a cut-off in Hz.
struct LowPass {
  double a, y = 0;
  explicit LowPass(double hz) : a(1.0 - std::exp(-2.0 * Pi * hz / Rate)) {}
  double operator()(double x) { return y += a * (x - y); }
};

// Band-limited-ish sawtooth from a phase in cycles (PolyBLEP correction at the wrap).
double Saw(double phase, double increment) {
  double t = phase - std::floor(phase);
  double v = 2.0 * t - 1.0;
  if (t < increment) {
    double u = t / increment;
    v -= u + u - u * u - 1.0;
  } else if (t > 1.0 - increment) {
    double u = (t - 1.0) / increment;
    v -= u * u + u + u + 1.0;
  }
  return v;
}

XmInstrument Named(const char* name) {
  XmInstrument ins;
  ins.name = name;
  ins.samples.resize(1);
  ins.samples[0].name = name;
  ins.samples[0].sixteenBit = true;
  return ins;
}

// Sustained volume envelope: attack to 64, decay to `sustain`, held until key-off.
void AdsrEnvelope(XmInstrument& ins, int attack, int decay, int sustain, int release) {
  ins.volumeEnvelope.points = {{0, 0}, {uint16_t(attack), 64}, {uint16_t(attack + decay), uint16_t(sustain)},
                        {uint16_t(attack + decay + release), 0}};
  ins.volumeEnvelope.type = EnvelopeFlagOn | EnvelopeFlagSustain;
  ins.volumeEnvelope.sustain = 2;
}

XmInstrument Kick() {
  XmInstrument ins = Named("kick");
  Rng rng{0x1234567};
  std::vector<double> x(size_t(Rate * 0.45));
  double phase = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    double t = i / Rate;
    double f = 44.0 + 130.0 * std::exp(-t * 28.0);
    phase += f / Rate;
    double body = std::sin(2 * Pi * phase) * std::exp(-t * 5.5);
    double click = rng.Signed() * std::exp(-t * 400.0) * 0.5;
    x[i] = std::tanh(1.6 * body) + click;
  }
  Store(ins.samples[0], x, 0.95);
  Tune(ins.samples[0], Rate);
  return ins;
}

XmInstrument Snare() {
  XmInstrument ins = Named("snare");
  Rng rng{0x2345671};
  std::vector<double> x(size_t(Rate * 0.32));
  LowPass lp(7000), hp(900);
  double phase = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    double t = i / Rate;
    phase += (180.0 + 60.0 * std::exp(-t * 40.0)) / Rate;
    double tone = std::sin(2 * Pi * phase) * std::exp(-t * 22.0);
    double n = lp(rng.Signed());
    n -= hp(n);
    x[i] = 0.8 * tone + 1.2 * n * std::exp(-t * 13.0);
  }
  Store(ins.samples[0], x, 0.9);
  Tune(ins.samples[0], Rate);
  return ins;
}

// High-passed noise with an exponential decay; 8-bit is plenty for noise.
XmInstrument Hat(const char* name, double seconds, double decay, uint32_t seed) {
  XmInstrument ins = Named(name);
  Rng rng{seed};
  std::vector<double> x(size_t(Rate * seconds));
  LowPass hp(6500);
  for (size_t i = 0; i < x.size(); ++i) {
    double t = i / Rate;
    double n = rng.Signed();
    n -= hp(n);
    x[i] = n * std::exp(-t * decay) * std::min(1.0, t * 2000.0);
  }
  ins.samples[0].sixteenBit = false;
  Store(ins.samples[0], x, 0.8);
  Tune(ins.samples[0], Rate);
  return ins;
}

// Places a drum in the stereo picture through its sample's default panning.
XmInstrument Panned(XmInstrument ins, uint8_t panning) {
  ins.samples[0].panning = panning;
  return ins;
}

XmInstrument Clap() {
  XmInstrument ins = Named("clap");
  Rng rng{0x3456712};
  std::vector<double> x(size_t(Rate * 0.3));
  LowPass lp(5000), hp(1200);
  for (size_t i = 0; i < x.size(); ++i) {
    double t = i / Rate;
    double n = lp(rng.Signed());
    n -= hp(n);
    // Three quick hand hits, then the room's tail.
    double burst = 0;
    for (double at : {0.0, 0.011, 0.023})
      if (t >= at) burst += std::exp(-(t - at) * 180.0);
    x[i] = n * (burst + 0.5 * std::exp(-t * 14.0) * std::min(1.0, t * 40.0));
  }
  Store(ins.samples[0], x, 0.85);
  Tune(ins.samples[0], Rate);
  return ins;
}

// Periodic signal of `length` samples; filters run twice round it so that the loop is seamless.
template <typename F>
std::vector<double> Loop(size_t length, double cutoff, F signal) {
  std::vector<double> x(length);
  LowPass a(cutoff), b(cutoff);
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < length; ++i) x[i] = b(a(signal(i)));
  return x;
}

XmInstrument Bass() {
  XmInstrument ins = Named("bass");
  // Loop of 8 cycles of 128 samples; the patterns write the bass in octaves 1 and 2.
  const size_t period = 128, cycles = 8, attack = period * 16;
  std::vector<double> loop = Loop(period * cycles, 1800, [&](size_t i) {
    double p = double(i) / period;
    return 0.6 * Saw(p, 1.0 / period) + 0.5 * std::sin(2 * Pi * p) + 0.25 * Saw(p * 1.0 + 0.5, 1.0 / period);
  });
  // A brighter pluck in front of the loop: the same wave through a filter that closes.
  std::vector<double> x(attack + loop.size());
  for (size_t i = 0; i < attack; ++i) {
    double p = double(i) / period;
    double bright = Saw(p, 1.0 / period) + 0.5 * std::sin(2 * Pi * p);
    double k = double(i) / attack;
    x[i] = (1 - k) * bright * 0.8 + k * loop[i % loop.size()];
  }
  for (size_t i = 0; i < loop.size(); ++i) x[attack + i] = loop[(attack + i) % loop.size()];
  XmSample& s = ins.samples[0];
  Store(s, x, 0.85);
  s.loopType = XmLoopForward;
  s.loopStart = uint32_t(attack);
  s.loopLength = uint32_t(loop.size());
  Tune(s, 261.626 * period);
  AdsrEnvelope(ins, 1, 12, 44, 6);
  ins.fadeout = 1200;
  return ins;
}

XmInstrument Pad() {
  XmInstrument ins = Named("pad");
  // Three saws 128, 129 and 127 cycles per loop: a slow chorus that still loops seamlessly.
  const size_t length = 16384;
  std::vector<double> x = Loop(length, 2400, [&](size_t i) {
    double t = double(i) / length;
    return Saw(t * 128, 128.0 / length) + 0.8 * Saw(t * 129, 129.0 / length) + 0.8 * Saw(t * 127, 127.0 / length) +
           0.5 * Saw(t * 256 + 0.3, 256.0 / length);
  });
  XmSample& s = ins.samples[0];
  Store(s, x, 0.8);
  s.loopType = XmLoopForward;
  s.loopStart = 0;
  s.loopLength = uint32_t(length);
  Tune(s, 261.626 * length / 128.0);
  ins.volumeEnvelope.points = {{0, 0}, {40, 64}, {60, 52}, {90, 60}, {120, 52}, {200, 0}};
  ins.volumeEnvelope.type = EnvelopeFlagOn | EnvelopeFlagSustain | EnvelopeFlagLoop;
  ins.volumeEnvelope.sustain = 4;
  ins.volumeEnvelope.loopStart = 2;
  ins.volumeEnvelope.loopEnd = 4;
  ins.panningEnvelope.points = {{0, 32}, {64, 44}, {192, 20}, {256, 32}};
  ins.panningEnvelope.type = EnvelopeFlagOn | EnvelopeFlagLoop;
  ins.panningEnvelope.loopStart = 0;
  ins.panningEnvelope.loopEnd = 3;
  ins.fadeout = 180;
  return ins;
}

XmInstrument Lead() {
  XmInstrument ins = Named("lead");
  // A 30 % pulse beside a saw that runs one cycle more per loop: 128 and 129 cycles of about
  // 64 samples, a slow chorus of 13 cents that still loops seamlessly.
  const size_t length = 8192;
  std::vector<double> x = Loop(length, 5000, [&](size_t i) {
    double t = double(i) / length;
    double p = t * 128, q = t * 129, inc = 128.0 / length;
    return Saw(p, inc) - Saw(p + 0.3, inc) + 0.6 * Saw(q, 129.0 / length) + 0.25 * std::sin(4 * Pi * p);
  });
  XmSample& s = ins.samples[0];
  Store(s, x, 0.95);
  s.loopType = XmLoopForward;
  s.loopLength = uint32_t(x.size());
  Tune(s, 261.626 * length / 128.0);
  AdsrEnvelope(ins, 2, 16, 48, 10);
  // Each note drifts in from the left to where its channel is panned, and stays there.
  ins.panningEnvelope.points = {{0, 24}, {20, 32}};
  ins.panningEnvelope.type = EnvelopeFlagOn | EnvelopeFlagSustain;
  ins.panningEnvelope.sustain = 1;
  ins.fadeout = 700;
  ins.vibratoType = 0;
  ins.vibratoSweep = 40;
  ins.vibratoDepth = 6;
  ins.vibratoRate = 14;
  return ins;
}

XmInstrument Bell() {
  XmInstrument ins = Named("bell");
  // Two-operator FM, ratio 3.5 for the metallic partials, index falling with time.
  std::vector<double> x(size_t(Rate * 1.6));
  const double f = 523.25;  // C-5 at the pattern's C-4, an octave up: bells sit high
  for (size_t i = 0; i < x.size(); ++i) {
    double t = i / Rate;
    double index = 2.2 * std::exp(-t * 4.0) + 0.3;
    double mod = std::sin(2 * Pi * f * 3.5 * t) * index;
    x[i] = (std::sin(2 * Pi * f * t + mod) + 0.3 * std::sin(2 * Pi * f * 2.0 * t) * std::exp(-t * 6.0)) *
           std::exp(-t * 2.6) * std::min(1.0, t * 800.0);
  }
  XmSample& s = ins.samples[0];
  Store(s, x, 0.85);
  Tune(s, Rate / 2.0);  // played an octave lower than computed, so C-4 sounds C-4
  return ins;
}

XmInstrument Pluck() {
  XmInstrument ins = Named("pluck");
  // A plucked string: a noise burst circulating through an averaging delay line.
  const size_t period = 84;  // 525 Hz at 44100: C-5, tuned down below
  Rng rng{0x4567123};
  std::vector<double> line(period);
  for (double& v : line) v = rng.Signed();
  std::vector<double> x(size_t(Rate * 0.9));
  size_t k = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    double a = line[k], b = line[(k + 1) % period];
    line[k] = 0.4985 * (a + b);
    x[i] = a;
    k = (k + 1) % period;
  }
  XmSample& s = ins.samples[0];
  Store(s, x, 0.8);
  Tune(s, 261.626 * (period + 0.5));  // the averaging adds half a sample of delay
  return ins;
}

XmInstrument Strings() {
  XmInstrument ins = Named("strings");
  // An ensemble of detuned saws with a breathy band of noise, looped back and forth.
  Rng rng{0x5671234};
  const size_t length = 22050;
  std::vector<double> x(length);
  LowPass lp(3000), lp2(3000), bn(1500);
  const double f = 261.626;
  for (size_t i = 0; i < length; ++i) {
    double t = i / Rate;
    double v = 0;
    const double detune[5] = {-0.011, -0.004, 0.0, 0.005, 0.012};
    for (int k = 0; k < 5; ++k) v += Saw(f * (1 + detune[k]) * t + 0.2 * k, f / Rate);
    v += 0.6 * bn(rng.Signed());
    x[i] = lp2(lp(v));
  }
  XmSample& s = ins.samples[0];
  Store(s, x, 0.75);
  s.loopType = XmLoopPingPong;
  s.loopStart = 4000;
  s.loopLength = uint32_t(length - 4000);
  Tune(s, Rate);
  ins.volumeEnvelope.points = {{0, 0}, {30, 60}, {60, 48}, {100, 0}};
  ins.volumeEnvelope.type = EnvelopeFlagOn | EnvelopeFlagSustain;
  ins.volumeEnvelope.sustain = 2;
  ins.fadeout = 300;
  return ins;
}

XmInstrument Riser() {
  XmInstrument ins = Named("riser");
  // Band of noise, looped ping-pong; the patterns sweep it up with portamento.
  Rng rng{0x6712345};
  std::vector<double> x(size_t(Rate * 0.5));
  LowPass a(2500), b(800);
  for (double& v : x) {
    double n = a(rng.Signed());
    v = n - b(n);
  }
  XmSample& s = ins.samples[0];
  s.sixteenBit = false;
  Store(s, x, 0.7);
  s.loopType = XmLoopPingPong;
  s.loopStart = 0;
  s.loopLength = uint32_t(x.size());
  Tune(s, Rate);
  ins.volumeEnvelope.points = {{0, 0}, {8, 64}, {20, 0}};
  ins.volumeEnvelope.type = EnvelopeFlagOn | EnvelopeFlagSustain;
  ins.volumeEnvelope.sustain = 1;
  ins.fadeout = 2000;
  return ins;
}

XmInstrument Tom() {
  XmInstrument ins = Named("tom");
  std::vector<double> x(size_t(Rate * 0.5));
  double phase = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    double t = i / Rate;
    phase += (110.0 + 70.0 * std::exp(-t * 15.0)) / Rate;
    x[i] = std::sin(2 * Pi * phase) * std::exp(-t * 7.0);
  }
  Store(ins.samples[0], x, 0.9);
  Tune(ins.samples[0], Rate);
  return ins;
}

std::vector<double> CrashNoise(uint32_t seed, double seconds) {
  Rng rng{seed};
  std::vector<double> x(size_t(Rate * seconds));
  LowPass hp(3500), lp(12000);
  for (size_t i = 0; i < x.size(); ++i) {
    double t = i / Rate;
    double n = lp(rng.Signed());
    n -= hp(n);
    x[i] = n * std::exp(-t * 2.2) * std::min(1.0, t * 3000.0);
  }
  return x;
}

XmInstrument Crash() {
  XmInstrument ins = Named("crash");
  XmSample& s = ins.samples[0];
  s.sixteenBit = false;
  Store(s, CrashNoise(0x7123456, 1.8), 0.8);
  Tune(s, Rate);
  return ins;
}

XmInstrument Reverse() {
  XmInstrument ins = Named("reverse crash");
  std::vector<double> x = CrashNoise(0x1237654, 1.28);
  std::reverse(x.begin(), x.end());
  XmSample& s = ins.samples[0];
  s.sixteenBit = false;
  Store(s, x, 0.8);
  Tune(s, Rate);
  return ins;
}

}  // namespace

std::vector<XmInstrument> SynthInstruments() {
  return {Kick(),
          Snare(),
          Panned(Hat("closed hat", 0.12, 45.0, 0x13572468), 156),
          Panned(Hat("open hat", 0.6, 6.0, 0x24681357), 104),
          Panned(Clap(), 140),
          Bass(),
          Pad(),
          Lead(),
          Bell(),
          Pluck(),
          Strings(),
          Riser(),
          Panned(Tom(), 96),
          Panned(Crash(), 150),
          Reverse()};
}
