// The headers by their bare names, as programs written before the
// namespaced form include them: they still compile beside it.
#include <glad/gl.h>

#include "assets.hpp"
#include "camera.hpp"
#include "init.hpp"
#include "quad.hpp"
#include "textures.hpp"
#include "uniform_buffer.hpp"

// Referenced by nothing: only that this file compiles and links matters.
int consumer_texture_units()
{
    return max_textures;
}
