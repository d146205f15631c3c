// The 2D camera's arithmetic, and the GL calls of setting it: its matrices
// uploaded and bound at binding point 0 only when the camera changes, what
// the batches hold drawn first, each surface with its own, and a frame
// that sets none making the calls it always made.
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "camera.hpp"
#include "camera_2d.hpp"
#include "camera_2d_internal.hpp"
#include "canvas.hpp"
#include "draw_state.hpp"
#include "draw_state_internal.hpp"
#include "quad.hpp"
#include "recgl_draw_state.hpp"
#include "recorded_gl.hpp"
#include "release.hpp"
#include "textures.hpp"

using testing::AllOf;
using testing::HasSubstr;
using testing::KilledBySignal;
using Texts = std::vector<std::string>;

namespace {

constexpr float QUARTER_TURN = 1.57079632679489661923f;

std::string n(uint64_t v)
{
    return std::to_string(v);
}

const std::string UBO = n(GL_UNIFORM_BUFFER);
const std::string VIEWPORT_QUERY = "glGetIntegerv(" + n(GL_VIEWPORT) + ")";
const std::string BINDING_QUERY = "glGetIntegeri_v(" + n(GL_UNIFORM_BUFFER_BINDING) + ", 0)";

std::string bind_matrices(uint64_t buffer)
{
    return "glBindBufferBase(" + UBO + ", 0, " + n(buffer) + ")";
}

std::string upload(uint64_t buffer)
{
    return "glNamedBufferSubData(" + n(buffer) + ", 0, 128)";
}

// The calls of a camera's first upload: its buffer made, then filled.
Texts made_and_uploaded(uint64_t buffer)
{
    return {"glCreateBuffers(1)", "glNamedBufferStorage(" + n(buffer) + ", 128, 0, " + n(GL_DYNAMIC_STORAGE_BIT) + ")",
            upload(buffer)};
}

CameraMatrices matrices_of(const GlCall& call)
{
    CameraMatrices m = {};
    EXPECT_EQ(call.bytes.size(), sizeof m) << recgl_call_text(call);
    if (call.bytes.size() == sizeof m) memcpy(&m, call.bytes.data(), sizeof m);
    return m;
}

// What the uniform block gets for the camera on a surface of that size.
CameraMatrices expected_matrices(Camera2D camera, int width, int height, bool target)
{
    CameraMatrices m = {};
    Camera plain = {{0, 0, -3}, CAMERA_ORTHOGRAPHIC, &m};
    if (target) update_camera_for_target(&plain, width, height);
    else update_camera_for_size(&plain, width, height);
    m.view = camera_2d_view_matrix(camera);
    return m;
}

bool same_matrices(const CameraMatrices& a, const CameraMatrices& b)
{
    return memcmp(&a, &b, sizeof a) == 0;
}

// The table of cameras the arithmetic is tried on: plain, scrolled,
// zoomed out and in, turned by a quarter and by odd angles, snapped.
const Camera2D CAMERAS[] = {
    {{0, 0}, {0, 0}, 0.0f, 1.0f, false},
    {{120.5f, -40.25f}, {400, 300}, 0.0f, 1.0f, false},
    {{120.5f, -40.25f}, {400, 300}, 0.0f, 0.5f, false},
    {{-3000.0f, 2500.0f}, {160, 90}, 0.0f, 3.0f, false},
    {{10, 20}, {400, 300}, QUARTER_TURN, 1.0f, false},
    {{10, 20}, {400, 300}, 0.6435f, 2.5f, false},
    {{777.7f, 123.4f}, {333.3f, 44.4f}, -2.2f, 0.125f, false},
    {{64.37f, 18.61f}, {160, 90}, 0.0f, 2.0f, true},
    {{64.37f, 18.61f}, {160.5f, 90.25f}, 0.3f, 4.0f, true},
    {{1e4f, -1e4f}, {0, 0}, 5.0f, 16.0f, false},
};

const vec2 POINTS[] = {{0, 0}, {1, 0}, {0, 1}, {-250.75f, 480.5f}, {12345.5f, -6789.25f}, {0.001f, -0.002f}};

double magnitude(vec2 v)
{
    return std::max(std::fabs(double(v.x)), std::fabs(double(v.y)));
}

// Each step rounds to a float: relative to the largest coordinate the round
// trip passes through, in the units of the end it is compared in (and to 1
// near the origin).
bool near_relative(vec2 a, vec2 b, double passed_through, double tolerance)
{
    double scale = std::max({1.0, magnitude(a), magnitude(b), passed_through});
    return std::fabs(a.x - b.x) <= tolerance * scale && std::fabs(a.y - b.y) <= tolerance * scale;
}

}  // namespace

