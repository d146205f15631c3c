// What the test areas share: text and files, standard output captured, the
// library's start-up log lines, the library's registry of batches emptied,
// viewport reads and float comparisons. The child processes and the X server
// helpers are child.hpp and display.hpp, in this library too.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "child.hpp"
#include "draw_state.hpp"

// Lines of text without their "\n"; a last line without one is kept too.
std::vector<std::string> split_lines(const std::string& text);

// A fresh empty file under the temporary directory; the caller removes it.
std::string make_temp_file(const char* label);

// Files a test writes, removed when the record goes. Kept by the test or its
// fixture, never in a global: a death test's child would remove them at its
// exit.
struct TempFiles {
    std::vector<std::string> paths;

    TempFiles() = default;
    TempFiles(const TempFiles&) = delete;
    TempFiles& operator=(const TempFiles&) = delete;
    ~TempFiles();

    // A new file under the temporary directory holding bytes; its path.
    std::string write(const char* label, const std::string& bytes);
};

// Standard output (the file descriptor, so printf and puts alike) sent to a
// file for a while:
//   StdoutCapture capture;
//   begin_capture(&capture);
//   ...
//   std::string text = end_capture(&capture);
struct StdoutCapture {
    int saved_fd = -1;
    int file_fd = -1;  // what was written, in a file of no name
};
void begin_capture(StdoutCapture* capture);
std::string end_capture(StdoutCapture* capture);

// The same with one capture of the process's own, for tests that take one
// at a time: start_stdout_capture(), then stop_stdout_capture() returns the
// text.
void start_stdout_capture();
std::string stop_stdout_capture();

// In a child that is about to end (a death test's): standard output goes,
// unbuffered, to the file at path for the rest of the process.
void redirect_stdout_to(const std::string& path);

// The first lines create_window prints: the windowing library started and
// the OpenGL version asked for ("4.6" unless the program asked itself)...
std::string glfw_started_lines(const std::string& version = "4.6");
// ...and all of them, through the loader, when the window was made.
std::string window_lines(const std::string& version = "4.6");
inline const std::string WINDOW_LINES = window_lines();

// A shader program built as the quad batches build theirs: the fragment
// shader (OpenGL name fragment_id) compiled first, then the vertex shader,
// attached and deleted vertex first, the program named after both.
std::string program_lines(int fragment_id, const std::string& fragment_path, const std::string& vertex_path);
// The textured-quad program of a program's first batch.
inline const std::string TEXTURED_PROGRAM_LINES = program_lines(1, "assets/texture.frag", "assets/texture.vert");

// A render target made with its log line kept out of the output.
RenderTarget quiet_render_target(int width, int height);

// The library as a fresh process has it: release_renderer (which deletes GL
// objects through whatever entry points are loaded, the recorded ones
// too), and the settings tests change back at their defaults.
void reset_library_state();

// GL_VIEWPORT of the current context.
struct Viewport {
    int x, y, width, height;

    friend bool operator==(const Viewport&, const Viewport&) = default;
};
std::ostream& operator<<(std::ostream& out, Viewport viewport);
Viewport current_viewport();

// The same floats bit for bit, except that any NaN matches any NaN: which
// NaN an operation returns when NaNs meet depends on operand order, which the
// compiler may swap.
bool same_floats(const void* a, const void* b, size_t bytes);
