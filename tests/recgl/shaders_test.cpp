// Shader programs on the recorded GL: sources handed to GL, log lines, and
// the exits of every failure, seen on real child processes.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "recorded_gl.hpp"
#include "shaders.hpp"

using testing::Eq;
using testing::ExitedWithCode;
using Texts = std::vector<std::string>;

namespace {

// Compiles shaders and links programs against the recorded GL, then compares returned ids, printed
// log lines and recorded calls. A test starts from a fresh library, so its first object is number
// 1, and shaders and programs are numbered from one shared counter. Successful paths run in the
// test process with standard output captured. Failing paths end the process, so they run in a
// death-test child whose output goes to a temporary file that the parent reads afterwards.
class Shaders : public testing::Test {
protected:
    void SetUp() override
    {
        recgl_fresh_library();
        // Tests name shaders by relative paths such as assets/quad.frag, which resolve only from
        // the source directory. A fatal failure here makes googletest skip the test body.
        ASSERT_EQ(chdir(VOSTREL_SOURCE_DIR), 0);
    }

    // A file of the given bytes under the test's own name, removed afterwards.
    std::string shader_file(const std::string& bytes)
    {
        // The process id keeps test processes running side by side apart, and the number of files
        // made so far separates those of one test: the first ends in -0.glsl, the second in
        // -1.glsl.
        std::string path = testing::TempDir() + "shader-" + std::to_string(getpid()) + "-" +
                           std::to_string(files_.size()) + ".glsl";
        // Binary mode and a write of explicit length keep zero bytes and line ends as given. The
        // stream closes on return, so the bytes are in the file before the caller compiles it.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        files_.push_back(path);
        return path;
    }

    void TearDown() override
    {
        // TearDown also runs after a failed assertion, so the files go even when a test stops
        // early.
        for (const std::string& path : files_) unlink(path.c_str());
    }

private:
    std::vector<std::string> files_;
};

// Googletest runs suites whose names end in DeathTest before the others, hence a separate name for
// the same fixture.
class ShadersDeathTest : public Shaders {};

std::string captured_stdout()
{
    // Text still waiting in the stdio buffer has to be written out before the capture ends, or it
    // would be missing from the result.
    fflush(stdout);
    return stop_stdout_capture();
}

// The stubs answer with recgl.compile_status whatever the text says, so this source matters only
// as bytes to find again in the recording.
const char* const valid_source = "#version 460 core\nvoid main() {}\n";

// GL names are printed with the signed conversion.
std::string as_printed(uint32_t id)
{
    // Ids above INT32_MAX wrap: 4000000000 - 4294967296 gives -294967296.
    return std::to_string(static_cast<int32_t>(id));
}

}  // namespace

TEST_F(Shaders, CompileTextCallsAndLogLine)
{
    start_stdout_capture();
    uint32_t id = compile_shader_text("inline shader", valid_source, GL_VERTEX_SHADER);
    EXPECT_EQ(captured_stdout(), "[Shader 1, inline shader] Compiled successfully\n");
    EXPECT_EQ(id, 1u);
    // 35633 is GL_VERTEX_SHADER and 35713 is GL_COMPILE_STATUS. The comparison is of the whole
    // list, so it also shows that no info log is asked for after a success.
    EXPECT_EQ(recgl_call_texts(), (Texts{"glCreateShader(35633)", "glShaderSource(1, 1, 0)",
                                         "glCompileShader(1)", "glGetShaderiv(1, 35713)"}));
    EXPECT_EQ(recgl_nth_call("glShaderSource").bytes, valid_source);
}

TEST_F(Shaders, CompileFileHandsGlTheFileTextZeroTerminated)
{
    // Lengths on both sides of the string's capacities 1, 3, 7, 15, 31, so the
    // terminating zero sometimes needs a grown array.
    for (size_t length : {1u, 2u, 3u, 6u, 7u, 8u, 15u, 31u, 100u}) {
        // Drops the calls of the previous length, so that exactly one glShaderSource is found
        // below. The shader numbers keep rising from round to round.
        recgl.calls.clear();
        std::string text(length, 'x');
        // Cycling through the alphabet makes a lost or shifted character visible, which a run of
        // one letter would hide except in its length.
        for (size_t i = 0; i < length; i++) text[i] = static_cast<char>('a' + i % 26);
        std::string path = shader_file(text);
        start_stdout_capture();
        compile_shader(path.c_str(), GL_FRAGMENT_SHADER);
        captured_stdout();
        auto sources = recgl_calls_named("glShaderSource");
        ASSERT_EQ(sources.size(), 1u);
        EXPECT_EQ(sources[0].bytes, text) << "a file of " << length << " bytes";
    }
}