TEST(Camera2DArithmetic, ScreenToWorldAndWorldToScreenUndoEachOther)
{
    for (const Camera2D& camera : CAMERAS)
        for (vec2 p : POINTS) {
            vec2 there = world_to_screen(camera, p);
            vec2 back = screen_to_world(camera, there);
            double through = std::max(magnitude(there) / camera.zoom, magnitude(camera.target));
            EXPECT_TRUE(near_relative(back, p, through, 1e-4)) << "world (" << p.x << ", " << p.y << ") came back as (" << back.x
                                                     << ", " << back.y << "), zoom " << camera.zoom << ", rotation "
                                                     << camera.rotation;
            vec2 world = screen_to_world(camera, p);
            vec2 screen = world_to_screen(camera, world);
            through = std::max(magnitude(world), magnitude(camera.target)) * camera.zoom;
            EXPECT_TRUE(near_relative(screen, p, through, 1e-4)) << "surface (" << p.x << ", " << p.y << ") came back as ("
                                                       << screen.x << ", " << screen.y << ")";
        }
}

// The target at the offset; a world step right lands zoom units along the
// turned x axis: down the screen after a quarter turn (clockwise, y down).
TEST(Camera2DArithmetic, TheTargetLandsAtTheOffsetAndTheWorldTurnsClockwise)
{
    struct Case {
        Camera2D camera;
        vec2 world, screen;
    };
    const Case cases[] = {
        {{{10, 20}, {400, 300}, 0.0f, 1.0f, false}, {10, 20}, {400, 300}},
        {{{10, 20}, {400, 300}, 0.0f, 1.0f, false}, {11, 20}, {401, 300}},
        {{{10, 20}, {400, 300}, 0.0f, 3.0f, false}, {11, 22}, {403, 306}},
        {{{10, 20}, {400, 300}, 0.0f, 0.5f, false}, {14, 20}, {402, 300}},
        {{{10, 20}, {400, 300}, QUARTER_TURN, 2.0f, false}, {11, 20}, {400, 302}},
        {{{10, 20}, {400, 300}, QUARTER_TURN, 2.0f, false}, {10, 21}, {398, 300}},
        {{{10, 20}, {400, 300}, QUARTER_TURN, 2.0f, false}, {10, 20}, {400, 300}},
        // Snapped: the translation, 400 - 10.3 and 300 - 20.6, rounded, so
        // the target lands off the offset by what the rounding took.
        {{{10.3f, 20.6f}, {400, 300}, 0.0f, 1.0f, true}, {10.3f, 20.6f}, {400.3f, 299.6f}},
        {{{10.3f, 20.6f}, {400, 300}, 0.0f, 1.0f, true}, {10, 21}, {400, 300}},
        {{{10.3f, 20.6f}, {400, 300}, 0.0f, 2.0f, true}, {10, 20}, {399, 299}},
    };
    for (const Case& c : cases) {
        vec2 s = world_to_screen(c.camera, c.world);
        EXPECT_NEAR(s.x, c.screen.x, 1e-4) << "world (" << c.world.x << ", " << c.world.y << ")";
        EXPECT_NEAR(s.y, c.screen.y, 1e-4) << "world (" << c.world.x << ", " << c.world.y << ")";
    }
}

// Snapped at a whole zoom, every whole world point lands on a whole surface
// unit wherever the target is; unsnapped it does not.
TEST(Camera2DArithmetic, PixelSnapPutsWholeWorldPointsOnWholeUnits)
{
    for (bool snap : {true, false}) {
        Camera2D camera = {{64.37f, 18.61f}, {160, 90}, 0.0f, 3.0f, snap};
        int off_grid = 0;
        for (int x = -5; x <= 5; x++)
            for (int y = -5; y <= 5; y++) {
                vec2 s = world_to_screen(camera, {static_cast<float>(x), static_cast<float>(y)});
                off_grid += std::fabs(s.x - std::round(s.x)) > 1e-4 || std::fabs(s.y - std::round(s.y)) > 1e-4;
            }
        if (snap) EXPECT_EQ(off_grid, 0);
        else EXPECT_EQ(off_grid, 121);
    }
}

