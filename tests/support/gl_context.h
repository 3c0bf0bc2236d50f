// The tests' headless OpenGL context (qv_test_gl), under the name the test folders include.
#pragma once
#include "tests/glcontext/gl_context.h"
