// Pixels read back from a render target and the window, and saved as PNG
// files that the library's own loader decodes to the same pixels.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <glad/gl.h>

#include "draw_state.hpp"
#include "quad.hpp"
#include "screenshots.hpp"
#include "textures.hpp"
#include "xvfb_gl.hpp"

namespace {

// The process id in the name keeps test programs running side by side out of each other's files:
// process 4321 and "target.png" give "screenshot-4321-target.png". The name is appended as it
// stands, so it may hold a slash.
std::string temp_path(const std::string& name)
{
    return testing::TempDir() + "screenshot-" + std::to_string(getpid()) + "-" + name;
}

// True for a directory as well as a plain file; when stat fails for whatever reason the answer is
// false.
bool exists(const std::string& path)
{
    struct stat info = {};
    return stat(path.c_str(), &info) == 0;
}

void fill_rect(float left, float top, float width, float height, vec4 colour)
{
    // draw_quad takes a centre, so half the size is added: left 4, top 2, size 8 x 4 gives the
    // centre (8, 4).
    draw_quad({left + width / 2.0f, top + height / 2.0f}, {width, height}, colour);
}

// The texels of a texture, row 0 (the image's top row) first.
std::vector<unsigned char> texture_bytes(Texture texture)
{
    vec2 size = texture_size(texture);
    // Four bytes a texel, to match GL_RGBA with GL_UNSIGNED_BYTE below; 16 x 8 texels need 512
    // bytes. Rows of four-byte texels need no padding under GL's default pack alignment.
    std::vector<unsigned char> bytes(static_cast<size_t>(size.x) * static_cast<size_t>(size.y) * 4);
    glGetTextureImage(texture, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(bytes.size()), bytes.data());
    return bytes;
}

// What save_* printed and returned, and the file decoded by load_texture.
struct Saved {
    bool saved;
    // The whole captured text, newline included, so an extra line of output fails the comparison
    // too.
    std::string line;
};

template <typename Save>
Saved save_quietly(Save save)
{
    start_stdout_capture();
    bool saved = save();
    // Text still in stdio's buffer must be written out before the capture ends.
    fflush(stdout);
    return {saved, stop_stdout_capture()};
}

std::vector<unsigned char> decoded(const std::string& path)
{
    start_stdout_capture();
    Texture texture = load_texture(path.c_str());
    stop_stdout_capture();
    std::vector<unsigned char> bytes = texture_bytes(texture);
    destroy_texture(texture);
    return bytes;
}

class GlScreenshot : public GlQuadBatchesTest {
protected:
    // 16 x 8: an opaque red top row, a half-transparent blue-green block
    // at (4, 2) of 8 x 4, transparent black elsewhere.
    RenderTarget drawn_target()
    {
        // The target is returned by value and the caller destroys it.
        RenderTarget target = quiet_render_target(16, 8);
        begin_render_target(&target);
        fill_rect(0, 0, 16, 1, {1, 0, 0, 1});
        // Half-transparent colour over transparent black tells straight from premultiplied pixels:
        // straight reads back near (0, 128, 255, 128), premultiplied near (0, 64, 128, 128).
        fill_rect(4, 2, 8, 4, {0, 0.5f, 1, 0.5f});
        end_render_target();
        return target;
    }
};

TEST_F(GlScreenshot, ATargetReadsBackTopRowFirstInStraightColour)
{
    RenderTarget target = drawn_target();
    // The filler 0xEE (238) is more than 1 away from every expected channel value, so a pixel left
    // unwritten fails the comparison.
    std::vector<unsigned char> rgba(16 * 8 * 4, 0xEE);
    ASSERT_TRUE(read_render_target(&target, rgba.data()));
    auto at = [&](int x, int y) {
        const unsigned char* p = &rgba[(static_cast<size_t>(y) * 16 + x) * 4];
        return Rgba{p[0], p[1], p[2], p[3]};
    };
    // One step of tolerance, since 0.5 * 255 = 127.5 may round either way.
    auto near = [](Rgba a, Rgba b) {
        return std::abs(a.r - b.r) <= 1 && std::abs(a.g - b.g) <= 1 && std::abs(a.b - b.b) <= 1 &&
               std::abs(a.a - b.a) <= 1;
    };
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++) {
            // Half-open ranges: the block covers columns 4 to 11 and rows 2 to 5.
            Rgba expected = y == 0 ? RED : (x >= 4 && x < 12 && y >= 2 && y < 6) ? Rgba{0, 128, 255, 128}
                                                                                 : Rgba{0, 0, 0, 0};
            EXPECT_TRUE(near(at(x, y), expected)) << "(" << x << ", " << y << ") is " << at(x, y) << ", not "
                                                  << expected;
        }
    EXPECT_FALSE(read_render_target(&target, nullptr));
    destroy_render_target(&target);
}