// Every corner of the surface, turned into the world, lies inside the
// rectangle, and each of its four edges goes through one of them.
TEST(Camera2DArithmetic, TheVisibleRectangleHoldsTheSurfacesCornersAndNoMore)
{
    const vec2 size = {320, 180};
    for (const Camera2D& camera : CAMERAS) {
        vec4 r = camera_2d_visible_rect(camera, size);
        double tolerance = 1e-5 * std::max({1.0, std::fabs(double(r.x)), std::fabs(double(r.y)), double(r.z), double(r.w)});
        bool left = false, top = false, right = false, bottom = false;
        for (vec2 corner : {vec2{0, 0}, vec2{size.x, 0}, vec2{0, size.y}, size}) {
            vec2 w = screen_to_world(camera, corner);
            EXPECT_GE(w.x, r.x);
            EXPECT_GE(w.y, r.y);
            EXPECT_LE(w.x, r.x + r.z);
            EXPECT_LE(w.y, r.y + r.w);
            left |= std::fabs(w.x - r.x) <= tolerance;
            top |= std::fabs(w.y - r.y) <= tolerance;
            right |= std::fabs(w.x - (r.x + r.z)) <= tolerance;
            bottom |= std::fabs(w.y - (r.y + r.w)) <= tolerance;
        }
        EXPECT_TRUE(left && top && right && bottom) << "zoom " << camera.zoom << ", rotation " << camera.rotation;
    }
}

namespace {

class Camera2DCalls : public RecglDrawStateTest {
protected:
    static uint32_t next_buffer() { return recgl.next_buffer; }
};

const Camera2D SCROLLED = {{100, 50}, {400, 300}, 0.0f, 1.0f, false};
const Camera2D TURNED = {{100, 50}, {400, 300}, 0.5f, 2.0f, true};

}  // namespace

// The first camera makes its buffer and binds it over the program's; the
// same camera again makes no call, another only its upload; clearing binds
// the program's buffer again, once.
TEST_F(Camera2DCalls, OnlyAChangedCameraMakesCallsAndClearingPutsBackTheProgramsBuffer)
{
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, 77);
    recgl.calls.clear();
    const uint32_t buffer = next_buffer();
    set_camera_2d(SCROLLED);
    EXPECT_EQ(recgl_call_texts(),
              (Texts{VIEWPORT_QUERY, BINDING_QUERY} + made_and_uploaded(buffer) + Texts{bind_matrices(buffer)}));
    EXPECT_TRUE(same_matrices(matrices_of(recgl_nth_call("glNamedBufferSubData")),
                              expected_matrices(SCROLLED, 800, 600, false)));

    recgl.calls.clear();
    set_camera_2d(SCROLLED);
    EXPECT_EQ(recgl_call_texts(), Texts{}) << "the same camera";

    set_camera_2d(TURNED);
    EXPECT_EQ(recgl_call_texts(), (Texts{VIEWPORT_QUERY, upload(buffer)}));
    EXPECT_TRUE(same_matrices(matrices_of(recgl_nth_call("glNamedBufferSubData")),
                              expected_matrices(TURNED, 800, 600, false)));

    recgl.calls.clear();
    clear_camera_2d();
    clear_camera_2d();
    EXPECT_EQ(recgl_call_texts(), Texts{bind_matrices(77)});
    EXPECT_EQ(recgl.uniform_binding_0, 77u);
}

// Whatever the batches hold is drawn before the camera changes: the first
// camera, another one and clearing alike.
TEST_F(Camera2DCalls, EveryChangeDrawsThePendingQuadsFirst)
{
    recgl_setup_quietly(setup_canvas);
    struct Change {
        const char* name;
        void (*before)();
        void (*change)();
    };
    const Change changes[] = {
        {"set_camera_2d", [] {}, [] { set_camera_2d(SCROLLED); }},
        {"another set_camera_2d", [] { set_camera_2d(SCROLLED); }, [] { set_camera_2d(TURNED); }},
        {"clear_camera_2d", [] { set_camera_2d(SCROLLED); }, [] { clear_camera_2d(); }},
    };
    for (const Change& c : changes) {
        clear_camera_2d();
        c.before();
        draw_quad({1, 1}, {1, 1}, {1, 1, 1, 1});
        canvas_rect({1, 1}, {1, 1}, {1, 1, 1, 1});
        recgl.calls.clear();
        c.change();
        const Texts texts = recgl_call_texts();
        size_t last_draw = 0, first_camera_call = texts.size(), draws = 0;
        for (size_t i = 0; i < texts.size(); i++) {
            bool draw = texts[i].starts_with("glDraw");
            bool camera_call = texts[i].starts_with("glBindBufferBase") ||
                               (texts[i].starts_with("glNamedBufferSubData") && texts[i].ends_with(", 0, 128)"));
            if (draw) last_draw = i, draws++;
            if (camera_call) first_camera_call = std::min(first_camera_call, i);
        }
        EXPECT_EQ(draws, 2u) << c.name << ": " << testing::PrintToString(texts);
        EXPECT_LT(last_draw, first_camera_call) << c.name << ": " << testing::PrintToString(texts);
        EXPECT_LT(first_camera_call, texts.size()) << c.name << " made no call of its own";

        // With nothing pending, the change's own calls alone.
        c.before();
        recgl.calls.clear();
        clear_camera_2d();
        c.change();
        for (const std::string& text : recgl_call_texts()) EXPECT_FALSE(text.starts_with("glDraw")) << c.name;
    }
}

