/*
 * Runs helper programs as child processes and gathers what they print and how they end.
 * start_child forks and sends the output to files in a scratch directory; collect_child waits
 * against a deadline, reaps the child and reads those files back, with RunningChild carrying the
 * pid and paths between them. The X server and the scratch root are each created on first use,
 * kept in file-level statics, and undone by a handler registered with atexit at that moment.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>

// A child must not outlive this process, even when a test crashes.
static void die_with_parent(pid_t parent)
{
    // The kernel keeps this setting across a plain exec, so it still holds for the program that
    // replaces the child.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before the prctl call, no signal would ever come; the changed parent pid
    // reveals that case.
    if (getppid() != parent) _exit(127);
}

bool start_xvfb(PrivateXvfb* server, const char* screen, std::string* error)
{
    int fds[2];
    if (pipe(fds) != 0) {
        *error = std::string("pipe: ") + strerror(errno);
        return false;
    }
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        die_with_parent(parent);
        // The write end stays open across the exec, because pipe sets no close-on-exec flag, and
        // its number is handed over with -displayfd.
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        // Reached only when the exec fails. _exit skips the atexit handlers copied from the
        // parent, which would otherwise delete its scratch files.
        _exit(127);
    }
    // With the parent's copy closed, read returns 0 as soon as the child is gone, so a failed exec
    // ends the loop below at once instead of after 20 seconds.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        *error = std::string("fork: ") + strerror(errno);
        return false;
    }

    // Xvfb writes the display number it chose once it accepts clients.
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The number may arrive in pieces, so only the newline shows that it is complete.
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p = {fds[0], POLLIN, 0};
        // The short wait lets the loop look at the deadline again about every 100 ms.
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[32];
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        number.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        // Kill and reap here, since server is still unset and stop_xvfb could not find this
        // process.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        *error = "Xvfb did not report a display";
        return false;
    }
    server->pid = pid;
    // Output of "99\n" becomes the display ":99".
    server->display = ":" + number.substr(0, number.find('\n'));
    return true;
}

void stop_xvfb(PrivateXvfb* server)
{
    // Covers a server never started or already stopped; it also keeps -1 away from kill, where it
    // would mean every process this user may signal.
    if (server->pid <= 0) return;
    kill(server->pid, SIGTERM);
    waitpid(server->pid, nullptr, 0);
    server->pid = -1;
    server->display.clear();
}

static PrivateXvfb shared_server;

static void stop_shared_server()
{
    stop_xvfb(&shared_server);
}

const std::string& shared_display()
{
    if (shared_server.pid <= 0) {
        std::string error;
        if (!start_xvfb(&shared_server, "4096x3072x24", &error)) {
            fprintf(stderr, "reliability tests: %s\n", error.c_str());
            abort();
        }
        atexit(stop_shared_server);
    }
    return shared_server.display;
}

std::vector<std::string> gl_environment(const std::string& display)
{
    return {"DISPLAY=" + display, "MESA_GL_VERSION_OVERRIDE=4.6", "MESA_GLSL_VERSION_OVERRIDE=460",
            "MESA_SHADER_CACHE_DISABLE=true"};
}

RunningChild start_child(const ChildSpec& spec)
{
    static int serial = 0;
    std::string dir = make_scratch_dir();
    RunningChild child;
    child.out_path = dir + "/child-" + std::to_string(serial) + ".out";
    child.err_path = dir + "/child-" + std::to_string(serial) + ".err";
    child.timeout_seconds = spec.timeout_seconds;
    serial++;

    fflush(nullptr);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        die_with_parent(parent);
        if (!spec.cwd.empty() && chdir(spec.cwd.c_str()) != 0) _exit(126);
        // putenv keeps the pointer it is given, so each entry gets its own copy, which lasts until
        // the exec replaces the memory.
        for (const std::string& entry : spec.env) putenv(strdup(entry.c_str()));
        int null = open("/dev/null", O_RDONLY);
        int out = open(child.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(child.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Status 126 marks a failed setup step, 127 a failed exec or a lost parent.
        if (null < 0 || out < 0 || err < 0) _exit(126);
        dup2(null, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        // The pointers borrow from spec.argv, which lives on in the child's copy of memory; execvp
        // needs the closing null pointer.
        std::vector<char*> argv;
        for (const std::string& arg : spec.argv) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // After a failed fork this is -1, which collect_child answers with a default ChildResult.
    child.pid = pid;
    return child;
}

ChildResult collect_child(RunningChild* child)
{
    ChildResult result;
    if (child->pid <= 0) return result;
    int status = 0;
    // The time is counted from this call, not from start_child.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(child->timeout_seconds);
    // With WNOHANG, waitpid returns 0 while the child is still running.
    while (waitpid(child->pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            result.timed_out = true;
            kill(child->pid, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait ends soon and fills status for the
            // decoding below.
            waitpid(child->pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A second collect then returns a default result instead of waiting on a pid that may have
    // been reused.
    child->pid = -1;
    result.exited = WIFEXITED(status);
    result.status = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.out = read_file(child->out_path);
    result.err = read_file(child->err_path);
    return result;
}

ChildResult run_child(const ChildSpec& spec)
{
    RunningChild child = start_child(spec);
    return collect_child(&child);
}

static std::string scratch_root;

static void remove_scratch_root()
{
    // The error_code overload reports failures here instead of throwing during exit.
    std::error_code ignored;
    std::filesystem::remove_all(scratch_root, ignored);
}

std::string make_scratch_dir()
{
    static int serial = 0;
    if (scratch_root.empty()) {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vostrel-rel-XXXXXX";
        // mkdtemp replaces the X characters in place, so pattern holds the real directory name
        // afterwards.
        if (mkdtemp(pattern.data()) == nullptr) abort();
        scratch_root = pattern;
        atexit(remove_scratch_root);
    }
    std::string dir = scratch_root + "/" + std::to_string(serial++);
    std::filesystem::create_directories(dir);
    return dir;
}

void write_file(const std::string& path, const std::string& bytes)
{
    // The destructor flushes and closes the file, so a child started after the return sees the
    // contents.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string& path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // "a\n\nb" gives "a", "" and "b"; "a\n" gives just "a", and empty text gives no lines.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> debug_error_lines(const std::string& out)
{
    // Static, so the pattern is compiled once. The source and severity must be in capitals, as in
    // "[API] ERROR (HIGH): text".
    static const std::regex error_line(R"(^\[[A-Z ]+\] ERROR \([A-Z]+\): .*)");
    std::vector<std::string> errors;
    for (const std::string& line : split_lines(out))
        if (std::regex_match(line, error_line)) errors.push_back(line);
    return errors;
}

std::string describe(const ChildResult& result)
{
    std::ostringstream text;
    if (result.timed_out) text << "timed out; ";
    if (result.exited)
        text << "exit status " << result.status;
    else
        text << "signal " << result.signal;
    // Of 4500 bytes of stdout the text starts at byte 500, while stderr is cut at its end, keeping
    // the first 8000 bytes.
    text << "\n--- stdout (" << result.out.size() << " bytes, last 4000 shown) ---\n"
         << result.out.substr(result.out.size() > 4000 ? result.out.size() - 4000 : 0)
         << "\n--- stderr ---\n"
         << result.err.substr(0, 8000);
    return text.str();
}
