#include "recorded_gl.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

#include "batch.hpp"
#include "quad.hpp"
#include "textures.hpp"

RecordedGl recgl;

static void record(const char* name, std::initializer_list<double> args, std::string bytes = {})
{
    if (!recgl.recording) return;
    recgl.calls.push_back({name, std::vector<double>(args), std::move(bytes)});
    if (recgl.on_call != nullptr) recgl.on_call(recgl.calls.back());
}

static double d(uint64_t value)
{
    return static_cast<double>(value);
}

// Writes a log the way GL does: at most size - 1 characters and a zero.
static void write_log(const std::string& log, GLsizei size, GLsizei* length, GLchar* out)
{
    if (size <= 0) return;
    size_t n = std::min(log.size(), static_cast<size_t>(size - 1));
    memcpy(out, log.data(), n);
    out[n] = '\0';
    if (length != nullptr) *length = static_cast<GLsizei>(n);
}

static void create_names(GLsizei n, GLuint* names, GLuint* next)
{
    for (GLsizei i = 0; i < n; i++) names[i] = (*next)++;
}

// Queries glad makes while loading, and the limits the library reads.

static const GLubyte* GLAD_API_PTR stub_glGetString(GLenum name)
{
    record("glGetString", {d(name)});
    const char* text = name == GL_VERSION ? "4.6.0 recorded" : "recorded";
    return reinterpret_cast<const GLubyte*>(text);
}

static const GLubyte* GLAD_API_PTR stub_glGetStringi(GLenum name, GLuint index)
{
    record("glGetStringi", {d(name), d(index)});
    return reinterpret_cast<const GLubyte*>("GL_RECORDED_none");
}

static void GLAD_API_PTR stub_glGetIntegerv(GLenum pname, GLint* data)
{
    record("glGetIntegerv", {d(pname)});
    switch (pname) {
    case GL_NUM_EXTENSIONS: *data = 1; break;
    case GL_MAX_TEXTURE_IMAGE_UNITS: *data = recgl.max_texture_image_units; break;
    case GL_MAX_TEXTURE_SIZE: *data = recgl.max_texture_size; break;
    default: *data = 0; break;
    }
}

// State.

static void GLAD_API_PTR stub_glViewport(GLint x, GLint y, GLsizei w, GLsizei h)
{
    record("glViewport", {double(x), double(y), double(w), double(h)});
}

static void GLAD_API_PTR stub_glEnable(GLenum cap)
{
    record("glEnable", {d(cap)});
}

static void GLAD_API_PTR stub_glBlendFunc(GLenum src, GLenum dst)
{
    record("glBlendFunc", {d(src), d(dst)});
}

static void GLAD_API_PTR stub_glClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a)
{
    record("glClearColor", {r, g, b, a});
}

static void GLAD_API_PTR stub_glClear(GLbitfield mask)
{
    record("glClear", {d(mask)});
}

// Debug output.

static void GLAD_API_PTR stub_glDebugMessageControl(GLenum source, GLenum type, GLenum severity,
                                                    GLsizei count, const GLuint* ids, GLboolean enabled)
{
    record("glDebugMessageControl",
           {d(source), d(type), d(severity), double(count), ids == nullptr ? 0.0 : 1.0, d(enabled)});
}

static void GLAD_API_PTR stub_glDebugMessageCallback(GLDEBUGPROC callback, const void* user_param)
{
    record("glDebugMessageCallback", {user_param == nullptr ? 0.0 : 1.0});
    recgl.debug_callback = callback;
    recgl.debug_user_param = user_param;
}

// Buffers and vertex arrays.

static void GLAD_API_PTR stub_glCreateBuffers(GLsizei n, GLuint* buffers)
{
    create_names(n, buffers, &recgl.next_buffer);
    record("glCreateBuffers", {double(n)});
}

static void GLAD_API_PTR stub_glNamedBufferStorage(GLuint buffer, GLsizeiptr size, const void* data,
                                                   GLbitfield flags)
{
    record("glNamedBufferStorage", {d(buffer), double(size), data == nullptr ? 0.0 : 1.0, d(flags)});
}

static void GLAD_API_PTR stub_glNamedBufferSubData(GLuint buffer, GLintptr offset, GLsizeiptr size,
                                                   const void* data)
{
    if (!recgl.recording) return;
    record("glNamedBufferSubData", {d(buffer), double(offset), double(size)},
           std::string(static_cast<const char*>(data), static_cast<size_t>(size)));
}

static void GLAD_API_PTR stub_glBindBufferBase(GLenum target, GLuint index, GLuint buffer)
{
    record("glBindBufferBase", {d(target), d(index), d(buffer)});
}

static void GLAD_API_PTR stub_glCreateVertexArrays(GLsizei n, GLuint* arrays)
{
    create_names(n, arrays, &recgl.next_vertex_array);
    record("glCreateVertexArrays", {double(n)});
}

static void GLAD_API_PTR stub_glEnableVertexArrayAttrib(GLuint vao, GLuint index)
{
    record("glEnableVertexArrayAttrib", {d(vao), d(index)});
}

