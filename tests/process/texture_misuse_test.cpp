// Textures misused in processes of their own on a real context: drawing a
// destroyed texture, with any of the calls that draw one, and destroying a
// render target's texture with destroy_texture end with an assertion that
// names the call, exactly.
#include <ostream>
#include <regex>
#include <string>

#include "support.hpp"

namespace {

const std::string PROBE = VOSTREL_TEXTURE_MISUSE_PROBE;

// One row for each misuse. The argument serves twice: the probe gets it on its command line, and
// the test's name is made from it, so no two rows may share one.
struct Misuse {
    const char* argument;
    const char* file;       // where the assertion is, under src/
    // Library types stand here without their namespace and the pointer star without a space;
    // assertion_report makes both optional in its pattern, so one spelling matches GCC and clang.
    const char* function;   // as the assertion report prints it
    // Compared as literal text, quotes and message included, so the variable must be spelled as
    // the assertion spells it: id in some rows, texture or t in others.
    const char* assertion;  // the failed expression
};

const Misuse MISUSES[] = {
    {"destroyed-draw_texture", "textures", "void vostrel::draw_texture(Texture, vec2, vec2, vec4)",
     "!texture_was_destroyed(id) && \"draw_texture: texture was destroyed\""},
    {"destroyed-draw_texture_trans", "textures", "void vostrel::draw_texture_trans(Texture, mat4, vec4)",
     "!texture_was_destroyed(id) && \"draw_texture_trans: texture was destroyed\""},
    {"destroyed-batch_draw_texture", "textures", "void vostrel::batch_draw_texture(RenderBatch*, Texture, mat4, vec4)",
     "!texture_was_destroyed(texture) && \"batch_draw_texture: texture was destroyed\""},
    {"destroyed-draw_texture_region", "textures", "void vostrel::draw_texture_region(Texture, vec4, vec2, vec2, vec4)",
     "!texture_was_destroyed(id) && \"draw_texture_region: texture was destroyed\""},
    {"destroyed-draw_texture_region_trans", "textures", "void vostrel::draw_texture_region_trans(Texture, vec4, mat4, vec4)",
     "!texture_was_destroyed(id) && \"draw_texture_region_trans: texture was destroyed\""},
    {"destroyed-batch_draw_texture_region", "textures",
     "void vostrel::batch_draw_texture_region(RenderBatch*, Texture, vec4, mat4, vec4)",
     "!texture_was_destroyed(texture) && \"batch_draw_texture_region: texture was destroyed\""},
    {"destroyed-canvas_sprite", "canvas", "void vostrel::canvas_sprite(Texture, vec4, vec2, vec2, vec4)",
     "!texture_was_destroyed(t) && \"canvas_sprite: texture was destroyed\""},
    {"destroyed-canvas_sprite_rotated", "canvas", "void vostrel::canvas_sprite_rotated(Texture, vec4, vec2, vec2, float, vec4)",
     "!texture_was_destroyed(t) && \"canvas_sprite_rotated: texture was destroyed\""},
    {"destroy_texture-of-a-target", "texture_objects", "void vostrel::destroy_texture(Texture)",
     "!texture_records.data[id].of_render_target && \"destroy_texture: the texture of a render target, which "
     "destroy_render_target frees with the target\""},
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Misuse.
// Without it a failure would show the parameter as raw bytes.
std::ostream& operator<<(std::ostream& out, const Misuse& misuse)
{
    return out << misuse.argument;
}

// OnXvfb already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class TextureMisuse : public OnXvfb, public ::testing::WithParamInterface<Misuse> {};

}  // namespace

TEST_P(TextureMisuse, AbortsWithTheCallNamed)
{
    const Misuse& m = GetParam();
    // The abort ends the whole process, so the misuse runs in a child, on the X server that the
    // fixture started for this test.
    ChildResult result = run_child({{PROBE, m.argument}, SOURCE_DIR, gl_env(xvfb.display)}, RUN_SECONDS);
    EXPECT_FALSE(result.exited) << describe(result);
    EXPECT_EQ(result.signal, SIGABRT) << describe_end(result);
    // The marker may appear nowhere in stdout, not just at the start of a line.
    EXPECT_EQ(result.out.find("[probe]"), std::string::npos) << result.out;
    // regex_match has to consume all of stderr, so a single extra line before or after the
    // assertion's report fails the test as well.
    EXPECT_TRUE(std::regex_match(result.err, assertion_report(PROBE, m.file, m.function, m.assertion))) << result.err;
}

INSTANTIATE_TEST_SUITE_P(Calls, TextureMisuse, ::testing::ValuesIn(MISUSES),
                         [](const ::testing::TestParamInfo<Misuse>& info) {
                             std::string name = info.param.argument;
                             // gtest allows only letters, digits and underscores in a test name,
                             // so destroyed-draw_texture becomes destroyed_draw_texture. Two
                             // arguments that differ only in a dash and an underscore would
                             // collide.
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });
