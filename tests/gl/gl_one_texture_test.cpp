// Draws whose units all hold one texture go through the one-unit form of
// the textured program: the same frame drawn that way and through the
// per-fragment choice must give the very same pixels.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include <glad/gl.h>

#include "batch.hpp"
#include "canvas.hpp"
#include "log.hpp"
#include "textures.hpp"
#include "xvfb_gl.hpp"

namespace {

class GlOneTexture : public GlCameraTest {
protected:
    void SetUp() override
    {
        GlCameraTest::SetUp();
        if (HasFatalFailure()) return;
        set_log_quiet(true);
        setup_textures();
        ASSERT_NE(data()->one_unit_program, 0u) << "the one-unit form was not built";
    }
    void TearDown() override
    {
        set_log_quiet(false);
        GlCameraTest::TearDown();
    }

    static TextureQuadBatchData* data() { return static_cast<TextureQuadBatchData*>(texture_quad_batch->data); }
    static CanvasBatchData* canvas_data() { return static_cast<CanvasBatchData*>(canvas_batch->data); }

    // Pixels that differ between two frames in any channel; the lit ones of
    // the first in *lit.
    static int differing(const Pixels& a, const Pixels& b, int* lit)
    {
        int count = 0;
        *lit = 0;
        for (size_t i = 0; i < a.data.size(); i++) {
            const Rgba p = a.data[i], q = b.data[i];
            if (p.r != 0 || p.g != 0 || p.b != 0) ++*lit;
            if (p.r != q.r || p.g != q.g || p.b != q.b || p.a != q.a) count++;
        }
        return count;
    }

    // Every texel different from its neighbours, alpha included, so that a
    // sample from anywhere else, or filtered differently, shows.
    static Texture detailed_texture(int seed)
    {
        std::vector<unsigned char> rgba;
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) {
                rgba.push_back(static_cast<unsigned char>((x * 37 + y * 11 + seed) % 256));
                rgba.push_back(static_cast<unsigned char>((x * 5 + y * 53 + 3 * seed) % 256));
                rgba.push_back(static_cast<unsigned char>((x * y * 7 + seed) % 256));
                rgba.push_back(static_cast<unsigned char>(128 + (x + y) * 4));
            }
        return create_texture(16, 16, rgba.data());
    }

    static Pixels frame_pixels(void (*draw)(Texture), Texture texture)
    {
        glClear(GL_COLOR_BUFFER_BIT);
        draw(texture);
        flush();
        return read_pixels();
    }

    // The same frame through the per-fragment choice, the form switched off
    // as a batch without one has it, against the pixels of the form.
    static void expect_same_as_without_form(const Pixels& one_unit, uint32_t* form, void (*draw)(Texture),
                                            Texture texture)
    {
        const uint32_t kept = *form;
        *form = 0;
        Pixels chosen = frame_pixels(draw, texture);
        *form = kept;
        int lit = 0;
        EXPECT_EQ(differing(one_unit, chosen, &lit), 0) << "pixels that differ between the two paths";
        EXPECT_GT(lit, 100000) << "the frame draws something";
    }
};

// 100 quads of one texture, overlapping and half transparent: four draws,
// three of them flushed when the units run out, whole textures, mirrored
// regions, tints and turned quads among them.
void hundred_quads(Texture texture)
{
    for (int i = 0; i < 100; i++) {
        const float x = 40.0f + static_cast<float>((i * 53) % 720);
        const float y = 40.0f + static_cast<float>((i * 29) % 520);
        const vec4 tint = {1.0f, 0.5f + static_cast<float>(i % 5) / 10.0f, 1.0f, 0.4f + static_cast<float>(i % 6) / 10.0f};
        if (i % 3 == 0) {
            draw_texture(texture, {x, y}, {90.0f, 70.0f}, tint);
        } else if (i % 3 == 1) {
            const float u = static_cast<float>(i % 4) / 8.0f;
            draw_texture_region(texture, {u + 0.5f, 0.1f, u, 0.9f}, {x, y}, {60.0f, 110.0f}, tint);
        } else {
            mat4 transform = mat4Multiply(mat4Multiply(mat4Scale(80.0f, 50.0f, 1.0f), mat4RotateZ(0.3f * i)),
                                          mat4Translate(x, y, 0.0f));
            draw_texture_trans(texture, transform, tint);
        }
    }
}

