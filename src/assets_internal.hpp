// How the batches read their shader files from the assets directory.
#pragma once

#include <cstdint>

#include "tallow.hpp"

namespace vostrel {

// compile_shader on the file name of the assets directory.
uint32_t compile_shader_asset(const char* file_name, int type);

// The path of a file of the assets directory, zero-terminated, as the log
// names it.
tw_string shader_asset_path(const char* file_name);

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
