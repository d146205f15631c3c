// Recorded GL: an OpenGL "driver" of stubs handed to gladLoadGL. Every call
// the library makes is recorded with its name and arguments, and the answers
// that matter (limits, compile and link status, info logs) can be set, so the
// exact call sequence is testable with no display at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glad/gl.h>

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

    GLDEBUGPROC debug_callback = nullptr;
    const void* debug_user_param = nullptr;
};

extern RecordedGl recgl;

// The lookup function handed to gladLoadGL: a stub for every entry point the
// library uses, null for the rest.
GLADapiproc recgl_get_proc(const char* name);

// Loads the stubs through gladLoadGL and starts from a fresh recording.
// Returns gladLoadGL's result.
int recgl_load();

// Forgets the calls and restores every answer to its default.
void recgl_reset();

// The names of the recorded calls, in order.
std::vector<std::string> recgl_call_names();

// The recorded calls with the given name, in order.
std::vector<GlCall> recgl_calls_named(const std::string& name);
