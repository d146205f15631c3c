/*
 * Runs the X server and the window that the real-GL tests share, and gives them ways to reset GL,
 * make textures and read pixels back. The environment's SetUp finds or starts a server, sets the
 * process environment and only then creates the window; TearDown goes the other way. The window,
 * the failure flag and the first viewport are kept at file level, and the free functions read them
 * there. Resetting and reading the window therefore need a finished set-up.
 */
#include "xvfb_gl.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include <glad/gl.h>
#include <stb_image_write.h>

#include "batch.hpp"
#include "quad.hpp"
#include "textures.hpp"

namespace {

// Set by the process that owns the server, as "<display>/<owner pid>", so the
// death-test children it spawns (which run main again) reuse its server
// instead of starting, and orphaning, one of their own.
constexpr const char* SHARED_XVFB_VAR = "VOSTREL_GLTEST_XVFB";

Window test_window = nullptr;
// Raised at the start of SetUp and lowered on its last line, so leaving early by whatever path
// counts as a failure.
bool set_up_failed = false;
Viewport initial_viewport = {};

// The display of the parent's server when this process is one of its
// children, else an empty string.
std::string inherited_display()
{
    const char* shared = getenv(SHARED_XVFB_VAR);
    if (shared == nullptr) return "";
    const char* slash = strchr(shared, '/');
    if (slash == nullptr) return "";
    // The value is accepted only from the direct parent: ":99/1234" yields ":99" when the parent's
    // pid is 1234. A value passed down from an older ancestor does not match, and this process
    // starts its own server.
    if (atol(slash + 1) != static_cast<long>(getppid())) return "";
    return std::string(shared, slash);
}

// A function of its own because ASSERT_EQ can only return from a void function. It leaves this
// function, not the caller, which has to check for a fatal failure itself.
void set_environment(const char* name, const std::string& value)
{
    ASSERT_EQ(setenv(name, value.c_str(), 1), 0) << name;
}

}  // namespace

void XvfbGlEnvironment::start_xvfb()
{
    std::string display = inherited_display();
    if (display.empty()) {
        std::string error;
        xvfb = ::start_xvfb(&error);
        ASSERT_NE(xvfb.pid, 0) << error;
        display = xvfb.display;
        // Published with this process's pid, which a child sees as its parent's.
        set_environment(SHARED_XVFB_VAR, display + "/" + std::to_string(getpid()));
    }
    set_environment("DISPLAY", display);
}

void XvfbGlEnvironment::stop_xvfb()
{
    // A pid of 0 means the server was borrowed or never started, so there is nothing here to stop
    // and the parent's variable stays in place.
    if (xvfb.pid == 0) return;
    ::stop_xvfb(&xvfb);
    unsetenv(SHARED_XVFB_VAR);
}

void XvfbGlEnvironment::SetUp()
{
    set_up_failed = true;
    start_xvfb();
    // A failed assertion in start_xvfb returns only from there; without this check the window
    // would be created with no server.
    if (testing::Test::HasFatalFailure()) return;

    // llvmpipe offers 4.5 core unless told otherwise; the cache could hide a
    // shader that no longer compiles.
    set_environment("MESA_GL_VERSION_OVERRIDE", "4.6");
    set_environment("MESA_GLSL_VERSION_OVERRIDE", "460");
    set_environment("MESA_SHADER_CACHE_DISABLE", "true");

    // Comes after the variables above, because Mesa reads its overrides when the context is made.
    test_window = create_window(GL_TEST_WIDTH, GL_TEST_HEIGHT, "vostrel");
    // Saved before the first test, as each reset sets the viewport itself.
    initial_viewport = current_viewport();
    set_up_failed = false;
}

void XvfbGlEnvironment::TearDown()
{
    // The window goes before the server, since closing it needs the display connection. When
    // set-up failed earlier there is no window, and only the server is dealt with.
    if (test_window != nullptr) {
        reset_library_state();
        glfwDestroyWindow(test_window);
        glfwTerminate();
        test_window = nullptr;
        // The library never clears the flag; a repeated set-up (gtest's
        // --gtest_recreate_environments_when_repeating) must initialise again.
        gl_initialized = false;
    }
    stop_xvfb();
}

bool gl_environment_failed()
{
    return set_up_failed;
}

Window gl_test_window()
{
    return test_window;
}

Viewport gl_test_initial_viewport()
{
    return initial_viewport;
}

Pixels read_pixels()
{
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(test_window, &width, &height);
    glFinish();

    std::vector<Rgba> bottom_up(static_cast<size_t>(width) * height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Reads the back buffer, so a frame must be read before its buffers are swapped; afterwards
    // the contents are undefined.
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());

    // GL counts rows from the bottom; tests talk in window rows from the top.
    Pixels pixels = {width, height, std::vector<Rgba>(bottom_up.size())};
    for (int y = 0; y < height; y++) {
        // Window row y is GL row height - 1 - y: with 600 rows, row 0 comes from 599.
        const Rgba* row = &bottom_up[static_cast<size_t>(height - 1 - y) * width];
        std::copy(row, row + width, &pixels.data[static_cast<size_t>(y) * width]);
    }
    return pixels;
}

