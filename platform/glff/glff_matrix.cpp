// The fixed-function layer's matrix stacks: model-view and projection, with the GL 1.1 operations
// the show uses, computed in single precision as the classic pipeline does.
#include <cmath>
#include <cstring>

#include "platform/glff/glff_state.h"

namespace {

// Stored column by column, as every matrix here is: element (row, column) is at index column * 4 +
// row.
const float Identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Right-multiplies the current matrix by m, so m acts on vertices before the transforms already
// applied. The product goes to a temporary first because GlffMatrixMultiply reads its inputs while
// it writes its output.
void MultiplyCurrent(const float* m) {
  float* current = GlffCurrentMatrix();
  float product[16];
  GlffMatrixMultiply(product, current, m);
  std::memcpy(current, product, sizeof product);
}

}  // namespace

// GlffMatrixMode accepts only model-view and projection, so every other mode falls through to the
// model-view stack's top.
float* GlffCurrentMatrix() {
  if (Glff.matrixMode == GlffProjection) return Glff.projection[Glff.projectionTop];
  return Glff.modelView[Glff.modelViewTop];
}

// out = a * b for column-major 4 x 4 matrices; out must not share memory with a or b.
void GlffMatrixMultiply(float* out, const float* a, const float* b) {
  for (int column = 0; column < 4; ++column)
    for (int row = 0; row < 4; ++row) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[column * 4 + k];
      out[column * 4 + row] = sum;
    }
}

void GlffMatrixMode(uint32_t mode) {
  if (mode == GlffModelView || mode == GlffProjection) Glff.matrixMode = mode;
}

void GlffLoadIdentity() { std::memcpy(GlffCurrentMatrix(), Identity, sizeof Identity); }

// While a list is being compiled, push, pop, translate, rotate and multiply are only recorded.
// Load identity and frustum act at once.
void GlffPushMatrix() {
  if (Glff.compiling) {
    GlffRecord(GlffOpPushMatrix);
    return;
  }
  int32_t* top = Glff.matrixMode == GlffProjection ? &Glff.projectionTop : &Glff.modelViewTop;
  if (*top + 1 >= GlffStackDepth) return;  // stack overflow: the call is ignored, as GL does
  // The source pointer is taken before the top moves, so the new top starts as a copy of the
  // matrix below it.
  const float* from = GlffCurrentMatrix();
  *top += 1;
  std::memcpy(GlffCurrentMatrix(), from, 16 * sizeof(float));
}

void GlffPopMatrix() {
  if (Glff.compiling) {
    GlffRecord(GlffOpPopMatrix);
    return;
  }
  int32_t* top = Glff.matrixMode == GlffProjection ? &Glff.projectionTop : &Glff.modelViewTop;
  if (*top > 0) *top -= 1;
}

void GlffTranslatef(float x, float y, float z) {
  if (Glff.compiling) {
    GlffListOp* op = GlffRecord(GlffOpTranslate);
    op->f[0] = x, op->f[1] = y, op->f[2] = z;
    return;
  }
  float* m = GlffCurrentMatrix();
  // The same as right-multiplying by a translation matrix: column 3 gains x, y and z times columns
  // 0 to 2. Translating the identity by (1, 2, 3) sets m[12..14] to 1, 2, 3.
  for (int row = 0; row < 4; ++row) m[12 + row] += m[row] * x + m[4 + row] * y + m[8 + row] * z;
}

void GlffRotatef(float angle, float x, float y, float z) {
  if (Glff.compiling) {
    GlffListOp* op = GlffRecord(GlffOpRotate);
    op->f[0] = angle, op->f[1] = x, op->f[2] = y, op->f[3] = z;
    return;
  }
  const float length = std::sqrt(x * x + y * y + z * z);
  // A zero axis cannot be normalised, so the call changes nothing.
  if (length == 0.0f) return;
  x /= length, y /= length, z /= length;
  const float radians = angle * 3.14159265358979323846f / 180.0f;
  const float s = std::sin(radians), c = std::cos(radians), k = 1.0f - c;
  // With angle 90 about z (s = 1, c = 0, k = 1), r[1] = 1 and r[4] = -1, so x turns into y.
  const float r[16] = {x * x * k + c,     y * x * k + z * s, x * z * k - y * s, 0,
                       x * y * k - z * s, y * y * k + c,     y * z * k + x * s, 0,
                       x * z * k + y * s, y * z * k - x * s, z * z * k + c,     0,
                       0,                 0,                 0,                 1};
  MultiplyCurrent(r);
}

void GlffMultMatrixf(const float* m) {
  if (Glff.compiling) {
    std::memcpy(GlffRecord(GlffOpMultMatrix)->f, m, 16 * sizeof(float));
    return;
  }
  MultiplyCurrent(m);
}

void GlffFrustum(double left, double right, double bottom, double top, double nearValue, double farValue) {
  // These values would divide by zero or give no depth, so the matrix is left unchanged.
  if (nearValue <= 0 || farValue <= 0 || left == right || bottom == top || nearValue == farValue) return;
  // Entry 11 is -1, so clip w is -z in eye space. With left -1, right 1, near 1 and far 3, a point
  // at eye z = -1 gets clip z = -2 * -1 - 3 = -1 and w = 1, the near plane.
  const float f[16] = {float(2 * nearValue / (right - left)),
                       0,
                       0,
                       0,
                       0,
                       float(2 * nearValue / (top - bottom)),
                       0,
                       0,
                       float((right + left) / (right - left)),
                       float((top + bottom) / (top - bottom)),
                       float(-(farValue + nearValue) / (farValue - nearValue)),
                       -1,
                       0,
                       0,
                       float(-2 * farValue * nearValue / (farValue - nearValue)),
                       0};
  MultiplyCurrent(f);
}
