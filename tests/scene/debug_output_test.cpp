// Debug output: what enable_debugging asks of GL, and the line the installed
// callback prints for every source, type, severity and id.
#include <gtest/gtest.h>

#include <sstream>

#include "debugging.hpp"
#include "scene_support.hpp"

namespace {

struct Named {
    GLenum value;
    const char* text;
};

const Named sources[] = {
    {0x8246, "API"},         {0x8247, "WINDOW SYSTEM"}, {0x8248, "SHADER COMPILER"},
    {0x8249, "THIRD PARTY"}, {0x824A, "APPLICATION"},   {0x824B, "OTHER"},
    {0, "UNKNOWN"},          {0x824C, "UNKNOWN"},  // a type's value is no source
};

const Named types[] = {
    {0x824C, "ERROR"},       {0x824D, "DEPRECATED_BEHAVIOR"}, {0x824E, "UNDEFINED_BEHAVIOR"},
    {0x824F, "PORTABILITY"}, {0x8250, "PERFORMANCE"},         {0x8251, "OTHER"},
    {0x8268, "MARKER"},      {0x8269, "UNKNOWN"},  // push group
    {0x826A, "UNKNOWN"},                           // pop group
    {0x8246, "UNKNOWN"},
};

const Named severities[] = {
    {0x9146, "HIGH"}, {0x9147, "MEDIUM"}, {0x9148, "LOW"}, {0x826B, "NOTIFICATION"},
    {0x9149, "UNKNOWN"}, {0, "UNKNOWN"},
};

struct Id {
    GLuint value;
    const char* printed;  // as a signed number
};

const Id ids[] = {
    {0, "0"},
    {1, "1"},
    {1280, "1280"},
    {2147483647u, "2147483647"},
    {2147483648u, "-2147483648"},
    {4294967295u, "-1"},
};

const char* const messages[] = {"GL_INVALID_ENUM in glEnable(cap)", "", "shader: 0:1(10): warning, 100% sure"};

class DebugOutput : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(recgl_load(), 0); }
};

TEST_F(DebugOutput, EnablingMakesExactlyThreeCalls)
{
    enable_debugging();
    ASSERT_EQ(recgl_call_names(),
              (std::vector<std::string>{"glEnable", "glDebugMessageControl", "glDebugMessageCallback"}));
    EXPECT_EQ(recgl.calls[0].args, (std::vector<double>{GL_DEBUG_OUTPUT}));
    EXPECT_EQ(recgl.calls[1].args, (std::vector<double>{GL_DONT_CARE, GL_DONT_CARE, GL_DEBUG_SEVERITY_NOTIFICATION, 0, 0, GL_FALSE}));
    EXPECT_EQ(recgl.calls[2].args, (std::vector<double>{0}));
    EXPECT_EQ(recgl.debug_callback, &message_callback);
    EXPECT_EQ(recgl.debug_user_param, nullptr);
}

// Every source crossed with every type and severity, ids and texts taking
// turns: one line each, in order.
TEST_F(DebugOutput, InstalledCallbackPrintsOneLinePerMessage)
{
    enable_debugging();
    ASSERT_NE(recgl.debug_callback, nullptr);
    int user_data = 0;

    std::string expected;
    size_t n = 0;
    start_stdout_capture();
    for (const Named& source : sources)
        for (const Named& type : types)
            for (const Named& severity : severities) {
                const Id& id = ids[n % std::size(ids)];
                const char* message = messages[n % std::size(messages)];
                // length and user_param are ignored: the text runs to its zero.
                recgl.debug_callback(source.value, type.value, id.value, severity.value, 3, message, &user_data);
                expected += std::string("[") + source.text + "] " + type.text + " (" + severity.text + "): " +
                            id.printed + ", " + message + "\n";
                n++;
            }
    std::string output = stop_stdout_capture();

    std::istringstream expected_lines(expected);
    std::istringstream output_lines(output);
    std::string want;
    std::string got;
    while (std::getline(expected_lines, want)) {
        ASSERT_TRUE(std::getline(output_lines, got)) << "missing: " << want;
        EXPECT_EQ(got, want);
    }
    EXPECT_FALSE(std::getline(output_lines, got)) << "extra: " << got;
    EXPECT_EQ(output, expected) << "every line ends with a line feed";
}

}  // namespace