TEST_F(Shaders, CompileFileStopsTheSourceAtAZeroByteAndTakesAnEmptyFile)
{
    // The explicit length carries the embedded zero into the string: 14 characters, the zero, 15
    // more and the literal's own terminator make 31. Without it the string would end at the first
    // zero and the file would have nothing to cut.
    std::string cut = shader_file(std::string("void main() {}\0 never compiled", 31));
    std::string empty = shader_file("");
    start_stdout_capture();
    uint32_t first = compile_shader(cut.c_str(), GL_FRAGMENT_SHADER);
    uint32_t second = compile_shader(empty.c_str(), GL_VERTEX_SHADER);
    EXPECT_EQ(captured_stdout(), "[Shader 1, " + cut + "] Compiled successfully\n[Shader 2, " + empty +
                                     "] Compiled successfully\n");
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    auto sources = recgl_calls_named("glShaderSource");
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].bytes, "void main() {}");
    EXPECT_EQ(sources[1].bytes, "");
    EXPECT_EQ(recgl_nth_call("glCreateShader", 0).args.at(0), GL_FRAGMENT_SHADER);
    EXPECT_EQ(recgl_nth_call("glCreateShader", 1).args.at(0), GL_VERTEX_SHADER);
}

// A file whose size the system does not know (0 for a file of /proc) is
// read to its end: its text is compiled, not an empty one.
TEST_F(Shaders, CompileFileReadsAFileThatReportsNoSizeToItsEnd)
{
    start_stdout_capture();
    compile_shader("/proc/self/status", GL_FRAGMENT_SHADER);
    EXPECT_EQ(captured_stdout(), "[Shader 1, /proc/self/status] Compiled successfully\n");
    const std::string source = recgl_nth_call("glShaderSource").bytes;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(source.rfind("Name:\t", 0), 0u) << source;
    EXPECT_NE(source.find("\nPid:\t"), std::string::npos) << source;
}

TEST_F(Shaders, ThePathIsPrintedExactlyAsPassed)
{
    start_stdout_capture();
    compile_shader("assets/../assets/quad.frag", GL_FRAGMENT_SHADER);
    compile_shader("./assets/quad.vert", GL_VERTEX_SHADER);
    std::string absolute = std::string(VOSTREL_SOURCE_DIR) + "/assets/quad.vert";
    compile_shader(absolute.c_str(), GL_VERTEX_SHADER);
    EXPECT_EQ(captured_stdout(), "[Shader 1, assets/../assets/quad.frag] Compiled successfully\n"
                                 "[Shader 2, ./assets/quad.vert] Compiled successfully\n"
                                 "[Shader 3, " + absolute + "] Compiled successfully\n");
}

TEST_F(Shaders, ProgramFromVertexAndFragmentLogsEveryStepInOrder)
{
    start_stdout_capture();
    uint32_t fragment = compile_shader_text("a.frag", valid_source, GL_FRAGMENT_SHADER);
    uint32_t vertex = compile_shader_text("a.vert", valid_source, GL_VERTEX_SHADER);
    // Forgets the two compilations, so the list below begins at glCreateProgram; the captured
    // output still holds their lines.
    recgl.calls.clear();
    // Attaching follows the argument order, not the order of compilation: vertex shader 2 goes
    // before fragment shader 1. The program takes number 3 from the counter the shaders used.
    uint32_t program = load_shader_program(vertex, fragment, 0u);
    EXPECT_EQ(captured_stdout(), "[Shader 1, a.frag] Compiled successfully\n"
                                 "[Shader 2, a.vert] Compiled successfully\n"
                                 "[Shader 2] Attached to program 3\n"
                                 "[Shader 1] Attached to program 3\n"
                                 "[Program 3] Linked successfully\n"
                                 "[Shader 2] Deleted successfully\n"
                                 "[Shader 1] Deleted successfully\n");
    EXPECT_EQ(program, 3u);
    // 35714 is GL_LINK_STATUS. It is read before the first glDeleteShader, so the shaders are
    // deleted only once the link is known to have succeeded.
    EXPECT_EQ(recgl_call_texts(),
              (Texts{"glCreateProgram()", "glAttachShader(3, 2)", "glAttachShader(3, 1)", "glLinkProgram(3)",
                     "glGetProgramiv(3, 35714)", "glDeleteShader(2)", "glDeleteShader(1)"}));
}

