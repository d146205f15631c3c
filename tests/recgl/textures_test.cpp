// Textures and textured quads on the recorded GL: the unit limit, the batch,
// the unit rule, image loading with images written at test time, and the
// failures of loading and drawing.
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include "quad.hpp"
#include "recorded_gl.hpp"
#include "textures.hpp"

using testing::AllOf;
using testing::Eq;
using testing::ExitedWithCode;
using testing::HasSubstr;
using testing::KilledBySignal;
using Texts = std::vector<std::string>;

namespace {

// Starts each test from a fresh library without setting up the batch, so a test can first change
// what the recorded GL reports, such as max_texture_image_units, or leave the setup out to see
// drawing fail. Tests that draw call setup_quietly or setup_textures themselves. Images are
// written to temporary files, whose names are kept for removal in TearDown.
class Textures : public testing::Test {
protected:
    void SetUp() override
    {
        recgl_fresh_library();
        // Shader paths such as assets/texture.frag are relative, so the working directory has to
        // be the source tree before any setup runs. A failed ASSERT in SetUp makes the framework
        // skip the test body.
        ASSERT_EQ(chdir(VOSTREL_SOURCE_DIR), 0);
    }

    void TearDown() override
    {
        // Tests change globals such as max_textures, the recorded limits and the call hook, so the
        // library is made fresh again on the way out as well as on the way in.
        recgl_fresh_library();
        // The result of unlink is ignored because a listed path may have no file behind it: the
        // missing-image case takes a name and never writes it.
        for (const std::string& path : files_) unlink(path.c_str());
    }

    // Sets up the batch with its log lines kept out of the test output.
    static void setup_quietly() { recgl_setup_quietly(setup_textures); }

    // Hands out a path without creating the file. The process id keeps test processes running side
    // by side apart, and the count of names already taken keeps the files of one test apart, so
    // the first is "texture-<pid>-0" plus the suffix and the second has 1. Pushing the path onto
    // files_ is what moves the number on.
    std::string temp_file(const std::string& suffix)
    {
        std::string path = testing::TempDir() + "texture-" + std::to_string(getpid()) + "-" +
                           std::to_string(files_.size()) + suffix;
        files_.push_back(path);
        return path;
    }

    // A PNG of the given size and channel count; byte k of pixel (x, y) is a
    // value unique enough to catch swapped rows, columns or channels.
    std::string write_png(int width, int height, int channels, std::vector<uint8_t>* pixels)
    {
        pixels->resize(static_cast<size_t>(width * height * channels));
        // Byte 3 of pixel (2, 1) is 1 + 40 + 14 + 180 = 235, so a 3x2 image stays within a byte.
        // Larger images wrap: the last byte of an 8x8 RGBA image is 510, stored as 254. The
        // wrapped bytes are also what the caller gets back in pixels, so comparisons with the
        // upload still hold.
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                for (int k = 0; k < channels; k++)
                    (*pixels)[static_cast<size_t>((y * width + x) * channels + k)] =
                        static_cast<uint8_t>(1 + 40 * y + 7 * x + 60 * k);
        std::string path = temp_file(".png");
        // The stride of width * channels says the rows are packed without padding, as they were
        // filled above. stbi_write_png returns 0 on failure. The check is an EXPECT because ASSERT
        // can't be used in a function that returns a value.
        EXPECT_NE(stbi_write_png(path.c_str(), width, height, channels, pixels->data(), width * channels), 0);
        return path;
    }

