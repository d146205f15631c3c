/*
 * Implements the OpenGL functions that glad loads as recorders, so library code can run without a
 * GPU or a context and tests can read back what it asked for. recgl_load resets the global recgl
 * and gives glad a lookup function, which finds the recorders by name in a table. They append
 * name, arguments and any uploaded bytes through recgl_record, and answer queries from values held
 * in recgl. Tests usually begin with recgl_fresh_library, run a setup whose calls are then
 * cleared, and compare what follows as GlCall values or as text. Everything shares that one
 * global, so a reset also discards limits and statuses a test has set.
 */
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

// The GL functions take no context argument, so what they share has to be global. recgl_load and
// recgl_reset replace it as a whole.
RecordedGl recgl;

// Arguments are stored as doubles so that names, enums, sizes and floats fit one list; 32-bit
// integers and floats convert without loss.
void recgl_record(const char* name, std::initializer_list<double> args, std::string bytes)
{
    // Switching recording off stops only the record and the hook. Functions that keep state, such
    // as the viewport, still update it.
    if (!recgl.recording) return;
    recgl.calls.push_back({name, std::vector<double>(args), std::move(bytes)});
    // The hook runs after the call has been stored, so it finds that call as the last one in the
    // record.
    if (recgl.on_call != nullptr) recgl.on_call(recgl.calls.back());
}

// The explicit cast is needed because a braced list of doubles rejects the implicit conversion of
// a run-time integer as narrowing.
static double d(uint64_t value)
{
    return static_cast<double>(value);
}

// Writes a log the way GL does: at most size - 1 characters and a zero.
static void write_log(const std::string& log, GLsizei size, GLsizei* length, GLchar* out)
{
    // Without room for even the closing zero, neither the buffer nor the length is touched.
    if (size <= 0) return;
    // A log of 10 characters with size 5 gives 4 characters and a zero at out[4]. The reported
    // length is 4, since GL does not count the zero.
    size_t n = std::min(log.size(), static_cast<size_t>(size - 1));
    memcpy(out, log.data(), n);
    out[n] = '\0';
    if (length != nullptr) *length = static_cast<GLsizei>(n);
}

// Hands out consecutive names from the counter of one kind of object. Deleting does not give a
// name back, so names stay unique until recgl is replaced, and tests can predict them from the
// order of creation.
static void create_names(GLsizei n, GLuint* names, GLuint* next)
{
    for (GLsizei i = 0; i < n; i++) names[i] = (*next)++;
}

// Queries glad makes while loading, and the limits the library reads.

static const GLubyte* GLAD_API_PTR stub_glGetString(GLenum name)
{
    recgl_record("glGetString", {d(name)});
    // glad parses major and minor from the start of this text to decide which functions to look
    // up, so it has to begin with a version number.
    const char* text = name == GL_VERSION ? "4.6.0 recorded" : "recorded";
    return reinterpret_cast<const GLubyte*>(text);
}

static const GLubyte* GLAD_API_PTR stub_glGetStringi(GLenum name, GLuint index)
{
    recgl_record("glGetStringi", {d(name), d(index)});
    // Matches no real extension, so glad finds none available. It is the single entry announced by
    // GL_NUM_EXTENSIONS below.
    return reinterpret_cast<const GLubyte*>("GL_RECORDED_none");
}

static void GLAD_API_PTR stub_glGetIntegerv(GLenum pname, GLint* data)
{
    recgl_record("glGetIntegerv", {d(pname)});
    // The texture limits come from recgl, so a test can shrink them before the library asks. It
    // must do so after recgl_load, which restores the defaults.
    switch (pname) {
    case GL_NUM_EXTENSIONS: *data = 1; break;
    case GL_MAX_TEXTURE_IMAGE_UNITS: *data = recgl.max_texture_image_units; break;
    case GL_MAX_TEXTURE_SIZE: *data = recgl.max_texture_size; break;
    // Writes four integers, where the other cases write one.
    case GL_VIEWPORT: memcpy(data, recgl.viewport, sizeof recgl.viewport); break;
    default: *data = 0; break;
    }
}