// ids is the whole list handed over, including whatever follows its zero; attached is the part
// expected to be attached and later deleted, in the same order.
struct ProgramCase {
    const char* name;
    std::vector<uint32_t> ids;
    std::vector<uint32_t> attached;
    // Googletest finds this by argument-dependent lookup and shows the case's name instead of the
    // raw bytes of the struct.
    friend void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }
};

// Takes WithParamInterface rather than TestWithParam, which would bring in a second testing::Test
// base beside the one from Shaders.
class ProgramIds : public Shaders, public testing::WithParamInterface<ProgramCase> {};

TEST_P(ProgramIds, AttachesAndDeletesTheIdsUpToTheFirstZero)
{
    const ProgramCase& c = GetParam();
    // No case uses 20 as a shader id, so the program's number cannot be mistaken for one in the
    // log or the calls.
    recgl.next_shader_or_program = 20;
    start_stdout_capture();
    uint32_t program = load_shader_program_ids(c.ids.data(), c.ids.size());
    std::string out = captured_stdout();
    EXPECT_EQ(program, 20u);

    std::string expected_out;
    Texts expected_calls = {"glCreateProgram()"};
    for (uint32_t id : c.attached) {
        // The log has the signed form while the call below keeps the unsigned id, so large_ids
        // expects two spellings of the same number.
        expected_out += "[Shader " + as_printed(id) + "] Attached to program 20\n";
        expected_calls.push_back("glAttachShader(20, " + std::to_string(id) + ")");
    }
    expected_out += "[Program 20] Linked successfully\n";
    expected_calls.push_back("glLinkProgram(20)");
    expected_calls.push_back("glGetProgramiv(20, 35714)");
    for (uint32_t id : c.attached) {
        expected_out += "[Shader " + as_printed(id) + "] Deleted successfully\n";
        expected_calls.push_back("glDeleteShader(" + std::to_string(id) + ")");
    }
    EXPECT_EQ(out, expected_out);
    EXPECT_EQ(recgl_call_texts(), expected_calls);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ProgramIds,
    testing::Values(ProgramCase{"none", {0}, {}}, ProgramCase{"none_and_more_ignored", {0, 4, 5}, {}},
                    ProgramCase{"one", {9, 0}, {9}}, ProgramCase{"three", {7, 3, 5, 0}, {7, 3, 5}},
                    ProgramCase{"ids_after_zero_ignored", {5, 6, 0, 7, 8}, {5, 6}},
                    // Above INT32_MAX: logged as negative numbers.
                    ProgramCase{"large_ids", {4000000000u, 12, 0}, {4000000000u, 12}}),
    [](const testing::TestParamInfo<ProgramCase>& info) { return std::string(info.param.name); });

TEST_F(Shaders, VariadicFormTakesAnyNumberOfIds)
{
    start_stdout_capture();
    EXPECT_EQ(load_shader_program(0u), 1u);
    // The zero ends the argument list, so 34 is neither attached nor deleted. In the call above, a
    // lone zero still creates and links a program.
    EXPECT_EQ(load_shader_program(31u, 32u, 33u, 0u, 34u), 2u);
    EXPECT_EQ(captured_stdout(), "[Program 1] Linked successfully\n"
                                 "[Shader 31] Attached to program 2\n"
                                 "[Shader 32] Attached to program 2\n"
                                 "[Shader 33] Attached to program 2\n"
                                 "[Program 2] Linked successfully\n"
                                 "[Shader 31] Deleted successfully\n"
                                 "[Shader 32] Deleted successfully\n"
                                 "[Shader 33] Deleted successfully\n");
}

