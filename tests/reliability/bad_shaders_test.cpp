// Bad shader files built into a program in a real process on a real context,
// so the logs are the driver's own: each ends with its line and status (255
// for a compile or link failure, 1 for a file that cannot be read), or
// builds when the text up to its first zero byte is a sound shader, and none
// draws a sanitizer report.
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "reliability_support.hpp"

static const std::string START_UP_LINES = WINDOW_LINES;

static const std::string GOOD_FRAGMENT =
    "#version 460 core\n"
    "in vec4 v_colour;\n"
    "out vec4 frag_colour;\n"
    "void main() { frag_colour = v_colour; }\n";

static const std::string GOOD_VERTEX =
    "#version 460 core\n"
    "layout(location = 0) in vec3 a_position;\n"
    "out vec4 v_colour;\n"
    "void main() { v_colour = vec4(1.0); gl_Position = vec4(a_position, 1.0); }\n";

// The same varying with another type: each compiles, the pair cannot link.
static const std::string MISMATCHED_VERTEX =
    "#version 460 core\n"
    "layout(location = 0) in vec3 a_position;\n"
    "out vec3 v_colour;\n"
    "void main() { v_colour = vec3(1.0); gl_Position = vec4(a_position, 1.0); }\n";

static std::string binary_garbage()
{
    std::string bytes;
    for (int i = 0; i < 3000; i++) bytes.push_back(static_cast<char>((i * 7919 + 13) % 255 + 1));
    return bytes;
}

// Far more errors than 511 characters of log can hold.
static std::string many_errors()
{
    std::string text = "#version 460 core\nout vec4 frag_colour;\nvoid main() {\n";
    for (int i = 0; i < 200; i++) text += "    frag_colour = undeclared_" + std::to_string(i) + ";\n";
    return text + "}\n";
}

// A sound shader followed by 10 MB of comment lines.
static std::string ten_megabytes()
{
    std::string text = GOOD_FRAGMENT;
    std::string comment = "// " + std::string(60, 'c') + "\n";
    while (text.size() < 10u * 1024 * 1024) text += comment;
    return text;
}

// A sound shader followed by comment lines, size bytes in all.
static std::string sound_shader_of(size_t size)
{
    std::string text = ten_megabytes();
    text.reserve(size);
    std::string comment = "// " + std::string(60, 'c') + "\n";
    while (text.size() + comment.size() <= size) text += comment;
    text += std::string(size - text.size(), '\n');
    return text;
}

// A FIFO whose writer sends comment lines without end: an endless source.
// The writer ends when the reader closes the FIFO, or after a minute.
static void endless_pipe(const std::string& path)
{
    mkfifo(path.c_str(), 0600);
    if (fork() != 0) return;
    alarm(60);
    FILE* writer = fopen(path.c_str(), "w");
    std::string comment = "// " + std::string(60, 'e') + "\n";
    while (writer != nullptr && fwrite(comment.data(), 1, comment.size(), writer) == comment.size()) {
    }
    _exit(0);
}

enum class Outcome {
    BUILDS,           // both compile, link, are deleted: status 0
    FRAGMENT_FAILS,   // compile failure of the fragment file: 255
    LINK_FAILS,       // both compile, the link fails: 255
    FRAGMENT_UNREAD,  // the fragment file cannot be read: 1
    VERTEX_UNREAD,    // the vertex file cannot be read: 1
    FRAGMENT_TOO_LONG,  // the fragment source is longer than SHADER_SOURCE_LIMIT: 255
};

struct ShaderCase {
    const char* name;
    void (*make_fragment)(const std::string& path);
    void (*make_vertex)(const std::string& path);
    Outcome outcome;
};

static void good_fragment(const std::string& path)
{
    write_file(path, GOOD_FRAGMENT);
}

static void good_vertex(const std::string& path)
{
    write_file(path, GOOD_VERTEX);
}