    // Writes the bytes untouched, with no text translation, under a name ending in .png whatever
    // they hold. PNM, JPEG and TGA inputs go through here too, so those that load cannot have been
    // recognised by their suffix. The stream closes on return, which puts the bytes in the file
    // before load_texture opens it.
    std::string write_bytes(const std::string& bytes)
    {
        std::string path = temp_file(".png");
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

private:
    // Every path temp_file gave out in this test, in order. Its size numbers the next name, so
    // entries must not be removed before TearDown.
    std::vector<std::string> files_;
};

using TexturesDeathTest = Textures;

// The RGBA8 texels a file of 1 to 4 channels becomes: grey spreads to red,
// green and blue, a missing alpha is opaque.
std::string as_rgba(const std::vector<uint8_t>& pixels, int channels)
{
    std::string rgba;
    // Steps one pixel at a time, so pixels must hold a whole number of them; otherwise the last
    // step would read past the end.
    for (size_t i = 0; i < pixels.size(); i += static_cast<size_t>(channels)) {
        const uint8_t* p = &pixels[i];
        bool grey = channels <= 2;
        bool alpha = channels == 2 || channels == 4;
        rgba += static_cast<char>(p[0]);
        rgba += static_cast<char>(grey ? p[0] : p[1]);
        rgba += static_cast<char>(grey ? p[0] : p[2]);
        // Alpha is the last channel of the pixel, p[1] for grey with alpha and p[3] for RGBA. A
        // grey pixel (10, 200) becomes (10, 10, 10, 200), and an RGB pixel (1, 2, 3) becomes (1,
        // 2, 3, 255).
        rgba += static_cast<char>(alpha ? p[channels - 1] : 255);
    }
    return rgba;
}

// Decodes vertex v from a copy made by written, using the 40-byte layout the setup test checks:
// three floats of position at 0, four of tint at 12, two of texture coordinates at 28 and the unit
// at 36. Vertex 6, the first of the second quad, starts at byte 240. The offsets are spelled out
// rather than taken from the struct, and memcpy avoids relying on the string's alignment. v must
// lie inside the copy, as nothing checks it.
TextureQuadVertex vertex_at(const std::string& bytes, size_t v)
{
    TextureQuadVertex vertex;
    memcpy(&vertex.Position, bytes.data() + v * 40, 12);
    memcpy(&vertex.Tint, bytes.data() + v * 40 + 12, 16);
    memcpy(&vertex.TexCoord, bytes.data() + v * 40 + 28, 8);
    memcpy(&vertex.TexID, bytes.data() + v * 40 + 36, 4);
    return vertex;
}

// Copies the vertices now pending, 40 bytes each, so 32 quads give 192 * 40 = 7680 bytes. Being a
// copy, it outlives a flush and the quads written over the batch afterwards; an empty batch gives
// an empty string.
std::string written(const RenderBatch* batch)
{
    return std::string(static_cast<const char*>(batch->vertices), batch->vertex_count * 40);
}

// The calls load_texture makes before it looks at the file.
Texts texture_object_calls(uint32_t id)
{
    // The texture object is made before the file is opened, so a load that fails has made these
    // same calls. The failure tests expect exactly this list, followed by the error line and no
    // storage or upload call.
    std::string t = std::to_string(id);
    return {"glCreateTextures(3553, 1)",
            "glTextureParameteri(" + t + ", 10242, 33071)",
            "glTextureParameteri(" + t + ", 10243, 33071)",
            "glTextureParameteri(" + t + ", 10241, 9729)",
            "glTextureParameteri(" + t + ", 10240, 9729)",
            "glGetIntegerv(3379)"};
}

// In a child: every GL call is printed on standard output as it happens.
void print_gl_calls()
{
    // What a child records stays in the child's memory and is lost to the parent, so the calls are
    // printed to the output that the parent reads back. Printing as they happen also keeps their
    // order relative to the log lines.
    recgl.on_call = [](const GlCall& call) { printf("%s\n", recgl_call_text(call).c_str()); };
}

// Ends each text with a newline, the form print_gl_calls prints, so the result can be compared
// with a child's output directly.
std::string lines(const Texts& texts)
{
    std::string out;
    for (const std::string& t : texts) out += t + "\n";
    return out;
}

// The flat list all_binds gives when count units from first on are bound to one texture: units 0
// and 1 with texture 7 become 0, 7, 1, 7.
std::vector<double> binds_of_units(uint32_t first, uint32_t count, uint32_t texture)
{
    std::vector<double> units;
    for (uint32_t u = first; u < first + count; u++) {
        units.push_back(u);
        units.push_back(texture);
    }
    return units;
}

// Strings the arguments of all recorded binds together in call order, unit then texture, so one
// comparison checks number, order and contents.
std::vector<double> all_binds()
{
    std::vector<double> args;
    for (const GlCall& call : recgl_calls_named("glBindTextureUnit"))
        args.insert(args.end(), call.args.begin(), call.args.end());
    return args;
}

}  // namespace

// driver_limit is what the recorded GL reports and max_textures what setup should make of it.
// PrintTo gives the framework a readable value for the case in its messages.
struct UnitLimitCase {
    int32_t driver_limit;
    int32_t max_textures;
    friend void PrintTo(const UnitLimitCase& c, std::ostream* os) { *os << c.driver_limit; }
};

class UnitLimit : public Textures, public testing::WithParamInterface<UnitLimitCase> {};

TEST_P(UnitLimit, SetupTakesTheDriverLimitUpTo32)
{
    // The limit has to be in place before setup, because setup_textures reads it and keeps the
    // result in max_textures.
    recgl.max_texture_image_units = GetParam().driver_limit;
    setup_quietly();
    EXPECT_EQ(max_textures, GetParam().max_textures);
}

// The values sit on both sides of the cap: 33 and 64 are cut to 32, 32 passes unchanged, and 16
// and 1 are taken as they are.
INSTANTIATE_TEST_SUITE_P(Limits, UnitLimit,
                         testing::Values(UnitLimitCase{64, 32}, UnitLimitCase{33, 32}, UnitLimitCase{32, 32},
                                         UnitLimitCase{16, 16}, UnitLimitCase{1, 1}));

TEST_F(Textures, SetupBuildsTheBatchThenReadsTheLimit)
{
    start_stdout_capture();
    setup_textures();
    fflush(stdout);
    std::string log = stop_stdout_capture();

    // These are fatal checks because the lines after them dereference the batch and index the
    // list.
    ASSERT_NE(texture_quad_batch, nullptr);
    ASSERT_EQ(batches.size, 1u);
    EXPECT_EQ(batches.data[0], texture_quad_batch);
    RenderBatch* batch = texture_quad_batch;
    EXPECT_EQ(batch->vertex_size, 40u);
    EXPECT_EQ(batch->max_vertices, 2500u);
    EXPECT_EQ(batch->shader, 3u);
    EXPECT_EQ(batch->flush_callback, texture_flush_callback);
    ASSERT_NE(batch->data, nullptr);
    EXPECT_EQ(static_cast<TextureQuadBatchData*>(batch->data)->texture_index, 0.0f);
    // Floats per attribute: position, tint, texture coordinates, unit. They add up to 10 floats of
    // 4 bytes, the vertex size of 40, and 2500 such vertices need the 100000 bytes of storage
    // expected below.
    const int counts[4] = {3, 4, 2, 1};
    ASSERT_EQ(batch->layout.size, 4u);
    for (uint64_t i = 0; i < 4; i++) {
        EXPECT_EQ(batch->layout.data[i].type, GL_FLOAT) << i;
        EXPECT_EQ(batch->layout.data[i].size, 4u) << i;
        EXPECT_EQ(batch->layout.data[i].count, counts[i]) << i;
    }

    // Shaders and programs share one run of names here: the fragment shader is 1, the vertex
    // shader 2 and the program 3. The one-unit form therefore gets 4, 5 and 6, numbers that other
    // tests rely on.
    Texts expected = {"glCreateBuffers(1)", "glCreateVertexArrays(1)", "glNamedBufferStorage(1, 100000, 0, 256)",
                      "glCreateShader(35632)", "glShaderSource(1, 1, 0)", "glCompileShader(1)",
                      "glGetShaderiv(1, 35713)", "glCreateShader(35633)", "glShaderSource(2, 1, 0)",
                      "glCompileShader(2)", "glGetShaderiv(2, 35713)", "glCreateProgram()", "glAttachShader(3, 2)",
                      "glAttachShader(3, 1)", "glLinkProgram(3)", "glGetProgramiv(3, 35714)", "glDeleteShader(2)",
                      "glDeleteShader(1)"};
    // Each offset is the sum of the attributes before it: 3 * 4 = 12, 12 + 4 * 4 = 28, 28 + 2 * 4
    // = 36.
    const int offsets[4] = {0, 12, 28, 36};
    for (int i = 0; i < 4; i++) {
        std::string at = std::to_string(i);
        expected.push_back("glEnableVertexArrayAttrib(1, " + at + ")");
        expected.push_back("glVertexArrayAttribFormat(1, " + at + ", " + std::to_string(counts[i]) + ", 5126, 0, " +
                           std::to_string(offsets[i]) + ")");
        expected.push_back("glVertexArrayAttribBinding(1, " + at + ", 0)");
    }
    expected.push_back("glVertexArrayVertexBuffer(1, 0, 1, 0, 40)");
    expected.push_back("glGetIntegerv(34930)");
    // After the logged program, with no log line: its one-unit form for
    // draws whose units all hold one texture, from the same two texts.
    const Texts one_unit = {"glCreateShader(35633)", "glShaderSource(4, 1, 0)", "glCompileShader(4)",
                            "glGetShaderiv(4, 35713)", "glCreateShader(35632)", "glShaderSource(5, 1, 0)",
                            "glCompileShader(5)", "glGetShaderiv(5, 35713)", "glCreateProgram()",
                            "glAttachShader(6, 4)", "glAttachShader(6, 5)", "glLinkProgram(6)",
                            "glGetProgramiv(6, 35714)", "glDeleteShader(4)", "glDeleteShader(5)"};
    // The first 18 entries end with glDeleteShader(1), so the second program's calls go in between
    // the first program and the vertex attributes. The list has to be adjusted here if calls are
    // added to its start.
    expected.insert(expected.begin() + 18, one_unit.begin(), one_unit.end());
    EXPECT_EQ(recgl_call_texts(), expected);
    const auto* data = static_cast<TextureQuadBatchData*>(batch->data);
    EXPECT_EQ(data->program, 3u);
    EXPECT_EQ(data->one_unit_program, 6u);

    auto sources = recgl_calls_named("glShaderSource");
    ASSERT_EQ(sources.size(), 4u);
    const std::string fragment = read_file("assets/texture.frag");
    EXPECT_EQ(sources[0].bytes, fragment);
    EXPECT_EQ(sources[1].bytes, read_file("assets/texture.vert"));
    EXPECT_EQ(sources[2].bytes, read_file("assets/texture.vert"));
    // GLSL allows only comments and white space before a #version directive, so the define goes in
    // after the first line and not at the top. The rest of the text must be the file's, byte for
    // byte.
    const size_t second_line = fragment.find('\n') + 1;
    EXPECT_EQ(sources[3].bytes,
              fragment.substr(0, second_line) + "#define VOSTREL_ONE_UNIT\n" + fragment.substr(second_line));
    EXPECT_EQ(log, "[Shader 1, assets/texture.frag] Compiled successfully\n"
                   "[Shader 2, assets/texture.vert] Compiled successfully\n"
                   "[Shader 2] Attached to program 3\n"
                   "[Shader 1] Attached to program 3\n"
                   "[Program 3] Linked successfully\n"
                   "[Shader 2] Deleted successfully\n"
                   "[Shader 1] Deleted successfully\n");
}

// Draws two quads so that the second shows what moves on from one to the next: the write position
// by six vertices and the unit by one. Positions are compared for the first quad only, the other
// fields for both.
TEST_F(Textures, DrawWritesCornersTexcoordsTintAndUnit)
{
    setup_quietly();
    const vec4 tint = {0.5f, -1.0f, 2.0f, 0.25f};
    // pos is the centre of the quad and size its full extent: 100 plus or minus 10 gives x from 90
    // to 110, and 50 plus or minus 5 gives y from 45 to 55.
    draw_texture(9, {100, 50}, {20, 10}, tint);
    draw_texture(9, {0, 0}, {2, 4}, tint);

    // A quad that fits binds its unit and nothing else.
    EXPECT_EQ(recgl_call_texts(), (Texts{"glBindTextureUnit(0, 9)", "glBindTextureUnit(1, 9)"}));
    ASSERT_EQ(texture_quad_batch->vertex_count, 12u);
    // The write pointer must agree with vertex_count: 12 vertices of 40 bytes put it 480 bytes
    // past the start.
    EXPECT_EQ(texture_quad_batch->vertex_ptr, static_cast<char*>(texture_quad_batch->vertices) + 12 * 40);
    const std::string bytes = written(texture_quad_batch);
    const float positions[6][2] = {{90, 55}, {90, 45}, {110, 45}, {90, 55}, {110, 45}, {110, 55}};
    const float texcoords[6][2] = {{0, 1}, {0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (size_t i = 0; i < 12; i++) {
        TextureQuadVertex v = vertex_at(bytes, i);
        size_t corner = i % 6;
        if (i < 6) {
            EXPECT_EQ(v.Position.x, positions[corner][0]) << i;
            EXPECT_EQ(v.Position.y, positions[corner][1]) << i;
        }
        EXPECT_EQ(v.Position.z, 0.0f) << i;
        EXPECT_EQ(v.TexCoord.x, texcoords[corner][0]) << i;
        EXPECT_EQ(v.TexCoord.y, texcoords[corner][1]) << i;
        EXPECT_EQ(texture_quad_texcoords[corner].x, texcoords[corner][0]) << i;
        EXPECT_EQ(texture_quad_texcoords[corner].y, texcoords[corner][1]) << i;
        EXPECT_EQ(v.Tint.x, tint.x);
        EXPECT_EQ(v.Tint.y, tint.y);
        EXPECT_EQ(v.Tint.z, tint.z);
        EXPECT_EQ(v.Tint.w, tint.w);
        EXPECT_EQ(v.TexID, i < 6 ? 0.0f : 1.0f) << i;
    }
    // u = x + 0.5 and v = y + 0.5 on the unit square.
    for (int i = 0; i < 6; i++) {
        // Ties the texture coordinate table to the position table, so changing the corner order in
        // one alone fails here. Corner 0 at (-0.5, 0.5) gives (0, 1).
        EXPECT_EQ(texture_quad_texcoords[i].x, quad_vertex_positions[i].x + 0.5f);
        EXPECT_EQ(texture_quad_texcoords[i].y, quad_vertex_positions[i].y + 0.5f);
    }
}

// With the identity the corners stay those of the unit square, which shows that no scale or
// translation is added to the caller's matrix.
TEST_F(Textures, DrawByTransformTakesTheTransformAsGiven)
{
    setup_quietly();
    draw_texture_trans(4, mat4Identity(), {1, 1, 1, 1});
    const std::string bytes = written(texture_quad_batch);
    for (size_t i = 0; i < 6; i++) {
        TextureQuadVertex v = vertex_at(bytes, i);
        EXPECT_EQ(v.Position.x, quad_vertex_positions[i].x);
        EXPECT_EQ(v.Position.y, quad_vertex_positions[i].y);
    }
    EXPECT_EQ(recgl_call_texts(), (Texts{"glBindTextureUnit(0, 4)"}));
}

// draw_texture is draw_texture_trans with the scale-then-translate matrix, so
// it writes the very bits that matrix gives, for any input (NaNs match as
// NaNs).
TEST_F(Textures, DrawTextureWritesTheBitsOfItsMatrix)
{
    setup_quietly();
    RenderBatch* batch = texture_quad_batch;
    auto* data = static_cast<TextureQuadBatchData*>(batch->data);
    // Rewinds the batch by hand instead of flushing, so each draw writes at the start and the loop
    // never reaches the unit limit. The unit goes back to 3 before both draws of a pair, as the
    // unit is part of the compared bytes; a value other than 0 also lets the last check see that
    // it was really written.
    auto restart = [&] {
        batch->vertex_count = 0;
        batch->vertex_ptr = batch->vertices;
        data->texture_index = 3.0f;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The values include both zeros, a subnormal, infinities and NaN, and sums that overflow:
    // position 3e38 with size 3e38 puts an edge at 4.5e38, past the largest float of about 3.4e38.
    // Four nested loops over nine values make 6561 pairs of draws.
    const float values[] = {0.0f, -0.0f, 1.5f, -2.25f, 1e-40f, 3e38f, inf, -inf, nan};
    const vec4 tint = {0.5f, 0.25f, 1.0f, 0.75f};
    int mismatches = 0;
    for (float px : values)
        for (float py : values)
            for (float sx : values)
                for (float sy : values) {
                    restart();
                    draw_texture(2, {px, py}, {sx, sy}, tint);
                    const std::string by_rect = written(batch);
                    restart();
                    draw_texture_trans(2, mat4Multiply(mat4Scale(sx, sy, 1.0f), mat4Translate(px, py, 0.0f)), tint);
                    const std::string by_matrix = written(batch);
                    // The sizes are compared first because same_floats is given a single length
                    // for both buffers. The counter goes up for each mismatch, but only the first
                    // five are printed, so a broken build doesn't flood the output.
                    if ((by_matrix.size() != by_rect.size() || !same_floats(by_matrix.data(), by_rect.data(), by_rect.size())) &&
                        ++mismatches <= 5)
                        ADD_FAILURE() << "pos (" << px << ", " << py << "), size (" << sx << ", " << sy << ")";
                }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(vertex_at(written(batch), 5).TexID, 3.0f);
}

TEST_F(Textures, The33rdQuadFlushesThe32BeforeItAndTakesUnitZero)
{
    setup_quietly();
    ASSERT_EQ(max_textures, 32);
    // Each quad has its own texture, 100 to 131, so a bind to the wrong unit or in the wrong order
    // shows in the list.
    for (uint32_t n = 0; n < 32; n++) draw_texture(100 + n, {static_cast<float>(n), 0}, {1, 1}, {1, 1, 1, 1});
    EXPECT_EQ(recgl.calls.size(), 32u);
    std::vector<double> expected_binds;
    for (uint32_t n = 0; n < 32; n++) {
        expected_binds.push_back(n);
        expected_binds.push_back(100 + n);
    }
    EXPECT_EQ(all_binds(), expected_binds);
    EXPECT_EQ(static_cast<TextureQuadBatchData*>(texture_quad_batch->data)->texture_index, 32.0f);
    // This copy has to be taken now: the next quad flushes the batch and is written over its first
    // 240 bytes.
    const std::string full = written(texture_quad_batch);
    recgl.calls.clear();

    draw_texture(500, {0, 0}, {1, 1}, {1, 1, 1, 1});
    // The bind of texture 500 must come after the draw. Made earlier, it would replace texture 100
    // in unit 0 while the first quad still needs it. The upload is 192 * 40 = 7680 bytes, and
    // program 3 is used because the units hold different textures.
    EXPECT_EQ(recgl_call_texts(),
              (Texts{"glUseProgram(3)", "glNamedBufferSubData(1, 0, 7680)", "glBindVertexArray(1)",
                     "glDrawArrays(4, 0, 192)", "glBindTextureUnit(0, 500)"}));
    EXPECT_TRUE(recgl_nth_call("glNamedBufferSubData").bytes == full);
    // Each quad of the flushed draw names its own unit.
    for (size_t v = 0; v < 192; v++) ASSERT_EQ(vertex_at(full, v).TexID, static_cast<float>(v / 6)) << v;
    EXPECT_EQ(texture_quad_batch->vertex_count, 6u);
    EXPECT_EQ(vertex_at(written(texture_quad_batch), 0).TexID, 0.0f);
    EXPECT_EQ(static_cast<TextureQuadBatchData*>(texture_quad_batch->data)->texture_index, 1.0f);
}

// Binding the same texture again still takes a new unit for each quad, so 40 quads split into 32
// and 8, drawn as 192 and 48 vertices.
TEST_F(Textures, FortyDrawsOfOneTextureMakeTwoDrawCallsAndTheNextFrameStartsAtUnitZero)
{
    setup_quietly();
    for (int n = 0; n < 40; n++) draw_texture(7, {0, 0}, {1, 1}, {1, 1, 1, 1});
    flush();
    auto draws = recgl_calls_named("glDrawArrays");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].args[2], 192);
    EXPECT_EQ(draws[1].args[2], 48);
    std::vector<double> expected = binds_of_units(0, 32, 7);
    std::vector<double> rest = binds_of_units(0, 8, 7);
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(all_binds(), expected);
    // After the frame the statistics cover the second draw alone: one call and 48 vertices, not
    // two calls and 240.
    EXPECT_EQ(texture_quad_batch->stats.draw_calls, 1u);
    EXPECT_EQ(texture_quad_batch->stats.total_verts, 48u);

    recgl.calls.clear();
    draw_texture(8, {0, 0}, {1, 1}, {1, 1, 1, 1});
    EXPECT_EQ(recgl_call_texts(), (Texts{"glBindTextureUnit(0, 8)"}));
    EXPECT_EQ(vertex_at(written(texture_quad_batch), 0).TexID, 0.0f);
}

// Quads 17 and 33 each find all 16 units taken and flush 96 vertices. The last 8 quads stay
// pending because flush is not called, which leaves 48 vertices in the batch.
TEST_F(Textures, ADriverWith16UnitsFlushesEvery16Quads)
{
    recgl.max_texture_image_units = 16;
    setup_quietly();
    for (int n = 0; n < 40; n++) draw_texture(3, {0, 0}, {1, 1}, {1, 1, 1, 1});
    auto draws = recgl_calls_named("glDrawArrays");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].args[2], 96);
    EXPECT_EQ(draws[1].args[2], 96);
    EXPECT_EQ(texture_quad_batch->vertex_count, 48u);
    for (const GlCall& bind : recgl_calls_named("glBindTextureUnit")) EXPECT_LT(bind.args[0], 16);
}

