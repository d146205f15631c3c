// A game loop on the frame module that prints, frame by frame, the input
// it reads, for a test driving it with synthetic X input:
//     frame N pressed|released|down KEY
//     frame N button pressed|released|down BUTTON
//     frame N mouse X Y delta DX DY
//     frame N wheel X Y
//     frame N text UTF8
//     frame N paused
//     frame 0 open         (the window is on the screen)
// F1 pauses it, without polling events, until the file go-N (N its frame)
// appears in the directory given as its argument, so that what is sent
// meanwhile all arrives in one poll. Escape ends it with status 0.
//
// With "limit" as its argument instead, it runs 120 frames under each of
// the frame rate limits 60 and 120, and prints the median of their
// periods and the time from before the first to the end of the last, as
// a steady clock of its own measures them:
//     limit FPS median MS total MS fps FPS_REPORTED
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <vostrel/canvas.hpp>
#include <vostrel/draw_state.hpp>
#include <vostrel/frame.hpp>
#include <vostrel/init.hpp>

namespace {

void report_switches(long frame)
{
    for (int key = 0; key <= GLFW_KEY_LAST; key++) {
        if (key_pressed(key)) printf("frame %ld pressed %d\n", frame, key);
        if (key_released(key)) printf("frame %ld released %d\n", frame, key);
        if (key_down(key)) printf("frame %ld down %d\n", frame, key);
    }
    for (int button = 0; button <= GLFW_MOUSE_BUTTON_LAST; button++) {
        if (mouse_button_pressed(button)) printf("frame %ld button pressed %d\n", frame, button);
        if (mouse_button_released(button)) printf("frame %ld button released %d\n", frame, button);
        if (mouse_button_down(button)) printf("frame %ld button down %d\n", frame, button);
    }
}

void report_mouse_and_text(long frame)
{
    vec2 delta = mouse_delta();
    vec2 at = mouse_position();
    if (delta.x != 0.0f || delta.y != 0.0f)
        printf("frame %ld mouse %g %g delta %g %g\n", frame, at.x, at.y, delta.x, delta.y);
    vec2 wheel = mouse_wheel();
    if (wheel.x != 0.0f || wheel.y != 0.0f) printf("frame %ld wheel %g %g\n", frame, wheel.x, wheel.y);
    if (text_input()[0] != '\0') printf("frame %ld text %s\n", frame, text_input());
}

bool file_exists(const std::string& path)
{
    struct stat st = {};
    return stat(path.c_str(), &st) == 0;
}

void pause_until(const std::string& go, long frame)
{
    printf("frame %ld paused\n", frame);
    fflush(stdout);
    for (int tries = 0; tries < 6000 && !file_exists(go); tries++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

int run_input(Window window, const std::string& dir)
{
    set_frame_rate_limit(60);
    for (long frame = 0; window_open(window); frame++) {
        if (frame == 0) printf("frame 0 open\n");
        report_switches(frame);
        report_mouse_and_text(frame);
        if (key_pressed(GLFW_KEY_F1)) pause_until(dir + "/go-" + std::to_string(frame), frame);
        if (key_pressed(GLFW_KEY_ESCAPE)) close_window(window);
        fflush(stdout);
        clear_surface({0.0f, 0.0f, 0.0f, 1.0f});
        end_frame(window);
    }
    return 0;
}

struct Periods {
    double median, total;
};

Periods measure_periods(Window window, int fps)
{
    set_frame_rate_limit(fps);
    std::vector<double> periods;
    // The grid starts in this end_frame, no earlier than start: the 120
    // frames after it end no sooner than 120 periods after start.
    auto start = std::chrono::steady_clock::now();
    end_frame(window);
    auto last = std::chrono::steady_clock::now();
    for (int i = 0; i < 120; i++) {
        canvas_rect({20.0f, 20.0f}, {10.0f, 10.0f}, {1.0f, 1.0f, 1.0f, 1.0f});
        end_frame(window);
        auto now = std::chrono::steady_clock::now();
        periods.push_back(std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    }
    double total = std::chrono::duration<double, std::milli>(last - start).count();
    std::sort(periods.begin(), periods.end());
    return {periods[periods.size() / 2], total};
}

int run_limits(Window window)
{
    setup_canvas();
    for (int fps : {60, 120}) {
        Periods p = measure_periods(window, fps);
        printf("limit %d median %.3f total %.3f fps %.1f\n", fps, p.median, p.total, frames_per_second());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s <directory> | limit\n", argv[0]);
        return 2;
    }
    Window window = create_window(400, 300, "vostrel");
    set_vsync(false);
    int status = strcmp(argv[1], "limit") == 0 ? run_limits(window) : run_input(window, argv[1]);
    destroy_window(window);
    return status;
}
