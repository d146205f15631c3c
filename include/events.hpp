// Window events: the viewport follows the framebuffer, Escape closes.
#pragma once

#include "window.hpp"

namespace vostrel {

void framebuffer_size_callback(Window window, int width, int height);
void process_input(Window window);

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
