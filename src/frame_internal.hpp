// The input state as the callbacks record it, and the roll-over of
// end_frame: what the frame module's functions read, open to the tests,
// which feed recorded events in the callbacks' place.
#pragma once

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "init.hpp"

namespace vostrel {

// What the callbacks do with an event, the window aside.
void record_key(int key, int action);
void record_char(unsigned int codepoint);
void record_mouse_button(int button, int action);
void record_cursor(double x, double y);
void record_scroll(double x, double y);
// A gamepad's state as read this frame; null when none is connected at id.
void record_gamepad(int id, const GLFWgamepadstate* state);

// The events recorded since the last roll become what the frame reads; the
// record starts empty again, the keys, buttons and cursor as they are.
void roll_input();

// The clock's part of end_frame: now is the end of a frame, in seconds.
void roll_clock(double now);

// Under a frame rate limit, the time until which the frame that ends at
// now waits (now itself, or earlier, for no wait): the next point of the
// grid of periods, which then moves on by one.
double frame_limit_deadline(double now);

// Back to a fresh process: no input recorded, no callbacks of the
// library's installed (the program's put back), no frame ended, no limit.
void forget_frame_state();

}  // namespace vostrel
