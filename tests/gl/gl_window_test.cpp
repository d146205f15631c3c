// The window's context and the viewport that follows its framebuffer.
#include <gtest/gtest.h>

#include <glad/gl.h>

#include "events.hpp"
#include "xvfb_gl.hpp"

namespace {

using GlWindow = GlTest;

// The three values start at 0, so a query that writes nothing fails the checks instead of leaving
// garbage to compare.
TEST_F(GlWindow, ContextIsOpenGl46CoreProfile)
{
    GLint major = 0;
    GLint minor = 0;
    GLint profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_EQ(major, 4);
    EXPECT_EQ(minor, 6);
    EXPECT_EQ(profile, GL_CONTEXT_CORE_PROFILE_BIT);
}

// Uses the viewport saved during the environment's set-up. Asking GL here would prove nothing,
// because the fixture has already called glViewport with the same size.
TEST_F(GlWindow, ViewportCoversTheRequestedWindowAfterCreation)
{
    EXPECT_EQ(gl_test_initial_viewport(), (Viewport{0, 0, 800, 600}));
}

TEST_F(GlWindow, BlendsBySourceAlpha)
{
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_TRUE);
    GLint src_rgb = 0;
    GLint dst_rgb = 0;
    GLint src_alpha = 0;
    GLint dst_alpha = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &src_rgb);
    glGetIntegerv(GL_BLEND_DST_RGB, &dst_rgb);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &src_alpha);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &dst_alpha);
    EXPECT_EQ(src_rgb, GL_SRC_ALPHA);
    EXPECT_EQ(dst_rgb, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(src_alpha, GL_SRC_ALPHA);
    EXPECT_EQ(dst_alpha, GL_ONE_MINUS_SRC_ALPHA);
}

struct WindowSize {
    int width;
    int height;
};

// GoogleTest finds this by argument-dependent lookup and prints a failing parameter as "640 x 480"
// instead of as raw bytes.
void PrintTo(const WindowSize& size, std::ostream* out)
{
    *out << size.width << " x " << size.height;
}

class GlWindowResize : public GlTest, public testing::WithParamInterface<WindowSize> {};

TEST_P(GlWindowResize, ViewportFollowsTheFramebufferDuringTheNextPoll)
{
    Window window = gl_test_window();
    WindowSize size = GetParam();

    // This only asks for a new size. GLFW delivers the framebuffer-size event while events are
    // processed, so the viewport must still be the old one on the next line.
    glfwSetWindowSize(window, size.width, size.height);
    // Nothing but the framebuffer-size event may move the viewport.
    EXPECT_EQ(current_viewport(), (Viewport{0, 0, 800, 600}));

    Viewport expected = {0, 0, size.width, size.height};
    // The poll ends as soon as the viewport matches, or returns false at its five-second deadline,
    // so a slow server does not fail the test at once.
    bool followed = poll_events_until([&] { return current_viewport() == expected; });
    EXPECT_TRUE(followed) << "no framebuffer-size event set the viewport";

    // Compares with the framebuffer GLFW reports as well as with the size requested, since the
    // viewport is in pixels and the request in window coordinates.
    int fb_width = 0;
    int fb_height = 0;
    glfwGetFramebufferSize(window, &fb_width, &fb_height);
    EXPECT_EQ(current_viewport(), (Viewport{0, 0, fb_width, fb_height}));
}

// The sizes cover a smaller window, a larger one, and one taller than it is wide with odd sides.
INSTANTIATE_TEST_SUITE_P(Sizes, GlWindowResize,
                         testing::Values(WindowSize{640, 480}, WindowSize{1024, 768},
                                         WindowSize{333, 777}),
                         [](const testing::TestParamInfo<WindowSize>& info) {
                             // Parameterised test names may hold only letters, digits and
                             // underscores, so this joins the sides as "640x480" without the
                             // spaces PrintTo uses.
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

class GlFramebufferCallback : public GlTest, public testing::WithParamInterface<WindowSize> {};

// Calls the callback directly and leaves the window at its own size, which allows sizes such as 0
// x 600 that need no real resize. The viewport must come from the arguments, not from the window.
TEST_P(GlFramebufferCallback, SetsTheViewportToTheSizeGiven)
{
    WindowSize size = GetParam();
    framebuffer_size_callback(gl_test_window(), size.width, size.height);
    EXPECT_EQ(current_viewport(), (Viewport{0, 0, size.width, size.height}));
}

// 0 x 0 is what a minimised window reports.
INSTANTIATE_TEST_SUITE_P(Sizes, GlFramebufferCallback,
                         testing::Values(WindowSize{0, 0}, WindowSize{0, 600}, WindowSize{123, 45}),
                         [](const testing::TestParamInfo<WindowSize>& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

}  // namespace
