// reload_texture as llvmpipe draws it: the program's texture name shows
// the file's new pixels, of the same size or another, through the textured
// batch and the canvas, with its filter; quads drawn before the reload keep
// the old pixels; a file that cannot be loaded leaves the old ones.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "canvas.hpp"
#include "textures.hpp"
#include "xvfb_gl.hpp"

namespace {

constexpr vec4 WHOLE = {0, 0, 1, 1};
constexpr Rgba YELLOW = {255, 255, 0, 255};
constexpr Rgba CYAN = {0, 255, 255, 255};

// The first image of every test: 2 x 2, red and green on top, blue and
// white below.
const std::vector<Rgba> FIRST = {RED, GREEN, BLUE, WHITE};

class GlReload : public GlQuadBatchesTest {
protected:
    void SetUp() override
    {
        GlQuadBatchesTest::SetUp();
        if (HasFatalFailure()) return;
        start_stdout_capture();
        setup_canvas();
        stop_stdout_capture();
    }

    std::string png(const std::string& name, int width, int height, const std::vector<Rgba>& pixels)
    {
        std::string path = dir.path + "/" + name;
        write_png(path, width, height, pixels);
        return path;
    }

    // The first image, loaded and filtered by nearest texel so that each
    // texel shows as itself to its edges.
    Texture first_texture()
    {
        start_stdout_capture();
        Texture texture = load_texture(png("first.png", 2, 2, FIRST).c_str());
        stop_stdout_capture();
        set_texture_filter(texture, TEXTURE_FILTER_NEAREST);
        return texture;
    }

    TempDir dir;
};

// The texture drawn 100 x 100 centred at centre through both the textured
// batch and (100 pixels lower) the canvas.
void draw_both_ways(Texture texture, vec2 centre)
{
    draw_texture(texture, centre, {100, 100}, OPAQUE);
    canvas_sprite(texture, WHOLE, {centre.x, centre.y + 150}, {100, 100}, OPAQUE);
}

// A width x height image drawn 100 x 100 centred at centre (and 150 pixels
// lower), each texel over its own pixels.
void expect_image(const Pixels& pixels, vec2 centre, int width, int height, const std::vector<Rgba>& texels,
                  const std::string& what)
{
    const int cell_w = 100 / width;
    const int cell_h = 100 / height;
    for (int way = 0; way < 2; way++) {
        const int left = static_cast<int>(centre.x) - 50;
        const int top = static_cast<int>(centre.y) - 50 + 150 * way;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                expect_area(pixels, left + x * cell_w, top + y * cell_h, left + (x + 1) * cell_w,
                            top + (y + 1) * cell_h, texels[static_cast<size_t>(y * width + x)], 0,
                            what + (way == 0 ? ", textured batch" : ", canvas") + ", texel " + std::to_string(x) +
                                "," + std::to_string(y));
    }
}

struct NewImage {
    const char* name;
    int width;
    int height;
    std::vector<Rgba> pixels;
};

}  // namespace

// Quads drawn before the reload show the first image; from the reload on,
// the same name draws the new one at its own size, in this frame and the
// next, its texels still filtered by nearest texel; regions follow the
// new size.
TEST_F(GlReload, TheSameNameDrawsTheNewPixelsFromTheReloadOn)
{
    const NewImage images[] = {
        {"the same size", 2, 2, {YELLOW, CYAN, GREEN, RED}},
        {"another size", 4, 1, {CYAN, YELLOW, RED, BLUE}},
    };
    for (const NewImage& image : images) {
        SCOPED_TRACE(image.name);
        glClear(GL_COLOR_BUFFER_BIT);
        Texture texture = first_texture();
        draw_both_ways(texture, {100, 100});
        const std::string path = png("new.png", image.width, image.height, image.pixels);
        char error[64] = "untouched";
        start_stdout_capture();
        ASSERT_TRUE(reload_texture(texture, path.c_str(), error, sizeof error));
        stop_stdout_capture();
        EXPECT_STREQ(error, "");
        EXPECT_EQ(texture_size(texture).x, static_cast<float>(image.width));
        EXPECT_EQ(texture_size(texture).y, static_cast<float>(image.height));
        draw_both_ways(texture, {300, 100});
        Pixels pixels = end_frame();
        expect_image(pixels, {100, 100}, 2, 2, FIRST, "drawn before the reload");
        expect_image(pixels, {300, 100}, image.width, image.height, image.pixels, "drawn after the reload");

        glClear(GL_COLOR_BUFFER_BIT);
        draw_both_ways(texture, {100, 100});
        // The texel at (width - 1, 0) as a region of texels.
        draw_texture_region(texture, texture_region(texture, image.width - 1, 0, 1, 1), {550, 100}, {50, 50},
                            OPAQUE);
        pixels = end_frame();
        expect_image(pixels, {100, 100}, image.width, image.height, image.pixels, "the next frame");
        expect_area(pixels, 525, 75, 575, 125, image.pixels[static_cast<size_t>(image.width - 1)], 0,
                    "the region of the top row's last texel");
        destroy_texture(texture);
    }
}

// A file that cannot be loaded returns false with its reason, and the
// texture draws its old pixels at its old size.
TEST_F(GlReload, AFileThatCannotBeLoadedKeepsTheOldPixels)
{
    Texture texture = first_texture();
    const std::string whole = png("whole.png", 4, 1, {CYAN, YELLOW, RED, BLUE});
    const std::string cut = dir.path + "/cut.png";
    {
        FILE* in = fopen(whole.c_str(), "rb");
        FILE* out = fopen(cut.c_str(), "wb");
        ASSERT_TRUE(in != nullptr && out != nullptr);
        std::vector<char> bytes(4096);
        size_t size = fread(bytes.data(), 1, bytes.size(), in);
        fwrite(bytes.data(), 1, size / 2, out);
        fclose(in);
        fclose(out);
    }
    for (const std::string& path : {cut, dir.path + "/missing.png"}) {
        SCOPED_TRACE(path);
        glClear(GL_COLOR_BUFFER_BIT);
        char error[128] = "";
        start_stdout_capture();
        EXPECT_FALSE(reload_texture(texture, path.c_str(), error, sizeof error));
        std::string line = stop_stdout_capture();
        EXPECT_NE(std::string(error), "");
        EXPECT_EQ(line, "[Texture " + std::to_string(texture) + ", " + path + "] Failed to load image data: " +
                            error + "\n");
        EXPECT_EQ(texture_size(texture).x, 2.0f);
        EXPECT_EQ(texture_size(texture).y, 2.0f);
        draw_both_ways(texture, {100, 100});
        expect_image(end_frame(), {100, 100}, 2, 2, FIRST, "after the refused reload");
    }
    destroy_texture(texture);
}
