// The canvas on the recorded GL: its set-up and log lines, the vertices it
// writes, the units it looks up within a draw and binds at the flush, when a
// draw ends, and input that is not finite.
#include <algorithm>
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
#include "canvas_internal.hpp"
#include "quad.hpp"
#include "recgl_canvas.hpp"
#include "recorded_gl.hpp"
#include "textures.hpp"

using testing::ElementsAre;

namespace {

constexpr vec4 OPAQUE = {1, 1, 1, 1};
constexpr vec4 WHOLE = {0, 0, 1, 1};

using Canvas = RecglCanvasTest;

std::vector<CanvasGpuVertex> uploaded_vertices(const GlCall& upload)
{
    std::vector<CanvasGpuVertex> vertices(upload.bytes.size() / sizeof(CanvasGpuVertex));
    memcpy(vertices.data(), upload.bytes.data(), vertices.size() * sizeof(CanvasGpuVertex));
    return vertices;
}

// The bytes of a colour as a vertex carries them.
std::vector<int> color_bytes(uint32_t bits)
{
    unsigned char b[4];
    memcpy(b, &bits, sizeof b);
    return {b[0], b[1], b[2], b[3]};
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
    EXPECT_EQ(canvas_batch->vertex_size, 24u);
    EXPECT_EQ(canvas_batch->max_vertices, CANVAS_MAX_VERTICES);
    EXPECT_EQ(recgl_call_text(recgl_nth_call("glNamedBufferStorage")),
              "glNamedBufferStorage(1, " + std::to_string(24 * CANVAS_MAX_VERTICES) + ", 0, 256)");
    // Two floats of position, four normalized bytes of colour, two floats
    // of texture coordinate, the unit as an integer: stride 24.
    std::vector<std::string> formats;
    for (const GlCall& call : recgl_calls_named("glVertexArrayAttribFormat")) formats.push_back(recgl_call_text(call));
    EXPECT_THAT(formats, ElementsAre("glVertexArrayAttribFormat(1, 0, 2, 5126, 0, 0)",
                                     "glVertexArrayAttribFormat(1, 1, 4, 5121, 1, 8)",
                                     "glVertexArrayAttribFormat(1, 2, 2, 5126, 0, 12)"));
    EXPECT_EQ(recgl_call_text(recgl_nth_call("glVertexArrayAttribIFormat")), "glVertexArrayAttribIFormat(1, 3, 1, 5125, 20)");
    EXPECT_EQ(recgl_call_text(recgl_nth_call("glVertexArrayVertexBuffer")), "glVertexArrayVertexBuffer(1, 0, 1, 0, 24)");
    // The static index buffer: 16-bit, quad q as 4q + (0 1 2 0 2 3), for
    // every quad the storage holds, made with its contents and held by the
    // vertex array.
    const GlCall indices = recgl_nth_call("glNamedBufferStorage", 1);
    const uint32_t quads = CANVAS_MAX_VERTICES / 4;
    EXPECT_EQ(recgl_call_text(indices), "glNamedBufferStorage(2, " + std::to_string(quads * 6 * 2) + ", 1, 0)");
    ASSERT_EQ(indices.bytes.size(), quads * 6 * sizeof(uint16_t));
    std::vector<uint16_t> index(quads * 6);
    memcpy(index.data(), indices.bytes.data(), indices.bytes.size());
    for (uint32_t q = 0; q < quads; q++) {
        const uint32_t corner[6] = {0, 1, 2, 0, 2, 3};
        for (int i = 0; i < 6; i++) ASSERT_EQ(index[q * 6 + i], 4 * q + corner[i]) << "quad " << q << " index " << i;
    }
    EXPECT_EQ(recgl_call_text(recgl_nth_call("glVertexArrayElementBuffer")), "glVertexArrayElementBuffer(1, 2)");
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
// the corners and texture coordinates of its four distinct vertices have
// the same bits; the colour goes as bytes.
TEST_F(Canvas, ASpriteWritesTheVerticesOfTheTexturedBatchsRegionQuad)
{
    recgl_setup_quietly(setup_textures);
    const vec4 region = {0.25f, 0.5f, 0.125f, 0.75f};  // mirrored left to right
    const vec4 tint = {0.1f, 0.2f, 0.3f, 0.4f};
    canvas_sprite(7, region, {100.5f, 50.25f}, {20, -10}, tint);
    draw_texture_region(7, region, {100.5f, 50.25f}, {20, -10}, tint);
    auto ours = pending();
    ASSERT_EQ(ours.size(), 4u);
    const auto* theirs = static_cast<const TextureQuadVertex*>(texture_quad_batch->vertices);
    const int same[4] = {0, 1, 2, 5};  // theirs are corners 0 1 2 0 2 3
    for (int i = 0; i < 4; i++) {
        const TextureQuadVertex& t = theirs[same[i]];
        EXPECT_EQ(memcmp(&ours[i].position, &t.Position, sizeof ours[i].position), 0) << "vertex " << i;
        EXPECT_EQ(memcmp(&ours[i].uv, &t.TexCoord, sizeof ours[i].uv), 0) << "vertex " << i;
        EXPECT_THAT(color_bytes(ours[i].color), ElementsAre(26, 51, 77, 102)) << "vertex " << i;
        EXPECT_EQ(ours[i].unit, 0u);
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

    // Four vertices each, the triangle too.
    std::vector<uint32_t> units;
    for (const CanvasGpuVertex& v : pending()) units.push_back(v.unit);
    EXPECT_EQ(units, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                            0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2}));
    EXPECT_EQ(data()->units_taken, 3u);
    EXPECT_THAT(std::vector<Texture>(data()->unit_textures, data()->unit_textures + 3), ElementsAre(5u, white, 9u));
    // Nothing is bound while quads are appended.
    EXPECT_THAT(recgl_call_names(), ElementsAre());

    flush();
    std::vector<GlCall> binds = recgl_calls_named("glBindTextures");
    ASSERT_EQ(binds.size(), 1u);
    EXPECT_EQ(recgl_call_text(binds[0]), "glBindTextures(32, 3, 1)");
    EXPECT_THAT(recgl_bound_names(binds[0]), ElementsAre(5u, white, 9u));
    EXPECT_EQ(data()->units_taken, 0u);
    EXPECT_EQ(data()->last_texture, CANVAS_NO_TEXTURE);
}

// Textures whose lookup entries coincide (names 64 apart) in turn, and a
// draw counter that wraps: each texture keeps its own unit, and a new draw
// never takes an old entry for its own.
TEST_F(Canvas, TheLookupTellsTexturesSharingAnEntryApartAndForgetsOldDraws)
{
    for (Texture t : {3u, 67u, 3u, 131u, 67u}) canvas_sprite(t, WHOLE, {10, 10}, {4, 4}, OPAQUE);
    std::vector<uint32_t> units;
    for (size_t v = 0; v < pending().size(); v += 4) units.push_back(pending()[v].unit);
    EXPECT_EQ(units, (std::vector<uint32_t>{0, 1, 0, 2, 1}));
    flush();

    // An entry left from draw 1, 2^32 draws ago.
    data()->recent[9 % CANVAS_RECENT_SLOTS] = {9, 1, 5};
    data()->draw = UINT32_MAX;
    canvas_sprite(5, WHOLE, {10, 10}, {4, 4}, OPAQUE);
    flush();  // the counter wraps here
    EXPECT_EQ(data()->draw, 1u);
    canvas_sprite(7, WHOLE, {10, 10}, {4, 4}, OPAQUE);
    canvas_sprite(9, WHOLE, {10, 10}, {4, 4}, OPAQUE);
    EXPECT_EQ(pending()[4].unit, 1u) << "texture 9 is new to this draw";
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
    EXPECT_EQ(five.unit, 0u);
    EXPECT_EQ(seventy.texture, 70u);
    EXPECT_EQ(seventy.draw, draw);
    EXPECT_EQ(seventy.unit, 1u);

    data()->recent[11] = {11, draw, 1};
    canvas_sprite(11, WHOLE, {10, 10}, {4, 4}, OPAQUE);
    EXPECT_EQ(pending()[8].unit, 1u) << "the seeded entry's unit";
    EXPECT_EQ(data()->units_taken, 2u) << "no unit taken for it";
}

// Ten thousand sprites of one atlas are one upload, one bind and one draw:
// four vertices of 24 bytes a quad, six 16-bit indices.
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
                                                "glNamedBufferSubData(1, 0, 960000)", "glBindVertexArray(1)",
                                                "glDrawElements(4, 60000, 5123, 0)", "glBindVertexArray(0)",
                                                "glUseProgram(0)"));
    EXPECT_THAT(recgl_bound_names(recgl_nth_call("glBindTextures")), ElementsAre(3u));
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
    EXPECT_EQ(recgl_bound_names(binds[0]), first);
    EXPECT_THAT(recgl_bound_names(binds[1]), ElementsAre(132u, 100u));

    std::vector<GlCall> uploads = recgl_calls_named("glNamedBufferSubData");
    ASSERT_EQ(uploads.size(), 2u);
    auto early = uploaded_vertices(uploads[0]);
    ASSERT_EQ(early.size(), 32u * 4);
    for (size_t v = 0; v < early.size(); v++) ASSERT_EQ(early[v].unit, v / 4) << "vertex " << v;
    auto last = uploaded_vertices(uploads[1]);
    ASSERT_EQ(last.size(), 8u);
    for (size_t v = 0; v < last.size(); v++) EXPECT_EQ(last[v].unit, v / 4) << "vertex " << v;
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
    EXPECT_EQ(canvas_batch->vertex_count, 4u);
}

