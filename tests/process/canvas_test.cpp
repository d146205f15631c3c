// The canvas in processes of its own: a program drawing only through it
// needs no asset file and logs its program under the canvas's names, and
// misuse ends with an assertion naming the missing call, exactly.
#include <ostream>
#include <regex>
#include <string>

#include "support.hpp"

namespace {

const std::string CANVAS_PROBE = VOSTREL_CANVAS_PROBE;

// Holds bare pointers, so the strings behind them must outlive the test run.
struct Misuse {
    const char* argument;
    const char* function;   // as the assertion report prints it
    const char* assertion;  // the failed expression
};

// The report prints the asserted expression as source text, so the message keeps its quotation
// marks here.
const char* const NO_WINDOW = "GLAD_GL_VERSION_1_0 != 0 && \"OpenGL is not loaded, was create_window() called?\"";

// For "canvas_line" this gives the null check followed by the quoted message starting
// "canvas_line: canvas_batch is null", as assert would print the expression.
std::string no_canvas(const std::string& call)
{
    return "canvas_batch != nullptr && \"" + call + ": canvas_batch is null, was setup_canvas() called?\"";
}

// Named objects at namespace scope keep the c_str() pointers in MISUSES valid. They have to stand
// above the table, because initialisation within a source file runs in order of definition.
const std::string RECT = no_canvas("canvas_rect"), RECT_ROTATED = no_canvas("canvas_rect_rotated"),
                  SPRITE = no_canvas("canvas_sprite"), SPRITE_ROTATED = no_canvas("canvas_sprite_rotated"),
                  LINE = no_canvas("canvas_line"), TRIANGLE = no_canvas("canvas_triangle"),
                  CIRCLE = no_canvas("canvas_circle"), OUTLINE = no_canvas("canvas_circle_outline");

// The before-window cases expect the OpenGL check to fail, except texture_region, which stops at
// the live-texture check in texture_size. The before-setup cases get past the OpenGL check and
// stop at the missing batch. Signatures must match the compiler's spelling exactly, so changing a
// parameter list means changing its row.
const Misuse MISUSES[] = {
    {"before-window-setup_canvas", "void vostrel::setup_canvas()", NO_WINDOW},
    {"before-window-canvas_rect", "void vostrel::canvas_rect(vec2, vec2, vec4)", NO_WINDOW},
    {"before-window-canvas_sprite", "void vostrel::canvas_sprite(Texture, vec4, vec2, vec2, vec4)", NO_WINDOW},
    {"before-window-canvas_circle", "void vostrel::canvas_circle(vec2, float, vec4)", NO_WINDOW},
    {"before-window-texture_region", "vec2 vostrel::texture_size(Texture)",
     "texture_is_live(id) && \"texture_size: texture was destroyed or never made\""},
    {"before-setup-canvas_rect", "void vostrel::canvas_rect(vec2, vec2, vec4)", RECT.c_str()},
    {"before-setup-canvas_rect_rotated", "void vostrel::canvas_rect_rotated(vec2, vec2, float, vec4)", RECT_ROTATED.c_str()},
    {"before-setup-canvas_sprite", "void vostrel::canvas_sprite(Texture, vec4, vec2, vec2, vec4)", SPRITE.c_str()},
    {"before-setup-canvas_sprite_rotated", "void vostrel::canvas_sprite_rotated(Texture, vec4, vec2, vec2, float, vec4)",
     SPRITE_ROTATED.c_str()},
    {"before-setup-canvas_line", "void vostrel::canvas_line(vec2, vec2, float, vec4)", LINE.c_str()},
    {"before-setup-canvas_triangle", "void vostrel::canvas_triangle(vec2, vec2, vec2, vec4)", TRIANGLE.c_str()},
    {"before-setup-canvas_circle", "void vostrel::canvas_circle(vec2, float, vec4)", CIRCLE.c_str()},
    {"before-setup-canvas_circle_outline", "void vostrel::canvas_circle_outline(vec2, float, float, vec4)", OUTLINE.c_str()},
};

// Lets GoogleTest print a failing parameter by its argument instead of as raw pointers.
std::ostream& operator<<(std::ostream& out, const Misuse& misuse)
{
    return out << misuse.argument;
}

class CanvasMisuse : public ::testing::TestWithParam<Misuse> {};

}  // namespace

TEST_P(CanvasMisuse, AbortsWithTheMissingCallNamed)
{
    const Misuse& m = GetParam();
    ChildResult result = run_child({{CANVAS_PROBE, m.argument}, SOURCE_DIR, base_env()}, RUN_SECONDS);
    // A failed assert calls abort, so the child must end by SIGABRT and not by an exit status.
    EXPECT_FALSE(result.exited) << describe(result);
    EXPECT_EQ(result.signal, SIGABRT) << describe_end(result);
    EXPECT_EQ(result.out, "");
    // The report also names the source file of the assertion. Only the texture_size case fails
    // outside the canvas's own file.
    const std::string file = std::string(m.function) == "vec2 vostrel::texture_size(Texture)" ? "texture_objects" : "canvas";
    // regex_match has to cover the whole of stderr, so a further line before or after the report
    // fails the test.
    EXPECT_TRUE(std::regex_match(result.err, assertion_report(CANVAS_PROBE, file, m.function, m.assertion)))
        << result.err;
}

INSTANTIATE_TEST_SUITE_P(Calls, CanvasMisuse, ::testing::ValuesIn(MISUSES),
                         [](const ::testing::TestParamInfo<Misuse>& info) {
                             // Test names may not contain dashes: "before-setup-canvas_line"
                             // becomes "before_setup_canvas_line". The child still receives the
                             // argument with its dashes.
                             std::string name = info.param.argument;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

using CanvasAlone = OnXvfb;

// From an empty directory: nothing to read, and the frame is drawn in call
// order, the white rectangle over the red sprite.
TEST_F(CanvasAlone, NeedsNoAssetFilesAndDrawsInCallOrder)
{
    std::string empty = make_temp_dir("canvas-alone");
    ChildResult result = run_child({{CANVAS_PROBE, "frame"}, empty, gl_env(xvfb.display)}, RUN_SECONDS);
    // Removed before the checks, so the directory is gone whatever they find.
    remove_tree(empty);
    EXPECT_TRUE(result.exited && result.status == 0) << describe(result);
    // The whole output is compared, so an extra or reordered log line fails. The last line carries
    // the probe's own readings: red 255 0 0 for the sprite and white for the rectangle.
    EXPECT_EQ(result.out, WINDOW_LINES + program_lines(1, "canvas.frag", "canvas.vert") +
                              "[Texture 2, memory] Loaded successfully (1x1, 4 channels)\n"
                              "[probe] sprite 255 0 0, rect 255 255 255\n");
    EXPECT_EQ(result.err, "");
}
