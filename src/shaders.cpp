#include "shaders.hpp"

#include <cstdio>
#include <cstdlib>

#include <glad/gl.h>

#include "gl_loaded.hpp"
#include "log_internal.hpp"
#include "tallow.hpp"

// OpenGL writes at most 511 characters and a zero into it: longer logs are cut.
static constexpr GLsizei LOG_SIZE = 512;

uint32_t compile_shader(const char* path, int type)
{
    assert_gl_loaded();
    tw_string source = {};
    if (!tw_read_file_at_most(path, &source, SHADER_SOURCE_LIMIT)) {
        tw_array_free(&source);
        GLuint id = glCreateShader(static_cast<GLenum>(type));
        printf("[Shader %d, %s] Failed to compile: source is longer than %llu bytes\n", id, path,
               static_cast<unsigned long long>(SHADER_SOURCE_LIMIT));
        exit(-1);
    }
    // Zero-terminate for OpenGL while size keeps counting only the file's bytes.
    tw_array_push(&source, '\0');
    tw_array_pop(&source);

    uint32_t id = compile_shader_text(path, source.data, type);
    tw_array_free(&source);
    return id;
}

uint32_t compile_shader_text(const char* name, const char* text, int type)
{
    assert_gl_loaded();
    GLuint id = glCreateShader(static_cast<GLenum>(type));
    glShaderSource(id, 1, &text, nullptr);
    glCompileShader(id);

    GLint status = 0;
    glGetShaderiv(id, GL_COMPILE_STATUS, &status);
    if (status != 0) {
        log_success("[Shader %d, %s] Compiled successfully\n", id, name);
        return id;
    }

    char log[LOG_SIZE] = {};
    glGetShaderInfoLog(id, LOG_SIZE, nullptr, log);
    printf("[Shader %d, %s] Failed to compile: %s\n", id, name, log);
    exit(-1);
}

uint32_t load_shader_program_ids(const uint32_t* ids, size_t count)
{
    assert_gl_loaded();
    tw_array<uint32_t> list = {};
    for (size_t i = 0; i < count && ids[i] != 0; i++) tw_array_push(&list, ids[i]);

    GLuint program = glCreateProgram();
    for (uint64_t i = 0; i < list.size; i++) {
        glAttachShader(program, list.data[i]);
        log_success("[Shader %d] Attached to program %d\n", list.data[i], program);
    }
    glLinkProgram(program);

    GLint status = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status == 0) {
        char log[LOG_SIZE] = {};
        glGetProgramInfoLog(program, LOG_SIZE, nullptr, log);
        printf("[Program %d] Failed to link: %s\n", program, log);
        exit(-1);
    }
    log_success("[Program %d] Linked successfully\n", program);

    for (uint64_t i = 0; i < list.size; i++) {
        glDeleteShader(list.data[i]);
        log_success("[Shader %d] Deleted successfully\n", list.data[i]);
    }
    tw_array_free(&list);
    return program;
}
