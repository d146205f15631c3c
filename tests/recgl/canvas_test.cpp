// The canvas on the recorded GL: its set-up and log lines, the vertices it
// writes, the units it looks up within a draw and binds at the flush, when a
// draw ends, and input that is not finite.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "batch.hpp"
#include "canvas.hpp"
#include "quad.hpp"
#include "recorded_gl.hpp"
#include "textures.hpp"

using testing::ElementsAre;

namespace {

constexpr vec4 OPAQUE = {1, 1, 1, 1};
constexpr vec4 WHOLE = {0, 0, 1, 1};

class Canvas : public testing::Test {
protected:
    void SetUp() override
    {
        recgl_fresh_library();
        recgl_setup_quietly(setup_canvas);
    }

    void TearDown() override { recgl_fresh_library(); }

    static CanvasBatchData* data() { return static_cast<CanvasBatchData*>(canvas_batch->data); }

    // The vertices written since the last flush.
    static std::vector<TextureQuadVertex> pending()
    {
        const auto* v = static_cast<const TextureQuadVertex*>(canvas_batch->vertices);
        return {v, v + canvas_batch->vertex_count};
    }
};

// The names a glBindTextures call bound, from its recorded bytes.
std::vector<GLuint> bound_names(const GlCall& call)
{
    std::vector<GLuint> names(call.bytes.size() / sizeof(GLuint));
    memcpy(names.data(), call.bytes.data(), names.size() * sizeof(GLuint));
    return names;
}

std::vector<TextureQuadVertex> uploaded_vertices(const GlCall& upload)
{
    std::vector<TextureQuadVertex> vertices(upload.bytes.size() / sizeof(TextureQuadVertex));
    memcpy(vertices.data(), upload.bytes.data(), vertices.size() * sizeof(TextureQuadVertex));
    return vertices;
}

}  // namespace

// The shaders are text inside the library: set up from a directory with no
// assets, the canvas logs its program under the canvas's own names.
TEST(CanvasSetup, CompilesItsShadersFromTextWithNoAssetFiles)
{
    recgl_fresh_library();
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    std::string empty = make_temp_dir("canvas-no-assets");
    ASSERT_EQ(chdir(empty.c_str()), 0);
    start_stdout_capture();
    setup_canvas();
    std::string out = stop_stdout_capture();
    ASSERT_EQ(chdir(saved), 0);
    remove_tree(empty);

    EXPECT_EQ(out, program_lines(1, "canvas.frag", "canvas.vert"));
    ASSERT_NE(canvas_batch, nullptr);
    EXPECT_EQ(batches.size, 1u);
    EXPECT_EQ(batches.data[0], canvas_batch);
    EXPECT_EQ(canvas_batch->vertex_size, sizeof(TextureQuadVertex));
    EXPECT_EQ(canvas_batch->max_vertices, CANVAS_MAX_VERTICES);
    EXPECT_EQ(recgl_call_text(recgl_nth_call("glNamedBufferStorage")),
              "glNamedBufferStorage(1, " + std::to_string(40 * CANVAS_MAX_VERTICES) + ", 0, 256)");
    // The textured layout: offsets 0, 12, 28, 36, stride 40.
    std::vector<std::string> formats;
    for (const GlCall& call : recgl_calls_named("glVertexArrayAttribFormat")) formats.push_back(recgl_call_text(call));
    EXPECT_THAT(formats, ElementsAre("glVertexArrayAttribFormat(1, 0, 3, 5126, 0, 0)",
                                     "glVertexArrayAttribFormat(1, 1, 4, 5126, 0, 12)",
                                     "glVertexArrayAttribFormat(1, 2, 2, 5126, 0, 28)",
                                     "glVertexArrayAttribFormat(1, 3, 1, 5126, 0, 36)"));
    // The white texture, made without a log line: one texel of 255s.
    GlCall white = recgl_nth_call("glTextureSubImage2D");
    EXPECT_EQ(recgl_call_text(white), "glTextureSubImage2D(1, 0, 0, 0, 1, 1, 6408, 5121)");
    EXPECT_EQ(white.bytes, std::string(4, '\xff'));
    EXPECT_EQ(static_cast<CanvasBatchData*>(canvas_batch->data)->white, 1u);
    // The fragment shader's samplers sit on the canvas's own units.
    GlCall fragment = recgl_nth_call("glShaderSource", 0);
    EXPECT_NE(fragment.bytes.find("layout(binding = 32) uniform sampler2D u_textures[32];"), std::string::npos)
        << fragment.bytes;
    recgl_fresh_library();
}