static void GLAD_API_PTR stub_glVertexArrayAttribFormat(GLuint vao, GLuint index, GLint size, GLenum type,
                                                        GLboolean normalized, GLuint offset)
{
    record("glVertexArrayAttribFormat", {d(vao), d(index), double(size), d(type), d(normalized), d(offset)});
}

static void GLAD_API_PTR stub_glVertexArrayAttribBinding(GLuint vao, GLuint index, GLuint binding)
{
    record("glVertexArrayAttribBinding", {d(vao), d(index), d(binding)});
}

static void GLAD_API_PTR stub_glVertexArrayVertexBuffer(GLuint vao, GLuint binding, GLuint buffer,
                                                        GLintptr offset, GLsizei stride)
{
    record("glVertexArrayVertexBuffer", {d(vao), d(binding), d(buffer), double(offset), double(stride)});
}

static void GLAD_API_PTR stub_glBindVertexArray(GLuint vao)
{
    record("glBindVertexArray", {d(vao)});
}

static void GLAD_API_PTR stub_glDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    record("glDrawArrays", {d(mode), double(first), double(count)});
}

// Shaders and programs.

static GLuint GLAD_API_PTR stub_glCreateShader(GLenum type)
{
    GLuint id = recgl.next_shader_or_program++;
    record("glCreateShader", {d(type)});
    return id;
}

static void GLAD_API_PTR stub_glShaderSource(GLuint shader, GLsizei count, const GLchar* const* strings,
                                             const GLint* lengths)
{
    // With null lengths GL reads each string up to its first zero byte.
    std::string source = count > 0 && lengths == nullptr ? std::string(strings[0]) : std::string();
    record("glShaderSource", {d(shader), double(count), lengths == nullptr ? 0.0 : 1.0}, source);
}

static void GLAD_API_PTR stub_glCompileShader(GLuint shader)
{
    record("glCompileShader", {d(shader)});
}

static void GLAD_API_PTR stub_glGetShaderiv(GLuint shader, GLenum pname, GLint* params)
{
    record("glGetShaderiv", {d(shader), d(pname)});
    *params = pname == GL_COMPILE_STATUS ? recgl.compile_status : 0;
}

static void GLAD_API_PTR stub_glGetShaderInfoLog(GLuint shader, GLsizei size, GLsizei* length, GLchar* log)
{
    record("glGetShaderInfoLog", {d(shader), double(size), length == nullptr ? 0.0 : 1.0});
    write_log(recgl.shader_info_log, size, length, log);
}

static GLuint GLAD_API_PTR stub_glCreateProgram()
{
    GLuint id = recgl.next_shader_or_program++;
    record("glCreateProgram", {});
    return id;
}

static void GLAD_API_PTR stub_glAttachShader(GLuint program, GLuint shader)
{
    record("glAttachShader", {d(program), d(shader)});
}

static void GLAD_API_PTR stub_glLinkProgram(GLuint program)
{
    record("glLinkProgram", {d(program)});
}

static void GLAD_API_PTR stub_glGetProgramiv(GLuint program, GLenum pname, GLint* params)
{
    record("glGetProgramiv", {d(program), d(pname)});
    *params = pname == GL_LINK_STATUS ? recgl.link_status : 0;
}

static void GLAD_API_PTR stub_glGetProgramInfoLog(GLuint program, GLsizei size, GLsizei* length, GLchar* log)
{
    record("glGetProgramInfoLog", {d(program), double(size), length == nullptr ? 0.0 : 1.0});
    write_log(recgl.program_info_log, size, length, log);
}

static void GLAD_API_PTR stub_glDeleteShader(GLuint shader)
{
    record("glDeleteShader", {d(shader)});
}

static void GLAD_API_PTR stub_glUseProgram(GLuint program)
{
    record("glUseProgram", {d(program)});
}

// Textures.

static void GLAD_API_PTR stub_glCreateTextures(GLenum target, GLsizei n, GLuint* textures)
{
    create_names(n, textures, &recgl.next_texture);
    record("glCreateTextures", {d(target), double(n)});
}

static void GLAD_API_PTR stub_glTextureParameteri(GLuint texture, GLenum pname, GLint param)
{
    record("glTextureParameteri", {d(texture), d(pname), double(param)});
}

static void GLAD_API_PTR stub_glTextureStorage2D(GLuint texture, GLsizei levels, GLenum format, GLsizei w,
                                                 GLsizei h)
{
    record("glTextureStorage2D", {d(texture), double(levels), d(format), double(w), double(h)});
}

static void GLAD_API_PTR stub_glTextureSubImage2D(GLuint texture, GLint level, GLint x, GLint y, GLsizei w,
                                                  GLsizei h, GLenum format, GLenum type, const void* pixels)
{
    if (!recgl.recording) return;
    // The library uploads RGBA8 only: four bytes per texel.
    size_t bytes = pixels == nullptr ? 0 : static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    record("glTextureSubImage2D",
           {d(texture), double(level), double(x), double(y), double(w), double(h), d(format), d(type)},
           std::string(static_cast<const char*>(pixels), bytes));
}

