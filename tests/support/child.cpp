/*
 * Runs programs for the tests through fork and execve, with their output going to files in a
 * temporary directory. start_child creates that directory and lets spawn_process do the fork;
 * wait_child polls for the end, kills what is left of the group, reads the files and deletes the
 * directory. A started Child therefore has to reach wait_child, or its process is not reaped and
 * its directory stays. The remaining functions build environments, word failure messages and
 * handle files.
 */
#include "child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// The pointers refer into the given strings, so the vector passed in must outlive the result and
// stay unchanged. The closing null is the terminator execve requires.
static std::vector<char*> c_strings(const std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// Runs in the forked child: only system calls until exec.
[[noreturn]] static void exec_child(const ChildCommand& command, char* const* argv, char* const* envp,
                                    const std::string& out_path, const std::string& err_path, int extra_fd,
                                    int report_fd)
{
    // If the test process dies (a crash, a ctest timeout) the child is told to
    // end, so no server or demo outlives it; a script gets to clean up.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The child leads a group numbered by its own pid, which is what lets wait_child signal it and
    // its descendants with kill(-pid). This happens before exec, so the group exists by the time
    // spawn_process returns a started child.
    setpgid(0, 0);
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // _exit skips the atexit handlers and stdio buffers copied from the test process, which would
    // otherwise run or be flushed a second time.
    if (in < 0 || out < 0 || err < 0) _exit(127);
    // dup2 clears close-on-exec on the copies only.
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (extra_fd == PASSED_FD)
        fcntl(extra_fd, F_SETFD, 0);
    else if (extra_fd >= 0)
        dup2(extra_fd, PASSED_FD);
    if (!command.working_dir.empty() && chdir(command.working_dir.c_str()) != 0) {
        // Saved first, because write may change errno.
        int code = errno;
        (void)!write(report_fd, &code, sizeof code);
        _exit(127);
    }
    // Returns only on failure, so what follows is the error path.
    execve(argv[0], argv, envp);
    int code = errno;
    (void)!write(report_fd, &code, sizeof code);
    _exit(127);
}

pid_t spawn_process(const ChildCommand& command, const std::string& out_path, const std::string& err_path,
                    int extra_fd, std::string* error)
{
    // Both arrays are built before the fork: allocating in the child could block on a lock that
    // another thread held at that moment.
    std::vector<char*> argv = c_strings(command.argv);
    std::vector<char*> envp = c_strings(command.env);
    // exec failures come back through this pipe; a successful exec closes it.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + strerror(errno);
        return 0;
    }
    pid_t pid = fork();
    if (pid == 0) exec_child(command, argv.data(), envp.data(), out_path, err_path, extra_fd, report[1]);
    // The parent's copy of the write end must be closed before the read below, which would
    // otherwise never see the end of the pipe.
    close(report[1]);
    if (pid < 0) {
        *error = std::string("fork: ") + strerror(errno);
        close(report[0]);
        return 0;
    }
    int code = 0;
    // Blocks until the child has executed the program or given up. A read of 0 bytes means the
    // pipe closed without a report; a full int is the errno of a failed chdir or execve.
    ssize_t n = read(report[0], &code, sizeof code);
    close(report[0]);
    if (n == static_cast<ssize_t>(sizeof code)) {
        // The child that failed is reaped here, since the caller gets no pid to wait for.
        waitpid(pid, nullptr, 0);
        *error = "cannot start " + command.argv[0] + ": " + strerror(code);
        return 0;
    }
    return pid;
}

Child start_child(const ChildCommand& command, std::string* error)
{
    Child child = {0, make_temp_dir("child")};
    child.pid = spawn_process(command, child.capture_dir + "/stdout", child.capture_dir + "/stderr", -1, error);
    if (child.pid == 0) {
        // No process means no later wait_child, so the directory is removed at once.
        remove_tree(child.capture_dir);
        return {0, ""};
    }
    return child;
}

