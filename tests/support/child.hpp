// Child processes for the tests: start a program with a given argv, working
// directory and environment, capture its stdout and stderr separately, and
// wait for it with a timeout (the whole process group is killed on timeout).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct ChildCommand {
    std::vector<std::string> argv;  // argv[0] is the program's path
    std::string working_dir;        // empty: the tests' own
    std::vector<std::string> env;   // the child's whole environment, "NAME=value"
};

// A running child. Its streams go to files in capture_dir, so a chatty child
// never blocks on a full pipe while the test does something else.
struct Child {
    pid_t pid;
    std::string capture_dir;
};

struct ChildResult {
    std::string out;
    std::string err;
    bool exited;     // ended through exit(): status is valid
    int status;      // the exit status, 0..255
    int signal;      // the signal that ended it, when it did not exit
    bool timed_out;  // killed by wait_child because the timeout ran out
};

// The descriptor number at which spawn_process hands extra_fd to the child.
constexpr int PASSED_FD = 3;

// Forks and executes command.argv[0] (an absolute path) in a process group of
// its own, stdin from /dev/null, stdout and stderr into the given files, and
// extra_fd (unless -1) as descriptor PASSED_FD. Returns 0 and fills error
// when the program cannot be started.
pid_t spawn_process(const ChildCommand& command, const std::string& out_path, const std::string& err_path,
                    int extra_fd, std::string* error);

// Starts the child in a process group of its own. Returns pid 0 and fills
// error when it cannot be started.
Child start_child(const ChildCommand& command, std::string* error);

// True while the child has not ended; it is not reaped, so wait_child still
// gets its status.
bool child_running(const Child& child);

// Waits up to timeout_seconds, kills the child's group if it is still
// running then, reaps it and returns what it wrote. Afterwards the group is
// killed anyway, so nothing the child started outlives it.
ChildResult wait_child(Child* child, double timeout_seconds);

ChildResult run_child(const ChildCommand& command, double timeout_seconds);

// "exit status 3", "signal 9", "timed out (signal 9)": for failure messages.
std::string describe_end(const ChildResult& result);

// How the child ended and the tail of what it wrote, for failure messages.
std::string describe(const ChildResult& result);

// The environment every GL child gets unless a test says otherwise: llvmpipe
// allowed to report 4.6, and no shader cache that could hide a compile error.
std::vector<std::string> base_env();
std::vector<std::string> gl_env(const std::string& display);
std::vector<std::string> without_var(std::vector<std::string> env, const std::string& name);

// Temporary directories and whole files.
std::string make_temp_dir(const char* label);
void remove_tree(const std::string& path);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
void sleep_seconds(double seconds);