TEST_F(GlScreenshot, ASavedTargetDecodesToThePixelsReadBack)
{
    RenderTarget target = drawn_target();
    std::vector<unsigned char> rgba(16 * 8 * 4);
    ASSERT_TRUE(read_render_target(&target, rgba.data()));
    const std::string path = temp_path("target.png");
    Saved result = save_quietly([&] { return save_render_target_png(&target, path.c_str()); });
    EXPECT_TRUE(result.saved);
    EXPECT_EQ(result.line, "[PNG " + path + "] Saved successfully (16x8)\n");
    // Compared exactly, without the tolerance above: both sides start from the same target and PNG
    // is lossless.
    EXPECT_EQ(decoded(path), rgba);
    EXPECT_FALSE(exists(path + "." + std::to_string(getpid()) + ".tmp")) << "the temporary file is left";
    unlink(path.c_str());
    destroy_render_target(&target);
}

// The back buffer as drawn, top row first and opaque.
TEST_F(GlScreenshot, AScreenshotDecodesToTheBackBuffer)
{
    // The clear alpha is 0 while the file is expected to hold 255, so alpha copied straight from
    // the buffer would show.
    glClearColor(0.2f, 0.3f, 0.4f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    fill_rect(100, 50, 200, 30, {1, 0, 0, 1});
    fill_rect(0, 0, 800, 2, {0, 1, 0, 0.5f});
    Pixels shown = end_frame();
    const std::string path = temp_path("screen.png");
    Saved result = save_quietly([&] { return save_screenshot(gl_test_window(), path.c_str()); });
    EXPECT_TRUE(result.saved);
    EXPECT_EQ(result.line, "[PNG " + path + "] Saved successfully (800x600)\n");
    std::vector<unsigned char> expected;
    // Only the colour comes from the frame read back; alpha is set to 255 for every pixel.
    for (Rgba p : shown.data) expected.insert(expected.end(), {p.r, p.g, p.b, 255});
    std::vector<unsigned char> file = decoded(path);
    EXPECT_EQ(file.size(), expected.size());
    // The contents, 800 x 600 x 4 = 1,920,000 bytes, are compared as one yes or no.
    EXPECT_TRUE(file == expected) << "the screenshot differs from the back buffer";
    unlink(path.c_str());
}

// A path that cannot be written: false with the reason in the line, no
// file under the path and no temporary file beside it; the program goes on.
TEST_F(GlScreenshot, AnUnwritablePathIsReportedAndLeavesNoFile)
{
    RenderTarget target = drawn_target();
    const std::string directory = temp_path("a-directory");
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    struct Case {
        std::string path;
        std::string reason;
    };
    // The cases fail at different stages: the first cannot create the temporary file, the second
    // creates it beside the directory and fails on the rename, when there is a file to clean up.
    const Case cases[] = {
        {temp_path("no-such-directory/shot.png"), "can't create a file beside it (No such file or directory)"},
        {directory, "can't rename the file into place (Is a directory)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Saved target_result = save_quietly([&] { return save_render_target_png(&target, c.path.c_str()); });
        Saved screen_result = save_quietly([&] { return save_screenshot(gl_test_window(), c.path.c_str()); });
        for (const Saved& result : {target_result, screen_result}) {
            EXPECT_FALSE(result.saved);
            EXPECT_EQ(result.line, "[PNG " + c.path + "] Failed to save: " + c.reason + "\n");
        }
        EXPECT_FALSE(exists(c.path + "." + std::to_string(getpid()) + ".tmp")) << "the temporary file is left";
    }
    // Only the first path is checked, because the second names the directory made above, which
    // must survive.
    EXPECT_FALSE(exists(cases[0].path));
    struct stat info = {};
    EXPECT_EQ(stat(directory.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << "the directory was replaced";
    // rmdir removes only an empty directory.
    rmdir(directory.c_str());
    destroy_render_target(&target);
}

}  // namespace
