// A camera flying along three sampled Bezier curves: eye, point looked at and up point.
#pragma once
#include <cstdint>

#include "geometry/vec3.h"

struct CurveCamera {
  Vec3 eye;                     // curve 0
  Vec3 target;                  // curve 1
  Vec3 upPoint;                 // curve 2; up is upPoint - eye
  uint32_t controlCounts[3];
  const float* controlPoints[3];  // 3 floats per control point, owned by the caller
  uint32_t stepCounts[3];
  float* samples[3];            // stepCounts + 2 points each (the last one a zero spare)
  float viewMatrix[16];         // column-major look-at matrix
};

void CurveCameraSetCurves(CurveCamera* camera, const float* points0, uint32_t count0,
                          const float* points1, uint32_t count1, const float* points2,
                          uint32_t count2);
void CurveCameraSetSteps(CurveCamera* camera, uint32_t steps0, uint32_t steps1, uint32_t steps2);
// Sets viewMatrix to the identity; needed once before the first CurveCameraMatrix.
void CurveCameraResetMatrix(CurveCamera* camera);
// Allocates and fills the three sample arrays (kept for the life of the program).
void CurveCameraPrepare(CurveCamera* camera);
// m + 1 points of the Bezier curve of n control points at parameters i / m.
void BezierSample(uint32_t n, const float* points, uint32_t m, float* out);
// Eye, target and up point interpolated from the samples at t (t above 1 counts as 1).
void CurveCameraAt(CurveCamera* camera, float t);
// The look-at matrix: eye to the origin, looking down -z at the target, up along +y.
void CurveCameraMatrix(CurveCamera* camera);
// CurveCameraAt, CurveCameraMatrix, then multiplies the matrix onto the current OpenGL matrix.
void CurveCameraApply(CurveCamera* camera, float t);