static void GLAD_API_PTR stub_glBindTextureUnit(GLuint unit, GLuint texture)
{
    record("glBindTextureUnit", {d(unit), d(texture)});
}

static void GLAD_API_PTR stub_glDeleteTextures(GLsizei n, const GLuint* textures)
{
    for (GLsizei i = 0; i < n; i++) record("glDeleteTextures", {double(n), d(textures[i])});
}

struct Stub {
    const char* name;
    GLADapiproc proc;
};

#define STUB(fn) {#fn, reinterpret_cast<GLADapiproc>(stub_##fn)}
static const Stub stubs[] = {
    STUB(glGetString), STUB(glGetStringi), STUB(glGetIntegerv),
    STUB(glViewport), STUB(glEnable), STUB(glBlendFunc), STUB(glClearColor), STUB(glClear),
    STUB(glDebugMessageControl), STUB(glDebugMessageCallback),
    STUB(glCreateBuffers), STUB(glNamedBufferStorage), STUB(glNamedBufferSubData), STUB(glBindBufferBase),
    STUB(glCreateVertexArrays), STUB(glEnableVertexArrayAttrib), STUB(glVertexArrayAttribFormat),
    STUB(glVertexArrayAttribBinding), STUB(glVertexArrayVertexBuffer), STUB(glBindVertexArray),
    STUB(glDrawArrays),
    STUB(glCreateShader), STUB(glShaderSource), STUB(glCompileShader), STUB(glGetShaderiv),
    STUB(glGetShaderInfoLog), STUB(glCreateProgram), STUB(glAttachShader), STUB(glLinkProgram),
    STUB(glGetProgramiv), STUB(glGetProgramInfoLog), STUB(glDeleteShader), STUB(glUseProgram),
    STUB(glCreateTextures), STUB(glTextureParameteri), STUB(glTextureStorage2D),
    STUB(glTextureSubImage2D), STUB(glBindTextureUnit), STUB(glDeleteTextures),
};
#undef STUB

GLADapiproc recgl_get_proc(const char* name)
{
    for (const Stub& stub : stubs)
        if (strcmp(stub.name, name) == 0) return stub.proc;
    return nullptr;
}

int recgl_load()
{
    recgl = RecordedGl{};
    int version = gladLoadGL(recgl_get_proc);
    // Forget glad's own queries: tests look at the library's calls.
    recgl.calls.clear();
    return version;
}

void recgl_reset()
{
    recgl = RecordedGl{};
}

std::vector<std::string> recgl_call_names()
{
    std::vector<std::string> names;
    for (const GlCall& call : recgl.calls) names.push_back(call.name);
    return names;
}

std::vector<GlCall> recgl_calls_named(const std::string& name)
{
    std::vector<GlCall> matching;
    for (const GlCall& call : recgl.calls)
        if (call.name == name) matching.push_back(call);
    return matching;
}

GlCall recgl_nth_call(const std::string& name, size_t n)
{
    for (const GlCall& call : recgl.calls)
        if (call.name == name && n-- == 0) return call;
    return {"(none)", {}, {}};
}

std::string recgl_call_text(const GlCall& call)
{
    std::string text = call.name + "(";
    for (size_t i = 0; i < call.args.size(); i++) {
        double value = call.args[i];
        // Names, counts and enums in full; floats with the digits that name them.
        bool whole = std::trunc(value) == value && std::fabs(value) < 9007199254740992.0;
        char arg[40];
        snprintf(arg, sizeof arg, whole ? "%s%.0f" : "%s%.9g", i == 0 ? "" : ", ", value);
        text += arg;
    }
    return text + ")";
}

std::vector<std::string> recgl_call_texts()
{
    std::vector<std::string> texts;
    for (const GlCall& call : recgl.calls) texts.push_back(recgl_call_text(call));
    return texts;
}

void recgl_fresh_library()
{
    for (uint64_t i = 0; i < batches.size; i++) {
        RenderBatch* batch = batches.data[i];
        free(batch->vertices);
        free(batch->data);
        tw_array_free(&batch->layout);
        free(batch);
    }
    tw_array_free(&batches);
    quad_batch = nullptr;
    texture_quad_batch = nullptr;
    max_textures = 0;
    recgl_load();
}

ChildStdout child_stdout_file()
{
    char path[] = "/tmp/vostrel-child-stdout-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        perror("mkstemp");
        abort();
    }
    close(fd);
    return {path};
}

void child_run(const ChildStdout& out, const std::function<void()>& body)
{
    fflush(stdout);
    int fd = open(out.path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) abort();
    close(fd);
    // Unbuffered, so lines printed before an abort reach the file too.
    setvbuf(stdout, nullptr, _IONBF, 0);
    body();
}

std::string child_stdout_text(const ChildStdout& out)
{
    std::ifstream file(out.path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    unlink(out.path.c_str());
    return text;
}
