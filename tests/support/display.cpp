#include "display.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <stb_image.h>

static constexpr double XVFB_START_SECONDS = 20.0;
static constexpr double XVFB_STOP_SECONDS = 5.0;
static constexpr double TOOL_SECONDS = 20.0;

static std::string read_display_number(int fd, double timeout_seconds)
{
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    while (text.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return "";
        pollfd ready = {fd, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) return "";
        char chunk[32];
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) return "";  // the server ended before it was ready
        text.append(chunk, static_cast<size_t>(n));
    }
    return text.substr(0, text.find('\n'));
}

static bool reaped_within(pid_t pid, double timeout_seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, nullptr, WNOHANG) != 0) return true;
        sleep_seconds(0.01);
    }
    return false;
}

static void end_process(pid_t pid)
{
    kill(pid, SIGTERM);
    if (reaped_within(pid, XVFB_STOP_SECONDS)) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

Xvfb start_xvfb(std::string* error, const std::string& screen)
{
    Xvfb xvfb = {0, "", make_temp_dir("xvfb")};
    std::string log_path = xvfb.log_dir + "/log";
    int ready_pipe[2];
    if (pipe2(ready_pipe, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + strerror(errno);
        return xvfb;
    }

    // -noreset: by default the server resets itself whenever its last client
    // disconnects, and refuses connections while it does. A window search
    // that connects and leaves while the program under test is starting
    // would then make the program's own connection fail now and then.
    ChildCommand command = {
        {"/usr/bin/Xvfb", "-displayfd", std::to_string(PASSED_FD), "-nolisten", "tcp", "-noreset", "-screen", "0",
         screen},
        "",
        base_env()};
    xvfb.pid = spawn_process(command, "/dev/null", log_path, ready_pipe[1], error);
    close(ready_pipe[1]);
    if (xvfb.pid == 0) {
        close(ready_pipe[0]);
        return xvfb;
    }

    std::string number = read_display_number(ready_pipe[0], XVFB_START_SECONDS);
    close(ready_pipe[0]);
    if (number.empty()) {
        end_process(xvfb.pid);
        xvfb.pid = 0;
        *error = "Xvfb did not report a display; its log:\n" + read_file(log_path);
        return xvfb;
    }
    xvfb.display = ":" + number;
    return xvfb;
}

void stop_xvfb(Xvfb* xvfb)
{
    if (xvfb->pid != 0) end_process(xvfb->pid);
    remove_tree(xvfb->log_dir);
    *xvfb = {0, "", ""};
}

static ChildResult run_x_tool(const std::string& display, std::vector<std::string> argv)
{
    std::vector<std::string> env = base_env();
    env.push_back("DISPLAY=" + display);
    return run_child({std::move(argv), "", env}, TOOL_SECONDS);
}

// The first window xdotool's search with these arguments finds, polled
// until the deadline or until the owner (when given) has ended.
static std::string search_window(const std::string& display, const std::vector<std::string>& search,
                                 const Child* owner, double timeout_seconds)
{
    std::vector<std::string> argv = {"/usr/bin/xdotool", "search"};
    argv.insert(argv.end(), search.begin(), search.end());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        ChildResult found = run_x_tool(display, argv);
        if (found.exited && found.status == 0 && !found.out.empty()) return found.out.substr(0, found.out.find('\n'));
        if (owner != nullptr && !child_running(*owner)) return "";
        sleep_seconds(0.1);
    }
    return "";
}

std::string find_window(const std::string& display, const std::string& title, const Child* owner,
                        double timeout_seconds)
{
    return search_window(display, {"--name", "^" + title + "$"}, owner, timeout_seconds);
}

std::string find_window_of(const std::string& display, const Child& owner, double timeout_seconds)
{
    return search_window(display, {"--onlyvisible", "--pid", std::to_string(owner.pid)}, &owner, timeout_seconds);
}

Image decode_png(const std::string& bytes)
{
    int width = 0;
    int height = 0;
    int channels = 0;
    unsigned char* pixels = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                  static_cast<int>(bytes.size()), &width, &height, &channels, 3);
    if (pixels == nullptr) return {0, 0, {}};
    Image image = {width, height, std::vector<uint8_t>(pixels, pixels + static_cast<size_t>(width) * height * 3)};
    stbi_image_free(pixels);
    return image;
}

Image take_screenshot(const std::string& display, const std::string& window)
{
    ChildResult shot = run_x_tool(display, {"/usr/bin/import", "-window", window, "png:-"});
    if (!shot.exited || shot.status != 0) return {0, 0, {}};
    return decode_png(shot.out);
}

bool key_down(const std::string& display, const std::string& window, const std::string& key)
{
    ChildResult down = run_x_tool(display, {"/usr/bin/xdotool", "windowfocus", "--sync", window, "keydown", key});
    return down.exited && down.status == 0;
}

bool key_up(const std::string& display, const std::string& key)
{
    ChildResult up = run_x_tool(display, {"/usr/bin/xdotool", "keyup", key});
    return up.exited && up.status == 0;
}

bool press_escape(const std::string& display, const std::string& window)
{
    bool down = key_down(display, window, "Escape");
    // The program reads the key state once per frame: a press released
    // within one event poll would go unseen.
    sleep_seconds(0.3);
    return key_up(display, "Escape") && down;
}

