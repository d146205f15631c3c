/*
 * Defines the GLFW entry points and rand over two shared globals: platform holds the script and
 * what was observed, fake_rand supplies the numbers. Each faked call also goes into the recorded
 * GL log, so the order between windowing, random and GL calls can be checked. Creating the window
 * sets its size and close flag, glfwPollEvents delivers scripted events and advances the frame
 * count, and glfwWindowShouldClose turns the flag into the answer that ends the loop. A test must
 * call fake_platform_reset before it writes its script, since the reset replaces both globals.
 */
#include "fake_platform.hpp"

#include <cstdlib>
#include <initializer_list>

#include "batch.hpp"
#include "init.hpp"
#include "quad.hpp"
#include "textures.hpp"

FakePlatform platform;
FakeRand fake_rand;

// Only the address matters: it gives a unique non-null handle that is compared but never
// dereferenced here.
static char fake_window_object;

GLFWwindow* fake_window_handle()
{
    return reinterpret_cast<GLFWwindow*>(&fake_window_object);
}

static void check_window(GLFWwindow* window)
{
    // Counted instead of asserted, so the run goes on and a test can check the total afterwards; a
    // null window counts too.
    if (window != fake_window_handle()) platform.calls_with_foreign_window++;
}

void fake_platform_reset()
{
    // Batches of earlier runs would still be flushed every frame. Released
    // first: the recording that follows starts empty.
    reset_library_state();
    platform = FakePlatform{};
    fake_rand = FakeRand{};
    recgl_reset();
}

// A small LCG: known values, independent of the C library.
extern "C" int rand() noexcept
{
    int value = 0;
    // Scripted values leave the generator state alone, so the generated sequence starts at the
    // same number however many were scripted.
    if (!fake_rand.scripted.empty()) {
        value = fake_rand.scripted.front();
        fake_rand.scripted.pop_front();
    } else {
        // Unsigned arithmetic wraps modulo 2^32. From the initial state 12345 the new state is
        // 3554416254, and the first generated value is half of it, 1777208127.
        fake_rand.state = fake_rand.state * 1103515245u + 12345u;
        value = static_cast<int>((fake_rand.state >> 1) & 0x7fffffffu);
    }
    fake_rand.calls++;
    recgl_record("rand", {static_cast<double>(value)});
    return value;
}

