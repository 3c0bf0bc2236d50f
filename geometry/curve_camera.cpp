// Curve camera: Bezier sampling, interpolation along the samples and the look-at matrix.
#include "geometry/curve_camera.h"

#include "platform/gl.h"
#include "shell/alloc.h"
#include "shell/numeric.h"

// Only the pointers are stored. CurveCameraPrepare reads the control points later, so the caller's
// arrays must still be valid then.
void CurveCameraSetCurves(CurveCamera* camera, const float* points0, uint32_t count0,
                          const float* points1, uint32_t count1, const float* points2,
                          uint32_t count2) {
  camera->controlPoints[0] = points0;
  camera->controlPoints[1] = points1;
  camera->controlPoints[2] = points2;
  camera->controlCounts[0] = count0;
  camera->controlCounts[1] = count1;
  camera->controlCounts[2] = count2;
}

void CurveCameraSetSteps(CurveCamera* camera, uint32_t steps0, uint32_t steps1, uint32_t steps2) {
  camera->stepCounts[0] = steps0;
  camera->stepCounts[1] = steps1;
  camera->stepCounts[2] = steps2;
}

void CurveCameraResetMatrix(CurveCamera* camera) {
  // k % 5 == 0 selects 0, 5, 10 and 15, the diagonal of the 4×4 matrix.
  for (int k = 0; k < 16; ++k) camera->viewMatrix[k] = (k % 5 == 0) ? 1.0f : 0.0f;
}

void CurveCameraPrepare(CurveCamera* camera) {
  for (int i = 0; i < 3; ++i) {
    uint32_t m = camera->stepCounts[i];
    // Each sample is 3 floats (12 bytes). BezierSample writes m + 1 samples. The extra one is the
    // spare that CurveCameraAt reads at t = 1.
    camera->samples[i] = static_cast<float*>(AllocOrDie(size_t{12} * (m + 2)));
    BezierSample(camera->controlCounts[i], camera->controlPoints[i], m, camera->samples[i]);
  }
}

// Needs n >= 1, since degree = n - 1 is unsigned. Also needs m >= 1, since step = 1 / m.
void BezierSample(uint32_t n, const float* points, uint32_t m, float* out) {
  uint32_t degree = n - 1;
  float step = 1.0f / static_cast<float>(m);
  for (uint32_t i = 0; i <= m; ++i) {
    float t = static_cast<float>(i) * step;
    float u = 1.0f - t;
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (uint32_t k = 0; k <= degree; ++k) {
      // C(N, k) t^k u^(N-k), built up in the same order every time so that results repeat.
      float c = 1.0f;
      // The first loop multiplies in degree!/(degree-k)! and the second divides by k! while
      // multiplying in t^k. Example: degree 3, k 1 gives c = 3 · t · u².
      for (uint32_t f = degree - k + 1; f <= degree; ++f) c *= static_cast<float>(f);
      for (uint32_t f = 1; f <= k; ++f) c *= t / static_cast<float>(f);
      for (uint32_t f = 0; f < degree - k; ++f) c *= u;
      for (int j = 0; j < 3; ++j) sum[j] += c * points[3 * k + j];
    }
    for (int j = 0; j < 3; ++j) out[3 * i + j] = sum[j];
  }
}

void CurveCameraAt(CurveCamera* camera, float t) {
  if (t > 1.0f) t = 1.0f;
  Vec3* current[3] = {&camera->eye, &camera->target, &camera->upPoint};
  for (int i = 0; i < 3; ++i) {
    // a runs from 0 to stepCount. Example: stepCount 10, t 0.35 gives a 3.5, so k is 3, f is 0.5,
    // and samples 3 and 4 are blended evenly.
    float a = static_cast<float>(camera->stepCounts[i]) * t;
    uint32_t k = static_cast<uint32_t>(a);
    float f = a - static_cast<float>(k);
    // At t = 1, k is the last sample and f is 0: the spare point after it weighs nothing.
    const float* s = camera->samples[i] + 3 * size_t{k};
    // s[3..5] is the next sample after s[0..2].
    current[i]->x = (1.0f - f) * s[0] + f * s[3];
    current[i]->y = (1.0f - f) * s[1] + f * s[4];
    current[i]->z = (1.0f - f) * s[2] + f * s[5];
  }
}

namespace {
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Divides v by its length unless that is zero (degenerate directions stay as they are).
void Normalise(Vec3* v) {
  float length = static_cast<float>(FloatSqrt(Dot(*v, *v)));
  if (length != 0.0f) {
    v->x /= length;
    v->y /= length;
    v->z /= length;
  }
}
}  // namespace

void CurveCameraMatrix(CurveCamera* camera) {
  const Vec3 e = camera->eye, t = camera->target, u = camera->upPoint;
  // z points from the target to the eye, so the camera looks down -z.
  Vec3 z = {e.x - t.x, e.y - t.y, e.z - t.z};
  Normalise(&z);
  // The up vector's component along z is removed before normalising, making y perpendicular to z.
  Vec3 y = {u.x - e.x, u.y - e.y, u.z - e.z};
  float along = Dot(y, z);
  y = {y.x - along * z.x, y.y - along * z.y, y.z - along * z.z};
  Normalise(&y);
  // x = y × z, which completes a right-handed basis.
  Vec3 x = {y.y * z.z - y.z * z.y, y.z * z.x - y.x * z.z, y.x * z.y - y.y * z.x};
  float* m = camera->viewMatrix;
  const Vec3* rows[3] = {&x, &y, &z};
  // Column-major layout: element (row r, column c) sits at m[4c + r], so each basis vector becomes
  // row r of the rotation. Entries 3, 7, 11 and 15 are never written; they keep what
  // CurveCameraResetMatrix put there.
  for (int r = 0; r < 3; ++r) {
    m[r] = rows[r]->x;
    m[4 + r] = rows[r]->y;
    m[8 + r] = rows[r]->z;
    // The translation column holds -dot(eye, axis), which moves the eye to the origin.
    m[12 + r] = -Dot(e, *rows[r]);
  }
}

void CurveCameraApply(CurveCamera* camera, float t) {
  CurveCameraAt(camera, t);
  CurveCameraMatrix(camera);
  glMultMatrixf(camera->viewMatrix);
}
