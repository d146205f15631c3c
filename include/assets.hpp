// Where the quad batches read their shaders: the directory set here, by
// default "assets" relative to the working directory.
#pragma once

// Written by the build and again by the install: package_assets_dir's path.
#include "vostrel_assets_location.hpp"

namespace vostrel {

// The batches set up after this call read their shaders from dir, which is
// copied: setup_quads reads dir/quad.frag and dir/quad.vert, setup_textures
// dir/texture.frag and dir/texture.vert, and the log names them so. An
// empty dir is the working directory.
void set_assets_dir(const char* dir);

// The directory the next batch reads its shaders from.
const char* assets_dir();

// The shaders of the package this program was compiled against, as an
// absolute path that holds from any working directory: share/vostrel/assets
// of the installed tree, or assets/ of the source tree for a program built
// beside the library (add_subdirectory, the library's own build).
//     set_assets_dir(package_assets_dir());
inline const char* package_assets_dir()
{
    return VOSTREL_PACKAGE_ASSETS_DIR;
}

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
