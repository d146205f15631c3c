// scripts/run-demo without a display, as `make demo` runs it on a machine
// with no screen: a private Xvfb, a screenshot, Escape, the demo's status.
#include <filesystem>
#include <regex>

#include "support.hpp"

namespace {

const std::string RUN_DEMO = SOURCE_DIR + "/scripts/run-demo";

// The environment of a user without a display.
std::vector<std::string> headless_env(const std::string& demo, const std::string& shot)
{
    std::vector<std::string> env = base_env();
    env.push_back("DEMO=" + demo);
    env.push_back("SHOT=" + shot);
    env.push_back("SECONDS_TO_RUN=2");
    return env;
}

class RunDemo : public ::testing::Test {
protected:
    void SetUp() override { dir = make_temp_dir("run-demo"); }
    void TearDown() override { remove_tree(dir); }
    std::string dir;
};

}  // namespace

TEST_F(RunDemo, SavesAScreenshotOfTheCatsAndReportsStatus0)
{
    std::string shot = dir + "/shots/demo.png";
    // Started elsewhere: the script finds the repository by itself.
    ChildResult result = run_child({{RUN_DEMO}, dir, headless_env(DEMO, shot)}, 2 * RUN_SECONDS);

    // The demo's output is buffered until it exits, after the screenshot.
    std::smatch display;
    const std::string first_line = "\\[run-demo\\] no display: running the demo on a private Xvfb \\(:[0-9]+\\)\n";
    EXPECT_TRUE(std::regex_search(result.out, display, std::regex("^" + first_line)) &&
                result.out.substr(static_cast<size_t>(display.length(0))) ==
                    "[run-demo] screenshot saved to " + shot + "\n" + WINDOW_LINES + TEXTURED_PROGRAM_LINES +
                        CAT_LOADED_LINE + "[run-demo] demo exited with status 0\n")
        << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.exited && result.status == 0) << describe_end(result);

    expect_cats(decode_png(read_file(shot)));
}

// Each failure is named on stderr, and the script does not claim success.
struct RunDemoFailure {
    const char* name;
    const char* demo;         // an absolute path
    const char* fake_xvfb;    // a script put first on PATH as Xvfb, or nullptr
    const char* out_pattern;  // stdout, as a regular expression
    std::string err;
    int status;
};

// Test names and failure messages show the case by its name.
void PrintTo(const RunDemoFailure& c, std::ostream* os) { *os << c.name; }

class RunDemoFails : public RunDemo, public ::testing::WithParamInterface<RunDemoFailure> {};

TEST_P(RunDemoFails, SaysWhatWentWrongAndEndsWithAFailureStatus)
{
    const RunDemoFailure& failure = GetParam();
    std::vector<std::string> env = headless_env(failure.demo, dir + "/demo.png");
    if (failure.fake_xvfb != nullptr) {
        std::filesystem::create_directory(dir + "/bin");
        write_file(dir + "/bin/Xvfb", failure.fake_xvfb);
        std::filesystem::permissions(dir + "/bin/Xvfb", std::filesystem::perms::owner_all);
        env = without_var(env, "PATH");
        env.push_back("PATH=" + dir + "/bin:/usr/bin:/bin");
    }

    ChildResult result = run_child({{RUN_DEMO}, dir, env}, 2 * RUN_SECONDS);
    EXPECT_TRUE(std::regex_match(result.out, std::regex(failure.out_pattern))) << result.out;
    EXPECT_EQ(result.err, failure.err);
    EXPECT_TRUE(result.exited && result.status == failure.status) << describe_end(result);
    EXPECT_FALSE(std::filesystem::exists(dir + "/demo.png"));
}

INSTANTIATE_TEST_SUITE_P(
    RunDemo, RunDemoFails,
    ::testing::Values(
        RunDemoFailure{"DemoNotBuilt", "/nonexistent/vostrel-demo", nullptr, "",
                       "[run-demo] no demo at /nonexistent/vostrel-demo: build it first (make build)\n", 1},
        RunDemoFailure{"XvfbDoesNotStart", "/bin/true", "#!/bin/sh\necho 'no screens found' >&2\nexit 1\n", "",
                       "[run-demo] Xvfb did not start:\nno screens found\n", 1},
        RunDemoFailure{"DemoEndsBeforeItsWindow", "/bin/false", nullptr,
                       "\\[run-demo\\] no display: running the demo on a private Xvfb \\(:[0-9]+\\)\n",
                       "[run-demo] the demo ended before its window appeared, exit status 1\n", 1}),
    [](const ::testing::TestParamInfo<RunDemoFailure>& info) { return std::string(info.param.name); });
