// Shader files through tw_read_file and compile_shader on recorded GL, the
// compile status set to success: whatever the bytes, the reader appends
// exactly them, and compile_shader hands GL the zero-terminated text, the
// bytes up to the first zero byte.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <glad/gl.h>

#include "fuzz_targets.hpp"
#include "recorded_gl.hpp"
#include "shaders.hpp"
#include "tallow.hpp"

[[noreturn]] static void fault(const char* what)
{
    fprintf(stderr, "shader fuzz target: %s\n", what);
    abort();
}

// The reader appends after what the buffer holds already.
static void check_read_file(const char* path, const uint8_t* data, size_t size)
{
    static const std::string PREFIX = "already here";
    tw_string buffer = {};
    for (char c : PREFIX) tw_array_push(&buffer, c);
    tw_read_file(path, &buffer);
    std::string read(buffer.data, buffer.size);
    if (read != PREFIX + std::string(reinterpret_cast<const char*>(data), size))
        fault("tw_read_file did not append exactly the file's bytes");
    tw_array_free(&buffer);
}

int fuzz_shader_input(const uint8_t* data, size_t size)
{
    const char* path = fuzz_input_path("shader");
    fuzz_write_input(path, data, size);
    check_read_file(path, data, size);

    static const bool loaded = recgl_load() != 0;
    if (!loaded) fault("the recorded GL did not load");
    recgl_reset();
    recgl.compile_status = GL_TRUE;
    uint32_t shader = compile_shader(path, GL_FRAGMENT_SHADER);

    std::vector<GlCall> sources = recgl_calls_named("glShaderSource");
    if (sources.size() != 1) fault("not one glShaderSource");
    if (sources[0].args[0] != shader) fault("the source went to another shader than the one returned");
    size_t text_length = strnlen(reinterpret_cast<const char*>(data), size);
    if (sources[0].bytes != std::string(reinterpret_cast<const char*>(data), text_length))
        fault("the source differs from the bytes up to the first zero byte");
    return 0;
}

#ifdef VOSTREL_FUZZ_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz_shader_input(data, size);
}
#endif