TEST_F(Textures, AFullBatchFlushesOnceEvenWhenItsUnitsAreTakenToo)
{
    // A batch built by hand whose vertices run out together with its units.
    setup_quietly();
    RenderBatch* batch = texture_quad_batch;
    batch->max_vertices = 12;  // two quads fit below the storage's end
    max_textures = 1;
    batch_draw_texture(batch, 1, mat4Identity(), {1, 1, 1, 1});
    batch_draw_texture(batch, 2, mat4Identity(), {1, 1, 1, 1});
    // The second quad found the only unit taken and flushed the first, so the batch again holds
    // one quad and has no unit free when the third arrives.
    EXPECT_EQ(recgl_calls_named("glDrawArrays").size(), 1u);
    recgl.calls.clear();
    // Six more would fill it, and its one unit is taken: still one flush.
    batch_draw_texture(batch, 3, mat4Identity(), {1, 1, 1, 1});
    EXPECT_EQ(recgl_calls_named("glDrawArrays").size(), 1u);
    EXPECT_EQ(recgl_calls_named("glBindTextureUnit").back().args, (std::vector<double>{0, 3}));
}

struct ChannelCase {
    int channels;
    friend void PrintTo(const ChannelCase& c, std::ostream* os) { *os << c.channels << " channels"; }
};

