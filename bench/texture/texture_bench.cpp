// The texture kit's precalculation jobs: palette expansion of the captions, RGB expansion with
// keying, and the blur chains of the gear and of the soft caption.
#include <benchmark/benchmark.h>

#include <vector>

#include "texture/texture.h"

namespace {

// Deterministic noise so that no branch is predicted for free.
std::vector<uint8_t> Noise(size_t bytes) {
  std::vector<uint8_t> data(bytes);
  uint32_t state = 0x9E3779B9u;
  for (uint8_t& b : data) {
    state = state * 1664525u + 1013904223u;
    b = uint8_t(state >> 24);
  }
  return data;
}

// All 33 caption images: 32 of 512 x 64 and one of 256 x 64.
void BM_CaptionPaletteExpand(benchmark::State& state) {
  const std::vector<uint8_t> source = Noise(768 + 512 * 64);
  Texture textures[33] = {};
  for (auto _ : state) {
    for (int k = 0; k < 33; ++k)
      TextureCreate(&textures[k], k == 31 ? 256 : 512, 64, TextureFlagPalette, source.data(), 0, 0, 255);
    benchmark::DoNotOptimize(textures[32].pixels[4]);
    for (Texture& t : textures) TextureFreePixels(&t);
  }
  state.SetItemsProcessed(state.iterations() * (32 * 512 * 64 + 256 * 64));
}
BENCHMARK(BM_CaptionPaletteExpand)->Unit(benchmark::kMillisecond);

void BM_GearRgbExpand(benchmark::State& state) {
  const std::vector<uint8_t> source = Noise(128 * 128 * 3);
  Texture t{};
  for (auto _ : state) {
    TextureCreate(&t, 128, 128, TextureFlagRgb, source.data(), 0, 0, 255);
    benchmark::DoNotOptimize(t.pixels[4]);
    TextureFreePixels(&t);
  }
  state.SetItemsProcessed(state.iterations() * 128 * 128);
}
BENCHMARK(BM_GearRgbExpand)->Unit(benchmark::kMicrosecond);

// passPairs pass pairs over w x h with alpha, releasing each source: the show's blur chains.
void BM_BlurChain(benchmark::State& state) {
  const int32_t w = int32_t(state.range(0)), h = int32_t(state.range(1));
  const int32_t pairs = int32_t(state.range(2));
  const std::vector<uint8_t> source = Noise(size_t(w) * h * 3);
  Texture a{}, b{};
  for (auto _ : state) {
    TextureCreate(&a, w, h, TextureFlagRgb, source.data(), 0, 0, 255);
    TextureBlurPasses(&a, &b, pairs, TextureFlagBlurAlpha | FlagFreeSource);
    benchmark::DoNotOptimize(a.pixels[4]);
    TextureFreePixels(&a);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(w) * h * 2 * pairs);
}
BENCHMARK(BM_BlurChain)->Args({128, 128, 1})->Args({256, 64, 3})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
