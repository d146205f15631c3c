// The tile-map example run headless by scripts/run-demo, as its README
// screenshot is taken: it starts, shows its layers in order, its 320 x 180
// game three window pixels a game pixel, and ends with status 0 on Escape;
// resized, it keeps whole squares and black bars.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <regex>

#include "support.hpp"

namespace {

const std::string RUN_DEMO = SOURCE_DIR + "/scripts/run-demo";
const std::string EXAMPLE_TILES = VOSTREL_EXAMPLE_TILES;
const std::string EXAMPLE_SHAPES = VOSTREL_EXAMPLE_SHAPES;

// The canvas's program, the game's render target, then the six generated
// textures (texture 1 is the canvas's own white one, made without a line;
// texture 2 the target's), then the HUD's font and the pause title's.
const std::string EXAMPLE_LINES =
    program_lines(1, "canvas.frag", "canvas.vert") +
    "[Render target 1] Created successfully (320x180, texture 2)\n"
    "[Texture 3, memory] Loaded successfully (64x16, 4 channels)\n"
    "[Texture 4, memory] Loaded successfully (64x16, 4 channels)\n"
    "[Texture 5, memory] Loaded successfully (10x12, 4 channels)\n"
    "[Texture 6, memory] Loaded successfully (7x7, 4 channels)\n"
    "[Texture 7, memory] Loaded successfully (8x8, 4 channels)\n"
    "[Texture 8, memory] Loaded successfully (6x6, 4 channels)\n"
    "[Font 1, /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf] Loaded successfully (DejaVu Sans Book, 10 px)\n"
    "[Font 2, /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf] Loaded successfully (DejaVu Sans Book, 24 px)\n"
    "[Effect 1, hit flash] Compiled successfully\n"
    "[Effect 2, vignette] Compiled successfully\n";

struct Rgb {
    int r, g, b;
};

Rgb pixel(const Image& image, int x, int y)
{
    const uint8_t* p = &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
    return {p[0], p[1], p[2]};
}

std::ostream& operator<<(std::ostream& out, Rgb c)
{
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// Game pixels of scale x scale window pixels from (left, top) over
// columns x rows that are not one colour throughout: 0 when the game is
// presented pixel-perfect there.
int blocks_not_whole(const Image& image, int left, int top, int scale, int columns, int rows)
{
    int count = 0;
    for (int row = 0; row < rows; row++)
        for (int column = 0; column < columns; column++) {
            int x0 = left + column * scale;
            int y0 = top + row * scale;
            Rgb first = pixel(image, x0, y0);
            bool whole = true;
            for (int y = y0; y < y0 + scale && whole; y++)
                for (int x = x0; x < x0 + scale && whole; x++) {
                    Rgb p = pixel(image, x, y);
                    whole = p.r == first.r && p.g == first.g && p.b == first.b;
                }
            count += whole ? 0 : 1;
        }
    return count;
}

// Window pixels of [left, right) x [top, bottom) that are not black.
int not_black(const Image& image, int left, int top, int right, int bottom)
{
    int count = 0;
    for (int y = top; y < bottom; y++)
        for (int x = left; x < right; x++) {
            Rgb p = pixel(image, x, y);
            count += p.r == 0 && p.g == 0 && p.b == 0 ? 0 : 1;
        }
    return count;
}

bool is_stone(Rgb c)
{
    return c.r > 80 && std::abs(c.r - c.b) < 40 && std::abs(c.g - c.b) < 40;
}

// The longest run of stone-grey pixels along window row y.
int longest_stone_run(const Image& image, int y)
{
    int longest = 0, run = 0;
    for (int x = 0; x < image.width; x++) {
        run = is_stone(pixel(image, x, y)) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// The heart's red, a texel a game pixel, as the example's vignette over
// the presented frame shades game pixel (9, 9), where it lies: by the
// distance of the pixel's centre from the middle, in game pixels.
bool is_shaded_heart(Rgb c)
{
    const double x = (9.5 / 320.0 - 0.5) * 320.0 / 180.0, y = 9.5 / 180.0 - 0.5;
    const double t = std::clamp((std::hypot(x, y) - 0.45) / 0.6, 0.0, 1.0);
    const double shade = 1.0 - 0.3 * t * t * (3.0 - 2.0 * t);
    auto near = [shade](int actual, int texel) { return std::abs(actual - texel * shade) <= 1.0; };
    return near(c.r, 220) && near(c.g, 40) && near(c.b, 60);
}

// The shirt's (200, 50, 60), or that colour as the vignette darkens it
// towards the corners: the same proportions, each channel within one.
bool is_shirt(Rgb c)
{
    return c.r >= 100 && std::abs(c.g - c.r * 50.0 / 200.0) <= 1.0 && std::abs(c.b - c.r * 60.0 / 200.0) <= 1.0;
}

// The hero's shirt, a colour of its own: the box of its pixels.
struct ShirtBox {
    int left, top, right, bottom;  // right and bottom exclusive; left > right when none
};

ShirtBox shirt_box(const Image& image)
{
    ShirtBox box = {image.width, image.height, 0, 0};
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++) {
            Rgb p = pixel(image, x, y);
            if (!is_shirt(p)) continue;
            box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
        }
    return box;
}

class ExampleTiles : public ::testing::Test {
protected:
    void SetUp() override { dir = make_temp_dir("example-tiles"); }
    void TearDown() override { remove_tree(dir); }
    std::string dir;
};

}  // namespace

TEST_F(ExampleTiles, RunsHeadlessWithTheHudOnTopOfTheMap)
{
    std::string shot = dir + "/example.png";
    std::vector<std::string> env = base_env();
    env.push_back("DEMO=" + EXAMPLE_TILES);
    env.push_back("SHOT=" + shot);
    env.push_back("SECONDS_TO_RUN=2");
    ChildResult result = run_child({{RUN_DEMO}, SOURCE_DIR, env}, 2 * RUN_SECONDS);

    std::smatch display;
    const std::string first_line = "\\[run-demo\\] no display: running the demo on a private Xvfb \\(:[0-9]+\\)\n";
    EXPECT_TRUE(std::regex_search(result.out, display, std::regex("^" + first_line)) &&
                result.out.substr(static_cast<size_t>(display.length(0))) ==
                    "[run-demo] screenshot saved to " + shot + "\n" + WINDOW_LINES + EXAMPLE_LINES +
                        "[run-demo] demo exited with status 0\n")
        << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.exited && result.status == 0) << describe_end(result);

    Image image = decode_png(read_file(shot));
    ASSERT_EQ(image.width, 960);
    ASSERT_EQ(image.height, 540);
    // Every game pixel is a square of 3 x 3 window pixels of one colour.
    EXPECT_EQ(blocks_not_whole(image, 0, 0, 3, 320, 180), 0);
    // The HUD's translucent panel darkens the grass under it: drawn after
    // the map, with no flush between, it lies on top.
    Rgb panel = pixel(image, 115, 49);
    EXPECT_TRUE(panel.r < 70 && panel.g < 70 && panel.b < 70) << "panel " << panel;
    // A heart on the panel, its red exact but for the vignette: nearest
    // filtering, a texel a game pixel.
    Rgb heart = pixel(image, 28, 28);
    EXPECT_TRUE(is_shaded_heart(heart)) << "heart " << heart;
    // A road's stone tiles, two wide, across the top row of game pixels
    // (where the camera has scrolled them by then), grass beside them.
    EXPECT_EQ(longest_stone_run(image, 13), 96) << "a road two tiles wide, three window pixels a game pixel";
    Rgb grass = pixel(image, 16, 181);
    EXPECT_TRUE(grass.g > grass.r + 40 && grass.g > grass.b + 40) << "grass " << grass;
    // The score's pale letters on the panel, right of the coin, and
    // nothing pale above or below the line they are set on.
    int letters = 0, strays = 0;
    for (int y = 3; y < 60; y++)
        for (int x = 165; x < 300; x++) {
            Rgb c = pixel(image, x, y);
            bool pale = c.r > 200 && c.g > 190 && c.b > 150;
            if (y >= 12 && y < 42) letters += pale;
            else strays += pale;
        }
    EXPECT_GT(letters, 60) << "no score text on the panel";
    EXPECT_EQ(strays, 0) << "pale pixels off the score's line";
}

class ExampleTilesResized : public OnXvfb {};

// Resized to 1000 x 700 the game is still shown three window pixels a game
// pixel, centred at (20, 80), with black bars around it.
TEST_F(ExampleTilesResized, KeepsWholeSquaresAndBlackBars)
{
    start({{EXAMPLE_TILES}, SOURCE_DIR, gl_env(xvfb.display)});
    std::string window = find_window(xvfb.display, "vostrel", &child, WINDOW_SECONDS);
    ASSERT_NE(window, "") << no_window_report();
    std::vector<std::string> env = {"DISPLAY=" + xvfb.display};
    ChildResult resized =
        run_child({{"/usr/bin/xdotool", "windowsize", "--sync", window, "1000", "700"}, "", env}, 10.0);
    ASSERT_TRUE(resized.exited && resized.status == 0) << describe(resized);
    // Until a frame at the new size is on screen (a slow build takes a while).
    Image image = {};
    for (int tries = 0; tries < 60; tries++) {
        sleep_seconds(0.5);
        image = take_screenshot(xvfb.display, window);
        if (image.width == 1000 && image.height == 700 && not_black(image, 0, 0, 1000, 80) == 0 &&
            not_black(image, 0, 620, 1000, 700) == 0 && not_black(image, 0, 80, 20, 620) == 0 &&
            not_black(image, 20, 80, 980, 620) > 0)
            break;
    }
    ASSERT_TRUE(press_escape(xvfb.display, window));
    ChildResult result = wait_child(&child, RUN_SECONDS);
    EXPECT_TRUE(result.exited && result.status == 0) << describe(result);

    ASSERT_EQ(image.width, 1000);
    ASSERT_EQ(image.height, 700);
    EXPECT_EQ(blocks_not_whole(image, 20, 80, 3, 320, 180), 0);
    EXPECT_EQ(not_black(image, 0, 0, 1000, 80), 0) << "top bar";
    EXPECT_EQ(not_black(image, 0, 620, 1000, 700), 0) << "bottom bar";
    EXPECT_EQ(not_black(image, 0, 80, 20, 620), 0) << "left bar";
    EXPECT_EQ(not_black(image, 980, 80, 1000, 620), 0) << "right bar";
    Rgb heart = pixel(image, 20 + 28, 80 + 28);
    EXPECT_TRUE(is_shaded_heart(heart)) << "heart " << heart;
}

class ExampleTilesZoomed : public OnXvfb {};

// The world is drawn through a camera that follows the hero: a notch of the
// wheel doubles its pixels (the shirt, four texels high, from 12 window
// pixels to 24), keeps the hero in the middle of the game, and every game
// pixel still a whole square; the HUD stays as it was.
TEST_F(ExampleTilesZoomed, TheWheelZoomsTheWorldInWholeStepsAroundTheHero)
{
    start({{EXAMPLE_TILES}, SOURCE_DIR, gl_env(xvfb.display)});
    std::string window = find_window(xvfb.display, "vostrel", &child, WINDOW_SECONDS);
    ASSERT_NE(window, "") << no_window_report();
    auto xdotool = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "/usr/bin/xdotool");
        ChildResult r = run_child({args, "", {"DISPLAY=" + xvfb.display}}, 10.0);
        return r.exited && r.status == 0;
    };
    Image first = {};
    for (int tries = 0; tries < 40; tries++) {
        first = take_screenshot(xvfb.display, window);
        if (first.width == 960 && shirt_box(first).right > 0) break;
        sleep_seconds(0.25);
    }
    ASSERT_EQ(first.width, 960);
    ShirtBox before = shirt_box(first);
    EXPECT_EQ(before.bottom - before.top, 12) << "at zoom 1";

    ASSERT_TRUE(xdotool({"mousemove", "--window", window, "480", "270", "click", "4"}));
    Image zoomed = {};
    ShirtBox after = {};
    for (int tries = 0; tries < 80; tries++) {
        sleep_seconds(0.25);
        zoomed = take_screenshot(xvfb.display, window);
        if (zoomed.width != 960) continue;
        after = shirt_box(zoomed);
        // Until it is zoomed and the camera follows the hero from the
        // world's left edge.
        if (after.bottom - after.top != 12 && std::abs((after.left + after.right) * 0.5 - 480.0) <= 6.0) break;
    }
    ASSERT_TRUE(press_escape(xvfb.display, window));
    ChildResult result = wait_child(&child, RUN_SECONDS);
    EXPECT_TRUE(result.exited && result.status == 0) << describe(result);

    EXPECT_EQ(after.bottom - after.top, 24) << "at zoom 2";
    // The hero stands at the game's middle, give or take its walking frames.
    EXPECT_NEAR((after.left + after.right) * 0.5, 480.0, 6.0) << "shirt from " << after.left << " to " << after.right;
    EXPECT_EQ(blocks_not_whole(zoomed, 0, 0, 3, 320, 180), 0);
    Rgb heart = pixel(zoomed, 28, 28);
    EXPECT_TRUE(is_shaded_heart(heart)) << "heart " << heart;
}