TEST(CanvasSetup, TakesTheDriversUnitLimitUpTo32)
{
    for (GLint limit : {16, 32, 64}) {
        recgl_fresh_library();
        recgl.max_texture_image_units = limit;
        recgl_setup_quietly(setup_canvas);
        EXPECT_EQ(static_cast<CanvasBatchData*>(canvas_batch->data)->max_units, static_cast<uint32_t>(std::min(limit, 32)))
            << "limit " << limit;
    }
    recgl_fresh_library();
}

// canvas_sprite places and maps a quad exactly as draw_texture_region does:
// the same bytes, apart from the unit.
TEST_F(Canvas, ASpriteWritesTheVerticesOfTheTexturedBatchsRegionQuad)
{
    recgl_setup_quietly(setup_textures);
    const vec4 region = {0.25f, 0.5f, 0.125f, 0.75f};  // mirrored left to right
    const vec4 tint = {0.1f, 0.2f, 0.3f, 0.4f};
    canvas_sprite(7, region, {100.5f, 50.25f}, {20, -10}, tint);
    draw_texture_region(7, region, {100.5f, 50.25f}, {20, -10}, tint);
    auto ours = pending();
    ASSERT_EQ(ours.size(), 6u);
    const auto* theirs = static_cast<const TextureQuadVertex*>(texture_quad_batch->vertices);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(memcmp(&ours[i], &theirs[i], sizeof ours[i]), 0) << "vertex " << i;
        EXPECT_EQ(ours[i].TexID, 0.0f);
    }
}

// The unit of each quad: the previous quad's texture, then the draw's other
// units, then the next free one. Coloured quads and shapes take the white
// texture's unit like any texture.
TEST_F(Canvas, AQuadReusesTheUnitItsTextureHasInTheDraw)
{
    const Texture white = data()->white;
    canvas_sprite(5, WHOLE, {10, 10}, {4, 4}, OPAQUE);
    canvas_sprite(5, WHOLE, {10, 10}, {4, 4}, OPAQUE);
    canvas_rect({10, 10}, {4, 4}, OPAQUE);
    canvas_sprite(9, WHOLE, {10, 10}, {4, 4}, OPAQUE);
    canvas_sprite(5, WHOLE, {10, 10}, {4, 4}, OPAQUE);
    canvas_triangle({0, 0}, {1, 0}, {0, 1}, OPAQUE);
    canvas_line({0, 0}, {5, 5}, 1, OPAQUE);
    canvas_sprite_rotated(9, WHOLE, {10, 10}, {4, 4}, 1.0f, OPAQUE);

    std::vector<float> units;
    for (const TextureQuadVertex& v : pending()) units.push_back(v.TexID);
    EXPECT_EQ(units, (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2,
                                         0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2}));
    EXPECT_EQ(data()->units_taken, 3u);
    EXPECT_THAT(std::vector<Texture>(data()->unit_textures, data()->unit_textures + 3), ElementsAre(5u, white, 9u));
    // Nothing is bound while quads are appended.
    EXPECT_THAT(recgl_call_names(), ElementsAre());

    flush();
    std::vector<GlCall> binds = recgl_calls_named("glBindTextures");
    ASSERT_EQ(binds.size(), 1u);
    EXPECT_EQ(recgl_call_text(binds[0]), "glBindTextures(32, 3, 1)");
    EXPECT_THAT(bound_names(binds[0]), ElementsAre(5u, white, 9u));
    EXPECT_EQ(data()->units_taken, 0u);
    EXPECT_EQ(data()->last_texture, CANVAS_NO_TEXTURE);
}