static void GLAD_API_PTR stub_glGetIntegeri_v(GLenum pname, GLuint index, GLint* data)
{
    // Only uniform buffer binding 0 is tracked; other queries and indices read as 0.
    recgl_record("glGetIntegeri_v", {d(pname), d(index)});
    *data = pname == GL_UNIFORM_BUFFER_BINDING && index == 0 ? static_cast<GLint>(recgl.uniform_binding_0) : 0;
}

static void GLAD_API_PTR stub_glGetFloatv(GLenum pname, GLfloat* data)
{
    recgl_record("glGetFloatv", {d(pname)});
    // The clear colour fills four floats; any other query gets a single zero.
    if (pname == GL_COLOR_CLEAR_VALUE) memcpy(data, recgl.clear_colour, sizeof recgl.clear_colour);
    else *data = 0.0f;
}

// State.

static void GLAD_API_PTR stub_glViewport(GLint x, GLint y, GLsizei w, GLsizei h)
{
    recgl_record("glViewport", {double(x), double(y), double(w), double(h)});
    GLint viewport[4] = {x, y, w, h};
    // Remembered so that code which saves and restores the viewport through glGetIntegerv reads
    // back what was last set.
    memcpy(recgl.viewport, viewport, sizeof viewport);
}

static void GLAD_API_PTR stub_glEnable(GLenum cap)
{
    // Capabilities are only recorded. No enabled state is kept, so tests have to judge it from the
    // order of glEnable and glDisable.
    recgl_record("glEnable", {d(cap)});
}

static void GLAD_API_PTR stub_glBlendFunc(GLenum src, GLenum dst)
{
    recgl_record("glBlendFunc", {d(src), d(dst)});
}

static void GLAD_API_PTR stub_glBlendFuncSeparate(GLenum src_rgb, GLenum dst_rgb, GLenum src_alpha, GLenum dst_alpha)
{
    recgl_record("glBlendFuncSeparate", {d(src_rgb), d(dst_rgb), d(src_alpha), d(dst_alpha)});
}

static void GLAD_API_PTR stub_glDisable(GLenum cap)
{
    recgl_record("glDisable", {d(cap)});
}

static void GLAD_API_PTR stub_glScissor(GLint x, GLint y, GLsizei w, GLsizei h)
{
    recgl_record("glScissor", {double(x), double(y), double(w), double(h)});
}

static void GLAD_API_PTR stub_glClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a)
{
    recgl_record("glClearColor", {r, g, b, a});
    GLfloat colour[4] = {r, g, b, a};
    // Kept for glGetFloatv, in the same way as the viewport.
    memcpy(recgl.clear_colour, colour, sizeof colour);
}

static void GLAD_API_PTR stub_glClear(GLbitfield mask)
{
    recgl_record("glClear", {d(mask)});
}

// Debug output.

static void GLAD_API_PTR stub_glDebugMessageControl(GLenum source, GLenum type, GLenum severity,
                                                    GLsizei count, const GLuint* ids, GLboolean enabled)
{
    // Pointers are recorded as 0 for null and 1 otherwise, because addresses change from run to
    // run and could not be compared with fixed text.
    recgl_record("glDebugMessageControl",
           {d(source), d(type), d(severity), double(count), ids == nullptr ? 0.0 : 1.0, d(enabled)});
}

static void GLAD_API_PTR stub_glDebugMessageCallback(GLDEBUGPROC callback, const void* user_param)
{
    recgl_record("glDebugMessageCallback", {user_param == nullptr ? 0.0 : 1.0});
    // Kept with its user pointer so that a test can call it and play the part of the driver
    // reporting a message.
    recgl.debug_callback = callback;
    recgl.debug_user_param = user_param;
}

// Buffers and vertex arrays.

static void GLAD_API_PTR stub_glCreateBuffers(GLsizei n, GLuint* buffers)
{
    // The record holds only how many were asked for; the names themselves show up in the later
    // calls that use them.
    create_names(n, buffers, &recgl.next_buffer);
    recgl_record("glCreateBuffers", {double(n)});
}

