// What the library's batches use of shader building and no program needs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tallow.hpp"

namespace vostrel {

// The text of the shader file at path, read as compile_shader reads it:
// zero-terminated, with size counting only the file's bytes. A file that
// cannot be read, or is longer than SHADER_SOURCE_LIMIT, ends the process
// as compile_shader does.
tw_string read_shader_source(const char* path, int type);

// The same reading, for a caller that goes on after a failure: false, with
// the reason in reason (cut to reason_size bytes) and *text empty, when the
// file cannot be opened or read, is longer than SHADER_SOURCE_LIMIT, or
// holds a zero byte (which would end the text early for OpenGL).
bool read_shader_text(const char* path, tw_string* text, char* reason, size_t reason_size);

// Links a program from vertex and fragment source text with no log line,
// for a form of a program the library draws with on its own behalf: 0 when
// a stage does not compile or the program does not link (nothing is left
// behind then), as an optional form may fail where its base did not.
uint32_t build_program_quietly(const char* vertex_text, const char* fragment_text);

// fragment_text with "#define name" after its first line (the #version
// line), into *out; false when the text has no second line.
bool define_after_version(const char* fragment_text, const char* name, tw_string* out);

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
