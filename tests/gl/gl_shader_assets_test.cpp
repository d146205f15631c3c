// The four shader files in assets/ build on llvmpipe and provide what the
// batches rely on: fixed input locations, the camera block at binding point
// 0, and samplers on fixed units.
#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <glad/gl.h>

#include "quad.hpp"
#include "textures.hpp"
#include "xvfb_gl.hpp"

namespace {

// One vertex shader input as the program reports it. Names are not kept, so renaming an input in a
// shader leaves the tests passing, while moving it or changing its type does not.
struct Input {
    GLint location;
    GLenum type;

    friend bool operator==(const Input&, const Input&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Input& input)
    {
        // The type is printed in hex, as GL headers write enums, and the stream is set back to
        // decimal for whatever is printed next.
        return out << "{location " << input.location << ", type 0x" << std::hex << input.type
                   << std::dec << "}";
    }
};

struct AssetPair {
    const char* name;
    void (*setup)();
    // The address of the global pointer, not its value: the table is built before setup runs, so
    // the batch can only be looked up afterwards.
    RenderBatch** batch;
    const char* fragment_path;
    const char* vertex_path;
    // In rising order of location, because the test sorts what it finds that way before comparing.
    std::vector<Input> inputs;
    int samplers;  // on units 0 .. samplers - 1
};

// GoogleTest finds this by argument-dependent lookup and prints the pair's name for the parameter.
void PrintTo(const AssetPair& pair, std::ostream* out)
{
    *out << pair.name;
}

const AssetPair ASSET_PAIRS[] = {
    {"ColouredQuads", setup_quads, &quad_batch, "assets/quad.frag", "assets/quad.vert",
     {{0, GL_FLOAT_VEC3}, {1, GL_FLOAT_VEC4}}, 0},
    {"TexturedQuads", setup_textures, &texture_quad_batch, "assets/texture.frag",
     "assets/texture.vert", {{0, GL_FLOAT_VEC3}, {1, GL_FLOAT_VEC4}, {2, GL_FLOAT_VEC2}, {3, GL_FLOAT}},
     32},
};

GLint resource_property(GLuint program, GLenum interface, GLuint index, GLenum property)
{
    // GL leaves the value alone on an error, so a failed query reads as -1. For GL_BLOCK_INDEX, -1
    // is also the proper answer for a uniform outside any block.
    GLint value = -1;
    glGetProgramResourceiv(program, interface, index, 1, &property, 1, nullptr, &value);
    return value;
}

GLint active_resources(GLuint program, GLenum interface)
{
    // A failed query stays at -1, which fails the count checks and makes loops over the resources
    // run zero times.
    GLint count = -1;
    glGetProgramInterfaceiv(program, interface, GL_ACTIVE_RESOURCES, &count);
    return count;
}

bool is_sampler(GLenum type)
{
    return type == GL_SAMPLER_2D;
}

// GlTest supplies the fixture, so only the parameter interface is added here.
class GlShaderAssets : public GlTest, public testing::WithParamInterface<AssetPair> {
protected:
    GLuint build()
    {
        // Setup must come first, since the batch pointer is read after it; with no batch the
        // result is 0, which GL never uses as a program name.
        GetParam().setup();
        RenderBatch* batch = *GetParam().batch;
        return batch == nullptr ? 0 : batch->shader;
    }
};

TEST_P(GlShaderAssets, BuildLogsEveryStageInOrder)
{
    const AssetPair& pair = GetParam();
    // The capture starts before the build, because the lines under test are printed during it.
    start_stdout_capture();
    GLuint program = build();
    fflush(stdout);
    std::vector<std::string> lines = split_lines(stop_stdout_capture());
    ASSERT_NE(program, 0u);
    // Two compile, two attach, one link and two delete lines. The assertion also guards the
    // indexing of lines below.
    ASSERT_EQ(lines.size(), 7u) << testing::PrintToString(lines);

    // The shader names come from GL; everything else is fixed.
    int fragment = 0;
    int vertex = 0;
    // The %d stays in the text so that the same string serves as the sscanf pattern and later as
    // the snprintf format.
    std::string fragment_line = "[Shader %d, " + std::string(pair.fragment_path) + "] Compiled successfully";
    std::string vertex_line = "[Shader %d, " + std::string(pair.vertex_path) + "] Compiled successfully";
    // sscanf returns 1 once the number is read, even if the text after it differs; the full
    // comparison at the end checks the rest.
    ASSERT_EQ(sscanf(lines[0].c_str(), fragment_line.c_str(), &fragment), 1) << lines[0];
    ASSERT_EQ(sscanf(lines[1].c_str(), vertex_line.c_str(), &vertex), 1) << lines[1];

    // Formats with one %d leave b unused, which snprintf allows.
    auto format = [](const char* text, int a, int b = 0) {
        char line[256];
        snprintf(line, sizeof line, text, a, b);
        return std::string(line);
    };
    int p = static_cast<int>(program);
    // The fragment shader is compiled first, but the vertex shader is attached and deleted first.
    std::vector<std::string> expected = {
        format(fragment_line.c_str(), fragment),
        format(vertex_line.c_str(), vertex),
        format("[Shader %d] Attached to program %d", vertex, p),
        format("[Shader %d] Attached to program %d", fragment, p),
        format("[Program %d] Linked successfully", p),
        format("[Shader %d] Deleted successfully", vertex),
        format("[Shader %d] Deleted successfully", fragment),
    };
    EXPECT_EQ(lines, expected);
    EXPECT_NE(fragment, vertex);
}

TEST_P(GlShaderAssets, ProgramReadsTheVertexFieldsAtFixedLocations)
{
    GLuint program = build();
    ASSERT_NE(program, 0u);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    ASSERT_EQ(linked, GL_TRUE);

    std::vector<Input> inputs;
    for (GLint i = 0; i < active_resources(program, GL_PROGRAM_INPUT); i++) {
        auto index = static_cast<GLuint>(i);
        inputs.push_back({resource_property(program, GL_PROGRAM_INPUT, index, GL_LOCATION),
                          static_cast<GLenum>(resource_property(program, GL_PROGRAM_INPUT, index, GL_TYPE))});
    }
    // GL promises no order for its resources, so they are sorted by location.
    std::sort(inputs.begin(), inputs.end(),
              [](const Input& a, const Input& b) { return a.location < b.location; });
    EXPECT_EQ(inputs, GetParam().inputs);

    ASSERT_EQ(active_resources(program, GL_PROGRAM_OUTPUT), 1);
    EXPECT_EQ(resource_property(program, GL_PROGRAM_OUTPUT, 0, GL_TYPE), GL_FLOAT_VEC4);
}

// Two column-major mat4 at offsets 0 and 64 of a 128-byte block that reads
// binding point 0 without any call from the program's side.
TEST_P(GlShaderAssets, CameraBlockIsReadAtBindingPointZero)
{
    GLuint program = build();
    ASSERT_NE(program, 0u);

    ASSERT_EQ(active_resources(program, GL_UNIFORM_BLOCK), 1);
    EXPECT_EQ(resource_property(program, GL_UNIFORM_BLOCK, 0, GL_BUFFER_BINDING), 0);
    EXPECT_EQ(resource_property(program, GL_UNIFORM_BLOCK, 0, GL_BUFFER_DATA_SIZE), 128);

    std::vector<GLint> offsets;
    for (GLint i = 0; i < active_resources(program, GL_UNIFORM); i++) {
        auto index = static_cast<GLuint>(i);
        // The block is the only one, so its index is 0; samplers report -1 and are skipped.
        if (resource_property(program, GL_UNIFORM, index, GL_BLOCK_INDEX) != 0) continue;
        EXPECT_EQ(resource_property(program, GL_UNIFORM, index, GL_TYPE), GL_FLOAT_MAT4);
        EXPECT_EQ(resource_property(program, GL_UNIFORM, index, GL_IS_ROW_MAJOR), GL_FALSE);
        // Four columns 16 bytes apart make 64 bytes a matrix, hence the offsets 0 and 64 and the
        // size 128.
        EXPECT_EQ(resource_property(program, GL_UNIFORM, index, GL_MATRIX_STRIDE), 16);
        offsets.push_back(resource_property(program, GL_UNIFORM, index, GL_OFFSET));
    }
    std::sort(offsets.begin(), offsets.end());
    EXPECT_EQ(offsets, (std::vector<GLint>{0, 64}));
}

// The system sets no uniform, so every uniform outside the block must be a
// sampler whose unit the shader text fixes.
TEST_P(GlShaderAssets, SamplersSitOnFixedUnitsAndNothingElseNeedsSetting)
{
    GLuint program = build();
    ASSERT_NE(program, 0u);

    std::vector<GLint> units;
    for (GLint i = 0; i < active_resources(program, GL_UNIFORM); i++) {
        auto index = static_cast<GLuint>(i);
        if (resource_property(program, GL_UNIFORM, index, GL_BLOCK_INDEX) != -1) continue;
        auto type = static_cast<GLenum>(resource_property(program, GL_UNIFORM, index, GL_TYPE));
        ASSERT_TRUE(is_sampler(type)) << "uniform " << i << " of type 0x" << std::hex << type
                                      << " would need setting";
        // An array of samplers is one resource; its elements sit at
        // consecutive locations.
        GLint location = resource_property(program, GL_UNIFORM, index, GL_LOCATION);
        // GL_ARRAY_SIZE is 1 for a uniform that is not an array, so single samplers take the same
        // path.
        for (GLint element = 0; element < resource_property(program, GL_UNIFORM, index, GL_ARRAY_SIZE); element++) {
            GLint unit = -1;
            // The value of a sampler uniform is its texture unit.
            glGetUniformiv(program, location + element, &unit);
            units.push_back(unit);
        }
    }
    std::sort(units.begin(), units.end());

    // 32 samplers expect units 0 to 31 once each, so two sharing a unit fail; 0 samplers expect an
    // empty list.
    std::vector<GLint> expected(static_cast<size_t>(GetParam().samplers));
    for (size_t i = 0; i < expected.size(); i++) expected[i] = static_cast<GLint>(i);
    EXPECT_EQ(units, expected);
}

INSTANTIATE_TEST_SUITE_P(Pairs, GlShaderAssets, testing::ValuesIn(ASSET_PAIRS),
                         [](const testing::TestParamInfo<AssetPair>& info) {
                             // The name becomes the end of the test's name, so it must be unique
                             // and hold only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

}  // namespace
