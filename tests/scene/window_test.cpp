// Window and context creation on the scripted platform: what is requested,
// what is printed, and how each failure ends the process.
#include <gtest/gtest.h>

#include <sstream>

#include "init.hpp"
#include "scene_support.hpp"

namespace {

// One request to create_window and the context version its hints should carry.
struct CreationCase {
    const char* name;
    int major;  // 0: create_window initialises the library itself
    int minor;
    int width;
    int height;
    const char* title;
    int expected_major;
    int expected_minor;
};

class WindowCreation : public testing::TestWithParam<CreationCase> {
protected:
    // The library's globals survive from case to case in one process. Without the reset the log
    // would not start at glfwInit, and the index-based checks would look at the wrong calls.
    void SetUp() override { fake_platform_reset(); }
};

TEST_P(WindowCreation, RequestsTheContextAndSetsUpTheViewport)
{
    const CreationCase& c = GetParam();
    // Capturing starts before init_gl, because what is printed during initialisation belongs to
    // the expected output as well.
    start_stdout_capture();
    // The expected call list is the same for both ways in, so create_window must not initialise
    // again after the application has done so.
    if (c.major != 0) init_gl(c.major, c.minor);
    Window window = create_window(c.width, c.height, c.title);
    std::string output = stop_stdout_capture();

    EXPECT_EQ(window, fake_window_handle());
    EXPECT_TRUE(gl_initialized);
    // Collapsing turns the loader's many look-ups into a single entry at index 7, which gives the
    // calls after it fixed positions: glViewport is 8, glEnable 9 and glBlendFunc 10.
    std::vector<GlCall> calls = collapse_load(recgl.calls);
    // An ASSERT, since the checks below index into calls and would read past the end of a shorter
    // list.
    ASSERT_EQ(call_names(calls), (std::vector<std::string>{
                                     "glfwInit", "glfwWindowHint", "glfwWindowHint", "glfwWindowHint",
                                     "glfwCreateWindow", "glfwMakeContextCurrent", "glfwSetFramebufferSizeCallback",
                                     "<load>", "glViewport", "glEnable", "glBlendFunc"}));
    EXPECT_EQ(calls[1].args, (std::vector<double>{0x22002, double(c.expected_major)}));
    EXPECT_EQ(calls[2].args, (std::vector<double>{0x22003, double(c.expected_minor)}));
    EXPECT_EQ(calls[3].args, (std::vector<double>{0x22008, 0x32001}));
    // The two zeros are the fake's flags for monitor and share: neither was passed.
    EXPECT_EQ(calls[4].args, (std::vector<double>{double(c.width), double(c.height), 0, 0}));
    EXPECT_EQ(calls[4].bytes, c.title);
    // The expected list holds no glfwGetWindowSize, so the viewport has to come from the requested
    // size.
    EXPECT_EQ(calls[8].args, (std::vector<double>{0, 0, double(c.width), double(c.height)}));
    EXPECT_EQ(calls[9].args, (std::vector<double>{GL_BLEND}));
    EXPECT_EQ(calls[10].args, (std::vector<double>{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}));

    std::string version = std::to_string(c.expected_major) + "." + std::to_string(c.expected_minor);
    EXPECT_EQ(split_lines(output), split_lines(window_lines(version)));
}

INSTANTIATE_TEST_SUITE_P(Requests, WindowCreation,
                         testing::Values(CreationCase{"Default", 0, 0, 800, 600, "vostrel", 4, 6},
                                         CreationCase{"ApplicationAskedFor33", 3, 3, 800, 600, "vostrel", 3, 3},
                                         CreationCase{"OtherSizeAndTitle", 0, 0, 320, 200, "small", 4, 6}),
                         [](const testing::TestParamInfo<CreationCase>& info) { return info.param.name; });

// One scripted failure with the exact output and calls it should leave behind.
struct FailureCase {
    const char* name;
    // Kept as a function and run in the test body, because SetUp resets the platform and would
    // wipe a script applied earlier.
    void (*script)();
    std::string output;
    std::vector<std::string> calls;  // the platform's calls up to the exit
};

class WindowFailure : public testing::TestWithParam<FailureCase> {
protected:
    void SetUp() override
    {
        fake_platform_reset();
        // The files are created in the test process, so both sides know the paths: the child
        // writes them and the test reads them after the exit.
        output_path = make_temp_file("output");
        calls_path = make_temp_file("calls");
    }
    void TearDown() override
    {
        remove(output_path.c_str());
        remove(calls_path.c_str());
    }
    std::string output_path;
    std::string calls_path;
};

TEST_P(WindowFailure, PrintsWhatFailedAndExitsWith255)
{
    const FailureCase& c = GetParam();
    c.script();
    // The statement runs in a child process, so its exit does not end the test. The redirection
    // comes first to catch all the demo prints, and the pattern demands an empty standard error.
    // Only the low eight bits of an exit code reach the parent, so exit(-1) also shows as 255.
    EXPECT_EXIT(
        {
            redirect_stdout_to(output_path);
            dump_call_names_at_exit(calls_path);
            demo_main();
        },
        testing::ExitedWithCode(255), "^$");
    // Changes to recgl or platform made in the child are lost with it; the files are the only way
    // its output and calls get back.
    EXPECT_EQ(read_file(output_path), c.output);
    EXPECT_EQ(split_lines(read_file(calls_path)), c.calls);
}

const std::vector<std::string> calls_up_to_creation = {"glfwInit", "glfwWindowHint", "glfwWindowHint",
                                                       "glfwWindowHint", "glfwCreateWindow"};

// Takes calls by value, so the shared prefix is not changed when one case extends it.
std::vector<std::string> plus(std::vector<std::string> calls, std::vector<std::string> more)
{
    calls.insert(calls.end(), more.begin(), more.end());
    return calls;
}

// In the last case a single glfwGetProcAddress ends the list: loading has to stop at the first
// look-up that answers null, with no GL call after it.
INSTANTIATE_TEST_SUITE_P(
    Platform, WindowFailure,
    testing::Values(
        FailureCase{"LibraryDoesNotInitialise", [] { platform.init_fails = true; },
                    "[GLFW] Failed to initialize\n", {"glfwInit"}},
        FailureCase{"WindowRefused", [] { platform.create_window_fails = true; },
                    glfw_started_lines() + "[GLFW] Failed to create window\n",
                    plus(calls_up_to_creation, {"glfwTerminate"})},
        // The window is neither destroyed nor the library terminated here.
        FailureCase{"LoaderFindsNoEntryPoints", [] { platform.missing_proc = "glGetString"; },
                    glfw_started_lines() + "[GLFW] Window created successfully\n"
                                           "[GLAD] Failed to initialize\n",
                    plus(calls_up_to_creation,
                         {"glfwMakeContextCurrent", "glfwSetFramebufferSizeCallback", "glfwGetProcAddress"})}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

}  // namespace
