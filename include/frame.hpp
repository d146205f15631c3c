// The frame and its input: the loop of a game, the keyboard, the mouse, the
// gamepads and the clock, with no call to the windowing library of the
// program's own.
//
//     while (window_open(window)) {
//         if (key_down(GLFW_KEY_RIGHT)) x += 120.0f * frame_time();
//         clear_surface({0.1f, 0.1f, 0.2f, 1.0f});
//         canvas_rect({x, 100.0f}, {16.0f, 16.0f}, {1.0f, 1.0f, 1.0f, 1.0f});
//         end_frame(window);
//     }
//
// The input a frame reads is what the event poll of the previous end_frame
// brought: it stays the same for the whole frame, however often it is
// asked. Keys and buttons are GLFW's codes (GLFW_KEY_A, GLFW_KEY_SPACE,
// GLFW_MOUSE_BUTTON_LEFT, GLFW_GAMEPAD_BUTTON_A, GLFW_GAMEPAD_AXIS_LEFT_X,
// GLFW_JOYSTICK_1, ...), all of them in <GLFW/glfw3.h>, which init.hpp
// includes; a code outside GLFW's range reports false (or 0).
//
// The input is recorded through the window's key, character, mouse-button,
// cursor and scroll callbacks, which the first window_open or end_frame of a
// window installs. A callback the program had installed before is still
// called, after the library's. One the program installs afterwards replaces
// the library's; glfwSet...Callback returns the library's, for the
// program's to call in turn.
#pragma once

#include "init.hpp"
#include "vmath.hpp"

namespace vostrel {

// True while the window's close flag is not set (Escape does not set it:
// see key_pressed). Called before every frame: the first time, it installs
// the input callbacks; every time, unless the program has bound a uniform
// buffer of its own at binding point 0, it binds there the matrices the
// library keeps for the window (window units, y down, (0, 0) the top-left
// corner), rebuilt when the window's size has changed.
bool window_open(Window window);

// Ends the frame: draws what the batches hold (flush()), swaps the buffers,
// waits for the frame rate limit if one is set, polls the window's events,
// and rolls the input and the clock over to the next frame.
void end_frame(Window window);

// Asks the window to close: window_open reports false from then on.
void close_window(Window window);

// Destroys the window and ends the windowing library, at the end of a
// program: nothing of the library is used after it.
void destroy_window(Window window);

// The keyboard. key_pressed: the key went down since the previous
// end_frame; key_released: it came up. A key pressed and released between
// two frames is reported pressed and released once each, in the same
// frame, and not down. A key held reports down on every frame and pressed
// on the first; the system's key repeat presses nothing.
bool key_down(int key);
bool key_pressed(int key);
bool key_released(int key);

// The text typed since the previous frame, UTF-8, zero-terminated: ""
// when nothing was typed. Valid until the next end_frame.
const char* text_input();

// The mouse, in window units (the units the canvas draws in in the
// window), y down, (0, 0) the window's top-left corner; outside the window
// while the cursor is. Delta: the movement since the previous frame.
vec2 mouse_position();
vec2 mouse_delta();
bool mouse_button_down(int button);
bool mouse_button_pressed(int button);
bool mouse_button_released(int button);
// The scroll since the previous frame, in the windowing library's steps
// (a wheel's notch is 1): y is positive away from the user, x sideways
// as the windowing library reports it.
vec2 mouse_wheel();
// Hides the cursor while it is over the window, or shows it again; the
// mouse still moves freely.
void set_cursor_visible(bool visible);

// Gamepads: joysticks that GLFW's gamepad mappings know, read once a
// frame. With none connected at id they report false and 0.
bool gamepad_connected(int id);
// From -1 to 1; triggers rest at -1.
float gamepad_axis(int id, int axis);
bool gamepad_button_down(int id, int button);
bool gamepad_button_pressed(int id, int button);

// Seconds between the last two end_frames; 0 in the first frame.
float frame_time();
// Seconds on the windowing library's clock, which starts when it does:
// create_window starts it just before it opens the window.
double elapsed_time();
// Frames per second, averaged over about the last second; 0 until two
// frames have ended.
float frames_per_second();
// At most fps frames a second: end_frame sleeps, and then waits the rest,
// so that frames end on a steady period of 1 / fps seconds. 0 (the start)
// sets no limit; a negative fps fails an assertion.
void set_frame_rate_limit(int fps);
// Whether buffer swaps wait for the display's vertical retrace.
void set_vsync(bool on);

}  // namespace vostrel
#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
