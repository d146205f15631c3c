// Real processes for the reliability tests: a private Xvfb, and programs run
// on it with their output captured, their exit status and any signal.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// A private X server on a free display, stopped when the record goes.
// Started on first use by the tests that need one.
struct PrivateXvfb {
    pid_t pid = -1;
    std::string display;  // ":N"
};

// Starts Xvfb with one screen of the given size; returns false (and a reason
// in error) if no server came up.
bool start_xvfb(PrivateXvfb* server, const char* screen, std::string* error);
void stop_xvfb(PrivateXvfb* server);

// The display of the one server of this test process, started at the first
// call with a 4096 x 3072 screen and stopped at exit.
const std::string& shared_display();

struct ChildResult {
    bool exited = false;  // false: killed by a signal (or by the timeout)
    int status = -1;      // exit status when exited
    int signal = 0;       // the signal otherwise
    bool timed_out = false;
    std::string out;
    std::string err;
};

struct ChildSpec {
    std::vector<std::string> argv;
    std::vector<std::string> env;  // "NAME=value" added to this process's environment
    std::string cwd;
    int timeout_seconds = 300;
};

// The environment that gives a program Mesa's llvmpipe at OpenGL 4.6 on the
// display, with the shader cache off.
std::vector<std::string> gl_environment(const std::string& display);

// A started child whose output goes to files until it is collected.
struct RunningChild {
    pid_t pid = -1;
    std::string out_path;
    std::string err_path;
    int timeout_seconds = 300;
};

RunningChild start_child(const ChildSpec& spec);
// Waits for the child (killing it after its timeout) and reads its output.
ChildResult collect_child(RunningChild* child);
ChildResult run_child(const ChildSpec& spec);

// A fresh directory unique to this process, under the test temp dir.
std::string make_scratch_dir();
void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);

// Lines of text without their "\n"; a last line without one is kept too.
std::vector<std::string> split_lines(const std::string& text);

// Debug-output lines of type ERROR ("[<source>] ERROR (<severity>): ...").
std::vector<std::string> debug_error_lines(const std::string& out);

// Describes a result for failure messages.
std::string describe(const ChildResult& result);
