// What the draw state uses of the window events and no program needs.
#pragma once

#include "window.hpp"

namespace vostrel {

// The draw state's part in a resize of the window's framebuffer, set by
// the draw state, which the events stand below. Either may be null.
struct FramebufferSizeFollowers {
    // True when the window's viewport is to be set now.
    bool (*viewport_follows)(int width, int height);
    // After the window's viewport became width x height pixels.
    void (*after_viewport)(Window window, int width, int height);
};
void set_framebuffer_size_followers(FramebufferSizeFollowers followers);

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