static void GLAD_API_PTR stub_glNamedBufferStorage(GLuint buffer, GLsizeiptr size, const void* data,
                                                   GLbitfield flags)
{
    // The bytes of storage made with its contents, as an index buffer is.
    recgl_record("glNamedBufferStorage", {d(buffer), double(size), data == nullptr ? 0.0 : 1.0, d(flags)},
                 data == nullptr ? std::string() : std::string(static_cast<const char*>(data), static_cast<size_t>(size)));
}

static void GLAD_API_PTR stub_glNamedBufferSubData(GLuint buffer, GLintptr offset, GLsizeiptr size,
                                                   const void* data)
{
    // recgl_record would drop the call anyway; returning here also saves copying the upload.
    if (!recgl.recording) return;
    // The bytes have to be copied now, since the caller may reuse its memory once the call
    // returns, as a batch does after a flush.
    recgl_record("glNamedBufferSubData", {d(buffer), double(offset), double(size)},
           std::string(static_cast<const char*>(data), static_cast<size_t>(size)));
}

static void GLAD_API_PTR stub_glBindBufferBase(GLenum target, GLuint index, GLuint buffer)
{
    recgl_record("glBindBufferBase", {d(target), d(index), d(buffer)});
    // Feeds glGetIntegeri_v, so the current buffer can be looked up and put back.
    if (target == GL_UNIFORM_BUFFER && index == 0) recgl.uniform_binding_0 = buffer;
}

static void GLAD_API_PTR stub_glDeleteBuffers(GLsizei n, const GLuint* buffers)
{
    // Writes one entry per name, with the total first: deleting 4 and 7 gives glDeleteBuffers(2,
    // 4) and glDeleteBuffers(2, 7). A count of zero leaves no entry. Framebuffers, vertex arrays
    // and textures are recorded the same way.
    for (GLsizei i = 0; i < n; i++) recgl_record("glDeleteBuffers", {double(n), d(buffers[i])});
}

// Framebuffers.

static void GLAD_API_PTR stub_glCreateFramebuffers(GLsizei n, GLuint* framebuffers)
{
    create_names(n, framebuffers, &recgl.next_framebuffer);
    recgl_record("glCreateFramebuffers", {double(n)});
}

static void GLAD_API_PTR stub_glNamedFramebufferTexture(GLuint framebuffer, GLenum attachment, GLuint texture,
                                                        GLint level)
{
    recgl_record("glNamedFramebufferTexture", {d(framebuffer), d(attachment), d(texture), double(level)});
}

static void GLAD_API_PTR stub_glBindFramebuffer(GLenum target, GLuint framebuffer)
{
    recgl_record("glBindFramebuffer", {d(target), d(framebuffer)});
}

static void GLAD_API_PTR stub_glDeleteFramebuffers(GLsizei n, const GLuint* framebuffers)
{
    for (GLsizei i = 0; i < n; i++) recgl_record("glDeleteFramebuffers", {double(n), d(framebuffers[i])});
}

static void GLAD_API_PTR stub_glDeleteVertexArrays(GLsizei n, const GLuint* arrays)
{
    for (GLsizei i = 0; i < n; i++) recgl_record("glDeleteVertexArrays", {double(n), d(arrays[i])});
}

static void GLAD_API_PTR stub_glCreateVertexArrays(GLsizei n, GLuint* arrays)
{
    create_names(n, arrays, &recgl.next_vertex_array);
    recgl_record("glCreateVertexArrays", {double(n)});
}

static void GLAD_API_PTR stub_glEnableVertexArrayAttrib(GLuint vao, GLuint index)
{
    recgl_record("glEnableVertexArrayAttrib", {d(vao), d(index)});
}

static void GLAD_API_PTR stub_glVertexArrayAttribFormat(GLuint vao, GLuint index, GLint size, GLenum type,
                                                        GLboolean normalized, GLuint offset)
{
    recgl_record("glVertexArrayAttribFormat", {d(vao), d(index), double(size), d(type), d(normalized), d(offset)});
}