// A full storage ends the draw; the quad goes into the emptied batch with
// its texture's unit taken afresh.
TEST_F(Canvas, AFullStorageEndsTheDraw)
{
    const uint32_t per_draw = (CANVAS_MAX_VERTICES - 1) / 4;  // the flush test keeps the last slots free
    for (uint32_t i = 0; i <= per_draw; i++) canvas_sprite(4, WHOLE, {10, 10}, {4, 4}, OPAQUE);
    EXPECT_EQ(recgl_call_text(recgl_nth_call("glDrawElements")),
              "glDrawElements(4, " + std::to_string(per_draw * 6) + ", 5123, 0)");
    EXPECT_EQ(canvas_batch->vertex_count, 4u);
    EXPECT_EQ(data()->units_taken, 1u);
    EXPECT_EQ(data()->unit_textures[0], 4u);
    EXPECT_GE(per_draw, 10000u);
}

// Every kind of shape fills the storage to its last quad and no further:
// shapes drawn until their quads pass what one draw holds make a first
// draw of exactly that many quads, and the rest wait in the next one (a
// circle's quads may be split between the two).
TEST_F(Canvas, EachKindOfShapeFillsADrawToItsLastQuadAndNoFurther)
{
    struct Kind {
        const char* name;
        std::function<void()> draw;
    };
    const Kind kinds[] = {
        {"sprite", [] { canvas_sprite(4, WHOLE, {10, 10}, {4, 4}, OPAQUE); }},
        {"rect", [] { canvas_rect({10, 10}, {4, 4}, OPAQUE); }},
        {"triangle", [] { canvas_triangle({0, 0}, {9, 0}, {0, 9}, OPAQUE); }},
        {"line", [] { canvas_line({0, 0}, {9, 7}, 2, OPAQUE); }},
        {"circle", [] { canvas_circle({50, 50}, 37, OPAQUE); }},
        {"ring", [] { canvas_circle_outline({50, 50}, 21, 3, OPAQUE); }},
    };
    const uint32_t per_draw = (CANVAS_MAX_VERTICES - 1) / 4;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        recgl_fresh_library();
        recgl_setup_quietly(setup_canvas);
        kind.draw();
        const uint32_t quads_each = canvas_batch->vertex_count / 4;
        ASSERT_GT(quads_each, 0u);
        const uint32_t shapes = per_draw / quads_each + 1;
        for (uint32_t i = 1; i < shapes; i++) kind.draw();
        const std::vector<GlCall> draws = recgl_calls_named("glDrawElements");
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(recgl_call_text(draws[0]), "glDrawElements(4, " + std::to_string(per_draw * 6) + ", 5123, 0)");
        EXPECT_EQ(recgl_nth_call("glNamedBufferSubData").args[2], per_draw * 4.0 * canvas_batch->vertex_size)
            << "the upload of the full draw";
        EXPECT_EQ(canvas_batch->vertex_count, (shapes * quads_each - per_draw) * 4);
    }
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
    EXPECT_EQ(canvas_batch->vertex_count, 4u);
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

