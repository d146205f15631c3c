// Runs one of the README's whole programs as a user would: on a private
// Xvfb, from the repository's root (so that assets/ is where its paths say),
// for a few frames once its window is up, then Escape. It must end by itself
// with status 0, nothing on standard error and no OpenGL debug message.
//
//   vostrel-readme-run PROGRAM README_LINE REPOSITORY
//
// Every failure is reported as "README.md:LINE: ..." with the program's
// output, and ends this program with status 1.
#include <cstdio>
#include <regex>
#include <string>

#include "child.hpp"
#include "display.hpp"
#include "test_support.hpp"

namespace {

constexpr double WINDOW_SECONDS = 30.0;
constexpr double FRAMES_SECONDS = 0.5;  // some frames, whatever the load
constexpr double END_SECONDS = 20.0;  // after the first Escape
constexpr int ESCAPE_PRESSES = 4;
constexpr double UNWINDOWED_SECONDS = 30.0;

// A line the library's OpenGL debug callback prints: "[API] ERROR (HIGH): 1, ...".
const std::regex DEBUG_MESSAGE(R"(^\[[A-Z ]+\] [A-Z_ ]+ \((HIGH|MEDIUM|LOW|NOTIFICATION)\): )");

int fail(const std::string& where, const std::string& what, const ChildResult* result)
{
    std::fprintf(stderr, "%s: %s\n", where.c_str(), what.c_str());
    if (result != nullptr) std::fprintf(stderr, "%s\n", describe(*result).c_str());
    return 1;
}

int judge(const std::string& where, const ChildResult& result)
{
    if (!result.exited || result.status != 0) return fail(where, "the program ended with " + describe_end(result), &result);
    if (!result.err.empty()) return fail(where, "the program wrote to standard error", &result);
    for (const std::string& line : split_lines(result.out)) {
        if (std::regex_search(line, DEBUG_MESSAGE)) return fail(where, "OpenGL reported: " + line, &result);
    }
    return 0;
}

// Presses Escape and waits for the program to end, END_SECONDS in all. A
// frame that takes longer than the key is held (a loaded machine) sees the
// key up again, so Escape is pressed again while the program runs on. False
// when Escape could not be pressed while the program still ran.
bool press_escape_until_end(const std::string& display, const std::string& window, const Child& child)
{
    for (int press = 0; press < ESCAPE_PRESSES; press++) {
        if (!press_escape(display, window)) return !child_running(child);
        for (double waited = 0; waited < END_SECONDS / ESCAPE_PRESSES; waited += 0.1) {
            if (!child_running(child)) return true;
            sleep_seconds(0.1);
        }
    }
    return true;
}

int run(const std::string& program, const std::string& where, const std::string& repository)
{
    std::string error;
    Xvfb xvfb = start_xvfb(&error);
    if (xvfb.pid == 0) return fail(where, "no X server: " + error, nullptr);

    Child child = start_child({{program}, repository, gl_env(xvfb.display)}, &error);
    if (child.pid == 0) {
        stop_xvfb(&xvfb);
        return fail(where, "the program did not start: " + error, nullptr);
    }
    // A program that opens no window runs to its end; one that does must
    // end on Escape, as process_input does.
    std::string window = find_window_of(xvfb.display, child, WINDOW_SECONDS);
    int status = 0;
    if (window.empty()) {
        ChildResult result = wait_child(&child, UNWINDOWED_SECONDS);
        status = judge(where, result);
    } else {
        sleep_seconds(FRAMES_SECONDS);
        bool pressed = press_escape_until_end(xvfb.display, window, child);
        ChildResult result = wait_child(&child, 0.1);
        if (!pressed) {
            status = fail(where, "Escape could not be pressed in the program's window", &result);
        } else if (result.timed_out) {
            status = fail(where, "the program did not end on Escape", &result);
        } else {
            status = judge(where, result);
        }
    }
    stop_xvfb(&xvfb);
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PROGRAM README_LINE REPOSITORY\n", argv[0]);
        return 2;
    }
    return run(argv[1], std::string("README.md:") + argv[2], argv[3]);
}