class LoadTexture : public Textures, public testing::WithParamInterface<ChannelCase> {};

TEST_P(LoadTexture, UploadsRgbaTopRowFirstAndLogsTheFileChannels)
{
    const int channels = GetParam().channels;
    const int width = 3, height = 2;
    std::vector<uint8_t> pixels;
    std::string path = write_png(width, height, channels, &pixels);
    // A name other than 1 shows that the return value, the log line and the calls all use the name
    // OpenGL gave out.
    recgl.next_texture = 5;

    start_stdout_capture();
    Texture id = load_texture(path.c_str());
    fflush(stdout);
    // The log gives the file's own channel count, while the upload below is four bytes a pixel for
    // every case.
    EXPECT_EQ(stop_stdout_capture(),
              "[Texture 5, " + path + "] Loaded successfully (3x2, " + std::to_string(channels) + " channels)\n");
    EXPECT_EQ(id, 5u);

    Texts expected = texture_object_calls(5);
    expected.push_back("glTextureStorage2D(5, 1, 32856, 3, 2)");
    expected.push_back("glTextureSubImage2D(5, 0, 0, 0, 3, 2, 6408, 5121)");
    EXPECT_EQ(recgl_call_texts(), expected);
    auto uploads = recgl_calls_named("glTextureSubImage2D");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].bytes, as_rgba(pixels, channels));
}

