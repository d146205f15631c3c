// OpenGL debug output, printed one line per message.
#pragma once

#include <glad/gl.h>

namespace vostrel {

// Switches debug output on, mutes notifications, installs message_callback.
void enable_debugging();

// May run on a thread of the OpenGL implementation: it touches no program
// state and prints each message with a single printf.
void GLAPIENTRY message_callback(GLenum source, GLenum type, GLuint id, GLenum severity,
                                 GLsizei length, const GLchar* message, const void* user_param);

// The texts of the three fields; "UNKNOWN" for a value outside the tables.
const char* debug_source_text(GLenum source);
const char* debug_type_text(GLenum type);
const char* debug_severity_text(GLenum severity);

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
