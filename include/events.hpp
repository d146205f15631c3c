// Window events: the viewport follows the framebuffer, Escape closes.
#pragma once

#include "window.hpp"

void framebuffer_size_callback(Window window, int width, int height);
void process_input(Window window);
