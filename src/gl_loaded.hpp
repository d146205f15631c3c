// The misuse check at the start of every function that calls OpenGL. The
// entry points are null until create_window has loaded them (or a program
// has called gladLoadGL itself); a call through one would crash without a
// word about what is missing.
#pragma once

#include <cassert>

#include <glad/gl.h>

// A macro, so that the report names the function that was called too early.
#define assert_gl_loaded() \
    assert(GLAD_GL_VERSION_1_0 != 0 && "OpenGL is not loaded, was create_window() called?")
