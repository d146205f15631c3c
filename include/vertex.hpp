// Vertex attributes and layouts of render batches.
#pragma once

#include <cstddef>

#include "tallow.hpp"

namespace vostrel {

// One vertex attribute: count components of size bytes each, of OpenGL
// component type type (e.g. GL_FLOAT).
struct VertexAttrib {
    int type;
    size_t size;
    int count;
};

// The attributes of a vertex; element i describes attribute location i, and
// each attribute lies directly behind the previous one.
using VertexLayout = tw_array<VertexAttrib>;

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
