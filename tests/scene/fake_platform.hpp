// A scripted windowing platform for tests with no display: this test program
// defines the GLFW entry points the library and the demo call (they take
// precedence over the shared libglfw), and rand, so the demo's random
// positions are known. Every call is appended to recgl.calls, interleaved
// with the recorded GL calls, unless recgl.recording is off.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "recorded_gl.hpp"

// The demo's main, compiled into the test program under this name.
int demo_main();

// A framebuffer-size event delivered during the poll of one frame; the window
// takes the new size in screen coordinates at the same time.
struct ScriptedResize {
    int frame;
    int window_width;
    int window_height;
    int framebuffer_width;
    int framebuffer_height;
};

struct FakePlatform {
    // The script. Frames count from 0; frame n is the one that runs after n
    // polls.
    bool init_fails = false;
    bool create_window_fails = false;
    std::string missing_proc;           // glfwGetProcAddress answers null for this name
    int created_width = 0;              // non-zero: the window's size, whatever was asked
    int created_height = 0;
    bool close_flag_at_creation = false;  // a close request before the first frame
    int close_request_at_poll = -1;     // the frame whose poll sets the close flag
    std::set<int> escape_frames;        // frames in which Escape reads as pressed
    std::vector<ScriptedResize> resizes;
    int max_frames = 200;               // a loop that never ends is closed here

    // Called at the start of every glfwSwapBuffers with the frame number.
    void (*on_swap)(int frame) = nullptr;

    // What the fakes observed.
    int frame = 0;                      // polls so far
    bool close_flag = false;
    bool ran_away = false;              // max_frames was reached
    int window_width = 0;               // the glfwGetWindowSize answer
    int window_height = 0;
    int calls_with_foreign_window = 0;  // window arguments that are not the fake window
    GLFWframebuffersizefun framebuffer_size_callback = nullptr;
    GLFWwindow* window = nullptr;       // null until glfwCreateWindow succeeds
};

extern FakePlatform platform;

// rand answers the scripted values first, then a fixed sequence of its own.
struct FakeRand {
    std::deque<int> scripted;
    uint32_t state = 12345;
    uint64_t calls = 0;
};

extern FakeRand fake_rand;

// Fresh platform, rand and recorded GL, and the library's globals as at
// process start, so the demo can run again in the same process.
void fake_platform_reset();

// The handle glfwCreateWindow hands out.
GLFWwindow* fake_window_handle();
