// scene_probe <frames> [<width> <height>]: the demo's scene and frame loop,
// run for exactly the given number of frames (unless Escape or a close ends
// it sooner), then torn down like the demo. The window is the demo's
// 800 x 600 unless another size is given. Prints the live heap bytes and the
// resident size after frame 100, the live heap bytes after every 1000th
// frame, both again after the last frame, and the number of frames run, so a
// test can tell that every frame ran and that memory stayed flat.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <glad/gl.h>

#include "scene.hpp"

static long resident_kib()
{
    FILE* status = fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long kib = -1;
    while (fgets(line, sizeof line, status) != nullptr)
        if (strncmp(line, "VmRSS:", 6) == 0) kib = strtol(line + 6, nullptr, 10);
    fclose(status);
    return kib;
}

// Bytes the program holds from malloc and operator new, in every arena and
// in blocks mapped on their own: what a leak adds to, whatever the pages do.
static size_t live_heap_bytes()
{
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

static void print_memory(long frame, bool with_resident)
{
    printf("[probe] heap in use after frame %ld: %zu bytes\n", frame, live_heap_bytes());
    if (with_resident) printf("[probe] VmRSS after frame %ld: %ld kB\n", frame, resident_kib());
}

int main(int argc, char** argv)
{
    long frames = argc == 2 || argc == 4 ? strtol(argv[1], nullptr, 10) : 0;
    int width = argc == 4 ? atoi(argv[2]) : 800;
    int height = argc == 4 ? atoi(argv[3]) : 600;
    if (frames <= 0 || width <= 0 || height <= 0) {
        fprintf(stderr, "usage: scene_probe <frames> [<width> <height>]\n");
        return 2;
    }

    Window window = create_window(width, height, "vostrel");
    glfwSwapInterval(0);
    DemoScene scene = create_demo_scene();

    // The loop runs in stretches that end at the frames where memory is read.
    long frame = 0;
    while (frame < frames && !glfwWindowShouldClose(window)) {
        long next = frame < 100 ? 100 : (frame / 1000 + 1) * 1000;
        if (next > frames) next = frames;
        frame += run_demo_loop(window, scene, next - frame);
        if (frame != next || frame == frames) break;
        // Everything queued has run before memory is read.
        glFinish();
        print_memory(frame, frame == 100);
    }
    glFinish();
    print_memory(frame, true);
    printf("[probe] frames run: %ld\n", frame);

    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
