// The child-process harness itself: every other test here trusts what it
// reports.
#include <gtest/gtest.h>
#include <signal.h>

#include "child.hpp"

// Alive and not a zombie waiting for whoever inherited it.
static bool process_alive(pid_t pid)
{
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The command name sits in parentheses and may itself hold ") ", so the search runs from the
    // end. In "42 (sh) S 1" the match is at 6 and the state letter at 8.
    size_t state = stat.rfind(") ");
    // Text without ") ", such as an empty read, counts as not alive.
    return state != std::string::npos && stat[state + 2] != 'Z';
}

TEST(ChildProcess, KeepsStdoutAndStderrApartAndReportsExitStatus)
{
    ChildResult result =
        run_child({{"/bin/sh", "-c", "printf 'one\\ntwo'; printf 'oops\\n' >&2; printf three; exit 3"}, "", base_env()},
                  10.0);
    EXPECT_EQ(result.out, "one\ntwothree");
    EXPECT_EQ(result.err, "oops\n");
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, 3);
    EXPECT_FALSE(result.timed_out);
}

TEST(ChildProcess, ReportsExitStatus255AsSuch)
{
    // 255 is the largest status an exit can carry; taken as a signed byte it would read -1.
    ChildResult result = run_child({{"/bin/sh", "-c", "exit 255"}, "", base_env()}, 10.0);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, 255);
}

TEST(ChildProcess, ReportsTheSignalThatEndedIt)
{
    // $$ is the shell's own pid, so the signal ends the direct child rather than a command the
    // shell would outlive.
    ChildResult result = run_child({{"/bin/sh", "-c", "kill -ABRT $$"}, "", base_env()}, 10.0);
    EXPECT_FALSE(result.exited);
    EXPECT_EQ(result.signal, SIGABRT);
    EXPECT_FALSE(result.timed_out);
}

TEST(ChildProcess, KillsTheWholeGroupOnTimeout)
{
    // The grandchild writes its pid, then both sleep far beyond the timeout.
    std::string dir = make_temp_dir("timeout");
    std::string pid_file = dir + "/pid";
    // The wait keeps the shell running into the 0.5 s limit; without it the shell would exit
    // normally once the pid is written.
    ChildResult result =
        run_child({{"/bin/sh", "-c", "sleep 60 & echo $! > " + pid_file + "; wait"}, "", base_env()}, 0.5);
    EXPECT_TRUE(result.timed_out);
    EXPECT_FALSE(result.exited);
    EXPECT_EQ(result.signal, SIGKILL);

    // stol stops at the newline echo adds, and throws if the file is empty.
    pid_t grandchild = static_cast<pid_t>(std::stol(read_file(pid_file)));
    bool gone = false;
    // Polls for up to about 2 s (100 x 0.02), since the grandchild is not this process's to wait
    // for.
    for (int i = 0; i < 100 && !gone; i++) {
        gone = !process_alive(grandchild);
        if (!gone) sleep_seconds(0.02);
    }
    EXPECT_TRUE(gone) << "the grandchild " << grandchild << " outlived the timeout";
    remove_tree(dir);
}

TEST(ChildProcess, RunsInTheGivenDirectoryWithOnlyTheGivenEnvironment)
{
    std::string dir = make_temp_dir("cwd");
    // env is named by its full path because the given environment has no PATH.
    ChildResult result = run_child({{"/bin/sh", "-c", "pwd; /usr/bin/env"}, dir, {"ONLY=this"}}, 10.0);
    // sh adds PWD to what env sees; nothing of the test's own environment.
    EXPECT_EQ(result.out, dir + "\nONLY=this\nPWD=" + dir + "\n");
    EXPECT_EQ(result.status, 0);
    remove_tree(dir);
}

TEST(ChildProcess, ReportsAProgramThatCannotBeStarted)
{
    std::string error;
    Child child = start_child({{"/nonexistent/program"}, "", base_env()}, &error);
    EXPECT_EQ(child.pid, 0);
    EXPECT_EQ(error, "cannot start /nonexistent/program: No such file or directory");
}
