/*
 * Reads shader source files, compiles them and links programs. The loading path, from
 * compile_shader through compile_shader_text to load_shader_program_ids, prints a failure and ends
 * the process, while read_shader_text and build_program_quietly hand it back to the caller. Texts
 * go to OpenGL without a length, so both readers and define_after_version keep a zero just past
 * size. Linking uses up the shaders: both program builders delete them once the program is linked.
 */
#include "shaders.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <glad/gl.h>

#include "gl_loaded.hpp"
#include "log_internal.hpp"
#include "shaders_internal.hpp"
#include "tallow.hpp"

namespace vostrel {

// OpenGL writes at most 511 characters and a zero into it: longer logs are cut.
static constexpr GLsizei LOG_SIZE = 512;

tw_string read_shader_source(const char* path, int type)
{
    tw_string source = {};
    if (!tw_read_file_at_most(path, &source, SHADER_SOURCE_LIMIT)) {
        tw_array_free(&source);
        // The shader object exists only to give this line an id, as a compile failure has; this
        // path therefore needs OpenGL loaded.
        GLuint id = glCreateShader(static_cast<GLenum>(type));
        printf("[Shader %d, %s] Failed to compile: source is longer than %llu bytes\n", id, path,
               static_cast<unsigned long long>(SHADER_SOURCE_LIMIT));
        exit(-1);
    }
    // Zero-terminate for OpenGL while size keeps counting only the file's bytes.
    tw_array_push(&source, '\0');
    tw_array_pop(&source);
    return source;
}

bool read_shader_text(const char* path, tw_string* text, char* reason, size_t reason_size)
{
    FILE* file = fopen(path, "rb");
    if (file == nullptr) {
        snprintf(reason, reason_size, "cannot open the file: %s", strerror(errno));
        return false;
    }
    const TwReadEnd end = tw_read_stream_at_most(file, text, SHADER_SOURCE_LIMIT);
    fclose(file);
    // Only a whole, non-empty read is searched, since an empty one may have no storage. A zero as
    // the third byte is reported at offset 2.
    const char* zero = end == TW_READ_WHOLE && text->size > 0 ? static_cast<const char*>(memchr(text->data, '\0', text->size)) : nullptr;
    if (end == TW_READ_TOO_LARGE)
        snprintf(reason, reason_size, "source is longer than %llu bytes",
                 static_cast<unsigned long long>(SHADER_SOURCE_LIMIT));
    else if (end == TW_READ_FAILED)
        snprintf(reason, reason_size, "cannot read the file (a directory?)");
    else if (zero != nullptr)
        snprintf(reason, reason_size, "the file holds a zero byte at offset %zu", static_cast<size_t>(zero - text->data));
    if (end != TW_READ_WHOLE || zero != nullptr) {
        // A partial read may have filled text, so it is freed on every refusal.
        tw_array_free(text);
        return false;
    }
    // An empty file gets here too; the push gives it storage holding a lone zero.
    tw_array_push(text, '\0');
    tw_array_pop(text);
    return true;
}

uint32_t compile_shader(const char* path, int type)
{
    assert_gl_loaded();
    tw_string source = read_shader_source(path, type);
    uint32_t id = compile_shader_text(path, source.data, type);
    // glShaderSource copied the text, so the source can go.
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
    // The list ends at the first 0 or at count: {5, 6, 0, 7} with count 4 links 5 and 6.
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

    // An attached shader is only marked for deletion and lives until the program is deleted. The
    // caller's ids are spent, so a shader wanted in a second program has to be compiled again.
    for (uint64_t i = 0; i < list.size; i++) {
        glDeleteShader(list.data[i]);
        log_success("[Shader %d] Deleted successfully\n", list.data[i]);
    }
    tw_array_free(&list);
    return program;
}

static GLuint compile_quietly(GLenum type, const char* text)
{
    GLuint id = glCreateShader(type);
    glShaderSource(id, 1, &text, nullptr);
    glCompileShader(id);
    GLint status = 0;
    glGetShaderiv(id, GL_COMPILE_STATUS, &status);
    if (status != 0) return id;
    glDeleteShader(id);
    return 0;
}

uint32_t build_program_quietly(const char* vertex_text, const char* fragment_text)
{
    assert_gl_loaded();
    GLuint vertex = compile_quietly(GL_VERTEX_SHADER, vertex_text);
    if (vertex == 0) return 0;
    GLuint fragment = compile_quietly(GL_FRAGMENT_SHADER, fragment_text);
    if (fragment == 0) {
        glDeleteShader(vertex);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    GLint status = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    // Deleted whatever the status: a good program keeps its attached shaders alive, and deleting a
    // failed one frees them with it.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    if (status != 0) return program;
    glDeleteProgram(program);
    return 0;
}

bool define_after_version(const char* fragment_text, const char* name, tw_string* out)
{
    const char* line_end = strchr(fragment_text, '\n');
    if (line_end == nullptr) return false;
    // #version has to precede any other directive, so its line is copied with the newline before
    // the define goes in. Lines A and B with name X become A, #define X, B; out is appended to,
    // not cleared.
    for (const char* c = fragment_text; c <= line_end; c++) tw_array_push(out, *c);
    for (const char* c = "#define "; *c != '\0'; c++) tw_array_push(out, *c);
    for (const char* c = name; *c != '\0'; c++) tw_array_push(out, *c);
    tw_array_push(out, '\n');
    for (const char* c = line_end + 1; *c != '\0'; c++) tw_array_push(out, *c);
    // Zero-terminated for OpenGL; size counts the text only.
    tw_array_push(out, '\0');
    tw_array_pop(out);
    return true;
}

}  // namespace vostrel
