/*
 * Helpers that tests use to split text, keep temporary files, capture standard output, build
 * expected log text and compare floats. Capturing works on the file descriptor: the real output is
 * duplicated aside, descriptor 1 is pointed at a temporary file, and ending the capture undoes
 * this and reads the file back. Each begin therefore needs its end before the next begin on the
 * same record. The log builders only join strings, which must match the library's output exactly.
 */
#include "test_support.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

std::vector<std::string> split_lines(const std::string& text)
{
    // "a\n\nb\n" gives "a", "" and "b": an empty line in the middle is kept, but the final newline
    // starts no further line, and empty text gives no lines.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string make_temp_file(const char* label)
{
    std::string pattern = std::filesystem::temp_directory_path().string() + "/vostrel-" + label + "-XXXXXX";
    // mkstemp replaces the XXXXXX in place, so pattern holds the real path afterwards.
    int fd = mkstemp(pattern.data());
    if (fd < 0) {
        perror("mkstemp");
        abort();
    }
    close(fd);
    return pattern;
}

TempFiles::~TempFiles()
{
    for (const std::string& path : paths) remove(path.c_str());
}

std::string TempFiles::write(const char* label, const std::string& bytes)
{
    std::string path = make_temp_file(label);
    // Recorded before the write, so the destructor removes the file even if writing throws.
    paths.push_back(path);
    write_file(path, bytes);
    return path;
}

// The file has no name from the start: a process that ends before
// end_capture (a death test's child) leaves nothing behind.
void begin_capture(StdoutCapture* capture)
{
    std::string path = make_temp_file("stdout");
    capture->file_fd = open(path.c_str(), O_RDWR | O_TRUNC);
    remove(path.c_str());
    // Text still buffered from before the capture must go to the old output, not into the file.
    fflush(stdout);
    capture->saved_fd = dup(STDOUT_FILENO);
    dup2(capture->file_fd, STDOUT_FILENO);
}

std::string end_capture(StdoutCapture* capture)
{
    // Pushes buffered text into the file while descriptor 1 still points there.
    fflush(stdout);
    if (capture->saved_fd >= 0) {
        dup2(capture->saved_fd, STDOUT_FILENO);
        close(capture->saved_fd);
        capture->saved_fd = -1;
    }
    std::string text;
    if (capture->file_fd >= 0) {
        // The duplicated descriptor shares its offset with file_fd, so the writes left it at the
        // end.
        lseek(capture->file_fd, 0, SEEK_SET);
        char chunk[4096];
        ssize_t got = 0;
        while ((got = read(capture->file_fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(got));
        close(capture->file_fd);
        capture->file_fd = -1;
    }
    return text;
}

static StdoutCapture process_capture;

void start_stdout_capture()
{
    begin_capture(&process_capture);
}

std::string stop_stdout_capture()
{
    return end_capture(&process_capture);
}

void redirect_stdout_to(const std::string& path)
{
    fflush(stdout);
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CREAT, 0600);
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) abort();
    close(fd);
    // Unbuffered, so lines printed before an abort reach the file too.
    setvbuf(stdout, nullptr, _IONBF, 0);
}

std::string glfw_started_lines(const std::string& version)
{
    return "[GLFW] Initialized successfully\n"
           "[OPENGL] Using OpenGL " + version + "\n";
}

std::string window_lines(const std::string& version)
{
    return glfw_started_lines(version) +
           "[GLFW] Window created successfully\n"
           "[GLAD] Initialized successfully\n";
}

std::string program_lines(int fragment_id, const std::string& fragment_path, const std::string& vertex_path)
{
    const std::string fragment = std::to_string(fragment_id);
    // With fragment_id 1 the vertex shader is 2 and the program 3.
    const std::string vertex = std::to_string(fragment_id + 1);
    const std::string program = std::to_string(fragment_id + 2);
    return "[Shader " + fragment + ", " + fragment_path + "] Compiled successfully\n" +
           "[Shader " + vertex + ", " + vertex_path + "] Compiled successfully\n" +
           "[Shader " + vertex + "] Attached to program " + program + "\n" +
           "[Shader " + fragment + "] Attached to program " + program + "\n" +
           "[Program " + program + "] Linked successfully\n" +
           "[Shader " + vertex + "] Deleted successfully\n" +
           "[Shader " + fragment + "] Deleted successfully\n";
}

std::ostream& operator<<(std::ostream& out, Viewport viewport)
{
    return out << "(" << viewport.x << ", " << viewport.y << ", " << viewport.width << ", " << viewport.height
               << ")";
}

bool same_floats(const void* a, const void* b, size_t bytes)
{
    // bytes must be a multiple of sizeof(float), as whole floats are copied; memcpy lets either
    // buffer be unaligned.
    for (size_t at = 0; at < bytes; at += sizeof(float)) {
        float x, y;
        memcpy(&x, static_cast<const char*>(a) + at, sizeof x);
        memcpy(&y, static_cast<const char*>(b) + at, sizeof y);
        // Comparing bits makes 0.0 and -0.0 differ, though == would call them equal.
        if (memcmp(&x, &y, sizeof x) != 0 && !(std::isnan(x) && std::isnan(y))) return false;
    }
    return true;
}