bool child_running(const Child& child)
{
    siginfo_t info = {};
    // WNOWAIT leaves the exit status for wait_child. With WNOHANG a running child leaves si_pid at
    // 0, and a failing waitid counts as not running.
    if (waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return false;
    return info.si_pid == 0;
}

ChildResult wait_child(Child* child, double timeout_seconds)
{
    ChildResult result = {};
    // The steady clock keeps the timeout independent of changes to the system time.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    int wait_status = 0;
    pid_t reaped = 0;
    // 0 means still running. The child's pid or -1 for an error both leave the loop, and the check
    // further down tells them apart.
    while ((reaped = waitpid(child->pid, &wait_status, WNOHANG)) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // The negative pid addresses the whole group. SIGKILL cannot be caught or ignored, so
            // the wait after it needs no timeout.
            kill(-child->pid, SIGKILL);
            reaped = waitpid(child->pid, &wait_status, 0);
            result.timed_out = true;
            break;
        }
        sleep_seconds(0.01);
    }
    kill(-child->pid, SIGKILL);

    // A child that could not be reaped must not pass for one that exited 0.
    result.exited = reaped == child->pid && WIFEXITED(wait_status);
    result.status = result.exited ? WEXITSTATUS(wait_status) : -1;
    result.signal = reaped == child->pid && WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
    // Both files must be read before the directory is removed.
    result.out = read_file(child->capture_dir + "/stdout");
    result.err = read_file(child->capture_dir + "/stderr");
    remove_tree(child->capture_dir);
    *child = {0, ""};
    return result;
}

ChildResult run_child(const ChildCommand& command, double timeout_seconds)
{
    std::string error;
    Child child = start_child(command, &error);
    // A failed start is reported through err, with exited false and status -1, so it cannot pass
    // for a success.
    if (child.pid == 0) return {"", error, false, -1, 0, false};
    return wait_child(&child, timeout_seconds);
}

// A child killed at the deadline reads "timed out, signal 9".
std::string describe_end(const ChildResult& result)
{
    std::ostringstream text;
    if (result.timed_out) text << "timed out, ";
    if (result.exited)
        text << "exit status " << result.status;
    else
        text << "signal " << result.signal;
    return text.str();
}

std::string describe(const ChildResult& result)
{
    // For 5000 bytes of stdout the text starts at offset 1000. The size test is needed because the
    // unsigned subtraction would wrap for shorter output. Of stderr the first 8000 bytes are kept
    // instead.
    return describe_end(result) + "\n--- stdout (" + std::to_string(result.out.size()) +
           " bytes, last 4000 shown) ---\n" + result.out.substr(result.out.size() > 4000 ? result.out.size() - 4000 : 0) +
           "\n--- stderr ---\n" + result.err.substr(0, 8000);
}

static void keep_var(std::vector<std::string>* env, const char* name)
{
    // An unset variable is left out, while one set to nothing is passed on as "NAME=".
    if (const char* value = getenv(name)) env->push_back(std::string(name) + "=" + value);
}

std::vector<std::string> base_env()
{
    std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
    keep_var(&env, "HOME");
    // A sanitizer build keeps the options it was run with.
    keep_var(&env, "ASAN_OPTIONS");
    keep_var(&env, "LSAN_OPTIONS");
    keep_var(&env, "UBSAN_OPTIONS");
    return env;
}

std::vector<std::string> gl_env(const std::string& display)
{
    std::vector<std::string> env = base_env();
    env.push_back("DISPLAY=" + display);
    env.push_back("MESA_GL_VERSION_OVERRIDE=4.6");
    env.push_back("MESA_GLSL_VERSION_OVERRIDE=460");
    env.push_back("MESA_SHADER_CACHE_DISABLE=true");
    return env;
}

std::vector<std::string> without_var(std::vector<std::string> env, const std::string& name)
{
    // The "=" is part of the prefix, so removing DISPLAY leaves a variable such as DISPLAY_MODE
    // alone.
    std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(name + "="); });
    return env;
}

std::string make_temp_dir(const char* label)
{
    std::string pattern = std::filesystem::temp_directory_path().string() + "/vostrel-" + label + "-XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern then holds the real path. The empty
    // string returned on failure is ignored by remove_tree.
    if (mkdtemp(pattern.data()) == nullptr) return "";
    return pattern;
}

void remove_tree(const std::string& path)
{
    if (path.empty()) return;
    // Passing an error code keeps remove_all from throwing on file system errors, so a failed
    // clean-up does not fail a test.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string read_file(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

void sleep_seconds(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}