// Textures whose lookup entries coincide (names 64 apart) in turn, and a
// draw counter that wraps: each texture keeps its own unit, and a new draw
// never takes an old entry for its own.
TEST_F(Canvas, TheLookupTellsTexturesSharingAnEntryApartAndForgetsOldDraws)
{
    for (Texture t : {3u, 67u, 3u, 131u, 67u}) canvas_sprite(t, WHOLE, {10, 10}, {4, 4}, OPAQUE);
    std::vector<float> units;
    for (size_t v = 0; v < pending().size(); v += 6) units.push_back(pending()[v].TexID);
    EXPECT_EQ(units, (std::vector<float>{0, 1, 0, 2, 1}));
    flush();

    // An entry left from draw 1, 2^32 draws ago.
    data()->recent[9 % CANVAS_RECENT_SLOTS] = {9, 1, 5.0f};
    data()->draw = UINT32_MAX;
    canvas_sprite(5, WHOLE, {10, 10}, {4, 4}, OPAQUE);
    flush();  // the counter wraps here
    EXPECT_EQ(data()->draw, 1u);
    canvas_sprite(7, WHOLE, {10, 10}, {4, 4}, OPAQUE);
    canvas_sprite(9, WHOLE, {10, 10}, {4, 4}, OPAQUE);
    EXPECT_EQ(pending()[6].TexID, 1.0f) << "texture 9 is new to this draw";
    EXPECT_EQ(data()->units_taken, 2u);
}

// The recent entries are written and read at the texture's own slot: each
// texture's entry after its first quad, and a seeded entry of the current
// draw taken as it stands, with no search of the units.
TEST_F(Canvas, TheRecentEntryOfATextureIsAtItsOwnSlot)
{
    canvas_sprite(5, WHOLE, {10, 10}, {4, 4}, OPAQUE);
    canvas_sprite(70, WHOLE, {10, 10}, {4, 4}, OPAQUE);
    const uint32_t draw = data()->draw;
    const CanvasRecentUnit five = data()->recent[5], seventy = data()->recent[70 % CANVAS_RECENT_SLOTS];
    EXPECT_EQ(five.texture, 5u);
    EXPECT_EQ(five.draw, draw);
    EXPECT_EQ(five.unit, 0.0f);
    EXPECT_EQ(seventy.texture, 70u);
    EXPECT_EQ(seventy.draw, draw);
    EXPECT_EQ(seventy.unit, 1.0f);

    data()->recent[11] = {11, draw, 1.0f};
    canvas_sprite(11, WHOLE, {10, 10}, {4, 4}, OPAQUE);
    EXPECT_EQ(pending()[12].TexID, 1.0f) << "the seeded entry's unit";
    EXPECT_EQ(data()->units_taken, 2u) << "no unit taken for it";
}

// Ten thousand sprites of one atlas are one upload, one bind and one draw.
TEST_F(Canvas, TenThousandSpritesOfOneAtlasAreOneDraw)
{
    for (int i = 0; i < 10000; i++)
        canvas_sprite(3, {0, 0, 0.5f, 0.5f}, {static_cast<float>(i % 800), static_cast<float>(i % 600)}, {8, 8}, OPAQUE);
    flush();
    // One unit taken: the draw uses the one-unit form of the canvas's program.
    const auto* data = static_cast<const CanvasBatchData*>(canvas_batch->data);
    ASSERT_NE(data->one_unit_program, 0u);
    const std::string program = "glUseProgram(" + std::to_string(data->one_unit_program) + ")";
    EXPECT_THAT(recgl_call_texts(), ElementsAre(program, "glBindTextures(32, 1, 1)",
                                                "glNamedBufferSubData(1, 0, 2400000)", "glBindVertexArray(1)",
                                                "glDrawArrays(4, 0, 60000)", "glBindVertexArray(0)", "glUseProgram(0)"));
    EXPECT_THAT(bound_names(recgl_nth_call("glBindTextures")), ElementsAre(3u));
    EXPECT_EQ(canvas_batch->stats.draw_calls, 1u);
}

