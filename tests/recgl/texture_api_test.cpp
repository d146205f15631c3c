// Regions, textures from memory, filters, sizes and deletion on the recorded
// GL: the vertices and calls they make, and the misuse they catch.
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "batch.hpp"
#include "canvas.hpp"
#include "recorded_gl.hpp"
#include "textures.hpp"

using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::KilledBySignal;
using Texts = std::vector<std::string>;

namespace {

class TextureApi : public testing::Test {
protected:
    void SetUp() override
    {
        recgl_fresh_library();
        ASSERT_EQ(chdir(VOSTREL_SOURCE_DIR), 0);
        recgl_setup_quietly(setup_textures);
    }
    void TearDown() override { recgl_fresh_library(); }

    // Makes a texture with its log line kept out of the test output.
    static Texture quiet_texture(int width, int height)
    {
        std::vector<unsigned char> rgba(static_cast<size_t>(width) * height * 4, 0x7f);
        start_stdout_capture();
        Texture id = create_texture(width, height, rgba.data());
        stop_stdout_capture();
        return id;
    }
};

using TextureApiDeathTest = TextureApi;

std::string written(const RenderBatch* batch)
{
    return std::string(static_cast<const char*>(batch->vertices), batch->vertex_count * sizeof(TextureQuadVertex));
}

void empty(RenderBatch* batch)
{
    batch->vertex_count = 0;
    batch->vertex_ptr = batch->vertices;
    static_cast<TextureQuadBatchData*>(batch->data)->texture_index = 0.0f;
}

// The field at offset of a vertex the batch holds.
template <typename T>
T vertex_field(const RenderBatch* batch, size_t vertex, size_t offset)
{
    T value;
    memcpy(&value, static_cast<const char*>(batch->vertices) + vertex * sizeof(TextureQuadVertex) + offset,
           sizeof value);
    return value;
}

vec2 texcoord_of(const RenderBatch* batch, size_t vertex)
{
    return vertex_field<vec2>(batch, vertex, offsetof(TextureQuadVertex, TexCoord));
}

std::vector<std::string> texcoords_of_quad(const RenderBatch* batch)
{
    std::vector<std::string> texts;
    for (size_t v = 0; v < 6; v++) {
        vec2 uv = texcoord_of(batch, v);
        char text[64];
        snprintf(text, sizeof text, "(%g, %g)", uv.x, uv.y);
        texts.push_back(text);
    }
    return texts;
}

std::vector<std::string> call_texts_from(size_t first)
{
    Texts all = recgl_call_texts();
    return Texts(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
}

}  // namespace

// Finite, signed zeros, tiny and huge values, and input that takes the
// matrix path (infinities, NaNs): the whole texture as a region writes the
// bytes of draw_texture for each.
TEST_F(TextureApi, TheWholeTextureAsARegionWritesTheBytesOfDrawTexture)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = {0.0f, -0.0f, 1.5f, -250.25f, 1e-40f, 3e38f, inf, nan};
    const vec4 whole = {0.0f, 0.0f, 1.0f, 1.0f};
    const vec4 tint = {0.25f, -0.0f, 1.0f, 0.5f};
    int mismatches = 0;
    for (float p : values)
        for (float s : values) {
            const vec2 pos = {p, 100.0f - p};
            const vec2 size = {s, 2.0f};
            empty(texture_quad_batch);
            draw_texture(5, pos, size, tint);
            draw_texture_trans(5, mat4Multiply(mat4Scale(s, 3.0f, 1.0f), mat4Translate(p, 1.0f, 0.0f)), tint);
            const std::string expected = written(texture_quad_batch);
            empty(texture_quad_batch);
            draw_texture_region(5, whole, pos, size, tint);
            draw_texture_region_trans(5, whole, mat4Multiply(mat4Scale(s, 3.0f, 1.0f), mat4Translate(p, 1.0f, 0.0f)),
                                      tint);
            // Equal bytes, NaNs included: both paths run the same operations.
            if (written(texture_quad_batch) != expected && ++mismatches <= 5)
                ADD_FAILURE() << "pos " << p << ", size " << s;
        }
    EXPECT_EQ(mismatches, 0);
}

struct RegionCase {
    const char* name;
    vec4 region;
    Texts texcoords;  // of the six vertices, corners c0 c1 c2 c0 c2 c3
};

void PrintTo(const RegionCase& c, std::ostream* out)
{
    *out << c.name;
}

class TextureRegion : public TextureApi, public testing::WithParamInterface<RegionCase> {};

