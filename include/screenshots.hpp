// Pixels read back from a render target or the window, and saved as PNG
// files: screenshots, thumbnails, images for a test to compare.
#pragma once

#include "draw_state.hpp"
#include "window.hpp"

namespace vostrel {

// The target's pixels into rgba, width x height x 4 bytes, top row first,
// colour un-premultiplied (the target holds premultiplied colour, see
// begin_render_target); quads not yet drawn are drawn first. False, with
// nothing written, for null rgba.
bool read_render_target(RenderTarget* target, unsigned char* rgba);

// The target's pixels, as read_render_target gives them, written to path
// as an RGBA PNG, or the window's back buffer as last drawn (after the
// frame's flush(), before its swap), opaque. The file is written under a
// temporary name beside path and renamed to path once whole, so path never
// holds half a file. True with "[PNG path] Saved successfully (WxH)", or
// false with "[PNG path] Failed to save: reason"; the process goes on.
bool save_render_target_png(RenderTarget* target, const char* path);
bool save_screenshot(Window w, const char* path);

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