// The fan of a circle, two triangles a quad (centre, p[i], p[i + 1],
// p[i + 2]; an odd last one repeats its third corner): its segment count
// between its bounds, every rim point on the circle and every edge within
// half a pixel of it, and its last point its first exactly.
TEST_F(Canvas, CirclesHaveEnoughSegmentsStayWithinHalfAPixelAndClose)
{
    for (float radius : {0.25f, 1.0f, 10.0f, 100.0f, 2000.0f, 1e5f, 1e9f}) {
        const vec2 centre = {300, 200};
        canvas_circle(centre, radius, OPAQUE);
        auto v = pending();
        ASSERT_EQ(v.size() % 4, 0u);
        std::vector<vec2> rim;  // p[0] to p[n]
        for (size_t q = 0; q < v.size(); q += 4) {
            EXPECT_EQ(memcmp(&v[q].position, &centre, sizeof centre), 0) << radius;
            if (q == 0) rim.push_back(v[q + 1].position);
            ASSERT_EQ(memcmp(&v[q + 1].position, &rim.back(), sizeof(vec2)), 0) << radius << " quad " << q / 4;
            rim.push_back(v[q + 2].position);
            if (memcmp(&v[q + 3].position, &v[q + 2].position, sizeof(vec2)) != 0) rim.push_back(v[q + 3].position);
            else EXPECT_EQ(q + 4, v.size()) << "only the last quad has one triangle";
        }
        const size_t segments = rim.size() - 1;
        EXPECT_GE(segments, 8u) << radius;
        EXPECT_LE(segments, 1024u) << radius;
        EXPECT_EQ(memcmp(&rim.front(), &rim.back(), sizeof(vec2)), 0) << radius;
        if (radius <= 1e5f) {
            // The largest distance of the polygon from the circle: a point's
            // off the radius, and the middle of an edge inside it.
            double worst = 0;
            for (size_t i = 0; i < segments; i++) {
                auto distance = [&](double x, double y) { return std::hypot(x - centre.x, y - centre.y); };
                const vec2 a = rim[i], b = rim[i + 1];
                worst = std::max(worst, std::fabs(distance(a.x, a.y) - radius));
                worst = std::max(worst, radius - distance(0.5 * (a.x + b.x), 0.5 * (a.y + b.y)));
            }
            // Half a pixel, and the spacing of floats as large as the
            // coordinates twice: what positions can express at all.
            const double spacing = std::nextafter(radius + 300.0f, INFINITY) - (radius + 300.0f);
            EXPECT_LE(worst, 0.5 + 2 * spacing) << radius << " with " << segments << " segments";
        }
        flush();
    }
}