// Each corner takes the region's edge on its side of the quad: v0 on the
// smaller-y edge (the image's top), u0 on the smaller-x edge.
TEST_P(TextureRegion, CornersTakeTheRegionsEdges)
{
    const RegionCase& c = GetParam();
    draw_texture_region(3, c.region, {10, 10}, {4, 4}, {1, 1, 1, 1});
    EXPECT_EQ(texcoords_of_quad(texture_quad_batch), c.texcoords);
    empty(texture_quad_batch);
    draw_texture_region_trans(3, c.region, mat4Identity(), {1, 1, 1, 1});
    EXPECT_EQ(texcoords_of_quad(texture_quad_batch), c.texcoords) << "by transform";
}

INSTANTIATE_TEST_SUITE_P(
    Regions, TextureRegion,
    testing::Values(
        RegionCase{"Whole", {0, 0, 1, 1}, {"(0, 1)", "(0, 0)", "(1, 0)", "(0, 1)", "(1, 0)", "(1, 1)"}},
        RegionCase{"SheetCell", {0.25f, 0.5f, 0.5f, 0.75f},
                   {"(0.25, 0.75)", "(0.25, 0.5)", "(0.5, 0.5)", "(0.25, 0.75)", "(0.5, 0.5)", "(0.5, 0.75)"}},
        RegionCase{"MirroredLeftRight", {1, 0, 0, 1}, {"(1, 1)", "(1, 0)", "(0, 0)", "(1, 1)", "(0, 0)", "(0, 1)"}},
        RegionCase{"MirroredTopBottom", {0, 1, 1, 0}, {"(0, 0)", "(0, 1)", "(1, 1)", "(0, 0)", "(1, 1)", "(1, 0)"}}),
    [](const testing::TestParamInfo<RegionCase>& info) { return std::string(info.param.name); });

// Region draws share draw_texture's units: 20 of each in turn fill 32
// units, the 33rd quad flushes them and takes unit 0.
TEST_F(TextureApi, RegionDrawsTakeUnitsAndFlushLikeDrawTexture)
{
    for (int i = 0; i < 40; i++) {
        if (i % 2 == 0)
            draw_texture(2, {1, 1}, {1, 1}, {1, 1, 1, 1});
        else if (i % 4 == 1)
            draw_texture_region(2, {0, 0, 0.5f, 0.5f}, {1, 1}, {1, 1}, {1, 1, 1, 1});
        else
            draw_texture_region_trans(2, {0, 0, 0.5f, 0.5f}, mat4Identity(), {1, 1, 1, 1});
    }
    std::vector<GlCall> draws = recgl_calls_named("glDrawArrays");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].args, (std::vector<double>{GL_TRIANGLES, 0, 192}));
    std::vector<GlCall> binds = recgl_calls_named("glBindTextureUnit");
    ASSERT_EQ(binds.size(), 40u);
    for (size_t i = 0; i < binds.size(); i++) EXPECT_EQ(binds[i].args[0], static_cast<double>(i % 32)) << i;
    EXPECT_EQ(texture_quad_batch->vertex_count, 48u);
}

// A region draw that finds the batch out of units or out of vertices
// flushes it first and then writes its own quad into the emptied batch:
// the region's texture coordinates, unit 0, the quad's own corners.
struct RegionFlush {
    const char* name;
    void (*draw)(vec4 region);  // a region quad over (8, 16) to (12, 20)
};

void PrintTo(const RegionFlush& c, std::ostream* out)
{
    *out << c.name;
}

class RegionDrawThatFlushes : public TextureApi, public testing::WithParamInterface<RegionFlush> {};

void expect_region_quad_after_flush(const RenderBatch* batch)
{
    ASSERT_EQ(batch->vertex_count, 6u);
    EXPECT_EQ(texcoords_of_quad(batch),
              (Texts{"(0.25, 0.75)", "(0.25, 0.5)", "(0.5, 0.5)", "(0.25, 0.75)", "(0.5, 0.5)", "(0.5, 0.75)"}));
    for (size_t v = 0; v < 6; v++)
        EXPECT_EQ(vertex_field<float>(batch, v, offsetof(TextureQuadVertex, TexID)), 0.0f) << v;
    const vec3 corner = vertex_field<vec3>(batch, 2, offsetof(TextureQuadVertex, Position));
    EXPECT_EQ(corner.x, 12.0f);
    EXPECT_EQ(corner.y, 16.0f);
}

const vec4 SHEET_CELL = {0.25f, 0.5f, 0.5f, 0.75f};

