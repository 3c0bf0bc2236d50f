// Loading a module shaped like the show's (24 channels, 23 patterns, 15 sampled instruments, about
// 640 KB) through the stream callbacks, beside the cost of merely copying its bytes once.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "player/song.h"
#include "tests/xmbuild/xm_writer.h"

namespace {

// Builds the module on the first call and keeps it in a static, so neither benchmark times its
// construction.
const std::vector<uint8_t>& ShowSizedModule() {
  static const std::vector<uint8_t> bytes = [] {
    XmModule m;
    m.channelCount = 24;
    m.defaultSpeed = 4;
    m.patterns.resize(23);
    m.orders.clear();
    uint32_t noise = 1;
    for (int p = 0; p < 23; p++) {
      XmPattern& pattern = m.patterns[p];
      // A single noise state runs through the patterns and then the samples, so the module's
      // contents are the same on every run.
      pattern.rowCount = static_cast<uint16_t>(32 << (p % 4));  // 32 to 256 rows
      for (int r = 0; r < pattern.rowCount; r++) {
        for (int c = 0; c < 24; c++) {
          noise = noise * 1664525u + 1013904223u;
          // The top four bits below 5 fill 5 of 16 cells, about 31%. Instruments 1 to 15 are the
          // only ones referenced.
          if ((noise >> 28) < 5) {
            XmSetCell(&pattern, 24, r, c, {uint8_t(1 + (noise >> 8) % 96), uint8_t(1 + (noise >> 16) % 15),
                                           uint8_t((noise >> 3) & 1 ? 0x40 : 0), uint8_t((noise >> 20) % 16),
                                           uint8_t(noise >> 12)});
          }
        }
      }
      m.orders.push_back(static_cast<uint8_t>(p));
    }
    // Only the first 15 of the 54 instruments carry a sample. The rest stay as constructed.
    for (int i = 0; i < 54; i++) {
      XmInstrument in;
      if (i < 15) {
        XmSample s;
        // Samples with i = 0, 3, 6, 9 and 12 are 16-bit, five of the fifteen.
        s.sixteenBit = i % 3 == 0;
        for (int k = 0; k < 20000; k++) {
          noise = noise * 1664525u + 1013904223u;
          s.values.push_back(s.sixteenBit ? int16_t(noise >> 16) : int8_t(noise >> 24));
        }
        s.loopType = 1;
        s.loopStart = 1000;
        // The loop spans values 1000 to 16000 of 20000.
        s.loopLength = 15000;
        in.samples = {s};
        in.volumeEnvelope.points = {{0, 64}, {20, 30}, {60, 0}};
        in.volumeEnvelope.type = EnvelopeFlagOn;
      }
      m.instruments.push_back(in);
    }
    return XmWrite(m);
  }();
  return bytes;
}

void SongLoadAndFree(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = ShowSizedModule();
  // Installed before the timed loop, so each iteration counts only the load from bytes and the
  // free.
  XmInstallStream();
  for (auto _ : state) {
    Song* song = SongLoad(&bytes, nullptr);
    if (!song) state.SkipWithError("module refused");
    benchmark::DoNotOptimize(song);
    SongFree(song);
  }
  // Dividing these bytes by the time gives the load rate, comparable with CopyFileBytes' rate.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
  state.counters["file_bytes"] = double(bytes.size());
}
BENCHMARK(SongLoadAndFree)->Unit(benchmark::kMicrosecond);

// The floor: one zero-filled block of the file's size and one copy into it.
void CopyFileBytes(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = ShowSizedModule();
  for (auto _ : state) {
    // calloc zero-fills before the copy, so each iteration writes the block twice.
    uint8_t* copy = static_cast<uint8_t*>(calloc(bytes.size(), 1));
    memcpy(copy, bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy);
    // Forces the copied bytes to count as written, so the memcpy is not dropped.
    benchmark::ClobberMemory();
    free(copy);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(CopyFileBytes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