INSTANTIATE_TEST_SUITE_P(Channels, LoadTexture,
                         testing::Values(ChannelCase{1}, ChannelCase{2}, ChannelCase{3}, ChannelCase{4}));

TEST_F(Textures, AnImageAtTheSizeLimitLoads)
{
    // Both sides equal the limit, which must still be accepted; 9x9 under the same limit is
    // refused in ImagesLargerThanTheGlLimitAreRefused.
    recgl.max_texture_size = 8;
    std::vector<uint8_t> pixels;
    std::string path = write_png(8, 8, 4, &pixels);
    start_stdout_capture();
    load_texture(path.c_str());
    fflush(stdout);
    stop_stdout_capture();
    EXPECT_EQ(recgl_calls_named("glTextureStorage2D").size(), 1u);
    EXPECT_EQ(recgl_nth_call("glTextureSubImage2D").bytes, as_rgba(pixels, 4));
}

// 16-bit PNM files: each sample v, most significant byte first, uploads as
// round(v * 255 / 65535), in the file's own channels expanded to RGBA.
// The samples' two bytes differ, so a decoder keeping the low byte, or
// reading them the wrong way round, shows.
TEST_F(Textures, SixteenBitPnmFilesUploadTheirSamplesScaledTo8Bits)
{
    struct Pnm {
        const char* magic;
        int channels;
    };
    for (Pnm pnm : {Pnm{"P5", 1}, Pnm{"P6", 3}}) {
        SCOPED_TRACE(pnm.magic);
        std::string bytes = std::string(pnm.magic) + "\n3 2\n65535\n";
        std::vector<uint8_t> pixels;
        for (int i = 0; i < 3 * 2 * pnm.channels; i++) {
            // The first sample is 0x0AA5, or 2725, and 2725 * 255 / 65535 is 10.6, stored as 11.
            // Taking just the high byte would give 10, so cutting off differs from scaling at
            // once. The masks keep both values within a byte, as 10 + 31 * i passes 255 from i = 8
            // on.
            unsigned high = (10 + 31 * i) & 0xFF, low = (0xA5 - i) & 0xFF;
            bytes.push_back(static_cast<char>(high));
            bytes.push_back(static_cast<char>(low));
            double exact = (high * 256.0 + low) * 255.0 / 65535.0;
            pixels.push_back(static_cast<uint8_t>(exact + 0.5));
        }
        std::string path = write_bytes(bytes);
        // Without this the calls of the file before would still be in the record, and the upload
        // looked up below could be that file's.
        recgl.calls.clear();
        start_stdout_capture();
        load_texture(path.c_str());
        EXPECT_THAT(stop_stdout_capture(),
                    HasSubstr("Loaded successfully (3x2, " + std::to_string(pnm.channels) + " channels)"));
        EXPECT_EQ(recgl_nth_call("glTextureSubImage2D").bytes, as_rgba(pixels, pnm.channels));
    }
}

// 8-bit binary PNM files give their very samples: a grey sample g as
// (g, g, g, 255), an RGB pixel with alpha 255, top row first. Written by
// hand, with a comment and uneven white space in the header, and samples
// that tell rows, columns and channels apart.
TEST_F(Textures, EightBitBinaryPnmFilesUploadTheirExactTexels)
{
    struct Pnm {
        const char* name;
        std::string bytes;
        int channels;
        std::vector<uint8_t> rgba;  // 3x2, top row first
    };
    // The pixel strings are built with explicit lengths because they contain zero bytes, at which
    // a plain C string would end. The two headers separate their fields differently, by newlines
    // and a comment or by a space and a tab.
    const Pnm files[] = {
        {"P5", std::string("P5\n# grey\n3 2\n255\n") + std::string("\x00\x7f\xff\x01\x80\xfe", 6), 1,
         {0x00, 0x00, 0x00, 0xff, 0x7f, 0x7f, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff,
          0x01, 0x01, 0x01, 0xff, 0x80, 0x80, 0x80, 0xff, 0xfe, 0xfe, 0xfe, 0xff}},
        {"P6", std::string("P6 3\t2\n255\n") +
                   std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\x10\x20\x30\x40\x50\x60\xfa\xfb\xfc", 18),
         3,
         {0xff, 0x00, 0x00, 0xff, 0x00, 0xff, 0x00, 0xff, 0x00, 0x00, 0xff, 0xff,
          0x10, 0x20, 0x30, 0xff, 0x40, 0x50, 0x60, 0xff, 0xfa, 0xfb, 0xfc, 0xff}},
    };
    for (const Pnm& pnm : files) {
        SCOPED_TRACE(pnm.name);
        std::string path = write_bytes(pnm.bytes);
        recgl.calls.clear();
        start_stdout_capture();
        load_texture(path.c_str());
        EXPECT_THAT(stop_stdout_capture(),
                    HasSubstr("Loaded successfully (3x2, " + std::to_string(pnm.channels) + " channels)"));
        const std::vector<double> storage = recgl_nth_call("glTextureStorage2D").args;
        // The first argument is left out because it is the texture's name, which changes from file
        // to file within this test.
        EXPECT_EQ(std::vector<double>(storage.begin() + 1, storage.end()), (std::vector<double>{1, GL_RGBA8, 3, 2}));
        EXPECT_EQ(recgl_nth_call("glTextureSubImage2D").bytes, std::string(pnm.rgba.begin(), pnm.rgba.end()));
    }
}

