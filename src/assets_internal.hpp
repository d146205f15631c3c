// How the batches read their shader files from the assets directory.
#pragma once

#include <cstdint>

// compile_shader on the file name of the assets directory.
uint32_t compile_shader_asset(const char* file_name, int type);
