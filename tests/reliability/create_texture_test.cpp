// create_texture in a real process on a real context: sizes that are not
// positive, too large for the context, or pixels that are missing end the
// process with one line and status 255; good input makes a texture and its
// log line.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reliability_support.hpp"

namespace {

// Each expected output begins with these lines, so a change in the start-up messages fails every
// case here.
const std::string START_UP_LINES =
    "[GLFW] Initialized successfully\n"
    "[OPENGL] Using OpenGL 4.6\n"
    "[GLFW] Window created successfully\n"
    "[GLAD] Initialized successfully\n";

ChildResult run_create_probe(const std::vector<std::string>& args)
{
    ChildCommand command = {{PROBE_DIR "/create_texture_probe"}, "", gl_env(shared_display())};
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    return run_child(command, 240);
}

// GL_MAX_TEXTURE_SIZE of the context the probes get, asked of the loading probe.
int max_texture_size()
{
    // Cached after the first success; a failed probe leaves 0, so the next call asks again.
    static int limit = 0;
    if (limit == 0) {
        ChildCommand command = {{PROBE_DIR "/load_texture_probe", "--max-texture-size"}, "", gl_env(shared_display())};
        ChildResult result = run_child(command, 240);
        std::vector<std::string> lines = split_lines(result.out);
        // Only the last line is parsed, so start-up lines printed before the number do no harm.
        if (result.exited && result.status == 0 && !lines.empty()) limit = std::stoi(lines.back());
    }
    return limit;
}

std::string with_limit(std::string text, int limit)
{
    // The longer name must go first: "LIMIT" is also the start of "LIMIT+1". With a limit of
    // 16384, "LIMIT+1x1" becomes "16385x1"; in the other order it would read "16384+1x1".
    for (const std::string& name : {std::string("LIMIT+1"), std::string("LIMIT")}) {
        const std::string value = std::to_string(name == "LIMIT" ? limit : limit + 1);
        // The search resumes behind the inserted value, so replaced text is not scanned again.
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
            text.replace(at, name.size(), value);
    }
    return text;
}

struct CreateCase {
    const char* name;
    // Passed to the probe unchanged; with_limit fills in only the expected line, so "limit+1"
    // reaches the probe as those very characters.
    std::vector<std::string> args;  // width, height, and "null" for no pixels
    int status;
    const char* line;  // after the start-up lines; LIMIT is GL_MAX_TEXTURE_SIZE
};

// The cases sit on both sides of each boundary: 0 and negative sizes against small ones, and the
// limit itself against one more in either direction. -2147483648 is the lowest 32-bit int.
const CreateCase CREATE_CASES[] = {
    {"ZeroWidth", {"0", "4"}, 255, "[Texture 1, memory] Failed to load image data: size 0x4 is not positive"},
    {"ZeroHeight", {"4", "0"}, 255, "[Texture 1, memory] Failed to load image data: size 4x0 is not positive"},
    {"NegativeWidth", {"-3", "2"}, 255, "[Texture 1, memory] Failed to load image data: size -3x2 is not positive"},
    {"MostNegative", {"1", "-2147483648"}, 255,
     "[Texture 1, memory] Failed to load image data: size 1x-2147483648 is not positive"},
    {"NullPixels", {"4", "4", "null"}, 255, "[Texture 1, memory] Failed to load image data: no pixels (null) for 4x4"},
    {"WiderThanTheLimit", {"limit+1", "1"}, 255,
     "[Texture 1, memory] Failed to load image data: image is LIMIT+1x1, larger than GL_MAX_TEXTURE_SIZE LIMIT"},
    {"TallerThanTheLimit", {"1", "limit+1"}, 255,
     "[Texture 1, memory] Failed to load image data: image is 1xLIMIT+1, larger than GL_MAX_TEXTURE_SIZE LIMIT"},
    {"Small", {"3", "2"}, 0, "[Texture 1, memory] Loaded successfully (3x2, 4 channels)"},
    {"AtTheLimit", {"limit", "1"}, 0, "[Texture 1, memory] Loaded successfully (LIMITx1, 4 channels)"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CreateCase; failures then show the case name instead of raw bytes.
void PrintTo(const CreateCase& c, std::ostream* out)
{
    *out << c.name;
}

class CreateTexture : public testing::TestWithParam<CreateCase> {};

}  // namespace

TEST_P(CreateTexture, EndsWithItsLineAndStatus)
{
    const CreateCase& c = GetParam();
    int limit = max_texture_size();
    // Stops the case here, since an expected line built from a limit of 0 would only give a
    // misleading mismatch.
    ASSERT_GT(limit, 0) << "the probe could not report GL_MAX_TEXTURE_SIZE";

    ChildResult result = run_create_probe(c.args);
    EXPECT_TRUE(result.exited && result.status == c.status) << describe(result);
    // Compares the whole output, so a missing, extra or reordered line fails too.
    EXPECT_EQ(result.out, START_UP_LINES + with_limit(c.line, limit) + "\n");
    EXPECT_EQ(result.err, "") << describe(result);
}

// The case name becomes the last part of the test name, as in
// "Reliability/CreateTexture.EndsWithItsLineAndStatus/ZeroWidth", so names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Reliability, CreateTexture, testing::ValuesIn(CREATE_CASES),
                         [](const testing::TestParamInfo<CreateCase>& info) { return std::string(info.param.name); });
