// The demo's scene and frame loop, shared by the demo program and the tests
// that run it: 32 copies of a cat at new random positions every frame,
// through the orthographic camera.
#pragma once

#include "camera.hpp"
#include "init.hpp"
#include "textures.hpp"
#include "uniform_buffer.hpp"

struct DemoScene {
    Camera* camera;                // null: a frame only clears and presents
    UniformBuffer* camera_buffer;
    Texture cat;
    int copies;                    // cats drawn each frame
};

// Debug output, the textured-quad renderer, the camera and its uniform
// buffer, and the cat, in the demo's order. The camera and the buffer live
// until the process ends.
DemoScene create_demo_scene();

// One frame: input, camera, clear to opaque black, the cats, flush, present,
// poll the window's events.
void run_demo_frame(Window window, const DemoScene& scene);

// Runs frames until the window is asked to close or max_frames have run
// (a negative max_frames: no limit). Returns the number of frames run.
long run_demo_loop(Window window, const DemoScene& scene, long max_frames);
