// The frame loop's end and the input and clock it rolls over. The
// callbacks write into a record; end_frame hands the record to the frame
// that follows and starts it again, so every query of one frame sees the
// same input, and a key pressed and released within one event poll is
// still seen pressed and released.
#include "frame.hpp"

#include <cassert>
#include <chrono>
#include <cstring>
#include <thread>

#include "batch.hpp"
#include "draw_state_internal.hpp"
#include "frame_internal.hpp"
#include "tallow.hpp"

namespace vostrel {

namespace {

constexpr int KEY_COUNT = GLFW_KEY_LAST + 1;
constexpr int BUTTON_COUNT = GLFW_MOUSE_BUTTON_LAST + 1;
constexpr int GAMEPAD_COUNT = GLFW_JOYSTICK_LAST + 1;

// A key or button: held at the end of the poll, and whether it went down
// or came up during it.
struct Switch {
    bool down;
    bool pressed;
    bool released;
};

struct Input {
    Switch keys[KEY_COUNT];
    Switch buttons[BUTTON_COUNT];
    vec2 cursor;
    vec2 wheel;
    tw_string text;  // UTF-8; zero-terminated in the frame's copy
};

struct Gamepad {
    bool connected;
    GLFWgamepadstate state;
};

struct FrameInput {
    Input recorded;  // what the callbacks write
    Input frame;     // what the frame reads
    vec2 cursor_before;
    Gamepad gamepads_recorded[GAMEPAD_COUNT];
    Gamepad gamepads[GAMEPAD_COUNT];
    Gamepad gamepads_before[GAMEPAD_COUNT];
};

FrameInput input = {};

// The window whose callbacks are the library's, and those they replaced.
struct Callbacks {
    Window window;
    GLFWkeyfun key;
    GLFWcharfun character;
    GLFWmousebuttonfun button;
    GLFWcursorposfun cursor;
    GLFWscrollfun scroll;
};

Callbacks installed = {};

// Frames per second over two spans of about half a second: the one ending
// now and the one before it.
struct Span {
    int frames;
    double seconds;
};

struct Clock {
    bool started;
    double last_end;
    float frame_time;
    Span before;
    Span current;
    double current_start;
    float frames_per_second;
};

Clock clock_state = {};

constexpr double FPS_SPAN_SECONDS = 0.5;

// The frame rate limit: frames end on a grid of period seconds.
struct Limit {
    double period;  // 0: no limit
    bool scheduled;
    double deadline;
};

Limit limit = {};

// Sleeping wakes late by up to about a scheduler tick; the last stretch
// is waited out awake.
constexpr double AWAKE_SECONDS = 0.001;

void record_switch(Switch* s, int action)
{
    // GLFW_REPEAT, the system's key repeat, changes nothing.
    if (action == GLFW_PRESS) {
        s->down = true;
        s->pressed = true;
    } else if (action == GLFW_RELEASE) {
        s->down = false;
        s->released = true;
    }
}

void roll_switches(Switch* frame, Switch* recorded, int count)
{
    for (int i = 0; i < count; i++) {
        frame[i] = recorded[i];
        recorded[i].pressed = false;
        recorded[i].released = false;
    }
}

void append_utf8(tw_string* text, unsigned int c)
{
    if (c < 0x80) {
        tw_array_push(text, static_cast<char>(c));
    } else if (c < 0x800) {
        tw_array_push(text, static_cast<char>(0xC0 | (c >> 6)));
        tw_array_push(text, static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        tw_array_push(text, static_cast<char>(0xE0 | (c >> 12)));
        tw_array_push(text, static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        tw_array_push(text, static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        tw_array_push(text, static_cast<char>(0xF0 | (c >> 18)));
        tw_array_push(text, static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        tw_array_push(text, static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        tw_array_push(text, static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool is_key(int key)
{
    return key >= 0 && key < KEY_COUNT;
}

bool is_button(int button)
{
    return button >= 0 && button < BUTTON_COUNT;
}

bool is_gamepad(int id)
{
    return id >= 0 && id < GAMEPAD_COUNT;
}

// A key or a button as the frame reads it: never down, pressed or
// released for a code outside GLFW's range.
Switch frame_key(int key)
{
    return is_key(key) ? input.frame.keys[key] : Switch{};
}

Switch frame_button(int button)
{
    return is_button(button) ? input.frame.buttons[button] : Switch{};
}

// The library's callbacks, each passing the event on to the program's own
// that it replaced.
void key_callback(GLFWwindow* window, int key, int scancode, int action, int mods)
{
    record_key(key, action);
    if (installed.key != nullptr) installed.key(window, key, scancode, action, mods);
}

void char_callback(GLFWwindow* window, unsigned int codepoint)
{
    record_char(codepoint);
    if (installed.character != nullptr) installed.character(window, codepoint);
}

void mouse_button_callback(GLFWwindow* window, int button, int action, int mods)
{
    record_mouse_button(button, action);
    if (installed.button != nullptr) installed.button(window, button, action, mods);
}

void cursor_callback(GLFWwindow* window, double x, double y)
{
    record_cursor(x, y);
    if (installed.cursor != nullptr) installed.cursor(window, x, y);
}

void scroll_callback(GLFWwindow* window, double x, double y)
{
    record_scroll(x, y);
    if (installed.scroll != nullptr) installed.scroll(window, x, y);
}

// A callback of the library's own found installed already is not chained
// to itself.
template <typename F>
F other_than(F previous, F ours)
{
    return previous == ours ? nullptr : previous;
}

void put_back_callbacks()
{
    Window window = installed.window;
    if (window == nullptr) return;
    glfwSetKeyCallback(window, installed.key);
    glfwSetCharCallback(window, installed.character);
    glfwSetMouseButtonCallback(window, installed.button);
    glfwSetCursorPosCallback(window, installed.cursor);
    glfwSetScrollCallback(window, installed.scroll);
    installed = {};
}

void install_callbacks(Window window)
{
    if (installed.window == window) return;
    put_back_callbacks();
    installed.window = window;
    installed.key = other_than(glfwSetKeyCallback(window, key_callback), &key_callback);
    installed.character = other_than(glfwSetCharCallback(window, char_callback), &char_callback);
    installed.button = other_than(glfwSetMouseButtonCallback(window, mouse_button_callback), &mouse_button_callback);
    installed.cursor = other_than(glfwSetCursorPosCallback(window, cursor_callback), &cursor_callback);
    installed.scroll = other_than(glfwSetScrollCallback(window, scroll_callback), &scroll_callback);
    // The cursor starts where it is, with no movement in the first frame.
    double x = 0.0;
    double y = 0.0;
    glfwGetCursorPos(window, &x, &y);
    record_cursor(x, y);
    input.frame.cursor = input.recorded.cursor;
    input.cursor_before = input.recorded.cursor;
}

void read_gamepads()
{
    for (int id = 0; id < GAMEPAD_COUNT; id++) {
        GLFWgamepadstate state = {};
        bool connected = glfwJoystickIsGamepad(id) && glfwGetGamepadState(id, &state);
        record_gamepad(id, connected ? &state : nullptr);
    }
}

void wait_for_frame_limit()
{
    if (limit.period <= 0.0) return;
    double deadline = frame_limit_deadline(glfwGetTime());
    double remaining = deadline - glfwGetTime();
    if (remaining > AWAKE_SECONDS)
        std::this_thread::sleep_for(std::chrono::duration<double>(remaining - AWAKE_SECONDS));
    while (glfwGetTime() < deadline) std::this_thread::yield();
}

}  // namespace

void record_key(int key, int action)
{
    if (is_key(key)) record_switch(&input.recorded.keys[key], action);
}

void record_char(unsigned int codepoint)
{
    // Surrogates and values past Unicode are no characters.
    if (codepoint > 0x10FFFF || (codepoint >= 0xD800 && codepoint <= 0xDFFF)) return;
    append_utf8(&input.recorded.text, codepoint);
}

void record_mouse_button(int button, int action)
{
    if (is_button(button)) record_switch(&input.recorded.buttons[button], action);
}

void record_cursor(double x, double y)
{
    input.recorded.cursor = {static_cast<float>(x), static_cast<float>(y)};
}

void record_scroll(double x, double y)
{
    input.recorded.wheel.x += static_cast<float>(x);
    input.recorded.wheel.y += static_cast<float>(y);
}

void record_gamepad(int id, const GLFWgamepadstate* state)
{
    if (!is_gamepad(id)) return;
    Gamepad* pad = &input.gamepads_recorded[id];
    pad->connected = state != nullptr;
    pad->state = state != nullptr ? *state : GLFWgamepadstate{};
}

void roll_input()
{
    roll_switches(input.frame.keys, input.recorded.keys, KEY_COUNT);
    roll_switches(input.frame.buttons, input.recorded.buttons, BUTTON_COUNT);
    input.cursor_before = input.frame.cursor;
    input.frame.cursor = input.recorded.cursor;
    input.frame.wheel = input.recorded.wheel;
    input.recorded.wheel = {};

    // The two texts change places: neither is allocated again.
    tw_string typed = input.recorded.text;
    input.recorded.text = input.frame.text;
    input.recorded.text.size = 0;
    tw_array_push(&typed, '\0');
    input.frame.text = typed;

    memcpy(input.gamepads_before, input.gamepads, sizeof input.gamepads);
    memcpy(input.gamepads, input.gamepads_recorded, sizeof input.gamepads);
}

void roll_clock(double now)
{
    Clock* c = &clock_state;
    if (!c->started) {
        *c = {};
        c->started = true;
        c->current_start = now;
    } else {
        c->frame_time = static_cast<float>(now - c->last_end);
        c->current.frames++;
    }
    c->last_end = now;
    c->current.seconds = now - c->current_start;
    int frames = c->before.frames + c->current.frames;
    double seconds = c->before.seconds + c->current.seconds;
    c->frames_per_second = seconds > 0.0 ? static_cast<float>(frames / seconds) : 0.0f;
    if (c->current.seconds >= FPS_SPAN_SECONDS) {
        c->before = c->current;
        c->current = {};
        c->current_start = now;
    }
}

double frame_limit_deadline(double now)
{
    // A frame later than a whole period starts the grid again from now,
    // rather than rushing the frames after it to catch up.
    if (!limit.scheduled || now > limit.deadline + limit.period) {
        limit.deadline = now;
        limit.scheduled = true;
    }
    double deadline = limit.deadline;
    limit.deadline += limit.period;
    return deadline;
}

void forget_frame_state()
{
    put_back_callbacks();
    tw_array_free(&input.recorded.text);
    tw_array_free(&input.frame.text);
    input = {};
    clock_state = {};
    limit = {};
}

bool window_open(Window window)
{
    assert(window != nullptr && "window_open: window is null, was create_window() called?");
    install_callbacks(window);
    window_matrices_follow();
    return !glfwWindowShouldClose(window);
}

void end_frame(Window window)
{
    assert(window != nullptr && "end_frame: window is null, was create_window() called?");
    install_callbacks(window);
    flush();
    glfwSwapBuffers(window);
    wait_for_frame_limit();
    glfwPollEvents();
    read_gamepads();
    roll_input();
    roll_clock(glfwGetTime());
}

void close_window(Window window)
{
    assert(window != nullptr && "close_window: window is null, was create_window() called?");
    glfwSetWindowShouldClose(window, GLFW_TRUE);
}

void destroy_window(Window window)
{
    assert(window != nullptr && "destroy_window: window is null, was create_window() called?");
    if (installed.window == window) installed = {};
    glfwDestroyWindow(window);
    glfwTerminate();
    gl_initialized = false;
}

bool key_down(int key)
{
    return frame_key(key).down;
}

bool key_pressed(int key)
{
    return frame_key(key).pressed;
}

bool key_released(int key)
{
    return frame_key(key).released;
}

const char* text_input()
{
    return input.frame.text.size > 0 ? input.frame.text.data : "";
}

vec2 mouse_position()
{
    return input.frame.cursor;
}

vec2 mouse_delta()
{
    return {input.frame.cursor.x - input.cursor_before.x, input.frame.cursor.y - input.cursor_before.y};
}

bool mouse_button_down(int button)
{
    return frame_button(button).down;
}

bool mouse_button_pressed(int button)
{
    return frame_button(button).pressed;
}

bool mouse_button_released(int button)
{
    return frame_button(button).released;
}

vec2 mouse_wheel()
{
    return input.frame.wheel;
}

void set_cursor_visible(bool visible)
{
    Window window = glfwGetCurrentContext();
    assert(window != nullptr && "set_cursor_visible: no window's context is current, was create_window() called?");
    glfwSetInputMode(window, GLFW_CURSOR, visible ? GLFW_CURSOR_NORMAL : GLFW_CURSOR_HIDDEN);
}

bool gamepad_connected(int id)
{
    return is_gamepad(id) && input.gamepads[id].connected;
}

float gamepad_axis(int id, int axis)
{
    if (!gamepad_connected(id) || axis < 0 || axis > GLFW_GAMEPAD_AXIS_LAST) return 0.0f;
    return input.gamepads[id].state.axes[axis];
}

bool gamepad_button_down(int id, int button)
{
    if (!gamepad_connected(id) || button < 0 || button > GLFW_GAMEPAD_BUTTON_LAST) return false;
    return input.gamepads[id].state.buttons[button] == GLFW_PRESS;
}

bool gamepad_button_pressed(int id, int button)
{
    if (!gamepad_button_down(id, button)) return false;
    const Gamepad& before = input.gamepads_before[id];
    return !before.connected || before.state.buttons[button] != GLFW_PRESS;
}

float frame_time()
{
    return clock_state.frame_time;
}

double elapsed_time()
{
    return glfwGetTime();
}

float frames_per_second()
{
    return clock_state.frames_per_second;
}

void set_frame_rate_limit(int fps)
{
    assert(fps >= 0 && "set_frame_rate_limit: fps is negative (0 sets no limit)");
    limit = {};
    if (fps > 0) limit.period = 1.0 / fps;
}

void set_vsync(bool on)
{
    assert(glfwGetCurrentContext() != nullptr && "set_vsync: no window's context is current, was create_window() called?");
    glfwSwapInterval(on ? 1 : 0);
}

}  // namespace vostrel