// The program each canvas draw makes current: the colour-only form of the
// canvas's program when the draw took the white texture's unit alone, the
// one-unit form when it took another texture's alone, its program
// otherwise.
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
    const double one = data->one_unit_program, general = data->program, colour = data->colour_program;
    ASSERT_NE(data->colour_program, 0u);

    EXPECT_THAT(programs_of_frame([] {}), ElementsAre(general)) << "no quads";
    EXPECT_THAT(programs_of_frame([] {
                    for (int i = 0; i < 5; i++) canvas_sprite(3, WHOLE, {10, 10}, {4, 4}, OPAQUE);
                }),
                ElementsAre(one)) << "one atlas";
    EXPECT_THAT(programs_of_frame([] {
                    canvas_rect({10, 10}, {4, 4}, OPAQUE);
                    canvas_circle({10, 10}, 4, OPAQUE);
                }),
                ElementsAre(colour)) << "shapes only: the white texture";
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

// The one-unit and colour-only forms are built after the logged program,
// with no log line, from the canvas's fragment text with VOSTREL_ONE_UNIT
// or VOSTREL_COLOUR_ONLY defined.
TEST(CanvasSetup, BuildsTheOneTextureFormsQuietlyFromItsOwnText)
{
    recgl_fresh_library();
    start_stdout_capture();
    setup_canvas();
    std::string out = stop_stdout_capture();
    EXPECT_EQ(out, program_lines(1, "canvas.frag", "canvas.vert"));
    const auto* data = static_cast<const CanvasBatchData*>(canvas_batch->data);
    EXPECT_EQ(data->program, 3u);
    EXPECT_EQ(data->one_unit_program, 6u);
    EXPECT_EQ(data->colour_program, 9u);
    std::vector<GlCall> sources = recgl_calls_named("glShaderSource");
    ASSERT_EQ(sources.size(), 6u);
    EXPECT_EQ(sources[2].bytes, sources[1].bytes) << "the same vertex text";
    EXPECT_EQ(sources[4].bytes, sources[1].bytes) << "the same vertex text";
    const std::string& fragment = sources[0].bytes;
    const size_t second_line = fragment.find('\n') + 1;
    EXPECT_EQ(sources[3].bytes,
              fragment.substr(0, second_line) + "#define VOSTREL_ONE_UNIT\n" + fragment.substr(second_line));
    EXPECT_EQ(sources[5].bytes,
              fragment.substr(0, second_line) + "#define VOSTREL_COLOUR_ONLY\n" + fragment.substr(second_line));
    EXPECT_NE(fragment.find("layout(binding = 32) uniform sampler2D u_texture0;\n\nvec4 sample_unit(uint unit, vec2 uv)\n{\n    return textureLod(u_texture0, uv, 0.0);"),
              std::string::npos)
        << "the form samples the canvas's first unit";
    EXPECT_NE(fragment.find("#if defined(VOSTREL_COLOUR_ONLY)\n"), std::string::npos);
    recgl_fresh_library();
}