TEST_F(GlOneTexture, DrawsTheSamePixelsAsThePerFragmentChoice)
{
    Texture texture = detailed_texture(1);
    Pixels one_unit = frame_pixels(hundred_quads, texture);
    EXPECT_EQ(texture_quad_batch->shader, data()->program) << "the batch's program again after the frame";

    expect_same_as_without_form(one_unit, &data()->one_unit_program, hundred_quads, texture);
}

// The form is what the draws use: while the quads of one texture wait,
// the field holds it; the first quad of another texture turns it back.
TEST_F(GlOneTexture, TheBatchDrawsWithTheFormOnlyWhileItsUnitsHoldOneTexture)
{
    Texture first = detailed_texture(1);
    Texture second = detailed_texture(2);
    draw_texture(first, {100, 100}, {50, 50}, {1, 1, 1, 1});
    draw_texture(first, {200, 100}, {50, 50}, {1, 1, 1, 1});
    EXPECT_EQ(texture_quad_batch->shader, data()->one_unit_program);
    draw_texture(second, {300, 100}, {50, 50}, {1, 1, 1, 1});
    EXPECT_EQ(texture_quad_batch->shader, data()->program);
    draw_texture(first, {400, 100}, {50, 50}, {1, 1, 1, 1});
    EXPECT_EQ(texture_quad_batch->shader, data()->program);
    flush();
    EXPECT_EQ(texture_quad_batch->shader, data()->program);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Units are shared between textured batches: a second batch that rebinds
// unit 0 before the first is flushed leaves the first batch's quads on
// unit 0 showing its texture, as the per-fragment choice draws them, and
// the other quads their own.
TEST_F(GlOneTexture, AUnitReboundByAnotherBatchStillShowsWhatEachUnitHolds)
{
    const unsigned char red[4] = {255, 0, 0, 255};
    const unsigned char blue[4] = {0, 0, 255, 255};
    Texture reds = create_texture(1, 1, red);
    Texture blues = create_texture(1, 1, blue);
    RenderBatch* other = create_texture_quad_batch();

    for (int i = 0; i < 3; i++) draw_texture(reds, {100.0f + 200.0f * i, 300}, {100, 100}, {1, 1, 1, 1});
    batch_draw_texture(other, blues, mat4Multiply(mat4Scale(10, 10, 1), mat4Translate(5, 5, 0)), {1, 1, 1, 1});
    flush();
    Pixels pixels = read_pixels();

    EXPECT_TRUE(near_rgb(pixels.at(100, 300), {0, 0, 255, 255}, 0)) << pixels.at(100, 300) << ": unit 0 holds blue";
    EXPECT_TRUE(near_rgb(pixels.at(300, 300), {255, 0, 0, 255}, 0)) << pixels.at(300, 300);
    EXPECT_TRUE(near_rgb(pixels.at(500, 300), {255, 0, 0, 255}, 0)) << pixels.at(500, 300);
}

// 300 sprites of one atlas through the canvas, turned, mirrored, tinted and
// half transparent: one draw of one unit.
void canvas_sprites(Texture atlas)
{
    for (int i = 0; i < 300; i++) {
        const vec2 pos = {30.0f + static_cast<float>((i * 47) % 740), 30.0f + static_cast<float>((i * 31) % 540)};
        const float u = static_cast<float>(i % 4) / 4.0f;
        const vec4 region = i % 2 == 0 ? vec4{u, 0.0f, u + 0.25f, 0.5f} : vec4{u + 0.25f, 0.5f, u, 1.0f};
        const vec4 tint = {1.0f, 0.6f + static_cast<float>(i % 4) / 10.0f, 1.0f, 0.3f + static_cast<float>(i % 7) / 10.0f};
        if (i % 3 == 0)
            canvas_sprite_rotated(atlas, region, pos, {70.0f, 40.0f}, 0.2f * static_cast<float>(i), tint);
        else
            canvas_sprite(atlas, region, pos, {50.0f, 60.0f}, tint);
    }
}

TEST_F(GlOneTexture, TheCanvasDrawsTheSamePixelsEitherWay)
{
    setup_canvas();
    ASSERT_NE(canvas_data()->one_unit_program, 0u) << "the canvas's one-unit form was not built";
    Texture atlas = detailed_texture(3);
    canvas_sprites(atlas);
    EXPECT_EQ(canvas_batch->shader, canvas_data()->one_unit_program) << "one unit so far: the form";
    flush();
    Pixels one_unit = read_pixels();
    EXPECT_EQ(canvas_batch->shader, canvas_data()->program);

    expect_same_as_without_form(one_unit, &canvas_data()->one_unit_program, canvas_sprites, atlas);
}

}  // namespace