TEST_P(RegionDrawThatFlushes, OutOfUnitsWritesTheRegionIntoTheEmptiedBatch)
{
    ASSERT_EQ(max_textures, 32);
    for (int n = 0; n < 32; n++) draw_texture(4, {static_cast<float>(n), 0}, {1, 1}, {1, 1, 1, 1});
    GetParam().draw(SHEET_CELL);
    std::vector<GlCall> draws = recgl_calls_named("glDrawArrays");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].args, (std::vector<double>{GL_TRIANGLES, 0, 192}));
    expect_region_quad_after_flush(texture_quad_batch);
}

TEST_P(RegionDrawThatFlushes, OutOfVerticesWritesTheRegionIntoTheEmptiedBatch)
{
    // Units enough for every quad, so that the vertices run out first:
    // 416 quads fill the 2500 slots as far as whole quads go.
    max_textures = 1000;
    for (int n = 0; n < 416; n++) draw_texture(4, {1, 1}, {1, 1}, {1, 1, 1, 1});
    ASSERT_EQ(recgl_calls_named("glDrawArrays").size(), 0u);
    GetParam().draw(SHEET_CELL);
    std::vector<GlCall> draws = recgl_calls_named("glDrawArrays");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].args, (std::vector<double>{GL_TRIANGLES, 0, 2496}));
    expect_region_quad_after_flush(texture_quad_batch);
}

const mat4 CELL_TRANSFORM = mat4Multiply(mat4Scale(4.0f, 4.0f, 1.0f), mat4Translate(10.0f, 18.0f, 0.0f));

INSTANTIATE_TEST_SUITE_P(
    EachRegionEntryPoint, RegionDrawThatFlushes,
    testing::Values(
        RegionFlush{"DrawTextureRegion",
                    [](vec4 region) { draw_texture_region(9, region, {10, 18}, {4, 4}, {1, 1, 1, 1}); }},
        RegionFlush{"DrawTextureRegionTrans",
                    [](vec4 region) { draw_texture_region_trans(9, region, CELL_TRANSFORM, {1, 1, 1, 1}); }},
        RegionFlush{"BatchDrawTextureRegion",
                    [](vec4 region) {
                        batch_draw_texture_region(texture_quad_batch, 9, region, CELL_TRANSFORM, {1, 1, 1, 1});
                    }}),
    [](const testing::TestParamInfo<RegionFlush>& info) { return std::string(info.param.name); });

// The calls of load_texture for an image, in its order, with the very bytes.
TEST_F(TextureApi, CreateTextureMakesTheCallsOfLoadTextureWithTheBytesGiven)
{
    std::vector<unsigned char> rgba(3 * 2 * 4);
    for (size_t i = 0; i < rgba.size(); i++) rgba[i] = static_cast<unsigned char>(11 * i + 3);
    start_stdout_capture();
    Texture id = create_texture(3, 2, rgba.data());
    EXPECT_EQ(stop_stdout_capture(), "[Texture 1, memory] Loaded successfully (3x2, 4 channels)\n");
    EXPECT_EQ(id, 1u);
    EXPECT_THAT(recgl_call_texts(),
                ElementsAre("glCreateTextures(3553, 1)", "glTextureParameteri(1, 10242, 33071)",
                            "glTextureParameteri(1, 10243, 33071)", "glTextureParameteri(1, 10241, 9729)",
                            "glTextureParameteri(1, 10240, 9729)", "glGetIntegerv(3379)",
                            "glTextureStorage2D(1, 1, 32856, 3, 2)", "glTextureSubImage2D(1, 0, 0, 0, 3, 2, 6408, 5121)"));
    EXPECT_EQ(recgl_nth_call("glTextureSubImage2D").bytes, std::string(rgba.begin(), rgba.end()));
}

TEST_F(TextureApi, SizesAreKeptPerTexture)
{
    Texture wide = quiet_texture(7, 3);
    Texture tall = quiet_texture(1, 9);
    recgl.calls.clear();
    EXPECT_EQ(texture_size(wide).x, 7.0f);
    EXPECT_EQ(texture_size(wide).y, 3.0f);
    EXPECT_EQ(texture_size(tall).x, 1.0f);
    EXPECT_EQ(texture_size(tall).y, 9.0f);
    EXPECT_TRUE(recgl.calls.empty()) << "asking for a size makes no GL call";
}

// A region in texels of a texture wider than it is tall: x and w are
// divided by the width, y and h by the height.
TEST_F(TextureApi, TextureRegionDividesByTheWidthAcrossAndTheHeightDown)
{
    Texture wide = quiet_texture(64, 16);
    vec4 region = texture_region(wide, 16, 4, 8, 2);
    EXPECT_EQ(region.x, 0.25f);
    EXPECT_EQ(region.y, 0.25f);
    EXPECT_EQ(region.z, 0.375f);
    EXPECT_EQ(region.w, 0.375f);
}