static const ShaderCase SHADER_CASES[] = {
    {"SoundPair", good_fragment, good_vertex, Outcome::BUILDS},
    {"EmptyFile", [](const std::string& path) { write_file(path, ""); }, good_vertex, Outcome::FRAGMENT_FAILS},
    {"BinaryGarbage", [](const std::string& path) { write_file(path, binary_garbage()); }, good_vertex,
     Outcome::FRAGMENT_FAILS},
    {"ZeroByteAfterASoundShader",
     [](const std::string& path) { write_file(path, GOOD_FRAGMENT + std::string(1, '\0') + binary_garbage()); },
     good_vertex, Outcome::BUILDS},
    {"ZeroByteInsideTheShader",
     [](const std::string& path) {
         write_file(path, GOOD_FRAGMENT.substr(0, 40) + std::string(1, '\0') + GOOD_FRAGMENT.substr(40));
     },
     good_vertex, Outcome::FRAGMENT_FAILS},
    {"TenMegabytes", [](const std::string& path) { write_file(path, ten_megabytes()); }, good_vertex,
     Outcome::BUILDS},
    {"SixteenMebibytes", [](const std::string& path) { write_file(path, sound_shader_of(16u << 20)); },
     good_vertex, Outcome::BUILDS},
    {"OneByteOverSixteenMebibytes", [](const std::string& path) { write_file(path, sound_shader_of((16u << 20) + 1)); },
     good_vertex, Outcome::FRAGMENT_TOO_LONG},
    {"EndlessPipe", endless_pipe, good_vertex, Outcome::FRAGMENT_TOO_LONG},
    {"LogLongerThan511", [](const std::string& path) { write_file(path, many_errors()); }, good_vertex,
     Outcome::FRAGMENT_FAILS},
    {"MismatchedVaryings", good_fragment, [](const std::string& path) { write_file(path, MISMATCHED_VERTEX); },
     Outcome::LINK_FAILS},
    {"MissingFragmentFile", [](const std::string&) {}, good_vertex, Outcome::FRAGMENT_UNREAD},
    {"DirectoryAsFragmentFile", [](const std::string& path) { mkdir(path.c_str(), 0755); }, good_vertex,
     Outcome::FRAGMENT_UNREAD},
    {"DirectoryAsVertexFile", good_fragment, [](const std::string& path) { mkdir(path.c_str(), 0755); },
     Outcome::VERTEX_UNREAD},
};

static void PrintTo(const ShaderCase& shader, std::ostream* out)
{
    *out << shader.name;
}

class BadShader : public testing::TestWithParam<ShaderCase> {};

// What follows "Failed to compile: " or "Failed to link: " up to the end of
// the output: the log and the line end printf adds.
static std::string log_after(const std::string& out, const std::string& prefix)
{
    if (out.rfind(prefix, 0) != 0) return "<output does not start with: " + prefix + ">";
    return out.substr(prefix.size());
}

TEST_P(BadShader, EndsWithItsLineAndStatusOrBuilds)
{
    const ShaderCase& shader = GetParam();
    std::string dir = make_scratch_dir();
    std::string fragment = dir + "/" + shader.name + ".frag";
    std::string vertex = dir + "/" + shader.name + ".vert";
    shader.make_fragment(fragment);
    shader.make_vertex(vertex);

    ChildResult result = run_child({{PROBE_DIR "/shader_probe", fragment, vertex}, "", gl_env(shared_display())}, 240);
    ASSERT_TRUE(result.exited) << describe(result);

    std::string compiled_fragment = "[Shader 1, " + fragment + "] Compiled successfully\n";
    std::string compiled_both = compiled_fragment + "[Shader 2, " + vertex + "] Compiled successfully\n" +
                                "[Shader 2] Attached to program 3\n[Shader 1] Attached to program 3\n";
    switch (shader.outcome) {
    case Outcome::BUILDS:
        EXPECT_EQ(result.status, 0) << describe(result);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, START_UP_LINES + compiled_both +
                                  "[Program 3] Linked successfully\n"
                                  "[Shader 2] Deleted successfully\n[Shader 1] Deleted successfully\n");
        break;
    case Outcome::FRAGMENT_FAILS: {
        EXPECT_EQ(result.status, 255) << describe(result);
        EXPECT_EQ(result.err, "");
        std::string log = log_after(result.out, START_UP_LINES + "[Shader 1, " + fragment + "] Failed to compile: ");
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), '\n');
        EXPECT_NE(log.find("error"), std::string::npos) << log;
        // At most 511 characters of the log, then printf's line end.
        EXPECT_LE(log.size(), 512u) << log;
        if (std::string(shader.name) == "LogLongerThan511") {
            EXPECT_EQ(log.size(), 512u) << log;
        }
        break;
    }
    case Outcome::LINK_FAILS: {
        EXPECT_EQ(result.status, 255) << describe(result);
        EXPECT_EQ(result.err, "");
        std::string log = log_after(result.out, START_UP_LINES + compiled_both + "[Program 3] Failed to link: ");
        EXPECT_NE(log.find("v_colour"), std::string::npos) << log;
        EXPECT_EQ(log.find("Deleted"), std::string::npos) << log;
        break;
    }
    case Outcome::FRAGMENT_TOO_LONG:
        EXPECT_EQ(result.status, 255) << describe(result);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, START_UP_LINES + "[Shader 1, " + fragment +
                                  "] Failed to compile: source is longer than 16777216 bytes\n");
        break;
    case Outcome::FRAGMENT_UNREAD:
        EXPECT_EQ(result.status, 1) << describe(result);
        EXPECT_EQ(result.err, "Error: could not open file " + fragment + "\n");
        EXPECT_EQ(result.out, START_UP_LINES);
        break;
    case Outcome::VERTEX_UNREAD:
        EXPECT_EQ(result.status, 1) << describe(result);
        EXPECT_EQ(result.err, "Error: could not open file " + vertex + "\n");
        EXPECT_EQ(result.out, START_UP_LINES + compiled_fragment);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Reliability, BadShader, testing::ValuesIn(SHADER_CASES),
                         [](const testing::TestParamInfo<ShaderCase>& info) { return std::string(info.param.name); });
