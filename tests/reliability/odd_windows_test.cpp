// Windows of odd sizes on a real context: a 0 x 0 framebuffer, a 1 x 1 and
// a 4000 x 3000 window, and sizes changing between frames while quads are
// drawn. The viewport must follow the framebuffer and the debug output must
// report no error.
#include <cstdlib>
#include <string>
#include <vector>

#include <glad/gl.h>
#include <gtest/gtest.h>

#include "batch.hpp"
#include "camera.hpp"
#include "reliability_support.hpp"
#include "debugging.hpp"
#include "events.hpp"
#include "init.hpp"
#include "quad.hpp"
#include "stdout_capture.hpp"
#include "uniform_buffer.hpp"

struct Size {
    int width, height;
};

static Size framebuffer_size(Window window)
{
    Size size = {-1, -1};
    glfwGetFramebufferSize(window, &size.width, &size.height);
    return size;
}

class OddWindow : public testing::Test {
protected:
    // One window for the whole process, made on the private server; the
    // quad batch, camera and camera buffer are made once with it.
    static void SetUpTestSuite()
    {
        if (window != nullptr) return;
        for (const std::string& entry : gl_env(shared_display())) putenv(strdup(entry.c_str()));
        window = create_window(800, 600, "vostrel");
        glfwSwapInterval(0);
        enable_debugging();
        setup_quads();
        camera = create_camera({0.0f, 0.0f});
        camera_buffer = create_uniform_buffer(sizeof(CameraMatrices));
        // A frame at the first size, as a program shows before any resize:
        // Mesa follows the window's size from the first swap on.
        draw_frame({800, 600});
    }

    void SetUp() override { begin_capture(&capture); }

    void TearDown() override
    {
        std::string out = end_capture(&capture);
        // The test's own failure messages went to the capture too.
        fputs(out.c_str(), stdout);
        EXPECT_EQ(debug_error_lines(out), std::vector<std::string>{}) << out;
    }

    // Asks for a new window size and pumps events until the framebuffer has
    // it and the viewport has followed, for at most five seconds. The
    // framebuffer size is asked of the server, so it can be there before
    // the event that runs the size callback: the test then checks the
    // viewport itself. Returns whether the framebuffer got the size.
    static bool resize_to(Size size)
    {
        glfwSetWindowSize(window, size.width, size.height);
        auto reached = [size] {
            Size now = framebuffer_size(window);
            return now.width == size.width && now.height == size.height;
        };
        for (int i = 0; i < 500; i++) {
            glfwWaitEventsTimeout(0.01);
            if (reached() && current_viewport() == Viewport{0, 0, size.width, size.height}) return true;
        }
        return reached();
    }

    // One frame of the demo's kind: camera, clear, a quad over the whole
    // window, flush. Returns the colour of the window's bottom-right pixel.
    static std::vector<unsigned char> draw_frame(Size size)
    {
        update_camera(camera, window);
        set_uniform_data(camera_buffer, camera->m);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        draw_quad({size.width / 2.0f, size.height / 2.0f}, {static_cast<float>(size.width), static_cast<float>(size.height)},
                  {0.0f, 1.0f, 0.0f, 1.0f});
        flush();
        std::vector<unsigned char> pixel(4, 0);
        // Bottom-right in window terms is (width - 1, 0) in GL's rows.
        glReadPixels(size.width - 1, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
        glfwSwapBuffers(window);
        glfwPollEvents();
        return pixel;
    }

    static inline Window window = nullptr;
    static inline Camera* camera = nullptr;
    static inline UniformBuffer* camera_buffer = nullptr;
    StdoutCapture capture;
};

static const std::vector<unsigned char> GREEN = {0, 255, 0, 255};

TEST_F(OddWindow, ZeroFramebufferGivesAZeroViewportAndDrawsNothing)
{
    ASSERT_TRUE(resize_to({800, 600}));
    // What the windowing library reports for a minimised window.
    framebuffer_size_callback(window, 0, 0);
    EXPECT_EQ(current_viewport(), (Viewport{0, 0, 0, 0}));

    update_camera(camera, window);
    set_uniform_data(camera_buffer, camera->m);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    draw_quad({400.0f, 300.0f}, {800.0f, 600.0f}, {0.0f, 1.0f, 0.0f, 1.0f});
    flush();
    std::vector<unsigned char> pixel(4, 7);
    glReadPixels(400, 300, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    EXPECT_EQ(pixel, (std::vector<unsigned char>{0, 0, 0, 255})) << "a 0 x 0 viewport lets no fragment through";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

struct SizeCase {
    const char* name;
    Size size;
};

static void PrintTo(const SizeCase& c, std::ostream* out)
{
    *out << c.name;
}

class OddWindowSize : public OddWindow, public testing::WithParamInterface<SizeCase> {};

TEST_P(OddWindowSize, ViewportFollowsAndTheQuadCoversTheWindow)
{
    Size size = GetParam().size;
    ASSERT_TRUE(resize_to(size)) << "the framebuffer never reached " << size.width << " x " << size.height;
    EXPECT_EQ(current_viewport(), (Viewport{0, 0, size.width, size.height}));
    EXPECT_EQ(draw_frame(size), GREEN);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Reliability, OddWindowSize,
                         testing::Values(SizeCase{"OneByOne", {1, 1}}, SizeCase{"FourThousandByThreeThousand", {4000, 3000}},
                                         SizeCase{"OnePixelHigh", {4000, 1}}),
                         [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

TEST_F(OddWindow, ResizingBackAndForthWhileDrawing)
{
    const Size sizes[] = {{800, 600}, {1, 1}, {4000, 3000}, {320, 200}, {1, 1}, {1024, 768}, {4000, 3000}, {2, 3}};
    for (int round = 0; round < 3; round++) {
        for (Size size : sizes) {
            ASSERT_TRUE(resize_to(size)) << "the framebuffer never reached " << size.width << " x " << size.height;
            for (int frame = 0; frame < 3; frame++) {
                ASSERT_EQ(current_viewport(), (Viewport{0, 0, size.width, size.height}));
                ASSERT_EQ(draw_frame(size), GREEN) << size.width << " x " << size.height;
            }
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
