// The whole public interface of vostrel, the OpenGL loader's among it:
//     #include <vostrel/vostrel.hpp>
#pragma once

#include "assets.hpp"
#include "batch.hpp"
#include "camera.hpp"
#include "canvas.hpp"
#include "debugging.hpp"
#include "draw_state.hpp"
#include "events.hpp"
#include "init.hpp"
#include "log.hpp"
#include "quad.hpp"
#include "renderer.hpp"
#include "shaders.hpp"
#include "tallow.hpp"
#include "text.hpp"
#include "texture_objects.hpp"
#include "textures.hpp"
#include "uniform_buffer.hpp"
#include "vertex.hpp"
#include "vmath.hpp"
#include "window.hpp"