static void GLAD_API_PTR stub_glVertexArrayAttribIFormat(GLuint vao, GLuint index, GLint size, GLenum type,
                                                         GLuint offset)
{
    // Integer attributes have no normalized flag, so the offset is argument 4 here and argument 5
    // in glVertexArrayAttribFormat.
    recgl_record("glVertexArrayAttribIFormat", {d(vao), d(index), double(size), d(type), d(offset)});
}

static void GLAD_API_PTR stub_glVertexArrayElementBuffer(GLuint vao, GLuint buffer)
{
    recgl_record("glVertexArrayElementBuffer", {d(vao), d(buffer)});
}

static void GLAD_API_PTR stub_glVertexArrayAttribBinding(GLuint vao, GLuint index, GLuint binding)
{
    recgl_record("glVertexArrayAttribBinding", {d(vao), d(index), d(binding)});
}

static void GLAD_API_PTR stub_glVertexArrayVertexBuffer(GLuint vao, GLuint binding, GLuint buffer,
                                                        GLintptr offset, GLsizei stride)
{
    recgl_record("glVertexArrayVertexBuffer", {d(vao), d(binding), d(buffer), double(offset), double(stride)});
}

static void GLAD_API_PTR stub_glBindVertexArray(GLuint vao)
{
    recgl_record("glBindVertexArray", {d(vao)});
}

static void GLAD_API_PTR stub_glDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    recgl_record("glDrawArrays", {d(mode), double(first), double(count)});
}

static void GLAD_API_PTR stub_glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
{
    // With an index buffer attached the pointer is a byte offset into it, so 0 means drawing from
    // its start and 1 any other offset.
    recgl_record("glDrawElements", {d(mode), double(count), d(type), indices == nullptr ? 0.0 : 1.0});
}

// Shaders and programs.

static GLuint GLAD_API_PTR stub_glCreateShader(GLenum type)
{
    // One counter serves shaders and programs, as they share one set of names in GL: after shaders
    // 1 and 2 the next program is 3.
    GLuint id = recgl.next_shader_or_program++;
    recgl_record("glCreateShader", {d(type)});
    return id;
}

static void GLAD_API_PTR stub_glShaderSource(GLuint shader, GLsizei count, const GLchar* const* strings,
                                             const GLint* lengths)
{
    // With null lengths GL reads each string up to its first zero byte.
    std::string source = count > 0 && lengths == nullptr ? std::string(strings[0]) : std::string();
    // Only the first string is kept, and only when no lengths are given; otherwise the entry has
    // no bytes.
    recgl_record("glShaderSource", {d(shader), double(count), lengths == nullptr ? 0.0 : 1.0}, source);
}

static void GLAD_API_PTR stub_glCompileShader(GLuint shader)
{
    // Nothing is compiled. The outcome is whatever compile_status holds when the library asks for
    // it.
    recgl_record("glCompileShader", {d(shader)});
}

static void GLAD_API_PTR stub_glGetShaderiv(GLuint shader, GLenum pname, GLint* params)
{
    // Queries other than the compile status, the log length among them, answer 0.
    recgl_record("glGetShaderiv", {d(shader), d(pname)});
    *params = pname == GL_COMPILE_STATUS ? recgl.compile_status : 0;
}

static void GLAD_API_PTR stub_glGetShaderInfoLog(GLuint shader, GLsizei size, GLsizei* length, GLchar* log)
{
    recgl_record("glGetShaderInfoLog", {d(shader), double(size), length == nullptr ? 0.0 : 1.0});
    // A test sets compile_status and this text together to drive the library's error path; the
    // text is cut to the buffer offered.
    write_log(recgl.shader_info_log, size, length, log);
}

static GLuint GLAD_API_PTR stub_glCreateProgram()
{
    GLuint id = recgl.next_shader_or_program++;
    recgl_record("glCreateProgram", {});
    return id;
}

static void GLAD_API_PTR stub_glAttachShader(GLuint program, GLuint shader)
{
    recgl_record("glAttachShader", {d(program), d(shader)});
}

static void GLAD_API_PTR stub_glLinkProgram(GLuint program)
{
    recgl_record("glLinkProgram", {d(program)});
}

