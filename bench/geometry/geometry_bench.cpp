// Geometry kit benchmarks: the show's gear build step by step, and isosurface extraction.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "geometry/isosurface.h"
#include "geometry/mesh_ops.h"
#include "geometry/render.h"
#include "shell/numeric.h"

namespace {

// The gear outline: 32 rim vertices on the unit circle in y = 0 around the centre, facing +y.
void GearFan(Mesh* mesh) {
  MeshAlloc(mesh, 33, 32, MeshFlagPositions | MeshFlagIndices);
  for (uint32_t i = 0; i < 32; ++i) {
    mesh->positions[3 * i] = CosineTable[(32 * i) & 1023];
    mesh->positions[3 * i + 2] = SineTable[(32 * i) & 1023];
    mesh->indices[3 * i] = 32;
    mesh->indices[3 * i + 1] = (i + 1) & 31;
    mesh->indices[3 * i + 2] = i;
  }
}

// Everything of the gear build except the OpenGL stand-up rotation, which needs a context and
// is a plain copy with a matrix applied.
void BM_GearBuild(benchmark::State& state) {
  TrigTablesBuild();
  for (auto _ : state) {
    Mesh a{}, b{};
    GearFan(&a);
    MeshRefine(&a, &b, 1, 0, FlagFreeSource);
    MeshShell(&b, &a, 0.5f, FlagFreeSource | MeshFlagNormals | MeshFlagTexCoords);
    MeshNormals(&a);
    benchmark::DoNotOptimize(a.normals);
    MeshFree(&a);
  }
}
BENCHMARK(BM_GearBuild)->Unit(benchmark::kMicrosecond);

// The steps one at a time, each on the input the build gives it.
void BM_GearRefine(benchmark::State& state) {
  TrigTablesBuild();
  for (auto _ : state) {
    state.PauseTiming();
    Mesh a{}, b{};
    GearFan(&a);
    state.ResumeTiming();
    MeshRefine(&a, &b, 1, 0, FlagFreeSource);
    state.PauseTiming();
    MeshFree(&b);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_GearRefine)->Unit(benchmark::kMicrosecond);

void BM_GearShell(benchmark::State& state) {
  TrigTablesBuild();
  Mesh refined{}, scratch{};
  GearFan(&scratch);
  MeshRefine(&scratch, &refined, 1, 0, FlagFreeSource);
  for (auto _ : state) {
    Mesh shell{};
    MeshShell(&refined, &shell, 0.5f, 0);
    state.PauseTiming();
    MeshFree(&shell);
    state.ResumeTiming();
  }
  MeshFree(&refined);
}
BENCHMARK(BM_GearShell)->Unit(benchmark::kMicrosecond);

void BM_GearNormals(benchmark::State& state) {
  TrigTablesBuild();
  Mesh a{}, b{};
  GearFan(&a);
  MeshRefine(&a, &b, 1, 0, FlagFreeSource);
  MeshShell(&b, &a, 0.5f, FlagFreeSource | MeshFlagNormals);
  for (auto _ : state) {
    MeshNormals(&a);
    benchmark::DoNotOptimize(a.normals);
  }
  MeshFree(&a);
}
BENCHMARK(BM_GearNormals)->Unit(benchmark::kMicrosecond);

// A sphere of radius 24 in a 64^3 grid, about 14000 triangles.
void BM_IsoExtract64(benchmark::State& state) {
  IsoGrid grid{};
  IsoGridInit(&grid, 6, 6, 6);
  std::vector<float> field(grid.pointCount);
  for (uint32_t z = 0; z < 64; ++z)
    for (uint32_t y = 0; y < 64; ++y)
      for (uint32_t x = 0; x < 64; ++x) {
        float dx = x - 31.5f, dy = y - 31.5f, dz = z - 31.5f;
        field[x + (y << 6) + (z << 12)] = 24.0f - std::sqrt(dx * dx + dy * dy + dz * dz);
      }
  uint32_t triangles = 0;
  for (auto _ : state) {
    state.PauseTiming();
    IsoGridClear(&grid);
    std::copy(field.begin(), field.end(), grid.values);
    Mesh mesh{};
    state.ResumeTiming();
    IsoExtract(&grid, &mesh, 0.0f, 1.0f, 0);
    state.PauseTiming();
    triangles = mesh.triangleCount;
    MeshFree(&mesh);
    state.ResumeTiming();
  }
  state.counters["triangles"] = triangles;
  IsoGridFree(&grid);
}
BENCHMARK(BM_IsoExtract64)->Unit(benchmark::kMicrosecond);

// The weld and the side pairing by their pairwise definitions (each item against every earlier
// one), beside the kit's sorted versions, on the same meshes: the refined gear before its weld,
// and the sides of the refined gear; then an unwelded 32^3 sphere.
uint32_t PairwiseDuplicates(const Mesh& mesh) {
  uint32_t duplicates = 0;
  for (uint32_t i = 0; i < mesh.vertexCount; ++i) {
    const float* p = mesh.positions + 3 * i;
    for (uint32_t j = 0; j < i; ++j) {
      const float* q = mesh.positions + 3 * j;
      if (p[0] == q[0] && p[1] == q[1] && p[2] == q[2]) {
        ++duplicates;
        break;
      }
    }
  }
  return duplicates;
}

uint32_t PairwiseOpenSides(const Mesh& mesh) {
  uint32_t sides = 3 * mesh.triangleCount, open = 0;
  auto end = [&](uint32_t e, int k) { return mesh.indices[e - e % 3 + (e % 3 + k) % 3]; };
  std::vector<uint8_t> paired(sides, 0);
  for (uint32_t e = 0; e < sides; ++e)
    for (uint32_t f = 0; f < e; ++f)
      if ((end(f, 0) == end(e, 0) && end(f, 1) == end(e, 1)) || (end(f, 0) == end(e, 1) && end(f, 1) == end(e, 0))) {
        paired[e] = paired[f] = 1;
        break;
      }
  for (uint8_t p : paired) open += !p;
  return open;
}

// The refined gear just before its weld (513 vertices), or the unwelded sphere.
void WeldInput(Mesh* mesh, int which) {
  Mesh a{}, b{};
  if (which == 0) {
    TrigTablesBuild();
    GearFan(&a);
    MeshSubdivideRepeat(&a, &b, 1, FlagFreeSource);
    *mesh = a;
    return;
  }
  IsoGrid grid{};
  IsoGridInit(&grid, 5, 5, 5);
  for (uint32_t z = 0; z < 32; ++z)
    for (uint32_t y = 0; y < 32; ++y)
      for (uint32_t x = 0; x < 32; ++x) {
        float dx = x - 15.5f, dy = y - 15.5f, dz = z - 15.5f;
        grid.values[x + (y << 5) + (z << 10)] = 12.0f - std::sqrt(dx * dx + dy * dy + dz * dz);
      }
  IsoExtract(&grid, &a, 0.0f, 1.0f, FlagFreeSource);
  MeshUnweld(&a, mesh, FlagFreeSource);
}

void BM_WeldSorted(benchmark::State& state) {
  Mesh input{};
  WeldInput(&input, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Mesh welded{};
    MeshWeld(&input, &welded, 0);
    state.PauseTiming();
    MeshFree(&welded);
    state.ResumeTiming();
  }
  state.counters["vertices"] = input.vertexCount;
  MeshFree(&input);
}
BENCHMARK(BM_WeldSorted)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_WeldPairwiseSearchOnly(benchmark::State& state) {
  Mesh input{};
  WeldInput(&input, static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(PairwiseDuplicates(input));
  state.counters["vertices"] = input.vertexCount;
  MeshFree(&input);
}
BENCHMARK(BM_WeldPairwiseSearchOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ShellPairwiseSearchOnly(benchmark::State& state) {
  TrigTablesBuild();
  Mesh a{}, refined{};
  GearFan(&a);
  MeshRefine(&a, &refined, 1, 0, FlagFreeSource);
  for (auto _ : state) benchmark::DoNotOptimize(PairwiseOpenSides(refined));
  MeshFree(&refined);
}
BENCHMARK(BM_ShellPairwiseSearchOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