// The 33rd distinct texture ends the draw: the first 32 go with 32 units,
// and the new draw starts again at unit 0; a texture of the first draw used
// again after that takes a unit of the new draw.
TEST_F(Canvas, The33rdTextureStartsANewDrawAtUnit0)
{
    for (Texture t = 100; t < 133; t++) canvas_sprite(t, WHOLE, {10, 10}, {4, 4}, OPAQUE);
    canvas_sprite(100, WHOLE, {10, 10}, {4, 4}, OPAQUE);
    flush();

    std::vector<GlCall> binds = recgl_calls_named("glBindTextures");
    ASSERT_EQ(binds.size(), 2u);
    EXPECT_EQ(recgl_call_text(binds[0]), "glBindTextures(32, 32, 1)");
    std::vector<GLuint> first(32);
    for (GLuint i = 0; i < 32; i++) first[i] = 100 + i;
    EXPECT_EQ(bound_names(binds[0]), first);
    EXPECT_THAT(bound_names(binds[1]), ElementsAre(132u, 100u));

    std::vector<GlCall> uploads = recgl_calls_named("glNamedBufferSubData");
    ASSERT_EQ(uploads.size(), 2u);
    auto early = uploaded_vertices(uploads[0]);
    ASSERT_EQ(early.size(), 32u * 6);
    for (size_t v = 0; v < early.size(); v++) ASSERT_EQ(early[v].TexID, static_cast<float>(v / 6)) << "vertex " << v;
    auto last = uploaded_vertices(uploads[1]);
    ASSERT_EQ(last.size(), 12u);
    for (size_t v = 0; v < last.size(); v++) EXPECT_EQ(last[v].TexID, static_cast<float>(v / 6)) << "vertex " << v;
}

// A driver limit of 16 units ends a draw at the 17th texture.
TEST_F(Canvas, TheDriversLimitEndsADrawSooner)
{
    recgl_fresh_library();
    recgl.max_texture_image_units = 16;
    recgl_setup_quietly(setup_canvas);
    for (Texture t = 1; t <= 17; t++) canvas_sprite(t, WHOLE, {10, 10}, {4, 4}, OPAQUE);
    EXPECT_EQ(canvas_batch->stats.draw_calls, 1u);
    EXPECT_EQ(recgl_call_text(recgl_nth_call("glBindTextures")), "glBindTextures(32, 16, 1)");
    EXPECT_EQ(canvas_batch->vertex_count, 6u);
}

// A full storage ends the draw; the quad goes into the emptied batch with
// its texture's unit taken afresh.
TEST_F(Canvas, AFullStorageEndsTheDraw)
{
    const uint32_t per_draw = (CANVAS_MAX_VERTICES - 1) / 6;  // the flush test keeps the last slots free
    for (uint32_t i = 0; i <= per_draw; i++) canvas_sprite(4, WHOLE, {10, 10}, {4, 4}, OPAQUE);
    EXPECT_EQ(recgl_call_text(recgl_nth_call("glDrawArrays")), "glDrawArrays(4, 0, " + std::to_string(per_draw * 6) + ")");
    EXPECT_EQ(canvas_batch->vertex_count, 6u);
    EXPECT_EQ(data()->units_taken, 1u);
    EXPECT_EQ(data()->unit_textures[0], 4u);
    EXPECT_GE(per_draw, 10000u);
}

