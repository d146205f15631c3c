// Debug output on llvmpipe: what reaches standard output once
// enable_debugging has run.
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <glad/gl.h>

#include "debugging.hpp"
#include "xvfb_gl.hpp"

namespace {

// The callback may run late and on a thread of Mesa's: finish the GL work
// before the captured output is read.
std::vector<std::string> debug_lines_of(const std::function<void()>& gl_work)
{
    // Capture starts before the work, so a line printed inside gl_work is caught. The flush has to
    // come before the capture stops: text still held in stdio's buffer would otherwise be missing
    // from the result and could turn up in a later capture.
    start_stdout_capture();
    gl_work();
    glFinish();
    fflush(stdout);
    return split_lines(stop_stdout_capture());
}

void insert_message(GLenum source, GLenum type, GLuint id, GLenum severity, const char* text)
{
    // A length of -1 tells GL that text is null-terminated, so no caller has to count characters.
    glDebugMessageInsert(source, type, id, severity, -1, text);
}

// Fixture for tests that start with debug output already on. Tests that need the context's own
// defaults derive from GlTest instead.
class GlDebugOutput : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        // A fatal assertion in GlTest::SetUp only returns from that function, so without this
        // check enable_debugging would run even after the base set-up had failed.
        if (HasFatalFailure()) return;
        enable_debugging();
    }
};

// Mesa gives every API error the id 1; its text is Mesa's own.
TEST_F(GlDebugOutput, ApiErrorPrintsOneLine)
{
    // 0xFFFF names no capability, so the call has no effect except an invalid-enum error, which
    // arrives as a debug message.
    std::vector<std::string> lines = debug_lines_of([] { glEnable(0xFFFF); });

    // Fatal, because the checks below index lines[0].
    ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
    // rfind with position 0 can match only at the start, so this is a starts-with test.
    EXPECT_EQ(lines[0].rfind("[API] ERROR (HIGH): 1, ", 0), 0u) << lines[0];
    EXPECT_GT(lines[0].size(), std::string("[API] ERROR (HIGH): 1, ").size()) << "no message text";
}

TEST_F(GlDebugOutput, EachErrorPrintsItsOwnLine)
{
    std::vector<std::string> lines = debug_lines_of([] {
        glEnable(0xFFFF);
        // A different call with a different bad enum, so the two message texts should differ.
        glBindBuffer(0x1234, 0);
    });

    ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("[API] ERROR (HIGH): 1, ", 0), 0u) << line;
    // Both lines share the prefix checked above, so a difference can only lie in the text after
    // it.
    EXPECT_NE(lines[0], lines[1]);
}

struct Inserted {
    const char* name;
    GLenum source;
    GLenum type;
    // Unsigned here but printed as a signed int: 2147483648 comes out as -2147483648, which the
    // MarkerWithHighId case pins down.
    GLuint id;
    GLenum severity;
    const char* text;
    const char* printed;  // null: nothing may be printed
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Inserted's namespace;
// failures then show the case's name instead of the struct's raw bytes.
void PrintTo(const Inserted& message, std::ostream* out)
{
    *out << message.name;
}

class GlDebugMessages : public GlDebugOutput, public testing::WithParamInterface<Inserted> {};

TEST_P(GlDebugMessages, PrintsWhatTheContextDelivers)
{
    const Inserted& m = GetParam();
    std::vector<std::string> lines =
        debug_lines_of([&] { insert_message(m.source, m.type, m.id, m.severity, m.text); });

    // A null printed leaves expected empty, so one comparison covers both exactly one matching
    // line and complete silence.
    std::vector<std::string> expected;
    if (m.printed != nullptr) expected.push_back(m.printed);
    EXPECT_EQ(lines, expected);
}

// Low severity stays off, as a new context has it; notifications are muted.
INSTANTIATE_TEST_SUITE_P(
    Messages, GlDebugMessages,
    testing::Values(
        Inserted{"Medium", GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, 8,
                 GL_DEBUG_SEVERITY_MEDIUM, "medium note", "[APPLICATION] OTHER (MEDIUM): 8, medium note"},
        Inserted{"ThirdPartyPerformance", GL_DEBUG_SOURCE_THIRD_PARTY, GL_DEBUG_TYPE_PERFORMANCE, 9,
                 GL_DEBUG_SEVERITY_HIGH, "slow path", "[THIRD PARTY] PERFORMANCE (HIGH): 9, slow path"},
        Inserted{"Deprecated", GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR, 10,
                 GL_DEBUG_SEVERITY_HIGH, "old", "[APPLICATION] DEPRECATED_BEHAVIOR (HIGH): 10, old"},
        Inserted{"Undefined", GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR, 11,
                 GL_DEBUG_SEVERITY_MEDIUM, "ub", "[APPLICATION] UNDEFINED_BEHAVIOR (MEDIUM): 11, ub"},
        Inserted{"Portability", GL_DEBUG_SOURCE_THIRD_PARTY, GL_DEBUG_TYPE_PORTABILITY, 12,
                 GL_DEBUG_SEVERITY_MEDIUM, "port", "[THIRD PARTY] PORTABILITY (MEDIUM): 12, port"},
        Inserted{"MarkerWithHighId", GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_MARKER, 2147483648u,
                 GL_DEBUG_SEVERITY_HIGH, "mark", "[APPLICATION] MARKER (HIGH): -2147483648, mark"},
        Inserted{"Low", GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, 13, GL_DEBUG_SEVERITY_LOW,
                 "low note", nullptr},
        Inserted{"Notification", GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, 14,
                 GL_DEBUG_SEVERITY_NOTIFICATION, "quiet note", nullptr}),
    [](const testing::TestParamInfo<Inserted>& info) { return std::string(info.param.name); });

// Once the application switches low severity on, the callback prints it.
TEST_F(GlDebugOutput, LowSeverityPrintsOnceEnabled)
{
    // With a count of 0 and no ids, the switch covers every id of this source, type and severity,
    // so id 5 needs no mention.
    glDebugMessageControl(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, GL_DEBUG_SEVERITY_LOW, 0,
                          nullptr, GL_TRUE);
    std::vector<std::string> lines = debug_lines_of([] {
        insert_message(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, 5, GL_DEBUG_SEVERITY_LOW,
                       "low note");
    });
    EXPECT_EQ(lines, std::vector<std::string>{"[APPLICATION] OTHER (LOW): 5, low note"});
}

using GlDebugMuting = GlTest;

// The context delivers notifications by default; enable_debugging is what
// silences them.
TEST_F(GlDebugMuting, EnableDebuggingMutesNotificationsTheContextDelivers)
{
    auto insert_notification = [] {
        insert_message(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, 21,
                       GL_DEBUG_SEVERITY_NOTIFICATION, "note");
    };
    // Output is enabled and the callback registered by hand, leaving the context's message filters
    // at their defaults.
    glEnable(GL_DEBUG_OUTPUT);
    glDebugMessageCallback(message_callback, nullptr);
    // Fatal, since an empty result after enable_debugging means something only if the same message
    // was printed before it.
    ASSERT_EQ(debug_lines_of(insert_notification),
              std::vector<std::string>{"[APPLICATION] OTHER (NOTIFICATION): 21, note"})
        << "the context itself filters notifications; this test shows nothing";

    enable_debugging();
    EXPECT_EQ(debug_lines_of(insert_notification), std::vector<std::string>{});
}

}  // namespace
