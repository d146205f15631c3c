// Windowing library start-up, the window and its OpenGL context.
#pragma once

#include "window.hpp"

namespace vostrel {

// True once the windowing library is initialised and the context hints set.
extern bool gl_initialized;

// Initialises the windowing library and requests a major.minor core context.
void init_gl(int major, int minor);

// Opens the window with its context current, entry points loaded, the
// viewport set and alpha blending on. Never returns without a window.
Window create_window(int width, int height, const char* title);

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
