// The camera's matrices, computed from the size of a real window.
#include <array>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "camera.hpp"
#include "xvfb_gl.hpp"

namespace {

using Floats = std::array<float, 32>;

// Copies the block out as bytes, so the result can be kept and compared after a later update
// overwrites the camera's own. Floats 0 to 15 are the view and 16 to 31 the projection, each
// stored column by column. `m` must not be null.
Floats floats_of(const CameraMatrices* m)
{
    static_assert(sizeof(CameraMatrices) == sizeof(Floats), "the block is 32 floats");
    Floats floats;
    std::memcpy(floats.data(), m, sizeof floats);
    return floats;
}

// Exact comparison, float by float, so a mismatch names its index.
void expect_floats(const Floats& actual, const Floats& expected)
{
    // Float equality takes 0 and -0 as equal, so the sign of a zero entry is not checked, while a
    // NaN fails.
    for (size_t i = 0; i < actual.size(); i++)
        EXPECT_EQ(actual[i], expected[i]) << "float " << i << " of the block";
}

// Column by column, the translation sits in elements 12 to 14: a camera at the origin has only its
// starting z of -3 there, not negated.
constexpr std::array<float, 16> VIEW_AT_ORIGIN = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -3, 1};

Floats join(const std::array<float, 16>& view, const std::array<float, 16>& projection)
{
    Floats floats;
    std::copy(view.begin(), view.end(), floats.begin());
    std::copy(projection.begin(), projection.end(), floats.begin() + 16);
    return floats;
}

std::array<float, 16> orthographic(float width, float height)
{
    // Maps x from 0..width to -1..1 and y from 0..height to 1..-1, so y grows down the screen. For
    // 800 x 600 the scales are 0.0025 and -0.0033333; y = 600 gives -2 + 1 = -1.
    return {2.0f / width, 0, 0, 0, 0, -2.0f / height, 0, 0, 0, 0, -0.002f, 0, -1, 1, -1, 1};
}

// Row 0, column 0 of the perspective matrix, formed as the camera defines it:
// the frustum's edges in double precision, the quotient in single precision.
float perspective_x_scale(int width, int height)
{
    double fov_y = 0.78539818525314331;       // 45 degrees in radians, as a float
    double near_plane = 0.10000000149011612;  // 0.1 as a float
    double top = near_plane * std::tan(fov_y / 2.0);
    double right = top * (static_cast<double>(width) / static_cast<double>(height));
    // Narrowing to float happens only here, once the width of the frustum is known; rounding any
    // earlier could change the last bit, and the tests compare exactly. For 800 x 600: top
    // 0.0414214, right 0.0552285, width 0.110457, and 0.2 / 0.110457 = 1.81066.
    float rl = static_cast<float>(right - -right);
    return (0.1f * 2.0f) / rl;
}

// Camera records are plain heap records; tests hand them back.
struct TestCamera {
    Camera* camera = nullptr;

    explicit TestCamera(vec2 pos) : camera(create_camera(pos)) {}
    ~TestCamera()
    {
        // The matrices are an allocation of their own, freed first because the pointer to them
        // lives in the camera record.
        free(camera->m);
        free(camera);
    }
    // A copy would free the same two allocations a second time.
    TestCamera(const TestCamera&) = delete;
    TestCamera& operator=(const TestCamera&) = delete;
};

using GlCamera = GlTest;