// A target starts with no camera and gets one of its own, with the
// target's turned-over projection; end puts back the window's, and the
// next begin starts again without.
TEST_F(Camera2DCalls, EachSurfaceHasItsOwnCameraAndATargetStartsWithNone)
{
    RenderTarget target = quiet_target(320, 180);
    const uint32_t window_buffer = next_buffer();
    set_camera_2d(SCROLLED);
    const uint32_t target_buffer = next_buffer();

    begin_render_target(&target);
    EXPECT_EQ(recgl.uniform_binding_0, target.matrices) << "the target's plain pixels";
    recgl.calls.clear();
    set_camera_2d(SCROLLED);
    EXPECT_EQ(recgl_call_texts(), made_and_uploaded(target_buffer) + Texts{bind_matrices(target_buffer)})
        << "the window's camera is not the target's";
    EXPECT_TRUE(same_matrices(matrices_of(recgl_nth_call("glNamedBufferSubData")),
                              expected_matrices(SCROLLED, 320, 180, true)));
    recgl.calls.clear();
    clear_camera_2d();
    EXPECT_EQ(recgl_call_texts(), Texts{bind_matrices(target.matrices)});
    set_camera_2d(TURNED);
    end_render_target();
    EXPECT_EQ(recgl.uniform_binding_0, window_buffer) << "the window's camera after the target";

    recgl.calls.clear();
    set_camera_2d(SCROLLED);
    EXPECT_EQ(recgl_call_texts(), Texts{}) << "the window's camera is still the one set";

    begin_render_target(&target);
    recgl.calls.clear();
    set_camera_2d(TURNED);
    EXPECT_EQ(recgl_call_texts(), (Texts{upload(target_buffer), bind_matrices(target_buffer)}))
        << "a new begin starts without the camera set in the last";
    end_render_target();
    destroy_render_target(&target);
}

// The frame module's start of a frame: with no 2D camera, the calls it
// always made, also after a camera was set and cleared; with one, none
// until the window's size changes, and then the camera's projection.
TEST_F(Camera2DCalls, AFrameWithoutA2DCameraMakesTheCallsItAlwaysMade)
{
    const uint32_t library_buffer = next_buffer();
    window_matrices_follow();
    EXPECT_EQ(recgl_call_texts(), (Texts{BINDING_QUERY, "glCreateBuffers(1)",
                                         "glNamedBufferStorage(" + n(library_buffer) + ", 128, 0, " +
                                             n(GL_DYNAMIC_STORAGE_BIT) + ")",
                                         VIEWPORT_QUERY, upload(library_buffer), bind_matrices(library_buffer)}));
    recgl.calls.clear();
    window_matrices_follow();
    const Texts steady = recgl_call_texts();
    EXPECT_EQ(steady, (Texts{BINDING_QUERY, VIEWPORT_QUERY}));

    set_camera_2d(TURNED);
    const uint32_t camera_buffer = recgl.uniform_binding_0;
    recgl.calls.clear();
    window_matrices_follow();
    EXPECT_EQ(recgl_call_texts(), Texts{VIEWPORT_QUERY}) << "the camera's matrices are for this size already";
    glViewport(0, 0, 640, 480);
    recgl.calls.clear();
    window_matrices_follow();
    EXPECT_EQ(recgl_call_texts(), (Texts{VIEWPORT_QUERY, upload(camera_buffer)}));
    EXPECT_TRUE(same_matrices(matrices_of(recgl_nth_call("glNamedBufferSubData")),
                              expected_matrices(TURNED, 640, 480, false)));

    // Cleared at the new size: the library's matrices follow it as they
    // are bound again.
    recgl.calls.clear();
    clear_camera_2d();
    EXPECT_EQ(recgl_call_texts(), (Texts{VIEWPORT_QUERY, upload(library_buffer), bind_matrices(library_buffer)}));
    CameraMatrices plain = {};
    Camera camera = {{0, 0, -3}, CAMERA_ORTHOGRAPHIC, &plain};
    update_camera_for_size(&camera, 640, 480);
    EXPECT_TRUE(same_matrices(matrices_of(recgl_nth_call("glNamedBufferSubData")), plain));
    recgl.calls.clear();
    window_matrices_follow();
    EXPECT_EQ(recgl_call_texts(), steady);
}