struct PendingCase {
    const char* name;
    int quads_before;  // drawn before the change
};

void PrintTo(const PendingCase& c, std::ostream* out)
{
    *out << c.name;
}

class ChangeWithPendingQuads : public TextureApi, public testing::WithParamInterface<PendingCase> {};

// Quads not yet drawn are drawn before a filter change or a deletion
// reaches the texture; an empty batch is not flushed.
TEST_P(ChangeWithPendingQuads, DrawsThePendingQuadsFirst)
{
    const int quads = GetParam().quads_before;
    Texture id = quiet_texture(2, 2);
    // One texture in every unit: the one-unit form of program 3 draws.
    const std::string program =
        std::to_string(static_cast<TextureQuadBatchData*>(texture_quad_batch->data)->one_unit_program);
    const Texts flush_calls = {"glUseProgram(" + program + ")", "glNamedBufferSubData(1, 0, " + std::to_string(quads * 240) + ")",
                               "glBindVertexArray(1)", "glDrawArrays(4, 0, " + std::to_string(quads * 6) + ")",
                               "glBindVertexArray(0)", "glUseProgram(0)"};

    for (int i = 0; i < quads; i++) draw_texture(id, {1, 1}, {1, 1}, {1, 1, 1, 1});
    size_t from = recgl.calls.size();
    set_texture_filter(id, TEXTURE_FILTER_NEAREST);
    Texts expected = quads > 0 ? flush_calls : Texts{};
    expected.push_back("glTextureParameteri(" + std::to_string(id) + ", 10241, 9728)");
    expected.push_back("glTextureParameteri(" + std::to_string(id) + ", 10240, 9728)");
    EXPECT_EQ(call_texts_from(from), expected) << "set_texture_filter";

    for (int i = 0; i < quads; i++) draw_texture_region(id, {0, 0, 1, 1}, {1, 1}, {1, 1}, {1, 1, 1, 1});
    from = recgl.calls.size();
    destroy_texture(id);
    expected = quads > 0 ? flush_calls : Texts{};
    expected.push_back("glDeleteTextures(1, " + std::to_string(id) + ")");
    EXPECT_EQ(call_texts_from(from), expected) << "destroy_texture";
    EXPECT_EQ(texture_quad_batch->vertex_count, 0u);
}

INSTANTIATE_TEST_SUITE_P(Pending, ChangeWithPendingQuads,
                         testing::Values(PendingCase{"None", 0}, PendingCase{"One", 1}, PendingCase{"Five", 5}),
                         [](const testing::TestParamInfo<PendingCase>& info) { return std::string(info.param.name); });

TEST_F(TextureApi, LinearFilterPutsBackGlLinear)
{
    Texture id = quiet_texture(2, 2);
    recgl.calls.clear();
    set_texture_filter(id, TEXTURE_FILTER_NEAREST);
    set_texture_filter(id, TEXTURE_FILTER_LINEAR);
    EXPECT_THAT(recgl_call_texts(),
                ElementsAre("glTextureParameteri(1, 10241, 9728)", "glTextureParameteri(1, 10240, 9728)",
                            "glTextureParameteri(1, 10241, 9729)", "glTextureParameteri(1, 10240, 9729)"));
}

// A name the driver hands out again after a deletion is a new texture.
TEST_F(TextureApi, ANameMadeAgainAfterDeletionIsLive)
{
    Texture first = quiet_texture(2, 2);
    destroy_texture(first);
    recgl.next_texture = first;
    Texture again = quiet_texture(5, 6);
    ASSERT_EQ(again, first);
    EXPECT_EQ(texture_size(again).x, 5.0f);
}

// A destroyed texture's name taken again, by the library or by OpenGL
// outside it, draws as the new texture: the quad binds that name.
TEST_F(TextureApi, ADestroyedTexturesNameTakenAgainDraws)
{
    for (bool by_the_library : {true, false}) {
        SCOPED_TRACE(by_the_library ? "made again by the library" : "made outside the library");
        Texture first = quiet_texture(2, 2);
        destroy_texture(first);
        recgl.next_texture = first;
        GLuint again = 0;
        if (by_the_library)
            again = quiet_texture(3, 3);
        else
            glCreateTextures(GL_TEXTURE_2D, 1, &again);
        ASSERT_EQ(again, first);
        recgl.calls.clear();
        draw_texture(again, {0, 0}, {1, 1}, {1, 1, 1, 1});
        draw_texture_region(again, {0, 0, 1, 1}, {0, 0}, {1, 1}, {1, 1, 1, 1});
        EXPECT_EQ(recgl_calls_named("glBindTextureUnit").size(), 2u);
        EXPECT_EQ(recgl_nth_call("glBindTextureUnit").args, (std::vector<double>{0, double(first)}));
        flush();
    }
}