static bool is_cat_colour(uint8_t r, uint8_t g, uint8_t b)
{
    // Fur, dark stripes and outline are all orange to brown: red over green
    // over blue, far from grey.
    return r > g && g > b && r - b >= 60;
}

PixelCounts count_pixels(const Image& image)
{
    PixelCounts counts = {image.width * image.height, 0, 0};
    for (size_t i = 0; i + 2 < image.rgb.size(); i += 3) {
        uint8_t r = image.rgb[i];
        uint8_t g = image.rgb[i + 1];
        uint8_t b = image.rgb[i + 2];
        if (r == 0 && g == 0 && b == 0) counts.black++;
        if (is_cat_colour(r, g, b)) counts.cat++;
    }
    return counts;
}

int count_differing_pixels(const Image& a, const Image& b)
{
    if (a.width != b.width || a.height != b.height) return a.width * a.height;
    int differing = 0;
    for (size_t i = 0; i + 2 < a.rgb.size(); i += 3)
        if (a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2]) differing++;
    return differing;
}

namespace {

// The cat's alpha, with the least and the most of each texel's 3 x 3
// neighbourhood: a screen pixel samples between texels, so only where the
// whole neighbourhood agrees is it sure to be shown or sure to be clear.
struct CatCoverage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> least;
    std::vector<uint8_t> most;
};

CatCoverage load_cat_coverage(const std::string& path)
{
    CatCoverage cat;
    int channels = 0;
    unsigned char* rgba = stbi_load(path.c_str(), &cat.width, &cat.height, &channels, 4);
    if (rgba == nullptr) return {};
    auto alpha = [&](int x, int y) {
        bool inside = x >= 0 && y >= 0 && x < cat.width && y < cat.height;
        return inside ? rgba[(static_cast<size_t>(y) * cat.width + x) * 4 + 3] : uint8_t{0};
    };
    cat.least.resize(static_cast<size_t>(cat.width) * cat.height);
    cat.most.resize(cat.least.size());
    for (int y = 0; y < cat.height; y++)
        for (int x = 0; x < cat.width; x++) {
            uint8_t least = 255;
            uint8_t most = 0;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++) {
                    least = std::min(least, alpha(x + dx, y + dy));
                    most = std::max(most, alpha(x + dx, y + dy));
                }
            cat.least[static_cast<size_t>(y) * cat.width + x] = least;
            cat.most[static_cast<size_t>(y) * cat.width + x] = most;
        }
    stbi_image_free(rgba);
    return cat;
}

struct ScreenPoint {
    int x, y;
};

}  // namespace

long find_demo_frame(const Image& shot, const std::string& cat_path, long max_frames)
{
    CatCoverage cat = load_cat_coverage(cat_path);
    if (cat.width == 0 || shot.width == 0) return -1;

    // Every 97th pixel, split into black ones and the rest.
    std::vector<ScreenPoint> black;
    std::vector<ScreenPoint> lit;
    for (int i = 0; i < shot.width * shot.height; i += 97) {
        const uint8_t* rgb = &shot.rgb[static_cast<size_t>(i) * 3];
        bool is_black = rgb[0] == 0 && rgb[1] == 0 && rgb[2] == 0;
        (is_black ? black : lit).push_back({i % shot.width, i / shot.width});
    }
    const size_t allowed = (black.size() + lit.size()) / 1000 + 2;

    // The C library's rand() before any srand: the sequence of seed 1.
    char state[128];
    random_data sequence = {};
    initstate_r(1, state, sizeof state, &sequence);
    constexpr int CATS = 32;
    int centre_x[CATS];
    int centre_y[CATS];
    // The texel of cat j under a screen pixel, or -1 off its 500 x 500 quad.
    auto texel = [&](int j, ScreenPoint p) {
        double u = (p.x + 0.5 - (centre_x[j] - 250)) / 500.0;
        double v = (p.y + 0.5 - (centre_y[j] - 250)) / 500.0;
        if (u < 0.0 || u >= 1.0 || v < 0.0 || v >= 1.0) return -1;
        return static_cast<int>(v * cat.height) * cat.width + static_cast<int>(u * cat.width);
    };

    for (long frame = 0; frame < max_frames; frame++) {
        for (int j = 0; j < CATS; j++) {
            int32_t x = 0;
            int32_t y = 0;
            random_r(&sequence, &x);
            random_r(&sequence, &y);
            centre_x[j] = x % 600;
            centre_y[j] = y % 600;
        }
        size_t wrong = 0;
        // A black pixel where some cat is surely opaque...
        for (size_t s = 0; s < black.size() && wrong <= allowed; s++)
            for (int j = 0; j < CATS; j++) {
                int t = texel(j, black[s]);
                if (t >= 0 && cat.least[t] >= 64) {
                    wrong++;
                    break;
                }
            }
        // ...or a coloured one where every cat is surely clear.
        for (size_t s = 0; s < lit.size() && wrong <= allowed; s++) {
            bool covered = false;
            for (int j = 0; j < CATS && !covered; j++) {
                int t = texel(j, lit[s]);
                covered = t >= 0 && cat.most[t] > 0;
            }
            if (!covered) wrong++;
        }
        if (wrong <= allowed) return frame;
    }
    return -1;
}
