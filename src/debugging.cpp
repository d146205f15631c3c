/*
 * Sends OpenGL's debug messages to standard output: enable_debugging registers message_callback
 * with the current context, and the driver then calls it for each message that gets through the
 * filter, with the three text functions turning the enums into words.
 */
#include "debugging.hpp"

#include <cstdio>

#include "gl_loaded.hpp"

namespace vostrel {

void enable_debugging()
{
    assert_gl_loaded();
    // Not synchronous: messages may arrive late and on another thread.
    glEnable(GL_DEBUG_OUTPUT);
    // An id count of 0 with a null list selects by severity alone, whatever the source or type;
    // the other severities keep their setting.
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DEBUG_SEVERITY_NOTIFICATION, 0, nullptr,
                          GL_FALSE);
    glDebugMessageCallback(message_callback, nullptr);
}

// Returns a string literal for every value, never null, so the result can go straight to %s and is
// not freed.
const char* debug_source_text(GLenum source)
{
    switch (source) {
    case GL_DEBUG_SOURCE_API: return "API";
    case GL_DEBUG_SOURCE_WINDOW_SYSTEM: return "WINDOW SYSTEM";
    case GL_DEBUG_SOURCE_SHADER_COMPILER: return "SHADER COMPILER";
    case GL_DEBUG_SOURCE_THIRD_PARTY: return "THIRD PARTY";
    case GL_DEBUG_SOURCE_APPLICATION: return "APPLICATION";
    case GL_DEBUG_SOURCE_OTHER: return "OTHER";
    default: return "UNKNOWN";
    }
}

// Types without a case, such as GL_DEBUG_TYPE_PUSH_GROUP, come out as UNKNOWN.
const char* debug_type_text(GLenum type)
{
    switch (type) {
    case GL_DEBUG_TYPE_ERROR: return "ERROR";
    case GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR: return "DEPRECATED_BEHAVIOR";
    case GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR: return "UNDEFINED_BEHAVIOR";
    case GL_DEBUG_TYPE_PORTABILITY: return "PORTABILITY";
    case GL_DEBUG_TYPE_PERFORMANCE: return "PERFORMANCE";
    case GL_DEBUG_TYPE_OTHER: return "OTHER";
    case GL_DEBUG_TYPE_MARKER: return "MARKER";
    default: return "UNKNOWN";
    }
}

const char* debug_severity_text(GLenum severity)
{
    switch (severity) {
    case GL_DEBUG_SEVERITY_HIGH: return "HIGH";
    case GL_DEBUG_SEVERITY_MEDIUM: return "MEDIUM";
    case GL_DEBUG_SEVERITY_LOW: return "LOW";
    // Filtered out by enable_debugging, so reached only if that filter changes.
    case GL_DEBUG_SEVERITY_NOTIFICATION: return "NOTIFICATION";
    default: return "UNKNOWN";
    }
}

// GLAPIENTRY must stay, as the driver calls this with its own calling convention. The length goes
// unused because GL ends the message with a null character. An id above 2147483647 prints as
// negative: 4294967295 gives -1.
void GLAPIENTRY message_callback(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei,
                                 const GLchar* message, const void*)
{
    // One printf per message: stdio locks the stream for the whole call, so a
    // line from another thread never lands inside this one.
    printf("[%s] %s (%s): %d, %s\n", debug_source_text(source), debug_type_text(type),
           debug_severity_text(severity), static_cast<int>(id), message);
}

}  // namespace vostrel
