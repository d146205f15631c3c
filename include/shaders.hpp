// Shader programs built from GLSL files, one log line for every compile,
// attach, link and delete. Every failure ends the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace vostrel {

// The longest source compile_shader reads: 16 MiB, far above any real
// shader. A longer file (or a pipe that gives more) is refused with the
// compile failure line, "source is longer than 16777216 bytes" for its log,
// and status 255, after at most that many bytes were read.
static constexpr uint64_t SHADER_SOURCE_LIMIT = uint64_t{16} * 1024 * 1024;

// Reads the file at path and compiles it; the path names the shader in the log.
uint32_t compile_shader(const char* path, int type);

// Compiles zero-terminated source text; name is used only in the log.
uint32_t compile_shader_text(const char* name, const char* text, int type);

// Links the shaders of ids[0 .. count) up to the first 0 into a new program,
// then deletes them.
uint32_t load_shader_program_ids(const uint32_t* ids, size_t count);

// load_shader_program(vertex, fragment, 0): the list ends at the first 0 id,
// and ids after it are ignored.
template <typename... Ids>
uint32_t load_shader_program(uint32_t shader, Ids... more)
{
    static_assert((std::is_convertible_v<Ids, uint32_t> && ...), "shader ids are uint32_t");
    const uint32_t ids[] = {shader, static_cast<uint32_t>(more)...};
    return load_shader_program_ids(ids, sizeof...(Ids) + 1);
}

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
