// A window with no width or no height (minimised, or not yet mapped): the
// camera divides by zero and uploads what that gives, infinities and NaNs
// where the divisions were by zero, without a crash or a sanitizer report.
// The window size comes from a scripted glfwGetWindowSize, the upload from
// recorded GL.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "camera.hpp"
#include "recorded_gl.hpp"
#include "uniform_buffer.hpp"

static int scripted_width = 800;
static int scripted_height = 600;

// Replaces the windowing library's function in this test program: the
// camera asks it for the size of whatever window it is handed.
extern "C" void glfwGetWindowSize(GLFWwindow*, int* width, int* height)
{
    *width = scripted_width;
    *height = scripted_height;
}

static constexpr float INF = std::numeric_limits<float>::infinity();
static constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

struct ZeroSizeCase {
    const char* name;
    int width, height;
    int32_t projection;
    // The 16 projection floats as uploaded (the matrix column by column).
    float expected[16];
};

// Orthographic: 2 / width, 2 / -height and -(left + right) / width over
// the window's edges. Perspective: the aspect width / height feeds the
// frustum's left and right edges.
static const ZeroSizeCase ZERO_SIZE_CASES[] = {
    {"OrthographicZeroByZero", 0, 0, CAMERA_ORTHOGRAPHIC,
     {INF, 0, 0, 0, 0, INF, 0, 0, 0, 0, -0.002f, 0, NaN, NaN, -1, 1}},
    {"OrthographicZeroWidth", 0, 600, CAMERA_ORTHOGRAPHIC,
     {INF, 0, 0, 0, 0, -1.0f / 300.0f, 0, 0, 0, 0, -0.002f, 0, NaN, 1, -1, 1}},
    {"OrthographicZeroHeight", 800, 0, CAMERA_ORTHOGRAPHIC,
     {0.0025f, 0, 0, 0, 0, INF, 0, 0, 0, 0, -0.002f, 0, -1, NaN, -1, 1}},
    {"PerspectiveZeroByZero", 0, 0, CAMERA_PERSPECTIVE,
     {NaN, 0, 0, 0, 0, 2.4142135f, 0, 0, NaN, 0, -1.002002f, -1, 0, 0, -0.2002002f, 0}},
    {"PerspectiveZeroWidth", 0, 600, CAMERA_PERSPECTIVE,
     {INF, 0, 0, 0, 0, 2.4142135f, 0, 0, NaN, 0, -1.002002f, -1, 0, 0, -0.2002002f, 0}},
    {"PerspectiveZeroHeight", 800, 0, CAMERA_PERSPECTIVE,
     {0, 0, 0, 0, 0, 2.4142135f, 0, 0, NaN, 0, -1.002002f, -1, 0, 0, -0.2002002f, 0}},
};

static void PrintTo(const ZeroSizeCase& c, std::ostream* out)
{
    *out << c.name;
}

class ZeroSizeWindow : public testing::TestWithParam<ZeroSizeCase> {
protected:
    void SetUp() override { ASSERT_NE(recgl_load(), 0); }
    void TearDown() override
    {
        scripted_width = 800;
        scripted_height = 600;
    }
};

static void expect_same_float(float actual, float expected, int index)
{
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << "float " << index << " is " << actual << ", not NaN";
    else if (std::isinf(expected))
        EXPECT_EQ(actual, expected) << "float " << index;
    else
        EXPECT_NEAR(actual, expected, 1e-5f) << "float " << index;
}

TEST_P(ZeroSizeWindow, UploadsTheNonFiniteProjectionAsItIs)
{
    const ZeroSizeCase& c = GetParam();
    scripted_width = c.width;
    scripted_height = c.height;

    Camera* camera = create_camera({0.0f, 0.0f});
    camera->projection = c.projection;
    UniformBuffer* buffer = create_uniform_buffer(sizeof(CameraMatrices));
    recgl.calls.clear();

    // Any window handle: the scripted size answers for it.
    update_camera(camera, reinterpret_cast<Window>(camera));
    set_uniform_data(buffer, camera->m);

    std::vector<GlCall> uploads = recgl_calls_named("glNamedBufferSubData");
    ASSERT_EQ(uploads.size(), 1u);
    ASSERT_EQ(uploads[0].bytes.size(), sizeof(CameraMatrices));
    float uploaded[32];
    memcpy(uploaded, uploads[0].bytes.data(), sizeof uploaded);

    // The view is the camera's translation whatever the size.
    const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -3, 1};
    for (int i = 0; i < 16; i++) expect_same_float(uploaded[i], view[i], i);
    for (int i = 0; i < 16; i++) expect_same_float(uploaded[16 + i], c.expected[i], 16 + i);

    free(camera->m);
    free(camera);
    free(buffer);
}

INSTANTIATE_TEST_SUITE_P(Reliability, ZeroSizeWindow, testing::ValuesIn(ZERO_SIZE_CASES),
                         [](const testing::TestParamInfo<ZeroSizeCase>& info) { return std::string(info.param.name); });
