// Recorded GL: an OpenGL "driver" of stubs handed to gladLoadGL. Every call
// the library makes is recorded with its name and arguments, and the answers
// that matter (limits, compile and link status, info logs) can be set, so the
// exact call sequence is testable with no display at all.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <glad/gl.h>

#include "test_support.hpp"

struct GlCall {
    std::string name;
    std::vector<double> args;  // scalar arguments in order; pointers are left out
    std::string bytes;         // data the call reads: uploads, shader source
};

struct RecordedGl {
    // Off, the stubs only answer: nothing is stored (for benchmarks).
    bool recording = true;
    std::vector<GlCall> calls;

    GLint max_texture_image_units = 32;
    GLint max_texture_size = 16384;
    GLint compile_status = GL_TRUE;
    GLint link_status = GL_TRUE;
    std::string shader_info_log;
    std::string program_info_log;

    // Names as a driver hands them out: shaders and programs share one space.
    GLuint next_buffer = 1;
    GLuint next_vertex_array = 1;
    GLuint next_texture = 1;
    GLuint next_shader_or_program = 1;
    GLuint next_framebuffer = 1;
    // Texture names handed out and not deleted since, as glIsTexture tells.
    std::vector<bool> textures_alive;

    // State the library reads back: the last glViewport, the buffer at
    // uniform-buffer binding point 0, the clear colour.
    GLint viewport[4] = {0, 0, 800, 600};
    GLuint uniform_binding_0 = 0;
    GLfloat clear_colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};

    GLDEBUGPROC debug_callback = nullptr;
    const void* debug_user_param = nullptr;

    // Runs right after a call is recorded, while the library is still inside
    // that call: lets a test look at the library's state at that moment.
    void (*on_call)(const GlCall& call) = nullptr;
};

extern RecordedGl recgl;

// The lookup function handed to gladLoadGL: a stub for every entry point the
// library uses, null for the rest.
GLADapiproc recgl_get_proc(const char* name);

// Records one call, as every stub does, unless recording is off; for fakes
// of other libraries whose calls belong in the same log.
void recgl_record(const char* name, std::initializer_list<double> args, std::string bytes = {});

// Loads the stubs through gladLoadGL and starts from a fresh recording.
// Returns gladLoadGL's result.
int recgl_load();

// Forgets the calls and restores every answer to its default.
void recgl_reset();

// The names of the recorded calls, in order.
std::vector<std::string> recgl_call_names();

// The recorded calls with the given name, in order.
std::vector<GlCall> recgl_calls_named(const std::string& name);

// The n-th recorded call with the given name (from 0), or a call named
// "(none)" with no arguments when there are fewer: a test reads it without
// checking the count first.
GlCall recgl_nth_call(const std::string& name, size_t n = 0);

// The names a glBindTextures call bound, from its recorded bytes.
std::vector<GLuint> recgl_bound_names(const GlCall& call);

// One call as text, its arguments as recorded: "glDrawArrays(4, 0, 6)".
std::string recgl_call_text(const GlCall& call);

// Every recorded call as text, in order.
std::vector<std::string> recgl_call_texts();

// Starts a test from the library's initial state: the registry of batches
// emptied (the batches in it freed), no quad batches, no texture-unit limit,
// and the stubs loaded afresh.
void recgl_fresh_library();

// Runs a set-up (setup_quads, setup_textures) with its log lines kept out of
// the test output, then forgets the calls it made.
void recgl_setup_quietly(void (*setup)());

// recgl_fresh_library, then from source_dir, where their shaders are found,
// the coloured and the textured quad batches set up as recgl_setup_quietly
// does. False, with no batch set up, when source_dir cannot be entered.
bool recgl_fresh_quad_batches(const char* source_dir);

// Two runs of call texts, one after the other.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b);

// Standard output of a death-test child, sent to a temporary file so that the
// test can read the child's log lines after the child has ended:
//   ChildStdout out = child_stdout_file();
//   EXPECT_EXIT(child_run(out, [] { ... }), ExitedWithCode(255), Eq(""));
//   EXPECT_EQ(child_stdout_text(out), "...");
struct ChildStdout {
    std::string path;
};

ChildStdout child_stdout_file();

// In the child: sends standard output, unbuffered, to the file, then runs body.
void child_run(const ChildStdout& out, const std::function<void()>& body);

// In the parent: what the child wrote; removes the file.
std::string child_stdout_text(const ChildStdout& out);
