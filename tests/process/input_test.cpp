// The frame module's input in a real process on a private Xvfb, driven by
// synthetic X input through xdotool: edges of keys and buttons frame by
// frame, the mouse in window units after a resize, the wheel and typed
// UTF-8 text; and the frame rate limit's period.
#include <fstream>
#include <regex>
#include <sstream>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "support.hpp"

namespace {

const std::string INPUT_PROBE = VOSTREL_INPUT_PROBE;
const std::string ADD_KEYSYMS = VOSTREL_ADD_KEYSYMS;

// One line of the probe's report: its frame and what it read.
struct Report {
    long frame;
    std::string what;
};

std::vector<Report> parse_reports(const std::string& out)
{
    std::vector<Report> reports;
    std::istringstream lines(out);
    std::string line;
    static const std::regex form("^frame ([0-9]+) (.*)$");
    std::smatch m;
    while (std::getline(lines, line))
        if (std::regex_match(line, m, form)) reports.push_back({std::stol(m[1]), m[2]});
    return reports;
}

// The frames in which the probe reported exactly what.
std::vector<long> frames_of(const std::vector<Report>& reports, const std::string& what)
{
    std::vector<long> frames;
    for (const Report& r : reports)
        if (r.what == what) frames.push_back(r.frame);
    return frames;
}

class Input : public OnXvfb {
protected:
    void SetUp() override
    {
        OnXvfb::SetUp();
        if (HasFatalFailure()) return;
        dir = make_temp_dir("input-probe");
        // Keys for é and €, in the map the probe reads as it starts.
        ChildResult keys = run_child({{ADD_KEYSYMS, "e9", "20ac"}, "", {"DISPLAY=" + xvfb.display}}, 10.0);
        ASSERT_TRUE(keys.exited && keys.status == 0) << describe(keys);
        start({{INPUT_PROBE, dir}, SOURCE_DIR, gl_env(xvfb.display)});
        if (HasFatalFailure()) return;
        window = find_window(xvfb.display, "vostrel", &child, WINDOW_SECONDS);
        ASSERT_NE(window, "") << no_window_report();
        // Shown by then: focus goes only to a window on the screen.
        ASSERT_GE(wait_for("open"), 0) << output();
        // The keyboard follows the pointer: keep it over the window.
        ASSERT_TRUE(xdotool({"windowfocus", "--sync", window, "mousemove", "--window", window, "200", "150"}));
    }

    void TearDown() override
    {
        OnXvfb::TearDown();
        remove_tree(dir);
    }

    bool xdotool(std::vector<std::string> args)
    {
        args.insert(args.begin(), "/usr/bin/xdotool");
        // A UTF-8 locale, for the text it types.
        ChildResult r = run_child({args, "", {"DISPLAY=" + xvfb.display, "LC_ALL=C.UTF-8"}}, 10.0);
        EXPECT_TRUE(r.exited && r.status == 0) << describe(r);
        return r.exited && r.status == 0;
    }

    std::string output() { return read_file(child.capture_dir + "/stdout"); }

    // Waits until the probe has reported a line that starts with what, and
    // returns the frame of the first such report, or -1.
    long wait_for(const std::string& what)
    {
        for (int tries = 0; tries < 600 && child_running(child); tries++) {
            for (const Report& r : parse_reports(output()))
                if (r.what.compare(0, what.size(), what) == 0) return r.frame;
            sleep_seconds(0.05);
        }
        return -1;
    }

    // Pauses the probe's event polling, sends what send sends, and lets it
    // poll again: everything sent arrives in the one poll after the pause.
    template <typename Send>
    void while_paused(Send send)
    {
        ASSERT_TRUE(xdotool({"key", "F1"}));
        long paused = wait_for("paused");
        ASSERT_GE(paused, 0) << output();
        send();
        // The server delivers what XTest sent before it answers xdotool's
        // last round trip; the margin is for the delivery to the socket.
        sleep_seconds(0.2);
        write_file(dir + "/go-" + std::to_string(paused), "");
    }

    // Ends the probe with Escape and returns all it reported.
    std::vector<Report> finish()
    {
        EXPECT_TRUE(xdotool({"key", "Escape"}));
        ChildResult result = wait_child(&child, RUN_SECONDS);
        EXPECT_TRUE(result.exited && result.status == 0) << describe(result);
        EXPECT_EQ(result.err, "");
        return parse_reports(result.out);
    }