namespace {

// Pixels of one grey and bright along rows top to bottom: the hero in its
// hit flash, white, and the vignette's shade of it (the minimap's white dot
// lies above these rows).
int flashed_pixels(const Image& image, int top, int bottom)
{
    int count = 0;
    for (int y = top; y < bottom; y++)
        for (int x = 0; x < image.width; x++) {
            Rgb p = pixel(image, x, y);
            count += p.r == p.g && p.g == p.b && p.r > 150;
        }
    return count;
}

}  // namespace

class ExampleTilesHitFlash : public OnXvfb {};

// While H is held the hero is drawn through the hit flash: white where its
// shirt was, in whole game pixels; released, the shirt comes back.
TEST_F(ExampleTilesHitFlash, HoldingHFlashesTheHeroWhite)
{
    start({{EXAMPLE_TILES}, SOURCE_DIR, gl_env(xvfb.display)});
    std::string window = find_window(xvfb.display, "vostrel", &child, WINDOW_SECONDS);
    ASSERT_NE(window, "") << no_window_report();
    Image first = {};
    for (int tries = 0; tries < 40; tries++) {
        first = take_screenshot(xvfb.display, window);
        if (first.width == 960 && shirt_box(first).right > 0) break;
        sleep_seconds(0.25);
    }
    ASSERT_GT(shirt_box(first).right, 0) << "no hero on screen";
    const ShirtBox shirt = shirt_box(first);
    const int top = shirt.top - 24, bottom = shirt.bottom + 24;
    EXPECT_EQ(flashed_pixels(first, top, bottom), 0) << "white about the hero before H";

    ASSERT_TRUE(key_down(xvfb.display, window, "h"));
    Image flashed = {};
    for (int tries = 0; tries < 80; tries++) {
        sleep_seconds(0.25);
        flashed = take_screenshot(xvfb.display, window);
        if (flashed.width == 960 && shirt_box(flashed).right == 0) break;
    }
    ASSERT_TRUE(key_up(xvfb.display, "h"));
    EXPECT_EQ(shirt_box(flashed).right, 0) << "the shirt still shows while H is held";
    EXPECT_GE(flashed_pixels(flashed, top, bottom), 9 * 30) << "the hero not white while H is held";
    EXPECT_EQ(blocks_not_whole(flashed, 0, 0, 3, 320, 180), 0);

    Image after = {};
    for (int tries = 0; tries < 80; tries++) {
        sleep_seconds(0.25);
        after = take_screenshot(xvfb.display, window);
        if (after.width == 960 && shirt_box(after).right > 0) break;
    }
    EXPECT_GT(shirt_box(after).right, 0) << "the shirt does not come back after H";
    ASSERT_TRUE(press_escape(xvfb.display, window));
    ChildResult result = wait_child(&child, RUN_SECONDS);
    EXPECT_TRUE(result.exited && result.status == 0) << describe(result);
}