// Each argument in turn NaN or infinite, or finite values whose corners
// overflow: nothing is written, no unit is taken, and the next quad is
// drawn as usual.
TEST_F(Canvas, InputThatIsNotFiniteDrawsNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float huge = std::numeric_limits<float>::max();
    struct Case {
        const char* name;
        std::function<void()> draw;
    };
    const Case cases[] = {
        {"rect pos", [&] { canvas_rect({nan, 1}, {2, 2}, OPAQUE); }},
        {"rect size", [&] { canvas_rect({1, 1}, {2, inf}, OPAQUE); }},
        {"rect colour", [&] { canvas_rect({1, 1}, {2, 2}, {1, nan, 1, 1}); }},
        {"rect overflowing", [&] { canvas_rect({huge, 1}, {huge, 2}, OPAQUE); }},
        {"turned rect angle", [&] { canvas_rect_rotated({1, 1}, {2, 2}, nan, OPAQUE); }},
        {"turned rect infinite angle", [&] { canvas_rect_rotated({1, 1}, {2, 2}, -inf, OPAQUE); }},
        {"sprite region", [&] { canvas_sprite(2, {0, 0, nan, 1}, {1, 1}, {2, 2}, OPAQUE); }},
        {"sprite tint", [&] { canvas_sprite(2, WHOLE, {1, 1}, {2, 2}, {1, 1, 1, inf}); }},
        {"sprite pos", [&] { canvas_sprite(2, WHOLE, {1, -inf}, {2, 2}, OPAQUE); }},
        {"turned sprite size", [&] { canvas_sprite_rotated(2, WHOLE, {1, 1}, {nan, 2}, 0.5f, OPAQUE); }},
        {"line end", [&] { canvas_line({0, 0}, {inf, 1}, 2, OPAQUE); }},
        {"line thickness", [&] { canvas_line({0, 0}, {1, 1}, nan, OPAQUE); }},
        {"line infinite thickness", [&] { canvas_line({0, 0}, {1, 1}, inf, OPAQUE); }},
        {"line colour", [&] { canvas_line({0, 0}, {1, 1}, 2, {nan, 0, 0, 1}); }},
        {"triangle corner", [&] { canvas_triangle({0, 0}, {nan, 1}, {1, 0}, OPAQUE); }},
        {"triangle colour", [&] { canvas_triangle({0, 0}, {0, 1}, {1, 0}, {0, 0, inf, 1}); }},
        {"circle centre", [&] { canvas_circle({inf, 0}, 5, OPAQUE); }},
        {"circle radius", [&] { canvas_circle({0, 0}, nan, OPAQUE); }},
        {"circle infinite radius", [&] { canvas_circle({0, 0}, inf, OPAQUE); }},
        {"circle overflowing", [&] { canvas_circle({huge, huge}, huge, OPAQUE); }},
        {"outline overflowing", [&] { canvas_circle_outline({huge, 0}, huge, huge, OPAQUE); }},
        {"outline radius", [&] { canvas_circle_outline({0, 0}, inf, 1, OPAQUE); }},
        {"outline thickness", [&] { canvas_circle_outline({0, 0}, 5, nan, OPAQUE); }},
        {"outline colour", [&] { canvas_circle_outline({0, 0}, 5, 1, {nan, nan, nan, nan}); }},
    };
    for (const Case& c : cases) {
        c.draw();
        EXPECT_EQ(canvas_batch->vertex_count, 0u) << c.name;
        EXPECT_EQ(data()->units_taken, 0u) << c.name;
    }
    canvas_rect({1, 1}, {2, 2}, OPAQUE);
    EXPECT_EQ(canvas_batch->vertex_count, 6u);
    EXPECT_THAT(recgl_call_names(), ElementsAre());
}

// Shapes with nothing to draw write nothing: a zero-length line, thickness
// or radius of zero or less.
TEST_F(Canvas, DegenerateShapesWriteNothing)
{
    canvas_line({5, 5}, {5, 5}, 3, OPAQUE);
    canvas_line({0, 0}, {5, 5}, 0, OPAQUE);
    canvas_line({0, 0}, {5, 5}, -2, OPAQUE);
    canvas_circle({0, 0}, 0, OPAQUE);
    canvas_circle({0, 0}, -3, OPAQUE);
    canvas_circle_outline({0, 0}, 5, 0, OPAQUE);
    canvas_circle_outline({0, 0}, 0, 2, OPAQUE);
    EXPECT_EQ(canvas_batch->vertex_count, 0u);
}

// The segment count keeps the polygon within half a pixel of the circle,
// between its bounds; the fan's last point is its first.
TEST_F(Canvas, CirclesHaveEnoughSegmentsAndClose)
{
    for (float radius : {0.25f, 1.0f, 10.0f, 100.0f, 2000.0f, 1e5f, 1e9f}) {
        canvas_circle({0, 0}, radius, OPAQUE);
        auto v = pending();
        ASSERT_EQ(v.size() % 3, 0u);
        const size_t segments = v.size() / 3;
        EXPECT_GE(segments, 8u) << radius;
        EXPECT_LE(segments, 1024u) << radius;
        const double error = radius * (1.0 - std::cos(M_PI / static_cast<double>(segments)));
        if (radius <= 1e5f) {
            EXPECT_LE(error, 0.5) << radius << " with " << segments << " segments";
        }
        EXPECT_EQ(memcmp(&v[1].Position, &v[v.size() - 1].Position, sizeof(vec3)), 0) << radius;
        flush();
    }
}