extern "C" {

int glfwInit(void)
{
    recgl_record("glfwInit", {});
    return platform.init_fails ? GLFW_FALSE : GLFW_TRUE;
}

void glfwTerminate(void)
{
    recgl_record("glfwTerminate", {});
}

void glfwWindowHint(int hint, int value)
{
    recgl_record("glfwWindowHint", {static_cast<double>(hint), static_cast<double>(value)});
}

GLFWwindow* glfwCreateWindow(int width, int height, const char* title, GLFWmonitor* monitor,
                             GLFWwindow* share)
{
    // Monitor and share are logged as 0 or 1 instead of as pointers, so expected arguments can be
    // written as constants.
    recgl_record("glfwCreateWindow",
           {static_cast<double>(width), static_cast<double>(height), monitor == nullptr ? 0.0 : 1.0,
            share == nullptr ? 0.0 : 1.0},
           title == nullptr ? std::string() : std::string(title));
    // A refused call is already in the log, but the window stays null and the size is untouched.
    if (platform.create_window_fails) return nullptr;
    platform.window = fake_window_handle();
    // Width and height are overridden separately: a request for 800x600 with created_width 1024
    // and created_height 0 gives 1024x600.
    platform.window_width = platform.created_width != 0 ? platform.created_width : width;
    platform.window_height = platform.created_height != 0 ? platform.created_height : height;
    platform.close_flag = platform.close_flag_at_creation;
    return platform.window;
}

void glfwDestroyWindow(GLFWwindow* window)
{
    check_window(window);
    recgl_record("glfwDestroyWindow", {});
    platform.window = nullptr;
}

void glfwMakeContextCurrent(GLFWwindow* window)
{
    check_window(window);
    recgl_record("glfwMakeContextCurrent", {});
}

GLFWframebuffersizefun glfwSetFramebufferSizeCallback(GLFWwindow* window, GLFWframebuffersizefun callback)
{
    check_window(window);
    recgl_record("glfwSetFramebufferSizeCallback", {callback == nullptr ? 0.0 : 1.0});
    GLFWframebuffersizefun previous = platform.framebuffer_size_callback;
    platform.framebuffer_size_callback = callback;
    return previous;
}

GLFWglproc glfwGetProcAddress(const char* procname)
{
    recgl_record("glfwGetProcAddress", {}, procname);
    // The look-up is logged before it is refused, so the missing name still appears in the log.
    if (platform.missing_proc == procname) return nullptr;
    return reinterpret_cast<GLFWglproc>(recgl_get_proc(procname));
}

void glfwSwapInterval(int interval)
{
    recgl_record("glfwSwapInterval", {static_cast<double>(interval)});
}

int glfwWindowShouldClose(GLFWwindow* window)
{
    check_window(window);
    // With max_frames 200, frames 0 to 199 may run and the check at frame 200 closes the loop. A
    // flag that is already set by then does not count as running away.
    if (platform.frame >= platform.max_frames && !platform.close_flag) {
        platform.ran_away = true;
        platform.close_flag = true;
    }
    int answer = platform.close_flag ? GLFW_TRUE : GLFW_FALSE;
    recgl_record("glfwWindowShouldClose", {static_cast<double>(answer)});
    return answer;
}

void glfwSetWindowShouldClose(GLFWwindow* window, int value)
{
    check_window(window);
    recgl_record("glfwSetWindowShouldClose", {static_cast<double>(value)});
    platform.close_flag = value != GLFW_FALSE;
}

int glfwGetKey(GLFWwindow* window, int key)
{
    check_window(window);
    // The press is looked up by frame number, so it lasts exactly for the listed frames; other
    // keys read as released.
    bool pressed = key == GLFW_KEY_ESCAPE && platform.escape_frames.count(platform.frame) != 0;
    int answer = pressed ? GLFW_PRESS : GLFW_RELEASE;
    recgl_record("glfwGetKey", {static_cast<double>(key), static_cast<double>(answer)});
    return answer;
}

void glfwGetWindowSize(GLFWwindow* window, int* width, int* height)
{
    check_window(window);
    if (width != nullptr) *width = platform.window_width;
    if (height != nullptr) *height = platform.window_height;
    recgl_record("glfwGetWindowSize",
           {static_cast<double>(platform.window_width), static_cast<double>(platform.window_height)});
}

void glfwSwapBuffers(GLFWwindow* window)
{
    check_window(window);
    // The hook runs before the swap is logged, so the log it sees ends with the last call made
    // before the swap.
    if (platform.on_swap != nullptr) platform.on_swap(platform.frame);
    recgl_record("glfwSwapBuffers", {});
}

// Delivers the events scripted for the frame that is ending.
void glfwPollEvents(void)
{
    recgl_record("glfwPollEvents", {});
    for (const ScriptedResize& resize : platform.resizes) {
        if (resize.frame != platform.frame) continue;
        // The size changes before the callback runs, so a callback that asks glfwGetWindowSize
        // gets the new one. Several events for one frame arrive in script order and the last size
        // stays.
        platform.window_width = resize.window_width;
        platform.window_height = resize.window_height;
        if (platform.framebuffer_size_callback != nullptr)
            platform.framebuffer_size_callback(platform.window, resize.framebuffer_width,
                                               resize.framebuffer_height);
    }
    // Compared before the count advances: a value of 0 makes the first poll set the flag, and the
    // next check ends the loop. The default -1 matches no frame.
    if (platform.frame == platform.close_request_at_poll) platform.close_flag = true;
    platform.frame++;
}

}  // extern "C"

// The demo keeps its camera and uniform buffer for the whole process and
// never frees them; once demo_main returns to a test they are unreachable.
// Read only by LeakSanitizer, in sanitizer builds.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:create_camera\nleak:create_uniform_buffer\n";
}
