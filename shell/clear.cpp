// The clear-colour operations: black while loading, dark grey from the schedule's first entry on.
#include "shell/clear.h"

#include "platform/gl.h"

void ClearNow() {
  glClear(GL_COLOR_BUFFER_BIT);
  glFinish();
}

void SetClearBlack(int32_t clearNow) {
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  if (clearNow) ClearNow();
}

void SetClearGrey() { glClearColor(0.25f, 0.25f, 0.25f, 0.0f); }
