// A program that makes the log quiet before it starts: none of the success
// lines, while every failure line, assertion report and OpenGL debug message
// still comes, with its exit status; made loud again, the log is whole.
#include <regex>

#include "support.hpp"

namespace {

const std::string QUIET_START = VOSTREL_QUIET_START;
const std::string IMAGE = "assets/cat.png";
// The program prints this after flush and glFinish, so seeing it means that start-up and the whole
// frame went through.
const std::string FRAME_LINE = "[game] frame drawn\n";

class QuietStart : public OnXvfb {
protected:
    // Whatever is in more follows the image, so its first element becomes the program's
    // ASSETS_DIR. The child runs in the source directory, against which the relative IMAGE is
    // resolved.
    ChildResult run(const std::string& which, const std::vector<std::string>& more = {})
    {
        std::vector<std::string> argv = {QUIET_START, which, IMAGE};
        argv.insert(argv.end(), more.begin(), more.end());
        return run_child({argv, SOURCE_DIR, gl_env(xvfb.display)}, RUN_SECONDS);
    }
};

TEST_F(QuietStart, PrintsNoSuccessLine)
{
    ChildResult result = run("quiet");
    EXPECT_EQ(result.out, FRAME_LINE);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.exited && result.status == 0) << describe_end(result);
}

TEST_F(QuietStart, MadeLoudAgainPrintsTheWholeLog)
{
    ChildResult result = run("loud");
    // The order is that of the start-up calls: the window, setup_quads, setup_textures, then the
    // image, with each fragment shader ahead of its vertex shader.
    EXPECT_EQ(result.out, WINDOW_LINES + program_lines(1, "assets/quad.frag", "assets/quad.vert") +
                              program_lines(4, "assets/texture.frag", "assets/texture.vert") + CAT_LOADED_LINE +
                              FRAME_LINE);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.exited && result.status == 0) << describe_end(result);
}

TEST_F(QuietStart, StillReportsAnImageThatFails)
{
    ChildResult result = run("missing-image");
    // The image from start-up was loaded first, so this one is number 2. FRAME_LINE is absent
    // because the process ends inside load_texture, before draw_frame.
    EXPECT_EQ(result.out, "[Texture 2, no-such-image.png] Failed to load image data: can't fopen\n");
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.exited && result.status == 255) << describe_end(result);
}

TEST_F(QuietStart, StillReportsAShaderThatFailsToCompile)
{
    // In the pattern, \S demands some text from the compiler after the colon, and [^]* takes the
    // rest across newlines, which a dot would not match.
    ChildResult result = run("bad-shader");
    // The compiler's own debug message may come first; both are failures.
    EXPECT_TRUE(std::regex_match(result.out, std::regex("(\\[SHADER COMPILER\\] ERROR \\(HIGH\\): 1, [^\n]+\n)?"
                                                        "\\[Shader 10, broken\\.frag\\] Failed to compile: \\S[^]*")))
        << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.exited && result.status == 255) << describe_end(result);
}

TEST_F(QuietStart, StillReportsAShaderFileItCannotOpen)
{
    // The directory exists but holds no shaders, so start-up stops at the first file it asks for,
    // quad.frag, before the image is loaded.
    const std::string empty_dir = make_temp_dir("quiet-start-no-assets");
    ChildResult result = run("quiet", {empty_dir});
    remove_tree(empty_dir);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Error: could not open file " + empty_dir + "/quad.frag\n");
    EXPECT_TRUE(result.exited && result.status == 1) << describe_end(result);
}

TEST_F(QuietStart, StillPrintsOpenGlErrors)
{
    ChildResult result = run("gl-error");
    // The whole output has to match: one debug message, then the frame line. Together with status
    // 0 this shows that a GL error is reported without ending the program.
    const std::regex debug_line_then_frame("\\[API\\] ERROR \\(HIGH\\): 1, [^\n]+\n\\[game\\] frame drawn\n");
    EXPECT_TRUE(std::regex_match(result.out, debug_line_then_frame))
        << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.exited && result.status == 0) << describe_end(result);
}

TEST_F(QuietStart, StillReportsMisuse)
{
    // This case draws before create_window, so there is no window output to expect even from a
    // loud log.
    ChildResult result = run("draw-before-setup");
    EXPECT_EQ(result.out, "");
    // GCC leaves the library's types in the parameters unqualified, clang
    // writes them with the namespace.
    const std::regex report(R"( vostrel::draw_quad\((vostrel::)?vec2, (vostrel::)?vec2, (vostrel::)?vec4\): )"
                            R"(Assertion `quad_batch != NULL && "quad_batch is null, was setup_quads\(\) called\?"' failed\.)");
    // A search, not a full match, since assert puts the program, file and line ahead of the
    // function's signature. The abort ends the child by signal, so exited is false and there is no
    // status to compare.
    EXPECT_TRUE(std::regex_search(result.err, report)) << result.err;
    EXPECT_TRUE(!result.exited && result.signal == SIGABRT) << describe_end(result);
}

}  // namespace
