// Effects that fail, in processes of their own on a real context: the
// failure is returned with the compiler's log, printed once, and the
// process goes on drawing, with the old program where a reload failed.
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support.hpp"

namespace {

const std::string PROBE = VOSTREL_EFFECT_PROBE;

// The lines of out that the effects and the probe wrote.
std::vector<std::string> effect_lines(const std::string& out)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("[Effect ", 0) == 0 || line.rfind("[probe] ", 0) == 0) lines.push_back(line);
    return lines;
}

class EffectFailures : public OnXvfb {
protected:
    // Runs the probe with arguments, which must exit with status 0, and
    // matches its lines against patterns, one each, in order.
    void expect_lines(const std::vector<std::string>& arguments, const std::vector<std::string>& patterns)
    {
        std::vector<std::string> argv = {PROBE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ChildResult result = run_child({argv, SOURCE_DIR, gl_env(xvfb.display)}, RUN_SECONDS);
        EXPECT_TRUE(result.exited && result.status == 0) << describe(result);
        const std::vector<std::string> lines = effect_lines(result.out);
        ASSERT_EQ(lines.size(), patterns.size()) << result.out;
        for (size_t i = 0; i < lines.size(); i++)
            EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i])))
                << "line " << i << ": " << lines[i] << "\nnot: " << patterns[i];
    }
};

}  // namespace

// An error on line 3 of the text is reported at line 3; a buffer too small
// holds what fits; no buffer at all is allowed; a text without effect()
// fails at the link. The next effect builds and draws.
TEST_F(EffectFailures, ACompileErrorReturnsNullWithTheLogAndTheProcessGoesOn)
{
    expect_lines({"compile-error"},
                 {
                     R"re(\[Effect 1, broken\] Failed to compile: 0:3\(\d+\): error: `nope' undeclared)re",
                     R"re(\[probe\] create_effect failed, error "0:3\(\d+\): error: `nope' undeclared.*")re",
                     R"re(\[Effect 2, small\] Failed to compile: 0:1\(\d+\): error: .*)re",
                     R"re(\[probe\] create_effect into 8 bytes failed, error "0:1\(\d+\)")re",
                     R"re(\[Effect 3, no-buffer\] Failed to compile: 0:1\(\d+\): error: .*)re",
                     R"re(\[probe\] without a buffer: null)re",
                     R"re(\[Effect 4, missing\] Failed to compile: .*`effect'.*)re",
                     R"re(\[probe\] create_effect without effect\(\) failed, error ".*`effect'.*")re",
                     R"re(\[Effect 5, good\] Compiled successfully)re",
                     R"re(\[probe\] create_effect succeeded, error "")re",
                     R"re(\[probe\] after the failures: 0 255 0)re",
                 });
}

// A broken reload, and one from a file that is not there, keep the old
// program and its pixels; a good one afterwards builds, the value set
// before carried over.
TEST_F(EffectFailures, ABrokenReloadKeepsTheOldProgramAndItsPixels)
{
    expect_lines({"reload-broken"},
                 {
                     R"re(\[Effect 1, hot\] Compiled successfully)re",
                     R"re(\[probe\] before the reload: 0 255 255)re",
                     R"re(\[Effect 1, hot\] Failed to compile, kept the previous program: 0:3\(\d+\): error: .*)re",
                     R"re(\[probe\] reload_effect failed, error "0:3\(\d+\): error: .*")re",
                     R"re(\[probe\] after the broken reload: 0 255 255)re",
                     R"re(\[Effect 1, hot\] Failed to load, kept the previous program: cannot open the file: No such file or directory)re",
                     R"re(\[probe\] reload_effect_file failed, error "cannot open the file: No such file or directory")re",
                     R"re(\[probe\] after a reload from no file: 0 255 255)re",
                     R"re(\[Effect 1, hot\] Compiled successfully)re",
                     R"re(\[probe\] reload_effect succeeded, error "")re",
                     R"re(\[probe\] after a good reload: 0 255 255)re",
                 });
}

// Each misused name is reported once, though set twice; the uniforms that
// are there still take their values.
TEST_F(EffectFailures, UnknownNamesAreReportedOnceAndAreNotFatal)
{
    expect_lines({"unknown-uniforms"},
                 {
                     R"re(\[Effect 1, names\] Compiled successfully)re",
                     R"re(\[Effect 1, names\] No uniform "nope" \(not declared, or not used\))re",
                     R"re(\[Effect 1, names\] No uniform "unused" \(not declared, or not used\))re",
                     R"re(\[Effect 1, names\] Uniform "amount" is a float, not a vec2)re",
                     R"re(\[Effect 1, names\] Uniform "lookup" is a sampler2D, not a float)re",
                     R"re(\[Effect 1, names\] Uniform "u_texture0" is the library's, set at every draw)re",
                     R"re(\[Effect 1, names\] Uniform "vostrel_time" is the library's, set at every draw)re",
                     R"re(\[probe\] after the names: 0 255 255)re",
                 });
}

// load_effect of a file that is not there, of a directory and of a file
// holding a zero byte fails with the reason; a good file builds, named by
// its path.
TEST_F(EffectFailures, LoadingReportsWhyAFileCannotBeRead)
{
    const std::string dir = make_temp_dir("effects");
    write_file(dir + "/zero.glsl", std::string("vec4 effect(\0)", 14));
    write_file(dir + "/blue.glsl",
               "vec4 effect(vec4 texel, vec4 tint, vec2 uv, vec2 surface_pos) { return vec4(0.0, 0.0, 1.0, 1.0); }\n");
    const std::string d = std::regex_replace(dir, std::regex(R"re([.^$|()\[\]{}*+?\\])re"), R"re(\$&)re");
    expect_lines({"load", dir + "/missing.glsl", dir, dir + "/zero.glsl", dir + "/blue.glsl"},
                 {
                     R"re(\[Effect 1, )re" + d + R"re(/missing.glsl\] Failed to load: cannot open the file: No such file or directory)re",
                     R"re(\[probe\] )re" + d + R"re(/missing.glsl failed, error "cannot open the file: No such file or directory")re",
                     R"re(\[Effect 2, )re" + d + R"re(\] Failed to load: cannot read the file \(a directory\?\))re",
                     R"re(\[probe\] )re" + d + R"re( failed, error "cannot read the file \(a directory\?\)")re",
                     R"re(\[Effect 3, )re" + d + R"re(/zero.glsl\] Failed to load: the file holds a zero byte at offset 12)re",
                     R"re(\[probe\] )re" + d + R"re(/zero.glsl failed, error "the file holds a zero byte at offset 12")re",
                     R"re(\[Effect 4, )re" + d + R"re(/blue.glsl\] Compiled successfully)re",
                     R"re(\[probe\] )re" + d + R"re(/blue.glsl succeeded, error "")re",
                     R"re(\[probe\] after the loads: 0 0 255)re",
                 });
    remove_tree(dir);
}