bool near_rgb(Rgba actual, Rgba expected, int tolerance)
{
    // The channels are promoted to int before the subtraction, so 10 - 20 is -10 and does not
    // wrap.
    return std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
           std::abs(actual.b - expected.b) <= tolerance;
}

std::ostream& operator<<(std::ostream& out, Rgba colour)
{
    // uint8_t would print as a character, so each channel is widened to int first.
    return out << "(" << int{colour.r} << ", " << int{colour.g} << ", " << int{colour.b} << ", "
               << int{colour.a} << ")";
}

static void restore_window_size()
{
    int width = 0;
    int height = 0;
    glfwGetWindowSize(test_window, &width, &height);
    if (width == GL_TEST_WIDTH && height == GL_TEST_HEIGHT) return;

    glfwSetWindowSize(test_window, GL_TEST_WIDTH, GL_TEST_HEIGHT);
    // The resize is only a request, so this waits for the framebuffer to follow. The early return
    // above spares tests that left the size alone from pumping events.
    bool restored = poll_events_until([] {
        int w = 0;
        int h = 0;
        glfwGetFramebufferSize(test_window, &w, &h);
        return w == GL_TEST_WIDTH && h == GL_TEST_HEIGHT;
    });
    EXPECT_TRUE(restored) << "the window did not return to " << GL_TEST_WIDTH << " x "
                          << GL_TEST_HEIGHT;
}

static void restore_debug_output()
{
    glDisable(GL_DEBUG_OUTPUT);
    glDebugMessageCallback(nullptr, nullptr);
    // The context's defaults: every severity on except low.
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    // Must follow the call that enables everything, because the later call wins for the messages
    // it matches.
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DEBUG_SEVERITY_LOW, 0, nullptr, GL_FALSE);
}

void reset_renderer_state()
{
    reset_library_state();

    restore_window_size();
    // Set after the window size, since the resize event handled while waiting may move the
    // viewport too.
    glViewport(0, 0, GL_TEST_WIDTH, GL_TEST_HEIGHT);
    glUseProgram(0);
    glBindVertexArray(0);
    // A null array unbinds units 0 to 31 in one call.
    glBindTextures(0, 32, nullptr);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, 0);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    // The draw state as create_window leaves it.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_SCISSOR_TEST);
    restore_debug_output();
    // GL can hold several error flags and returns one per call, so this loops until none is left
    // and no test inherits an error from the one before.
    while (glGetError() != GL_NO_ERROR) {
    }
}

TempDir::TempDir()
{
    std::string pattern = testing::TempDir() + "vostrel-gl-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    // mkdtemp replaces the X characters in place, so it needs a writable copy ending in a null
    // byte.
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        // A constructor cannot use the fatal assertions. The failure is recorded and path stays
        // empty, which tells the destructor to remove nothing.
        ADD_FAILURE() << "mkdtemp " << pattern << ": " << strerror(errno);
        return;
    }
    path = name.data();
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // The error_code overload reports failure without throwing, which matters in a destructor.
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

void write_png(const std::string& path, int width, int height, const std::vector<Rgba>& pixels)
{
    // Checked first because the writer reads width * height * 4 bytes whatever the vector holds.
    ASSERT_EQ(pixels.size(), static_cast<size_t>(width) * height);
    int ok = stbi_write_png(path.c_str(), width, height, 4, pixels.data(), width * 4);
    ASSERT_NE(ok, 0) << "could not write " << path;
}

// Every pixel of [left, right) x [top, bottom) within tolerance of expected.
void expect_area(const Pixels& pixels, int left, int top, int right, int bottom, Rgba expected, int tolerance,
                 const std::string& what)
{
    // Counts every miss but describes the first one only, so a wholly wrong area gives one short
    // message. An empty area passes.
    int misses = 0;
    std::string first;
    for (int y = top; y < bottom; y++)
        for (int x = left; x < right; x++) {
            if (near_rgb(pixels.at(x, y), expected, tolerance)) continue;
            if (misses++ == 0) {
                std::ostringstream out;
                out << "(" << x << ", " << y << ") is " << pixels.at(x, y);
                first = out.str();
            }
        }
    EXPECT_EQ(misses, 0) << what << " should be " << expected << "; first miss: " << first;
}

Texture quiet_texture(int width, int height, const std::vector<Rgba>& texels)
{
    // The capture is there to swallow the log line, and its text is discarded.
    start_stdout_capture();
    Texture id = create_texture(width, height, reinterpret_cast<const unsigned char*>(texels.data()));
    stop_stdout_capture();
    return id;
}

Texture nearest_texels(int width, int height, const std::vector<Rgba>& texels)
{
    Texture id = quiet_texture(width, height, texels);
    set_texture_filter(id, TEXTURE_FILTER_NEAREST);
    return id;
}

Pixels read_target(const RenderTarget& target)
{
    glFinish();
    Pixels pixels = {target.width, target.height, std::vector<Rgba>(static_cast<size_t>(target.width) * target.height)};
    // The buffer size is in bytes, four per texel. Rows are kept in texture order, without the
    // flip read_pixels makes.
    glGetTextureImage(target.texture, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(pixels.data.size() * 4),
                      pixels.data.data());
    return pixels;
}

Pixels end_frame()
{
    // Queued batches have to reach GL before the read, or their quads would be missing from the
    // picture.
    flush();
    return read_pixels();
}