// Samples of any maximum value from 1 to 65535 are scaled to 0-255,
// rounded: white of maximum 1 is 0xFF, 1000 of maximum 1000 too, 500 of
// it 0x80 (127.5 rounded up), 0xDE03 of 65535 0xDD (not its high byte).
TEST_F(Textures, PnmSamplesAreScaledByTheirMaximumValue)
{
    struct Case {
        std::string bytes;
        std::string rgba;
    };
    // A maximum up to 255 has one byte per sample, a larger one two bytes with the high byte
    // first: 1000 is 03 E8 and 500 is 01 F4. For the maximum of 3, samples 1, 2 and 3 become 85,
    // 170 and 255, which are 0x55, 0xAA and 0xFF.
    const Case cases[] = {
        {std::string("P5 2 1 1\n\x01\x00", 11), std::string("\xFF\xFF\xFF\xFF\x00\x00\x00\xFF", 8)},
        {std::string("P5 2 1 1000\n\x03\xE8\x01\xF4", 16), std::string("\xFF\xFF\xFF\xFF\x80\x80\x80\xFF", 8)},
        {std::string("P5 1 1 65535\n\xDE\x03", 15), std::string("\xDD\xDD\xDD\xFF", 4)},
        {std::string("P6 1 1 3\n\x01\x02\x03", 12), std::string("\x55\xAA\xFF\xFF", 4)},
    };
    for (const Case& c : cases) {
        // Names the case by its header line, such as "P5 2 1 1", and leaves the binary samples out
        // of the message.
        SCOPED_TRACE(c.bytes.substr(0, c.bytes.find('\n')));
        std::string path = write_bytes(c.bytes);
        recgl.calls.clear();
        start_stdout_capture();
        load_texture(path.c_str());
        EXPECT_THAT(stop_stdout_capture(), HasSubstr("Loaded successfully"));
        EXPECT_EQ(recgl_nth_call("glTextureSubImage2D").bytes, c.rgba);
    }
}

TEST_F(TexturesDeathTest, UnreadableImagesEndTheProcessWith255AndNoUpload)
{
    std::vector<uint8_t> pixels;
    const std::string png = read_file(write_png(4, 4, 3, &pixels));
    struct Bad {
        const char* what;
        std::string path;
        const char* reason;
    };
    // The signature and header chunk of a PNG take 33 bytes, so a cut at 45 keeps the size and
    // loses nearly all that follows. The truncated case must stay at index 3, where the check
    // below looks for it.
    const Bad bad[] = {
        {"missing", temp_file("-missing.png"), "can't fopen"},
        {"not an image", write_bytes("this is plain text, not a picture"), "unknown image type"},
        {"empty", write_bytes(""), "empty file"},
        // The header decodes, the pixel data is cut off.
        {"truncated", write_bytes(png.substr(0, 45)), "PNG file is truncated"},
    };
    int w = 0, h = 0, n = 0;
    // Makes sure that the cut file gets as far as its pixels. If the header were damaged too, the
    // case would test the same early refusal as the text file.
    ASSERT_TRUE(stbi_info(bad[3].path.c_str(), &w, &h, &n)) << "the cut file should keep its header";
    for (const Bad& b : bad) {
        ChildStdout out = child_stdout_file();
        // The load runs in a child because it ends the process. EXPECT_EXIT itself matches
        // standard error, which has to be empty here, so standard output goes to a file and is
        // compared afterwards.
        EXPECT_EXIT(child_run(out,
                              [&] {
                                  print_gl_calls();
                                  load_texture(b.path.c_str());
                              }),
                    ExitedWithCode(255), Eq(""))
            << b.what;
        // Each child makes its texture from the parent's unchanged state, so the name is 1 every
        // time. Comparing the whole output also proves that no storage or upload call was made
        // before the exit.
        EXPECT_EQ(child_stdout_text(out), lines(texture_object_calls(1)) + "[Texture 1, " + b.path +
                                              "] Failed to load image data: " + b.reason + "\n")
            << b.what;
    }
}