// Drawing a destroyed texture fails an assertion naming the call, before
// anything is bound: the bind of a deleted name would fail and leave the
// unit's previous texture to be drawn.
TEST_F(TextureApiDeathTest, DrawingADestroyedTextureAborts)
{
    Texture id = quiet_texture(2, 2);
    destroy_texture(id);
    const auto names_it = [](const char* function) {
        return AllOf(HasSubstr("!texture_was_destroyed("), HasSubstr("\"" + std::string(function) + ": texture was destroyed\""),
                     HasSubstr("src/textures.cpp"));
    };
    const mat4 m = mat4Identity();
    EXPECT_EXIT(draw_texture(id, {0, 0}, {1, 1}, {1, 1, 1, 1}), KilledBySignal(SIGABRT), names_it("draw_texture"));
    EXPECT_EXIT(draw_texture_trans(id, m, {1, 1, 1, 1}), KilledBySignal(SIGABRT), names_it("draw_texture_trans"));
    EXPECT_EXIT(batch_draw_texture(texture_quad_batch, id, m, {1, 1, 1, 1}), KilledBySignal(SIGABRT),
                names_it("batch_draw_texture"));
    EXPECT_EXIT(draw_texture_region(id, {0, 0, 1, 1}, {0, 0}, {1, 1}, {1, 1, 1, 1}), KilledBySignal(SIGABRT),
                names_it("draw_texture_region"));
    EXPECT_EXIT(draw_texture_region_trans(id, {0, 0, 1, 1}, m, {1, 1, 1, 1}), KilledBySignal(SIGABRT),
                names_it("draw_texture_region_trans"));
    EXPECT_EXIT(batch_draw_texture_region(texture_quad_batch, id, {0, 0, 1, 1}, m, {1, 1, 1, 1}),
                KilledBySignal(SIGABRT), names_it("batch_draw_texture_region"));
}

TEST_F(TextureApiDeathTest, UsingADestroyedOrUnmadeTextureAborts)
{
    Texture id = quiet_texture(2, 2);
    destroy_texture(id);
    const auto names_it = [](const char* function) {
        return AllOf(HasSubstr("texture_is_live(id)"), HasSubstr(std::string(function) + ": texture was destroyed or never made"),
                     HasSubstr("src/texture_objects.cpp"));
    };
    EXPECT_EXIT(texture_size(id), KilledBySignal(SIGABRT), names_it("texture_size"));
    EXPECT_EXIT(set_texture_filter(id, TEXTURE_FILTER_NEAREST), KilledBySignal(SIGABRT), names_it("set_texture_filter"));
    EXPECT_EXIT(destroy_texture(id), KilledBySignal(SIGABRT), names_it("destroy_texture"));
    EXPECT_EXIT(texture_size(1000), KilledBySignal(SIGABRT), names_it("texture_size"));
    EXPECT_EXIT(texture_size(0), KilledBySignal(SIGABRT), names_it("texture_size"));
}

TEST_F(TextureApiDeathTest, AFilterThatIsNeitherEnumeratorAborts)
{
    Texture id = quiet_texture(2, 2);
    EXPECT_EXIT(set_texture_filter(id, 2), KilledBySignal(SIGABRT),
                HasSubstr("filter is neither TEXTURE_FILTER_LINEAR nor TEXTURE_FILTER_NEAREST"));
    EXPECT_EXIT(set_texture_filter(id, GL_NEAREST), KilledBySignal(SIGABRT), HasSubstr("TEXTURE_FILTER_NEAREST"));
}

TEST_F(TextureApiDeathTest, RegionDrawsBeforeSetupAbort)
{
    recgl_fresh_library();
    const auto names_the_missing_call = [](const char* function) {
        return AllOf(HasSubstr("texture_quad_batch != NULL"),
                     HasSubstr("texture_quad_batch is null, was setup_textures() called?"),
                     HasSubstr(std::string(" vostrel::") + function + "("));
    };
    EXPECT_EXIT(draw_texture_region(1, {0, 0, 1, 1}, {1, 1}, {1, 1}, {1, 1, 1, 1}), KilledBySignal(SIGABRT),
                names_the_missing_call("draw_texture_region"));
    EXPECT_EXIT(draw_texture_region_trans(1, {0, 0, 1, 1}, mat4Identity(), {1, 1, 1, 1}), KilledBySignal(SIGABRT),
                names_the_missing_call("draw_texture_region_trans"));
}
