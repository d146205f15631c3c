#include "assets.hpp"

#include <cassert>
#include <cstring>

#include "assets_internal.hpp"
#include "shaders.hpp"
#include "tallow.hpp"

namespace vostrel {

static const char* const DEFAULT_ASSETS_DIR = "assets";

// Zero-terminated once set; empty (no data) until then.
static tw_string assets_directory;

static void append_text(tw_string* text, const char* more)
{
    for (const char* c = more; *c != '\0'; c++) tw_array_push(text, *c);
}

void set_assets_dir(const char* dir)
{
    assert(dir != NULL && "set_assets_dir: dir is null");
    // Built apart first: dir may be assets_dir() itself.
    tw_string copy = {};
    append_text(&copy, dir);
    tw_array_push(&copy, '\0');
    tw_array_free(&assets_directory);
    assets_directory = copy;
}

const char* assets_dir()
{
    return assets_directory.data != NULL ? assets_directory.data : DEFAULT_ASSETS_DIR;
}

tw_string shader_asset_path(const char* file_name)
{
    const char* dir = assets_dir();
    tw_string path = {};
    append_text(&path, dir);
    // One separator between them, none after an empty directory.
    size_t length = strlen(dir);
    if (length > 0 && dir[length - 1] != '/') tw_array_push(&path, '/');
    append_text(&path, file_name);
    tw_array_push(&path, '\0');
    return path;
}

uint32_t compile_shader_asset(const char* file_name, int type)
{
    tw_string path = shader_asset_path(file_name);
    uint32_t id = compile_shader(path.data, type);
    tw_array_free(&path);
    return id;
}

}  // namespace vostrel