// Files the old decoder went wrong on, and their sound neighbours: a JPEG
// whose Huffman table declares more codes than a table holds, a PNM whose
// header numbers overflow an int or whose samples have no 8-bit value, a
// TGA that stops inside its pixels. Each is refused with its reason; the
// sound files load.
TEST_F(TexturesDeathTest, FilesTheDecoderWouldMishandleAreRefused)
{
    const std::string fuzz = std::string(VOSTREL_SOURCE_DIR) + "/tests/fuzz/";
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;  // null: loads
    };
    // Several cases sit on either side of a boundary. Width 2147483647 still fits an int and is
    // refused for its size, while 2147483648 fails in parsing. The maximum value is tried at 0 and
    // 65536, just outside 1 to 65535. The 2x3 TGA needs 18 bytes of pixels and has 7.
    const Case cases[] = {
        {"sound JPEG", read_file(fuzz + "corpus/image/tiny.jpg"), nullptr},
        {"sound PPM", read_file(fuzz + "corpus/image/tiny.ppm"), nullptr},
        {"largest int width", "P5\n# width\n2147483647 1\n255\n",
         "image is 2147483647x1, larger than GL_MAX_TEXTURE_SIZE 16384"},
        // Refused for the stray bytes before the table, which libjpeg-turbo
        // skips with a warning.
        {"overfull Huffman table", read_file(fuzz + "regressions/image/jpeg-huffman-overflow.jpg"),
         "Corrupt JPEG data: 1 extraneous bytes before marker 0xdb"},
        // Fill bytes before the start-of-image marker make no JPEG.
        {"overfull Huffman table after fill bytes",
         read_file(fuzz + "regressions/image/jpeg-huffman-overflow-after-fill.jpg"), "unknown image type"},
        {"width past int", "P5\n2147483648 1\n255\n", "integer parse overflow"},
        // Uncompressed true-colour, 2x3, 24 bits, whose pixels stop after the
        // first row and one byte: once loaded with zeros for the rest.
        {"TGA cut inside its pixels",
         std::string("\0\0\x02\0\0\0\0\0\0\0\0\0\x02\0\x03\0\x18\x20\x10\x20\x30\x40\x50\x60\x70", 25),
         "TGA file truncated"},
        {"PNM of maximum value 0", std::string("P5 1 1 0\n\0", 11), "PNM maximum value 0 is not 1 to 65535"},
        {"PNM of maximum value 65536", std::string("P5 1 1 65536\n\0\0", 15),
         "PNM maximum value 65536 is not 1 to 65535"},
        {"PNM sample above its maximum", std::string("P5 2 1 1\n\x01\x02", 11), "PNM sample above its maximum value"},
        {"height past int", "P6 1 99999999999 255 ", "integer parse overflow"},
        {"maximum past int", "P5\n1 1\n#\n6111111111\n", "integer parse overflow"},
    };
    for (const Case& c : cases) {
        // An input with hardly any bytes would be refused for being so, whatever the case was
        // meant to show, so it is caught before the load.
        ASSERT_GT(c.bytes.size(), 2u) << c.what;
        std::string path = write_bytes(c.bytes);
        ChildStdout out = child_stdout_file();
        EXPECT_EXIT(child_run(out,
                              [&] {
                                  load_texture(path.c_str());
                                  // A load that succeeds returns, so the child has to end itself,
                                  // with 0. A refusal never gets here, having already exited with
                                  // 255.
                                  exit(0);
                              }),
                    ExitedWithCode(c.reason == nullptr ? 0 : 255), Eq(""))
            << c.what;
        const std::string line = "[Texture 1, " + path + "] ";
        // GL calls are not printed in these children, so a refused file must leave this one line
        // and nothing else. For a sound file the start of the line is enough, as its size and
        // channels vary.
        if (c.reason == nullptr)
            EXPECT_THAT(child_stdout_text(out), HasSubstr(line + "Loaded successfully")) << c.what;
        else
            EXPECT_EQ(child_stdout_text(out), line + "Failed to load image data: " + c.reason + "\n") << c.what;
    }
}

TEST_F(TexturesDeathTest, ImagesLargerThanTheGlLimitAreRefused)
{
    struct Size {
        int width;
        int height;
    };
    // One image is too wide only, one too tall only, and the last exceeds the limit of 8 by a
    // single texel each way, so a check of one side alone would let a case through.
    for (Size size : {Size{16, 4}, Size{4, 16}, Size{9, 9}}) {
        recgl_fresh_library();
        // Set after the library is made fresh, so that the reset cannot undo it, and before the
        // child starts, so that the child sees it.
        recgl.max_texture_size = 8;
        std::vector<uint8_t> pixels;
        std::string path = write_png(size.width, size.height, 4, &pixels);
        ChildStdout out = child_stdout_file();
        EXPECT_EXIT(child_run(out,
                              [&] {
                                  print_gl_calls();
                                  load_texture(path.c_str());
                              }),
                    ExitedWithCode(255), Eq(""));
        const std::string dimensions = std::to_string(size.width) + "x" + std::to_string(size.height);
        const std::string text = child_stdout_text(out);
        const std::string prefix = lines(texture_object_calls(1)) + "[Texture 1, " + path + "] Failed to load image data: ";
        // Fatal because the next line cuts the text at prefix.size(), and substr throws when that
        // lies past the end.
        ASSERT_EQ(text.substr(0, prefix.size()), prefix) << dimensions;
        const std::string reason = text.substr(prefix.size());
        EXPECT_THAT(reason, AllOf(HasSubstr(dimensions), HasSubstr("GL_MAX_TEXTURE_SIZE 8")));
        // The first newline must be the last character, so the reason is a single line that is
        // properly ended.
        EXPECT_EQ(reason.find('\n'), reason.size() - 1) << "one line: " << reason;
    }
}

TEST_F(TexturesDeathTest, DrawingBeforeSetupAborts)
{
    // The report names the function called, not the one it calls on to.
    const auto names_the_missing_call = [](const char* function) {
        // The leading space with the namespace and the closing parenthesis pin the whole name:
        // "draw_texture(" does not match a report from draw_texture_trans.
        return AllOf(HasSubstr("texture_quad_batch != NULL"),
                     HasSubstr("texture_quad_batch is null, was setup_textures() called?"),
                     HasSubstr("src/textures.cpp"), HasSubstr(std::string(" vostrel::") + function + "("));
    };
    EXPECT_EXIT(draw_texture(1, {1, 1}, {1, 1}, {1, 1, 1, 1}), KilledBySignal(SIGABRT),
                names_the_missing_call("draw_texture"));
    EXPECT_EXIT(draw_texture_trans(1, mat4Identity(), {1, 1, 1, 1}), KilledBySignal(SIGABRT),
                names_the_missing_call("draw_texture_trans"));
}

// The program each draw of a frame makes current: the one-unit form (6) of
// the batch's program (3) while every unit the draw took holds one texture.
struct OneTextureCase {
    const char* name;
    std::vector<Texture> textures;  // of the quads, in order
    std::vector<double> programs;   // of the glUseProgram calls up to the end-of-frame one
};

void PrintTo(const OneTextureCase& c, std::ostream* out)
{
    *out << c.name;
}

class OneTexture : public Textures, public testing::WithParamInterface<OneTextureCase> {};

TEST_P(OneTexture, EachDrawUsesTheFormOnlyWhenItsUnitsHoldOneTexture)
{
    setup_quietly();
    const auto* data = static_cast<TextureQuadBatchData*>(texture_quad_batch->data);
    ASSERT_EQ(data->program, 3u);
    ASSERT_EQ(data->one_unit_program, 6u);
    for (Texture t : GetParam().textures) draw_texture(t, {0, 0}, {1, 1}, {1, 1, 1, 1});
    flush();
    std::vector<double> programs;
    // Program 0 is what the end of a draw at the end of the frame puts back, so it is left out and
    // the list keeps one entry for each draw.
    for (const GlCall& call : recgl_calls_named("glUseProgram"))
        if (call.args[0] != 0) programs.push_back(call.args[0]);
    EXPECT_EQ(programs, GetParam().programs);
    // The one-unit form may be used for a draw but must not stay behind in the batch.
    EXPECT_EQ(texture_quad_batch->shader, 3u) << "the batch's own program outside a draw";
}