// A draw through the colour-only form binds no texture; one of a sprite
// and shapes binds the sprite's and the white texture.
TEST_F(Canvas, AColourOnlyDrawBindsNoTexture)
{
    canvas_rect({10, 10}, {4, 4}, {0.2f, 0.4f, 0.6f, 1});
    canvas_circle({20, 20}, 5, OPAQUE);
    canvas_line({0, 0}, {9, 9}, 2, OPAQUE);
    flush();
    EXPECT_TRUE(recgl_calls_named("glBindTextures").empty());
    canvas_rect({10, 10}, {4, 4}, OPAQUE);
    canvas_sprite(7, WHOLE, {10, 10}, {4, 4}, OPAQUE);
    flush();
    std::vector<GlCall> binds = recgl_calls_named("glBindTextures");
    ASSERT_EQ(binds.size(), 1u);
    EXPECT_THAT(recgl_bound_names(binds[0]), ElementsAre(data()->white, 7u));
}

// Colours go as bytes: each component clamped to [0, 1] and rounded to the
// nearest 255th, so that a multiple of 1/255 keeps its value exactly.
TEST(CanvasColour, ComponentsBecomeTheNearestByteClamped)
{
    struct Case {
        vec4 color;
        std::vector<int> bytes;
    };
    const Case cases[] = {
        {{0, 1, 0.5f, 0.25f}, {0, 255, 128, 64}},
        {{51 / 255.0f, 52 / 255.0f, 254 / 255.0f, 1 / 255.0f}, {51, 52, 254, 1}},
        {{-0.5f, 2, 1.001f, -1e30f}, {0, 255, 255, 0}},
        {{0.499f / 255, 0.501f / 255, 254.49f / 255, 254.51f / 255}, {0, 1, 254, 255}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(color_bytes(canvas_color_bits(c.color)), c.bytes)
            << c.color.x << " " << c.color.y << " " << c.color.z << " " << c.color.w;
    for (int byte = 0; byte < 256; byte++) {
        const float f = static_cast<float>(byte) / 255.0f;
        ASSERT_EQ(color_bytes(canvas_color_bits({f, f, f, f})), (std::vector<int>{byte, byte, byte, byte}));
    }
}