struct Creation {
    float x;
    float y;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type; without it, failures print the parameter's raw bytes.
void PrintTo(const Creation& at, std::ostream* out)
{
    *out << "(" << at.x << ", " << at.y << ")";
}

class GlCameraCreation : public GlTest, public testing::WithParamInterface<Creation> {};

TEST_P(GlCameraCreation, StartsOrthographicAtZMinus3WithZeroMatrices)
{
    Creation at = GetParam();
    TestCamera c({at.x, at.y});

    EXPECT_EQ(c.camera->position.x, at.x);
    EXPECT_EQ(c.camera->position.y, at.y);
    EXPECT_EQ(c.camera->position.z, -3.0f);
    EXPECT_EQ(c.camera->projection, CAMERA_ORTHOGRAPHIC);
    // Fatal, since the memcmp below reads through this pointer.
    ASSERT_NE(c.camera->m, nullptr);
    unsigned char zeros[sizeof(CameraMatrices)] = {};
    EXPECT_EQ(std::memcmp(c.camera->m, zeros, sizeof zeros), 0);
}

INSTANTIATE_TEST_SUITE_P(Positions, GlCameraCreation,
                         testing::Values(Creation{0.0f, 0.0f}, Creation{12.5f, -7.0f}));

TEST_F(GlCamera, OrthographicUpdateGivesTheExactBlockForTheWindow)
{
    TestCamera c({0.0f, 0.0f});
    update_camera(c.camera, gl_test_window());

    // Literals for an 800 x 600 window, so this check does not lean on orthographic().
    expect_floats(floats_of(c.camera->m),
                  join(VIEW_AT_ORIGIN, {0.0025f, 0, 0, 0, 0, -0.0033333334f, 0, 0, 0, 0, -0.002f, 0,
                                        -1, 1, -1, 1}));
}

TEST_F(GlCamera, PerspectiveUpdateGivesTheExactBlockForTheWindow)
{
    TestCamera c({0.0f, 0.0f});
    c.camera->projection = CAMERA_PERSPECTIVE;
    update_camera(c.camera, gl_test_window());

    float x_scale = perspective_x_scale(800, 600);
    // Ties the helper to a known figure, so that a mistake shared by helper and camera does not
    // pass unseen.
    EXPECT_NEAR(x_scale, 1.81066f, 1e-5f);
    // 2.4142134 is 1 / tan(22.5 degrees). The two depth terms fit planes at 0.1 and 100: -100.1 /
    // 99.9 = -1.002002 and -20 / 99.9 = -0.2002002.
    expect_floats(floats_of(c.camera->m),
                  join(VIEW_AT_ORIGIN, {x_scale, 0, 0, 0, 0, 2.4142134f, 0, 0, 0, 0, -1.002002f, -1,
                                        0, 0, -0.2002002f, 0}));
}

TEST_F(GlCamera, MovingTheCameraChangesOnlyTheViewTranslation)
{
    TestCamera c({0.0f, 0.0f});
    update_camera(c.camera, gl_test_window());
    Floats before = floats_of(c.camera->m);

    c.camera->position = {10.0f, 20.0f, -3.0f};
    update_camera(c.camera, gl_test_window());

    // Starting from the earlier block makes a change in any float but the two set here a failure.
    Floats expected = before;
    expected[12] = 10.0f;
    expected[13] = 20.0f;
    expect_floats(floats_of(c.camera->m), expected);
}

// A projection kind that is neither orthographic nor perspective rebuilds the
// view and keeps whatever projection was there.
struct UnknownKind {
    const char* name;
    int32_t built_before;  // -1: no projection built yet
    int32_t unknown;
};

void PrintTo(const UnknownKind& kind, std::ostream* out)
{
    *out << kind.name;
}

class GlCameraUnknownProjection : public GlTest, public testing::WithParamInterface<UnknownKind> {};

TEST_P(GlCameraUnknownProjection, KeepsTheLastProjectionBuilt)
{
    UnknownKind kind = GetParam();
    TestCamera c({0.0f, 0.0f});
    // With -1 no update runs first, so the projection to be kept is the zeroed one create_camera
    // left.
    if (kind.built_before >= 0) {
        c.camera->projection = kind.built_before;
        update_camera(c.camera, gl_test_window());
    }
    Floats before = floats_of(c.camera->m);

    c.camera->projection = kind.unknown;
    // The move shows that the view is still rebuilt: an update that returned early on an unknown
    // kind would leave the old translation.
    c.camera->position = {5.0f, 6.0f, -3.0f};
    update_camera(c.camera, gl_test_window());

    Floats expected = before;
    std::array<float, 16> view = VIEW_AT_ORIGIN;
    view[12] = 5.0f;
    view[13] = 6.0f;
    // Replaces the first 16 floats only; the projection half stays as it was before.
    std::copy(view.begin(), view.end(), expected.begin());
    expect_floats(floats_of(c.camera->m), expected);
}

INSTANTIATE_TEST_SUITE_P(Kinds, GlCameraUnknownProjection,
                         testing::Values(UnknownKind{"NewCamera", -1, 2},
                                         UnknownKind{"AfterOrthographic", CAMERA_ORTHOGRAPHIC, 2},
                                         UnknownKind{"AfterPerspective", CAMERA_PERSPECTIVE, 2},
                                         UnknownKind{"NegativeKind", CAMERA_ORTHOGRAPHIC, -1}),
                         [](const testing::TestParamInfo<UnknownKind>& info) {
                             return std::string(info.param.name);
                         });

struct Resize {
    int width;
    int height;
};

void PrintTo(const Resize& size, std::ostream* out)
{
    *out << size.width << " x " << size.height;
}

class GlCameraResize : public GlTest, public testing::WithParamInterface<Resize> {};

// The camera reads the window size itself: no event poll, no callback.
TEST_P(GlCameraResize, NextUpdateFollowsTheNewWindowSize)
{
    Resize size = GetParam();
    TestCamera c({0.0f, 0.0f});
    // An update at the old size comes first, so a size remembered from it would show up in the
    // next block.
    update_camera(c.camera, gl_test_window());

    glfwSetWindowSize(gl_test_window(), size.width, size.height);
    update_camera(c.camera, gl_test_window());
    expect_floats(floats_of(c.camera->m),
                  join(VIEW_AT_ORIGIN, orthographic(static_cast<float>(size.width),
                                                    static_cast<float>(size.height))));

    c.camera->projection = CAMERA_PERSPECTIVE;
    update_camera(c.camera, gl_test_window());
    // Float 16 is the first of the projection and the one that varies with the aspect ratio. 640 x
    // 480 has the same 4:3 ratio as 800 x 600, so there the orthographic check above is what tells
    // the sizes apart.
    EXPECT_EQ(floats_of(c.camera->m)[16], perspective_x_scale(size.width, size.height));
}

INSTANTIATE_TEST_SUITE_P(Sizes, GlCameraResize,
                         testing::Values(Resize{640, 480}, Resize{1024, 300}, Resize{320, 900}),
                         [](const testing::TestParamInfo<Resize>& info) {
                             // No spaces, unlike the PrintTo form: GoogleTest accepts only
                             // letters, digits and underscores in these names, and they must be
                             // unique.
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

TEST_F(GlCamera, UpdatingANullCameraAborts)
{
    // The parent holds an X connection and llvmpipe's threads: re-execute
    // rather than fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The abort happens in a child process. The pattern needs assert compiled in, so no NDEBUG,
    // and the condition's exact wording; the line number may be any.
    EXPECT_EXIT(update_camera(nullptr, gl_test_window()), testing::KilledBySignal(SIGABRT),
                "camera\\.cpp:[0-9]+: .*update_camera.*Assertion `camera != NULL' failed");
}

}  // namespace