static void GLAD_API_PTR stub_glGetProgramiv(GLuint program, GLenum pname, GLint* params)
{
    // Linking has its own status, so a test can let both shaders compile and still have the
    // program fail.
    recgl_record("glGetProgramiv", {d(program), d(pname)});
    *params = pname == GL_LINK_STATUS ? recgl.link_status : 0;
}

static void GLAD_API_PTR stub_glGetProgramInfoLog(GLuint program, GLsizei size, GLsizei* length, GLchar* log)
{
    recgl_record("glGetProgramInfoLog", {d(program), double(size), length == nullptr ? 0.0 : 1.0});
    write_log(recgl.program_info_log, size, length, log);
}

static void GLAD_API_PTR stub_glDeleteShader(GLuint shader)
{
    recgl_record("glDeleteShader", {d(shader)});
}

static void GLAD_API_PTR stub_glDeleteProgram(GLuint program)
{
    recgl_record("glDeleteProgram", {d(program)});
}

static void GLAD_API_PTR stub_glUseProgram(GLuint program)
{
    recgl_record("glUseProgram", {d(program)});
}

// Textures.

static void GLAD_API_PTR stub_glCreateTextures(GLenum target, GLsizei n, GLuint* textures)
{
    create_names(n, textures, &recgl.next_texture);
    for (GLsizei i = 0; i < n; i++) {
        // The list is indexed by texture name, so it needs one place more than the highest name:
        // name 5 needs six. Places added in between start as not alive.
        if (recgl.textures_alive.size() <= textures[i]) recgl.textures_alive.resize(textures[i] + 1);
        recgl.textures_alive[textures[i]] = true;
    }
    recgl_record("glCreateTextures", {d(target), double(n)});
}

static void GLAD_API_PTR stub_glTextureParameteri(GLuint texture, GLenum pname, GLint param)
{
    recgl_record("glTextureParameteri", {d(texture), d(pname), double(param)});
}

static void GLAD_API_PTR stub_glTextureStorage2D(GLuint texture, GLsizei levels, GLenum format, GLsizei w,
                                                 GLsizei h)
{
    recgl_record("glTextureStorage2D", {d(texture), double(levels), d(format), double(w), double(h)});
}

static void GLAD_API_PTR stub_glTextureSubImage2D(GLuint texture, GLint level, GLint x, GLint y, GLsizei w,
                                                  GLsizei h, GLenum format, GLenum type, const void* pixels)
{
    // As with buffers, spares the copy of the pixels while recording is off.
    if (!recgl.recording) return;
    // The library uploads RGBA8 only: four bytes per texel.
    size_t bytes = pixels == nullptr ? 0 : static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    // A 16 by 16 upload carries 1024 bytes; a null pointer gives an entry without bytes.
    recgl_record("glTextureSubImage2D",
           {d(texture), double(level), double(x), double(y), double(w), double(h), d(format), d(type)},
           std::string(static_cast<const char*>(pixels), bytes));
}

// The clear value is read as RGBA8, the only format the library clears;
// the fifth argument tells whether one was given at all.
static void GLAD_API_PTR stub_glClearTexImage(GLuint texture, GLint level, GLenum format, GLenum type, const void* data)
{
    recgl_record("glClearTexImage", {d(texture), double(level), d(format), d(type), data == nullptr ? 0.0 : 1.0},
                 data == nullptr ? std::string() : std::string(static_cast<const char*>(data), 4));
}

static void GLAD_API_PTR stub_glBindTextureUnit(GLuint unit, GLuint texture)
{
    recgl_record("glBindTextureUnit", {d(unit), d(texture)});
}

static void GLAD_API_PTR stub_glBindTextures(GLuint first, GLsizei count, const GLuint* textures)
{
    // The names bound, as bytes: four a unit.
    std::string names = textures == nullptr ? std::string()
                                            : std::string(reinterpret_cast<const char*>(textures),
                                                          static_cast<size_t>(count) * sizeof(GLuint));
    // recgl_bound_names turns these bytes back into names. A null list, which unbinds the whole
    // range in GL, leaves them empty.
    recgl_record("glBindTextures", {d(first), double(count), textures == nullptr ? 0.0 : 1.0}, names);
}

