// The tile-map example run headless by scripts/run-demo, as its README
// screenshot is taken: it starts, shows its layers in order, and ends with
// status 0 on Escape.
#include <regex>

#include "support.hpp"

namespace {

const std::string RUN_DEMO = SOURCE_DIR + "/scripts/run-demo";
const std::string EXAMPLE_TILES = VOSTREL_EXAMPLE_TILES;

// The canvas's program, then the five generated textures (texture 1 is the
// canvas's own white one, made without a line).
const std::string EXAMPLE_LINES =
    program_lines(1, "canvas.frag", "canvas.vert") +
    "[Texture 2, memory] Loaded successfully (64x16, 4 channels)\n"
    "[Texture 3, memory] Loaded successfully (64x16, 4 channels)\n"
    "[Texture 4, memory] Loaded successfully (10x12, 4 channels)\n"
    "[Texture 5, memory] Loaded successfully (7x7, 4 channels)\n"
    "[Texture 6, memory] Loaded successfully (8x8, 4 channels)\n";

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
    ASSERT_EQ(image.width, 800);
    ASSERT_EQ(image.height, 600);
    // The HUD's translucent panel darkens the grass under it: drawn after
    // the map, with no flush between, it lies on top.
    Rgb panel = pixel(image, 140, 20);
    EXPECT_TRUE(panel.r < 70 && panel.g < 70 && panel.b < 70) << "panel " << panel;
    // A heart on the panel, its red exact: nearest filtering, 4 pixels a texel.
    Rgb heart = pixel(image, 36, 36);
    EXPECT_TRUE(heart.r == 220 && heart.g == 40 && heart.b == 60) << "heart " << heart;
    // The road's stone tiles down the middle, grass beside them.
    Rgb road = pixel(image, 390, 580);
    EXPECT_TRUE(road.r > 80 && std::abs(road.r - road.b) < 40 && std::abs(road.g - road.b) < 40) << "road " << road;
    Rgb grass = pixel(image, 20, 590);
    EXPECT_TRUE(grass.g > grass.r + 40 && grass.g > grass.b + 40) << "grass " << grass;
}