std::vector<Texture> repeated(Texture t, int n)
{
    return std::vector<Texture>(static_cast<size_t>(n), t);
}

std::vector<Texture> joined(std::vector<Texture> a, const std::vector<Texture>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// With 32 units, 40 quads of one texture make two draws and both use the form. In 7, 8, 7, 7 the
// first and last units agree, so comparing those two alone would miss the 8. MixedThenOne puts its
// 8 among the first 32 quads, so the first draw uses 3 and the second 6; OneThenMixed is the
// reverse. With no quads, flush still makes program 3 current.
INSTANTIATE_TEST_SUITE_P(
    Draws, OneTexture,
    testing::Values(OneTextureCase{"NoQuads", {}, {3}}, OneTextureCase{"OneQuad", {7}, {6}},
                    OneTextureCase{"FortyOfOne", repeated(7, 40), {6, 6}},
                    OneTextureCase{"SecondTextureLast", joined(repeated(7, 5), {8}), {3}},
                    OneTextureCase{"SecondTextureFirstBack", {7, 8, 7, 7}, {3}},
                    // The 33rd quad starts a draw of its own, of one texture.
                    OneTextureCase{"MixedThenOne", joined(joined({8}, repeated(7, 31)), repeated(7, 3)), {3, 6}},
                    OneTextureCase{"OneThenMixed", joined(repeated(7, 32), {7, 8}), {6, 3}}),
    [](const testing::TestParamInfo<OneTextureCase>& info) { return std::string(info.param.name); });

// Another textured batch rebinding unit 0 before the first one is flushed:
// the flush made the form current, the callback finds the units no longer
// hold one texture and makes the batch's program current for the draw.
RenderBatch* other_batch = nullptr;

void create_other_batch()
{
    // The new batch is passed on through a global because the function given to
    // recgl_setup_quietly takes no arguments and its caller gets no result back.
    other_batch = create_texture_quad_batch();
}

TEST_F(Textures, AUnitReboundByAnotherBatchPutsTheProgramBackForTheDraw)
{
    setup_quietly();
    recgl_setup_quietly(create_other_batch);
    RenderBatch* other = other_batch;
    for (int n = 0; n < 3; n++) draw_texture(7, {0, 0}, {1, 1}, {1, 1, 1, 1});
    // Each batch counts its units from 0, but the units themselves belong to OpenGL and are
    // shared. This bind therefore puts texture 8 into unit 0, where the first batch had 7, without
    // the first batch being drawn.
    batch_draw_texture(other, 8, mat4Identity(), {1, 1, 1, 1});
    recgl.calls.clear();

    flush();
    const auto* data = static_cast<TextureQuadBatchData*>(other->data);
    // The first batch's three quads are 18 vertices and 720 bytes. The other batch then draws its
    // one quad with its own one-unit form, as the single unit it took holds one texture; that
    // program's name is read from its data instead of being assumed.
    EXPECT_EQ(recgl_call_texts(),
              (Texts{"glUseProgram(6)", "glUseProgram(3)", "glNamedBufferSubData(1, 0, 720)", "glBindVertexArray(1)",
                     "glDrawArrays(4, 0, 18)", "glBindVertexArray(0)", "glUseProgram(0)",
                     "glUseProgram(" + std::to_string(data->one_unit_program) + ")",
                     "glNamedBufferSubData(2, 0, 240)", "glBindVertexArray(2)", "glDrawArrays(4, 0, 6)",
                     "glBindVertexArray(0)", "glUseProgram(0)"}));
}

// The same with unit 1 rebound and unit 0 left as it was: every unit the
// draw took is compared, not only those after the first two.
TEST_F(Textures, UnitOneReboundByAnotherBatchPutsTheProgramBackForTheDraw)
{
    setup_quietly();
    recgl_setup_quietly(create_other_batch);
    for (int n = 0; n < 3; n++) draw_texture(7, {0, 0}, {1, 1}, {1, 1, 1, 1});
    // Texture 7 goes into unit 0 again and 8 into unit 1, so the first batch's units hold 7, 8 and
    // 7 when it is drawn.
    batch_draw_texture(other_batch, 7, mat4Identity(), {1, 1, 1, 1});
    batch_draw_texture(other_batch, 8, mat4Identity(), {1, 1, 1, 1});
    recgl.calls.clear();

    flush();
    const Texts calls = recgl_call_texts();
    // Guards the indexing below, which reaches the fifth call: two program changes, the upload and
    // the vertex array come before the draw.
    ASSERT_GE(calls.size(), 5u);
    EXPECT_EQ(calls[0], "glUseProgram(6)");
    EXPECT_EQ(calls[1], "glUseProgram(3)") << "the batch's program for a draw whose unit 1 holds another texture";
    EXPECT_EQ(calls[4], "glDrawArrays(4, 0, 18)");
}

// A form that does not link is no error: it is deleted, nothing is logged,
// and every draw uses the batch's program.
TEST_F(Textures, AOneUnitFormThatDoesNotLinkLeavesTheBatchItsProgram)
{
    // Only the link of program 6 is made to fail: the hook changes the status as that call is
    // recorded, after program 3 has linked and before the status of 6 is read.
    recgl.on_call = [](const GlCall& call) {
        if (call.name == "glLinkProgram" && call.args[0] == 6) recgl.link_status = GL_FALSE;
    };
    start_stdout_capture();
    setup_textures();
    fflush(stdout);
    std::string log = stop_stdout_capture();
    // The hook and the status are put back so that the failure stays limited to that one link.
    recgl.on_call = nullptr;
    recgl.link_status = GL_TRUE;

    EXPECT_EQ(log, program_lines(1, "assets/texture.frag", "assets/texture.vert"));
    // A one_unit_program of 0 stands for having no such form, and the batch must then draw with
    // its own program.
    EXPECT_EQ(static_cast<TextureQuadBatchData*>(texture_quad_batch->data)->one_unit_program, 0u);
    EXPECT_EQ(recgl_nth_call("glDeleteProgram").args, std::vector<double>{6});
    recgl.calls.clear();
    for (int n = 0; n < 3; n++) draw_texture(7, {0, 0}, {1, 1}, {1, 1, 1, 1});
    flush();
    // Three quads of one texture would be drawn with program 6 if the form existed, so program 3
    // here shows the fallback at work.
    EXPECT_EQ(recgl_nth_call("glUseProgram").args, std::vector<double>{3});
}