// The program each canvas draw makes current: the one-unit form of the
// canvas's program when the draw took one unit, its program otherwise.
TEST_F(Canvas, ADrawOfOneUnitUsesTheOneUnitForm)
{
    const auto* data = static_cast<const CanvasBatchData*>(canvas_batch->data);
    ASSERT_EQ(data->program, canvas_batch->shader);
    ASSERT_NE(data->one_unit_program, 0u);
    auto programs_of_frame = [](auto draw) {
        recgl.calls.clear();
        draw();
        flush();
        std::vector<double> programs;
        for (const GlCall& call : recgl_calls_named("glUseProgram"))
            if (call.args[0] != 0) programs.push_back(call.args[0]);
        return programs;
    };
    const double one = data->one_unit_program, general = data->program;

    EXPECT_THAT(programs_of_frame([] {}), ElementsAre(general)) << "no quads";
    EXPECT_THAT(programs_of_frame([] {
                    for (int i = 0; i < 5; i++) canvas_sprite(3, WHOLE, {10, 10}, {4, 4}, OPAQUE);
                }),
                ElementsAre(one)) << "one atlas";
    EXPECT_THAT(programs_of_frame([] {
                    canvas_rect({10, 10}, {4, 4}, OPAQUE);
                    canvas_circle({10, 10}, 4, OPAQUE);
                }),
                ElementsAre(one)) << "shapes only: the white texture";
    EXPECT_THAT(programs_of_frame([] {
                    canvas_sprite(3, WHOLE, {10, 10}, {4, 4}, OPAQUE);
                    canvas_rect({10, 10}, {4, 4}, OPAQUE);
                    canvas_sprite(3, WHOLE, {10, 10}, {4, 4}, OPAQUE);
                }),
                ElementsAre(general)) << "a sprite and a panel";
    // 33 textures: 32 in the first draw, the 33rd alone in the second.
    EXPECT_THAT(programs_of_frame([] {
                    for (Texture t = 100; t < 133; t++) canvas_sprite(t, WHOLE, {10, 10}, {4, 4}, OPAQUE);
                }),
                ElementsAre(general, one)) << "33 textures";
    EXPECT_EQ(canvas_batch->shader, data->program) << "the canvas's own program outside a draw";
}

// The one-unit form is built after the logged program, with no log line,
// from the canvas's fragment text with VOSTREL_ONE_UNIT defined.
TEST(CanvasSetup, BuildsTheOneUnitFormQuietlyFromItsOwnText)
{
    recgl_fresh_library();
    start_stdout_capture();
    setup_canvas();
    std::string out = stop_stdout_capture();
    EXPECT_EQ(out, program_lines(1, "canvas.frag", "canvas.vert"));
    const auto* data = static_cast<const CanvasBatchData*>(canvas_batch->data);
    EXPECT_EQ(data->program, 3u);
    EXPECT_EQ(data->one_unit_program, 6u);
    std::vector<GlCall> sources = recgl_calls_named("glShaderSource");
    ASSERT_EQ(sources.size(), 4u);
    EXPECT_EQ(sources[2].bytes, sources[1].bytes) << "the same vertex text";
    const std::string& fragment = sources[0].bytes;
    const size_t second_line = fragment.find('\n') + 1;
    EXPECT_EQ(sources[3].bytes,
              fragment.substr(0, second_line) + "#define VOSTREL_ONE_UNIT\n" + fragment.substr(second_line));
    EXPECT_NE(fragment.find("layout(binding = 32) uniform sampler2D u_texture0;\n\nvec4 sample_unit(uint unit, vec2 uv)\n{\n    return textureLod(u_texture0, uv, 0.0);"),
              std::string::npos)
        << "the form samples the canvas's first unit";
    recgl_fresh_library();
}