// The shapes sheet of the README's picture, run headless as it is taken:
// it starts, draws each shape where it belongs and ends with status 0.
TEST(ExampleShapes, RunsHeadlessAndDrawsItsSheet)
{
    const std::string dir = make_temp_dir("example-shapes");
    const std::string shot = dir + "/shapes.png";
    std::vector<std::string> env = base_env();
    env.push_back("DEMO=" + EXAMPLE_SHAPES);
    env.push_back("SHOT=" + shot);
    env.push_back("SECONDS_TO_RUN=1");
    ChildResult result = run_child({{RUN_DEMO}, SOURCE_DIR, env}, 2 * RUN_SECONDS);
    EXPECT_NE(result.out.find("[Texture 2, memory] Loaded successfully (12x12, 4 channels)\n"
                              "[run-demo] demo exited with status 0\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.exited && result.status == 0) << describe_end(result);
    Image image = decode_png(read_file(shot));
    remove_tree(dir);
    ASSERT_EQ(image.width, 800);
    ASSERT_EQ(image.height, 420);
    struct Probe {
        int x, y;
        const char* what;
        bool (*expected)(Rgb);
    };
    const Probe probes[] = {
        {22, 32, "the gradient's red corner", [](Rgb c) { return c.r > 230 && c.g < 40 && c.b < 40; }},
        {400, 70, "the green rounded rectangle", [](Rgb c) { return c.g > 140 && c.r < 80 && c.b < 110; }},
        {341, 31, "the corner cut off the rounded rectangle", [](Rgb c) { return c.r < 40 && c.g < 40 && c.b < 50; }},
        {90, 330, "the yellow star", [](Rgb c) { return c.r > 230 && c.g > 230 && c.b < 40; }},
        {210, 300, "the notch of the L", [](Rgb c) { return c.r < 40 && c.g < 40 && c.b < 50; }},
        {495, 330, "the orange sector across +x", [](Rgb c) { return c.r > 230 && c.g > 100 && c.b < 40; }},
    };
    for (const Probe& p : probes) EXPECT_TRUE(p.expected(pixel(image, p.x, p.y))) << p.what << ": " << pixel(image, p.x, p.y);
}

class ExampleTilesPaused : public OnXvfb {};

// P pauses: the pale title is centred across the game within a game pixel,
// with a dark outline around its letters; P again resumes, and the title
// goes.
TEST_F(ExampleTilesPaused, ShowsTheTitleCentredAndOutlined)
{
    start({{EXAMPLE_TILES}, SOURCE_DIR, gl_env(xvfb.display)});
    std::string window = find_window(xvfb.display, "vostrel", &child, WINDOW_SECONDS);
    ASSERT_NE(window, "") << no_window_report();
    // The title's letters: the title's pale yellow, in the middle band of
    // the game (the HUD's score, of the same colour, is above it).
    auto title_box = [](const Image& image, int* pale, int* dark_beside) {
        int left = image.width, right = -1;
        *pale = *dark_beside = 0;
        for (int y = 150; y < 390; y++)
            for (int x = 3; x + 3 < image.width; x++) {
                Rgb c = pixel(image, x, y);
                if (!(c.r >= 243 && std::abs(c.g - 242) <= 12 && std::abs(c.b - 204) <= 12)) continue;
                (*pale)++;
                left = std::min(left, x);
                right = std::max(right, x + 1);
                for (int dx : {-3, 3}) {
                    Rgb n = pixel(image, x + dx, y);
                    *dark_beside += n.r < 60 && n.g < 50 && n.b < 40;
                }
            }
        return std::pair<int, int>(left, right);
    };
    // The first frames on screen before the key: a press the loop has not
    // started to poll for is missed.
    for (int tries = 0; tries < 40; tries++) {
        Image first = take_screenshot(xvfb.display, window);
        if (first.width == 960 && not_black(first, 0, 0, 960, 540) > 0) break;
        sleep_seconds(0.25);
    }
    // P held until the title shows, however slow the frames: the game
    // pauses on the press, not while the key stays down.
    ASSERT_TRUE(key_down(xvfb.display, window, "p"));
    Image paused = {};
    int pale = 0, dark = 0;
    std::pair<int, int> box;
    for (int tries = 0; tries < 80 && pale == 0; tries++) {
        sleep_seconds(0.25);
        paused = take_screenshot(xvfb.display, window);
        if (paused.width == 960) box = title_box(paused, &pale, &dark);
    }
    ASSERT_TRUE(key_up(xvfb.display, "p"));
    ASSERT_GT(pale, 100) << "no title on the paused game";
    EXPECT_NEAR((box.first + box.second) * 0.5, 480.0, 3.0) << "title from " << box.first << " to " << box.second;
    EXPECT_GT(dark, pale / 10) << "no outline beside the title's letters";
    EXPECT_EQ(blocks_not_whole(paused, 0, 0, 3, 320, 180), 0);

    ASSERT_TRUE(key_down(xvfb.display, window, "p"));
    int pale_after = pale;
    for (int tries = 0; tries < 80 && pale_after > 0; tries++) {
        sleep_seconds(0.25);
        Image resumed = take_screenshot(xvfb.display, window);
        if (resumed.width == 960) title_box(resumed, &pale_after, &dark);
    }
    ASSERT_TRUE(key_up(xvfb.display, "p"));
    EXPECT_EQ(pale_after, 0) << "the title stays after resuming";
    ASSERT_TRUE(press_escape(xvfb.display, window));
    ChildResult result = wait_child(&child, RUN_SECONDS);
    EXPECT_TRUE(result.exited && result.status == 0) << describe(result);
}

namespace {

const std::string EXAMPLE_LOOP = VOSTREL_EXAMPLE_LOOP;

// Calls of the windowing library or of GL in a program's text: glfwPollEvents(,
// glClear(, and the like.
std::vector<std::string> raw_calls(const std::string& text)
{
    std::vector<std::string> calls;
    static const std::regex call("\\b(glfw|gl)[A-Z][A-Za-z0-9_]*\\s*\\(");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it)
        calls.push_back(it->str());
    return calls;
}

// The sprite's box in a picture of the loop example: its two colours.
struct Box {
    int left, top, right, bottom;  // right and bottom exclusive; left > right when none
};

Box sprite_box(const Image& image)
{
    Box box = {image.width, image.height, 0, 0};
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++) {
            Rgb p = pixel(image, x, y);
            bool light = p.r == 255 && p.g == 200 && p.b == 40;
            bool dark = p.r == 90 && p.g == 40 && p.b == 20;
            if (!light && !dark) continue;
            box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
        }
    return box;
}

}  // namespace

