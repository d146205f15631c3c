// The window: the windowing library's handle, under the name the library's
// functions take it by.
#pragma once

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace vostrel {

using Window = GLFWwindow*;

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