namespace {

struct Misuse {
    const char* name;
    void (*call)();
    const char* function;
    const char* file;
};

std::ostream& operator<<(std::ostream& out, const Misuse& misuse)
{
    return out << misuse.name;
}

const float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();

const Misuse MISUSES[] = {
    {"SetZeroZoom", [] { set_camera_2d({{0, 0}, {0, 0}, 0, 0.0f, false}); }, "set_camera_2d", "src/draw_state.cpp"},
    {"SetNegativeZoom", [] { set_camera_2d({{0, 0}, {0, 0}, 0, -1.0f, false}); }, "set_camera_2d",
     "src/draw_state.cpp"},
    {"SetNaNZoom", [] { set_camera_2d({{0, 0}, {0, 0}, 0, NOT_A_NUMBER, false}); }, "set_camera_2d",
     "src/draw_state.cpp"},
    {"WorldToScreenZeroZoom", [] { world_to_screen({{0, 0}, {0, 0}, 0, 0.0f, false}, {1, 1}); }, "world_to_screen",
     "src/camera_2d.cpp"},
    {"ScreenToWorldNaNZoom", [] { screen_to_world({{0, 0}, {0, 0}, 0, NOT_A_NUMBER, false}, {1, 1}); },
     "screen_to_world", "src/camera_2d.cpp"},
    {"VisibleRectNegativeZoom", [] { camera_2d_visible_rect({{0, 0}, {0, 0}, 0, -2.0f, false}, {1, 1}); },
     "camera_2d_visible_rect", "src/camera_2d.cpp"},
};

class Camera2DMisuseDeathTest : public testing::TestWithParam<Misuse> {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ASSERT_EQ(chdir(VOSTREL_SOURCE_DIR), 0);
    }
};

TEST_P(Camera2DMisuseDeathTest, AbortsWithTheFunctionNamed)
{
    const Misuse& misuse = GetParam();
    auto run = [&] {
        recgl_load();
        misuse.call();
    };
    EXPECT_EXIT(run(), KilledBySignal(SIGABRT),
                AllOf(HasSubstr(std::string(misuse.function) + ": camera zoom is not positive"), HasSubstr(misuse.file)));
}

INSTANTIATE_TEST_SUITE_P(Zooms, Camera2DMisuseDeathTest, testing::ValuesIn(MISUSES),
                         [](const testing::TestParamInfo<Misuse>& info) { return std::string(info.param.name); });

}  // namespace

// release_renderer deletes both surfaces' camera buffers, and a camera set
// afterwards starts afresh: the same camera makes its buffer again.
TEST_F(Camera2DCalls, ReleaseDeletesTheCameraBuffersAndTheNextCameraStartsAfresh)
{
    RenderTarget target = quiet_target(16, 16);
    const uint32_t window_buffer = next_buffer();
    set_camera_2d(SCROLLED);
    const uint32_t target_buffer = next_buffer();
    begin_render_target(&target);
    set_camera_2d(SCROLLED);
    end_render_target();
    recgl.calls.clear();
    release_renderer();
    const Texts texts = recgl_call_texts();
    for (uint32_t buffer : {window_buffer, target_buffer})
        EXPECT_NE(std::find(texts.begin(), texts.end(), "glDeleteBuffers(1, " + n(buffer) + ")"), texts.end())
            << "buffer " << buffer << " in " << testing::PrintToString(texts);

    recgl_load();
    const uint32_t again = next_buffer();
    set_camera_2d(SCROLLED);
    EXPECT_EQ(recgl_call_texts(),
              (Texts{VIEWPORT_QUERY, BINDING_QUERY} + made_and_uploaded(again) + Texts{bind_matrices(again)}));
}