static GLboolean GLAD_API_PTR stub_glIsTexture(GLuint texture)
{
    recgl_record("glIsTexture", {d(texture)});
    // The bounds check comes first because a name that was not handed out may lie past the end of
    // the list.
    return texture < recgl.textures_alive.size() && recgl.textures_alive[texture] ? GL_TRUE : GL_FALSE;
}

static void GLAD_API_PTR stub_glDeleteTextures(GLsizei n, const GLuint* textures)
{
    for (GLsizei i = 0; i < n; i++) {
        // Names that were not created are skipped here, as GL ignores them, but the attempt is
        // still recorded.
        if (textures[i] < recgl.textures_alive.size()) recgl.textures_alive[textures[i]] = false;
        recgl_record("glDeleteTextures", {double(n), d(textures[i])});
    }
}

// One row of the lookup table, a GL function's name beside its recorder.
struct Stub {
    const char* name;
    // Held as glad's generic function pointer. glad casts it back to the real type before the
    // call, so a recorder must match the GL function's signature and calling convention exactly;
    // the compiler cannot check this through the cast.
    GLADapiproc proc;
};

// glad defines the GL names as macros for its own pointers. Arguments used with # and ## are not
// expanded first, so the row still gets the plain name and the matching stub_ function.
#define STUB(fn) {#fn, reinterpret_cast<GLADapiproc>(stub_##fn)}
// A GL function the library starts to use needs a recorder and a row here. Without the row glad
// keeps a null pointer for it, and the first call crashes.
static const Stub stubs[] = {
    STUB(glGetString), STUB(glGetStringi), STUB(glGetIntegerv), STUB(glGetIntegeri_v), STUB(glGetFloatv),
    STUB(glViewport), STUB(glEnable), STUB(glDisable), STUB(glBlendFunc), STUB(glBlendFuncSeparate),
    STUB(glScissor), STUB(glClearColor), STUB(glClear),
    STUB(glDebugMessageControl), STUB(glDebugMessageCallback),
    STUB(glCreateBuffers), STUB(glNamedBufferStorage), STUB(glNamedBufferSubData), STUB(glBindBufferBase),
    STUB(glDeleteBuffers), STUB(glCreateFramebuffers), STUB(glNamedFramebufferTexture), STUB(glBindFramebuffer),
    STUB(glDeleteFramebuffers),
    STUB(glCreateVertexArrays), STUB(glDeleteVertexArrays), STUB(glEnableVertexArrayAttrib), STUB(glVertexArrayAttribFormat),
    STUB(glVertexArrayAttribBinding), STUB(glVertexArrayVertexBuffer), STUB(glBindVertexArray),
    STUB(glDrawArrays), STUB(glDrawElements), STUB(glVertexArrayAttribIFormat), STUB(glVertexArrayElementBuffer),
    STUB(glCreateShader), STUB(glShaderSource), STUB(glCompileShader), STUB(glGetShaderiv),
    STUB(glGetShaderInfoLog), STUB(glCreateProgram), STUB(glAttachShader), STUB(glLinkProgram),
    STUB(glGetProgramiv), STUB(glGetProgramInfoLog), STUB(glDeleteShader), STUB(glDeleteProgram), STUB(glUseProgram),
    STUB(glCreateTextures), STUB(glTextureParameteri), STUB(glTextureStorage2D),
    STUB(glTextureSubImage2D), STUB(glBindTextureUnit), STUB(glBindTextures), STUB(glDeleteTextures), STUB(glIsTexture),
    STUB(glClearTexImage),
};
#undef STUB

GLADapiproc recgl_get_proc(const char* name)
{
    // A linear search is enough, since lookups happen only while glad loads.
    for (const Stub& stub : stubs)
        if (strcmp(stub.name, name) == 0) return stub.proc;
    return nullptr;
}

