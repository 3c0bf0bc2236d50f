// Three-float vector helpers: transform by the captured matrix, add, scale, face normal.
#include "geometry/vec3.h"

#include "shell/numeric.h"

float TransformMatrix[16];

void Vec3Transform(const Vec3* point, Vec3* out) {
  const float* m = TransformMatrix;
  float x = point->x, y = point->y, z = point->z;
  out->x = m[0] * x + m[4] * y + m[8] * z + m[12];
  out->y = m[1] * x + m[5] * y + m[9] * z + m[13];
  out->z = m[2] * x + m[6] * y + m[10] * z + m[14];
}

void Vec3Add(const Vec3* a, Vec3* acc) {
  acc->x += a->x;
  acc->y += a->y;
  acc->z += a->z;
}

void Vec3Scale(Vec3* v, float s) {
  v->x *= s;
  v->y *= s;
  v->z *= s;
}

void FaceNormal(const Vec3* a, const Vec3* b, const Vec3* c, Vec3* out) {
  float ux = b->x - a->x, uy = b->y - a->y, uz = b->z - a->z;
  float vx = c->x - a->x, vy = c->y - a->y, vz = c->z - a->z;
  out->x = uy * vz - uz * vy;
  out->y = uz * vx - ux * vz;
  out->z = ux * vy - uy * vx;
  float length = static_cast<float>(FloatSqrt(out->x * out->x + out->y * out->y + out->z * out->z));
  // Degenerate faces keep the zero vector rather than dividing by zero.
  if (length != 0.0f) {
    out->x /= length;
    out->y /= length;
    out->z /= length;
  }
}
