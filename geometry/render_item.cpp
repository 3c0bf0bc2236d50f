// Drawing meshes with vertex arrays, render items and their display lists.
#include "geometry/render.h"
#include "platform/gl.h"
#include "platform/platform.h"
#include "shell/alloc.h"
#include "texture/texture.h"

// Each optional array is enabled only when the mesh has it and disabled again after the draw, so
// no array this call enabled stays enabled for the next one.
void MeshDraw(const Mesh* mesh) {
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, mesh->positions);
  if (mesh->normals) {
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, 0, mesh->normals);
  }
  if (mesh->texCoords) {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, mesh->texCoords);
  }
  // Three indices per triangle, read as 32-bit unsigned values.
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(3 * mesh->triangleCount), GL_UNSIGNED_INT,
                 mesh->indices);
  glDisableClientState(GL_VERTEX_ARRAY);
  if (mesh->normals) glDisableClientState(GL_NORMAL_ARRAY);
  if (mesh->texCoords) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

void RenderItemInit(RenderItem* item, Mesh* mesh, Texture* texture, uint32_t flags) {
  item->mesh = mesh;
  item->texture = texture;
  // 16 bytes hold the four colour floats and 64 the sixteen matrix floats; either flag of a pair
  // allocates the block, so a capture flag alone also gets one.
  item->colour = (flags & (RenderFlagColour | RenderFlagCaptureColour))
                     ? static_cast<float*>(AllocOrDie(16))
                     : nullptr;
  item->matrix = (flags & (RenderFlagMatrix | RenderFlagCaptureMatrix))
                     ? static_cast<float*>(AllocOrDie(64))
                     : nullptr;
  if (flags & RenderFlagCaptureColour) glGetFloatv(GL_CURRENT_COLOR, item->colour);
  if (flags & RenderFlagCaptureMatrix) glGetFloatv(GL_MODELVIEW_MATRIX, item->matrix);
}

// Only the blocks the item owns are freed; mesh and texture are just forgotten, and the nulled
// fields leave the item empty for another RenderItemInit.
void RenderItemFree(RenderItem* item) {
  PlatformGlobalFree(item->colour);
  PlatformGlobalFree(item->matrix);
  item->mesh = nullptr;
  item->colour = nullptr;
  item->texture = nullptr;
  item->matrix = nullptr;
}

void RenderItemDraw(const RenderItem* item) {
  glPushMatrix();
  // The colour is set after the push but is not matrix state, so glPopMatrix does not undo it.
  if (item->colour) glColor4fv(item->colour);
  if (item->texture) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, item->texture->glName);
  }
  if (item->matrix) glMultMatrixf(item->matrix);
  MeshDraw(item->mesh);
  if (item->texture) glDisable(GL_TEXTURE_2D);
  glPopMatrix();
}

void RenderItemsDraw(const RenderItem* items, uint32_t count) {
  // Testing i-- > 0 walks count - 1 down to 0 with no unsigned wrap; a count of 0 draws nothing.
  for (uint32_t i = count; i-- > 0;) RenderItemDraw(&items[i]);
}

uint32_t RenderItemsCompile(RenderItem* items, uint32_t count, uint32_t flags) {
  GLuint name = glGenLists(1);
  glNewList(name, GL_COMPILE);
  RenderItemsDraw(items, count);
  glFinish();
  glEndList();
  // The items are freed only after glEndList, in the same reverse order.
  if (flags & FlagFreeSource)
    for (uint32_t i = count; i-- > 0;) RenderItemFree(&items[i]);
  return name;
}