// Returns what glad returns: the version it read from the text above, or 0 if loading failed.
int recgl_load()
{
    // Done before loading so that no counters, limits or statuses survive from an earlier test.
    recgl = RecordedGl{};
    int version = gladLoadGL(recgl_get_proc);
    // Forget glad's own queries: tests look at the library's calls.
    recgl.calls.clear();
    return version;
}

// Clears the state without loading. glad's pointers stay as they are, so recorders loaded earlier
// keep working and names start over.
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

// Returns copies in call order, which stay valid after the record has been cleared.
std::vector<GlCall> recgl_calls_named(const std::string& name)
{
    std::vector<GlCall> matching;
    for (const GlCall& call : recgl.calls)
        if (call.name == name) matching.push_back(call);
    return matching;
}

// Finds the match at position n, counted from 0. When there is none the result is named (none) and
// has no arguments, so a comparison fails with a readable text.
GlCall recgl_nth_call(const std::string& name, size_t n)
{
    // The name is tested first, so n goes down only on a match. With n = 1 the first match
    // compares 1 and moves on, the second compares 0 and is returned.
    for (const GlCall& call : recgl.calls)
        if (call.name == name && n-- == 0) return call;
    return {"(none)", {}, {}};
}

// Gives a call the form the tests write out, such as glDrawArrays(4, 0, 2496). The uploaded bytes
// are left out and have to be compared separately.
std::string recgl_call_text(const GlCall& call)
{
    std::string text = call.name + "(";
    for (size_t i = 0; i < call.args.size(); i++) {
        double value = call.args[i];
        // Names, counts and enums in full; floats with the digits that name them.
        bool whole = std::trunc(value) == value && std::fabs(value) < 9007199254740992.0;
        // The longest whole number has 16 digits, and with a sign and the separator it stays well
        // below 40 characters.
        char arg[40];
        // 28 prints as 28 and 0.4f as 0.400000006; nine significant digits tell any two floats
        // apart. Infinities fail the size test and NaN the trunc test, so both take the second
        // format.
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

// Reads back the texture names that glBindTextures stored, four bytes each: 8 bytes give two
// names, the first for the first unit of the range.
std::vector<GLuint> recgl_bound_names(const GlCall& call)
{
    std::vector<GLuint> names(call.bytes.size() / sizeof(GLuint));
    memcpy(names.data(), call.bytes.data(), names.size() * sizeof(GLuint));
    return names;
}

// The library is reset first, so any GL calls the reset makes are dropped with the old record.
void recgl_fresh_library()
{
    reset_library_state();
    recgl_load();
}

// Runs a setup function with its stdout captured and its GL calls forgotten, so a test sees only
// what it does itself.
void recgl_setup_quietly(void (*setup)())
{
    StdoutCapture quiet;
    begin_capture(&quiet);
    setup();
    end_capture(&quiet);
    // Only the calls are cleared. Counters and remembered state go on, so objects made by the
    // setup keep their names and new ones follow after them.
    recgl.calls.clear();
}

// Returns false if the directory cannot be entered; the library is then reset but has no batches.
bool recgl_fresh_quad_batches(const char* source_dir)
{
    recgl_fresh_library();
    // Has to come before the setups, which open their shaders by relative path.
    if (chdir(source_dir) != 0) return false;
    // Quads go first, so their objects get the same names as in a test that sets up quads alone.
    recgl_setup_quietly(setup_quads);
    recgl_setup_quietly(setup_textures);
    return true;
}

// Joins two expected call lists. The left one is taken by value, so the caller's list stays as it
// was and several can be chained.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Makes the file before the child process exists, so that parent and child both know its path.
ChildStdout child_stdout_file()
{
    return {make_temp_file("child-stdout")};
}

// Meant to run inside the child. The redirection covers the whole process and is not undone here,
// so in the parent it would swallow the output of the tests that follow.
void child_run(const ChildStdout& out, const std::function<void()>& body)
{
    redirect_stdout_to(out.path);
    body();
}

// Called in the parent once the child has ended. It deletes the file after reading it, so the text
// can be fetched only once.
std::string child_stdout_text(const ChildStdout& out)
{
    std::string text = read_file(out.path);
    unlink(out.path.c_str());
    return text;
}
