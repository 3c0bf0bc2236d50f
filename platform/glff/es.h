// The OpenGL ES 3 / WebGL 2 calls under the fixed-function layer. In the browser build the layer
// itself defines the GL 1.1 names (glEnable, ...), so it reaches WebGL through Emscripten's second
// names for the same functions (emscripten_glEnable, ...); elsewhere the ES names are used as they are.
#pragma once

#if defined(__EMSCRIPTEN__)
#include <webgl/webgl1.h>
#include <webgl/webgl2.h>
#define ES(name) emscripten_gl##name
#else
#include <GLES3/gl3.h>
#define ES(name) gl##name
#endif