    std::string dir;
    std::string window;
};

const std::string KEY_A = std::to_string(GLFW_KEY_A);
const std::string KEY_RIGHT = std::to_string(GLFW_KEY_RIGHT);

TEST_F(Input, AKeyPressedAndReleasedBetweenTwoFramesIsReportedPressedAndReleasedOnce)
{
    while_paused([&] { ASSERT_TRUE(xdotool({"key", "a"})); });
    ASSERT_GE(wait_for("released " + KEY_A), 0) << output();
    std::vector<Report> reports = finish();
    std::vector<long> pressed = frames_of(reports, "pressed " + KEY_A);
    std::vector<long> released = frames_of(reports, "released " + KEY_A);
    ASSERT_EQ(pressed.size(), 1u);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(pressed[0], released[0]) << "both in the frame after the pause";
    EXPECT_TRUE(frames_of(reports, "down " + KEY_A).empty()) << "never down at a frame's start";
}

TEST_F(Input, AHeldKeyIsDownOnEveryFrameAndPressedOnOne)
{
    ASSERT_TRUE(xdotool({"keydown", "Right"}));
    // Long enough for the system's key repeat to start.
    sleep_seconds(1.2);
    ASSERT_TRUE(xdotool({"keyup", "Right"}));
    ASSERT_GE(wait_for("released " + KEY_RIGHT), 0) << output();
    std::vector<Report> reports = finish();
    std::vector<long> pressed = frames_of(reports, "pressed " + KEY_RIGHT);
    std::vector<long> released = frames_of(reports, "released " + KEY_RIGHT);
    std::vector<long> down = frames_of(reports, "down " + KEY_RIGHT);
    ASSERT_EQ(pressed.size(), 1u);
    ASSERT_EQ(released.size(), 1u);
    // Every frame from the press to the one before the release.
    std::vector<long> expected;
    for (long f = pressed[0]; f < released[0]; f++) expected.push_back(f);
    EXPECT_EQ(down, expected);
    EXPECT_GT(down.size(), 10u) << "held for 1.2 s at up to 60 frames a second";
}

TEST_F(Input, TheMouseIsInWindowUnitsAfterAResizeWithItsButtonsAndWheel)
{
    ASSERT_TRUE(xdotool({"windowsize", "--sync", window, "640", "480"}));
    ASSERT_TRUE(xdotool({"mousemove", "--window", window, "600", "450"}));
    long moved = wait_for("mouse 600 450 ");
    ASSERT_GE(moved, 0) << output();
    while_paused([&] {
        ASSERT_TRUE(xdotool({"click", "1"}));
        ASSERT_TRUE(xdotool({"click", "--repeat", "3", "4"}));  // the wheel, three notches away
        ASSERT_TRUE(xdotool({"click", "6"}));                   // one sideways
    });
    ASSERT_GE(wait_for("button released 0"), 0) << output();
    // X's button 3 is the right one.
    ASSERT_TRUE(xdotool({"mousedown", "3"}));
    ASSERT_GE(wait_for("button down 1"), 0) << output();
    ASSERT_TRUE(xdotool({"mouseup", "3"}));
    ASSERT_GE(wait_for("button released 1"), 0) << output();
    std::vector<Report> reports = finish();

    std::vector<long> pressed = frames_of(reports, "button pressed 0");
    std::vector<long> released = frames_of(reports, "button released 0");
    ASSERT_EQ(pressed.size(), 1u);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(pressed[0], released[0]);
    EXPECT_EQ(frames_of(reports, "wheel 1 3"), std::vector<long>{pressed[0]}) << "the wheel in the same frame";
    EXPECT_EQ(frames_of(reports, "button pressed 1").size(), 1u);
    EXPECT_GE(frames_of(reports, "button down 1").size(), 1u);
    EXPECT_EQ(frames_of(reports, "button released 1").size(), 1u);
}

TEST_F(Input, TypedTextArrivesAsUtf8)
{
    while_paused([&] { ASSERT_TRUE(xdotool({"type", "h\xC3\xA9\xE2\x82\xAC!"})); });
    ASSERT_GE(wait_for("text h\xC3\xA9\xE2\x82\xAC!"), 0) << output();
    finish();
}

// The frame rate limit in a real loop, as the probe's own clock sees it.
// Whatever the machine's load, frames never come faster than the limit
// (the grid the frames wait on is tested on recorded times); the limit's
// 1 ms is the benchmark's to measure, and here the upper bound is only
// loose enough for a loaded machine: it catches a limit that waits twice.
class FrameRateLimit : public OnXvfb {};

TEST_F(FrameRateLimit, NeverRunsFasterThanTheLimit)
{
    start({{INPUT_PROBE, "limit"}, SOURCE_DIR, gl_env(xvfb.display)});
    ChildResult result = wait_child(&child, RUN_SECONDS);
    ASSERT_TRUE(result.exited && result.status == 0) << describe(result);
    for (int fps : {60, 120}) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(
            result.out, m,
            std::regex("limit " + std::to_string(fps) + " median ([0-9.]+) total ([0-9.]+) fps ([0-9.]+)")))
            << result.out;
        double period = 1000.0 / fps;
        double median = std::stod(m[1]);
        double total = std::stod(m[2]);
        double reported = std::stod(m[3]);
        EXPECT_GE(total, 120 * period) << fps << " frames a second: 120 frames too soon";
        EXPECT_LE(reported, fps * 1.05) << "frames_per_second under " << fps;
        EXPECT_GT(reported, 0.0);
        if (fps == 60) {
            EXPECT_LT(median, 1.5 * period) << "the median period under 60";
        }
    }
}

}  // namespace