TEST(Examples, MakeNoCallOfTheWindowingLibraryOrOfGlOfTheirOwn)
{
    for (const char* path : {"/examples/tiles/main.cpp", "/examples/loop/main.cpp", "/examples/shapes/main.cpp"}) {
        std::string text = read_file(SOURCE_DIR + path);
        ASSERT_FALSE(text.empty()) << path;
        EXPECT_EQ(raw_calls(text), std::vector<std::string>{}) << path;
    }
    // The check finds such calls.
    EXPECT_EQ(raw_calls("glfwPollEvents(); glClear (GL_COLOR_BUFFER_BIT); draw_gl(1); canvas_rect();"),
              (std::vector<std::string>{"glfwPollEvents(", "glClear ("}));
}

// The README prints the loop example whole, so what it shows compiles and
// runs as the test below runs it.
TEST(Examples, TheReadmesGameLoopIsTheLoopExample)
{
    std::string readme = read_file(SOURCE_DIR + "/README.md");
    std::string loop = read_file(SOURCE_DIR + "/examples/loop/main.cpp");
    ASSERT_FALSE(loop.empty());
    EXPECT_NE(readme.find("## The frame and input\n"), std::string::npos);
    EXPECT_NE(readme.find("```cpp program\n" + loop + "```\n"), std::string::npos)
        << "the README does not show examples/loop/main.cpp as it is";
}

