// The end of the library's part in a window: everything it made, freed.
#pragma once

namespace vostrel {

// Frees every object the library made: every batch (the quad batches, the
// canvas and those made with create_batch) with its vertices, buffer,
// vertex array and program, every texture, every font with its atlas
// pages, every render target, FreeType, and the canvas's white texture and
// programs; what the batches held and had not drawn is not drawn. Call it
// with the window's context current, before the window is destroyed.
//
// Afterwards the library is as a fresh process has it: quad_batch,
// texture_quad_batch and canvas_batch are null, max_textures is 0, the
// blend mode BLEND_ALPHA with no scissor, and the next create_window starts
// the windowing library as the first one did, so that a program may open a
// window again and set up what it draws with. Textures, fonts, targets and
// batches held from before are not valid any more. Cameras and uniform
// buffers are the program's, and so are the settings, which stay:
// set_assets_dir, set_image_pixel_limit and set_log_quiet.
void release_renderer();

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