TEST_F(ShadersDeathTest, CompileFailurePrintsTheLogAndExits255)
{
    // Set before the child starts, so that the child sees the failing status too.
    recgl.compile_status = GL_FALSE;
    recgl.shader_info_log = "0:1(1): error: syntax error, unexpected end of file";
    ChildStdout out = child_stdout_file();
    // The matcher looks at the child's standard error: it must stay empty, because the failure is
    // reported on standard output.
    EXPECT_EXIT(child_run(out, [] { compile_shader("assets/quad.frag", GL_FRAGMENT_SHADER); }),
                ExitedWithCode(255), Eq(""));
    EXPECT_EQ(child_stdout_text(out),
              "[Shader 1, assets/quad.frag] Failed to compile: 0:1(1): error: syntax error, unexpected end of file\n");
}

TEST_F(ShadersDeathTest, LinkFailurePrintsTheLogExits255AndDeletesNothing)
{
    recgl.link_status = GL_FALSE;
    recgl.program_info_log = "error: vertex shader lacks `main'";
    ChildStdout out = child_stdout_file();
    EXPECT_EXIT(child_run(out, [] { load_shader_program(5u, 6u, 0u); }), ExitedWithCode(255), Eq(""));
    // The output ends at the link failure with no Deleted lines: the process exits before it
    // reaches the deletion of shaders 5 and 6.
    EXPECT_EQ(child_stdout_text(out), "[Shader 5] Attached to program 1\n"
                                      "[Shader 6] Attached to program 1\n"
                                      "[Program 1] Failed to link: error: vertex shader lacks `main'\n");

    // With nothing attached the link status still decides.
    ChildStdout empty = child_stdout_file();
    EXPECT_EXIT(child_run(empty, [] { load_shader_program(0u); }), ExitedWithCode(255), Eq(""));
    EXPECT_EQ(child_stdout_text(empty), "[Program 1] Failed to link: error: vertex shader lacks `main'\n");
}

TEST_F(ShadersDeathTest, LogsLongerThan511CharactersArePrintedCut)
{
    std::string log;
    for (int i = 0; i < 700; i++) log += static_cast<char>('A' + i % 26);
    // Characters 0 to 510 are kept. The last is Q (510 % 26 = 16) and the next would be R, so a
    // cut one place off fails the comparison.
    const std::string kept = log.substr(0, 511);
    recgl.compile_status = GL_FALSE;
    recgl.link_status = GL_FALSE;
    recgl.shader_info_log = log;
    recgl.program_info_log = log;

    ChildStdout compile = child_stdout_file();
    EXPECT_EXIT(child_run(compile, [] { compile_shader_text("long", valid_source, GL_VERTEX_SHADER); }),
                ExitedWithCode(255), Eq(""));
    EXPECT_EQ(child_stdout_text(compile), "[Shader 1, long] Failed to compile: " + kept + "\n");

    ChildStdout link = child_stdout_file();
    // With no ids to attach, the child goes straight to the link, and the failing compile status
    // set above plays no part.
    EXPECT_EXIT(child_run(link, [] { load_shader_program(0u); }), ExitedWithCode(255), Eq(""));
    EXPECT_EQ(child_stdout_text(link), "[Program 1] Failed to link: " + kept + "\n");
}

TEST_F(ShadersDeathTest, MissingFileExitsWithStatusOneAndNothingOnStdout)
{
    ChildStdout out = child_stdout_file();
    // Any GL call the child makes shows up on its standard output.
    recgl.on_call = [](const GlCall& call) { printf("%s\n", recgl_call_text(call).c_str()); };
    // A file that cannot be opened ends with status 1 and a message on standard error, unlike the
    // 255 and standard output of a failed compile or link.
    EXPECT_EXIT(child_run(out, [] { compile_shader("assets/no-such-shader.frag", GL_FRAGMENT_SHADER); }),
                ExitedWithCode(1), Eq("Error: could not open file assets/no-such-shader.frag\n"));
    // Empty output also means that on_call never printed: the file is opened before glCreateShader
    // or another recorded call is made.
    EXPECT_EQ(child_stdout_text(out), "");
}
