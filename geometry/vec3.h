// Three-float vectors and the four operations the mesh code needs.
#pragma once
#include <cstdint>

struct Vec3 {
  float x, y, z;
};

// Column-major 4x4 matrix captured by MeshTransform and applied by Vec3Transform.
extern float TransformMatrix[16];

// out = TransformMatrix applied to point (upper three rows, no division by w). out must not
// alias point.
void Vec3Transform(const Vec3* point, Vec3* out);
// acc += a.
void Vec3Add(const Vec3* a, Vec3* acc);
// v *= s.
void Vec3Scale(Vec3* v, float s);
// Unit normal of the triangle (a, b, c), facing where (b - a) x (c - a) points; the zero vector
// when the corners are coincident or collinear.
void FaceNormal(const Vec3* a, const Vec3* b, const Vec3* c, Vec3* out);

// Vertex i of a packed x, y, z float array, seen as a Vec3.
inline Vec3* Vec3At(float* array, uint32_t i) { return reinterpret_cast<Vec3*>(array + 3 * i); }
inline const Vec3* Vec3At(const float* array, uint32_t i) {
  return reinterpret_cast<const Vec3*>(array + 3 * i);
}
