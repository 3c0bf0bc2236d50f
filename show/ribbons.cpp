// The film strip: ribbon textures and meshes, and the per-frame twist of every row.
#include "show/ribbons.h"

#include "assets/assets.h"
#include "platform/gl.h"
#include "shell/numeric.h"

Texture RibbonTextures[RibbonCount];
Mesh RibbonMeshes[RibbonCount];
RenderItem RibbonItems[RibbonCount];

namespace {
const float White[3] = {1.0f, 1.0f, 1.0f};
// One 64 x 512 RGB image per ribbon, stored back to back in RibbonImages.
constexpr int32_t RibbonImageBytes = 64 * 512 * 3;
}  // namespace

// Affected pixels get alpha 255 - red and grey red/4; for example, red 200 gives alpha 55 and grey
// 50.
void RibbonBordersDarken(Texture* texture, int32_t ribbon) {
  const uint32_t width = static_cast<uint32_t>(texture->width);
  const uint32_t height = static_cast<uint32_t>(texture->height);
  for (uint32_t y = 0; y < height; y++) {
    for (uint32_t x = 0; x < width; x++) {
      if (!(x <= 6 || x >= 58 || (ribbon == 0 && y == 7))) continue;
      uint8_t* p = texture->pixels + 4 * (y * width + x);
      const uint8_t red = p[0];
      p[3] = static_cast<uint8_t>(255 - red);
      p[0] = p[1] = p[2] = static_cast<uint8_t>(red >> 2);
    }
  }
}

void RibbonTexturesBuild() {
  for (int32_t i = 0; i < RibbonCount; i++) {
    TextureCreate(&RibbonTextures[i], 64, 512, TextureFlagRgb, RibbonImages + i * RibbonImageBytes,
                  0, 0, 255);
    RibbonBordersDarken(&RibbonTextures[i], i);
    TextureUpload(&RibbonTextures[i]);
  }
}

void RibbonMeshesBuild() {
  for (int32_t i = 0; i < RibbonCount; i++) {
    Mesh* mesh = &RibbonMeshes[i];
    // Two vertices per row (left, right) and two triangles per gap between rows: 129 rows give 258
    // vertices and 256 triangles.
    MeshAlloc(mesh, 2 * RibbonRows, 2 * (RibbonRows - 1),
              MeshFlagPositions | MeshFlagTexCoords | MeshFlagIndices);
    for (uint32_t j = 0; j < RibbonRows; j++) {
      // Row 128 gets v = 0.9984, just short of the image's end.
      const float v = 0.0078f * static_cast<float>(j);
      mesh->texCoords[4 * j + 0] = 0.0f;
      mesh->texCoords[4 * j + 1] = v;
      mesh->texCoords[4 * j + 2] = 1.0f;
      mesh->texCoords[4 * j + 3] = v;
      if (j + 1 < RibbonRows) MeshSetQuad(mesh, 2 * j, 2 * j, 2 * j + 1, 2 * j + 3, 2 * j + 2);
    }
    RenderItemInit(&RibbonItems[i], mesh, &RibbonTextures[i], 0);
  }
}

int32_t RibbonRowAngle(int32_t t, int32_t d) {
  const int32_t time = t >> 4;  // one table step every 16 ms
  // The wobble's amplitude runs from 0 to 500 steps depending on d; its phase follows time, so all
  // rows sway together.
  volatile float wobble = (250.0f + 250.0f * CosineTable[d & 1023]) * SineTable[time & 1023];
  volatile float angle = static_cast<float>(time - 8 * d) - wobble;
  return FloatToInt(angle);
}

void RibbonRowsUpdate(int32_t t) {
  for (int32_t i = 0; i < RibbonCount; i++) {
    float* positions = RibbonMeshes[i].positions;
    for (int32_t j = 0; j < RibbonRows; j++) {
      // Row 128 of ribbon i and row 0 of ribbon i+1 share d, so they get the same angle and height
      // and the strip joins without a seam.
      const int32_t d = 128 * i + j;
      const int32_t k = RibbonRowAngle(t, d) & 1023;
      const float x = 0.12f * CosineTable[k];
      const float z = 0.12f * SineTable[k];
      const float y = 0.015f * static_cast<float>(d);
      float* row = positions + 6 * j;
      // The row's two vertices are mirrored through the vertical axis at radius 0.12.
      row[0] = -x;
      row[1] = y;
      row[2] = -z;
      row[3] = x;
      row[4] = y;
      row[5] = z;
    }
  }
}

void RibbonsDraw(int32_t t) {
  // At t = 0 the strip sits 16.05 below the origin and rises one unit every 5000 ms.
  const float rise = static_cast<float>(t) / 5000.0f - 16.05f;
  RibbonRowsUpdate(t);

  glColor3fv(White);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glTranslatef(-0.7f, rise, -0.15f);
  RenderItemsDraw(RibbonItems, RibbonCount);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
}