class ExampleLoop : public OnXvfb {};

// Held for half a second, the right arrow moves the sprite right at 240
// units a second and no other way; Escape ends the program with status 0.
TEST_F(ExampleLoop, TheArrowKeysMoveTheSpriteAtItsSpeed)
{
    start({{EXAMPLE_LOOP}, SOURCE_DIR, gl_env(xvfb.display)});
    std::string window = find_window(xvfb.display, "vostrel", &child, WINDOW_SECONDS);
    ASSERT_NE(window, "") << no_window_report();
    Box before = {};
    for (int tries = 0; tries < 60 && before.right - before.left != 32; tries++) {
        sleep_seconds(0.2);
        before = sprite_box(take_screenshot(xvfb.display, window));
    }
    ASSERT_EQ(before.right - before.left, 32) << "no 32 x 32 sprite";
    EXPECT_EQ(before.left, 400 - 16);
    EXPECT_EQ(before.top, 300 - 16);

    std::vector<std::string> env = {"DISPLAY=" + xvfb.display};
    ChildResult down =
        run_child({{"/usr/bin/xdotool", "windowfocus", "--sync", window, "keydown", "Right"}, "", env}, 10.0);
    ASSERT_TRUE(down.exited && down.status == 0) << describe(down);
    auto pressed_at = std::chrono::steady_clock::now();
    sleep_seconds(0.5);
    ChildResult up = run_child({{"/usr/bin/xdotool", "keyup", "Right"}, "", env}, 10.0);
    double held = std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed_at).count();
    ASSERT_TRUE(up.exited && up.status == 0) << describe(up);
    sleep_seconds(0.3);
    Box after = sprite_box(take_screenshot(xvfb.display, window));

    ASSERT_TRUE(press_escape(xvfb.display, window));
    ChildResult result = wait_child(&child, RUN_SECONDS);
    EXPECT_TRUE(result.exited && result.status == 0) << describe(result);
    EXPECT_EQ(result.out, WINDOW_LINES + program_lines(1, "canvas.frag", "canvas.vert") +
                              "[Texture 2, memory] Loaded successfully (2x2, 4 channels)\n");
    EXPECT_EQ(result.err, "");

    EXPECT_EQ(after.top, before.top) << "moved up or down";
    int moved = after.left - before.left;
    // The frames the key is down in add up their frame times, which a
    // loaded machine stretches by a frame or so at either end: about the
    // time it was held, far from the double or the half of it.
    EXPECT_GE(moved, static_cast<int>(240 * 0.3)) << "held " << held << " s";
    EXPECT_LE(moved, static_cast<int>(240 * (held + 0.25))) << "held " << held << " s";
}
