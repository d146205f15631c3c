// What the process tests share: the programs under test, their expected log
// texts, and a fixture that gives each test its own X server.
#pragma once

#include <signal.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "child.hpp"
#include "display.hpp"
#include "test_support.hpp"

inline const std::string SOURCE_DIR = VOSTREL_SOURCE_DIR;
inline const std::string DEMO = VOSTREL_DEMO;
inline const std::string CONTEXT_PROBE = VOSTREL_CONTEXT_PROBE;
inline const std::string BARE_LOOP = VOSTREL_BARE_LOOP;
inline const std::string CLOSE_REQUEST = VOSTREL_CLOSE_REQUEST;
inline const std::string NO_GL_ENTRY_POINTS = VOSTREL_NO_GL_ENTRY_POINTS;

// Generous: llvmpipe shares two cores with other tests under ctest -j.
constexpr double RUN_SECONDS = 60.0;
constexpr double WINDOW_SECONDS = 30.0;

inline const std::string CAT_LOADED_LINE = "[Texture 1, assets/cat.png] Loaded successfully (256x256, 4 channels)\n";

// Every test gets its own Xvfb, stopped and reaped in TearDown together with
// any child the test left running.
class OnXvfb : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        xvfb = start_xvfb(&error);
        ASSERT_NE(xvfb.pid, 0) << error;
    }

    void TearDown() override
    {
        if (child.pid != 0) wait_child(&child, 0.0);
        stop_xvfb(&xvfb);
    }

    void start(const ChildCommand& command)
    {
        std::string error;
        child = start_child(command, &error);
        ASSERT_NE(child.pid, 0) << error;
    }

    // For a test that gave up waiting for the child's window: ends the child
    // and tells how it ended, what it wrote, and what the server logged.
    std::string no_window_report()
    {
        std::string server = xvfb.pid != 0 && kill(xvfb.pid, 0) == 0 ? "running" : "gone";
        return "no window titled vostrel appeared on " + xvfb.display + "; the program: " +
               describe(wait_child(&child, 0.0)) + "\n--- the server (" + server + ") logged ---\n" +
               read_file(xvfb.log_dir + "/log");
    }

    Xvfb xvfb = {};
    Child child = {};
};

// A picture of the demo's 800 x 600 window: its 32 cats of 500 x 500,
// centred within 0..599, cover most of it with their orange and brown; the
// rest shows the black clear colour; and the cats stand, upright, where the
// demo put them in one of its frames.
inline void expect_cats(const Image& shot)
{
    ASSERT_EQ(shot.width, 800);
    ASSERT_EQ(shot.height, 600);
    PixelCounts counts = count_pixels(shot);
    EXPECT_LT(counts.black, counts.total / 2) << counts.black << " of " << counts.total << " pixels are black";
    EXPECT_GT(counts.cat, counts.total * 2 / 5)
        << "only " << counts.cat << " of " << counts.total << " pixels have the cat's colours";
    // No frame leaves less than 2 % of the window uncovered.
    EXPECT_GT(counts.black, counts.total / 100)
        << "only " << counts.black << " of " << counts.total << " pixels are black: the clear colour is not black";
    // Far more frames than a test lets the demo run before its picture.
    EXPECT_GE(find_demo_frame(shot, SOURCE_DIR + "/assets/cat.png", 200000), 0)
        << "no frame of the demo's scene, its cats upright, matches the picture";
}

// What glibc's assert prints when the assertion (its expression, as
// written) fails in function (its signature, as GCC prints it: the
// library's types bare; clang qualifies them with the namespace and puts a
// space before a pointer's star) in src/<file>.cpp of the program at
// program_path, which it names by the last part of that path: a pattern of
// the whole report.
inline std::regex assertion_report(const std::string& program_path, const std::string& file,
                                   const std::string& function, const std::string& assertion)
{
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    static const std::regex library_type(R"(\b(vec2|vec4|mat4|Texture|RenderBatch|RenderTarget|Font)\b)");
    auto escaped = [](const std::string& text) { return std::regex_replace(text, special, R"(\$&)"); };
    const std::string program = program_path.substr(program_path.rfind('/') + 1);
    std::string signature = std::regex_replace(escaped(function), std::regex(R"(\\\*)"), R"( ?\*)");
    signature = std::regex_replace(signature, library_type, "(vostrel::)?$1");
    return std::regex("^" + escaped(program) + ": [^:]*src/" + file + R"(\.cpp:[0-9]+: )" + signature +
                      ": Assertion `" + escaped(assertion) + "' failed\\.\n$");
}
