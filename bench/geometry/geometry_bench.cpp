// Geometry kit benchmarks: the show's gear build step by step, and isosurface extraction.
#include <benchmark/benchmark.h>

#include <cmath>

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

}  // namespace

BENCHMARK_MAIN();
