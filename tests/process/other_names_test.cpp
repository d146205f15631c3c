// vostrel's names in their namespace: a program that has Xlib's Window and
// Font and another 2D library's Camera, Texture, Font and BLEND_ALPHA in
// the global namespace keeps vostrel's out of it, builds, and draws.
#include <string>

#include "support.hpp"

namespace {

const std::string OTHER_NAMES_PROBE = VOSTREL_OTHER_NAMES_PROBE;

using OtherNames = OnXvfb;

TEST_F(OtherNames, AProgramWithOtherLibrariesNamesDrawsThroughTheNamespace)
{
    std::string empty = make_temp_dir("other-names");
    ChildResult result = run_child({{OTHER_NAMES_PROBE}, empty, gl_env(xvfb.display)}, RUN_SECONDS);
    remove_tree(empty);
    EXPECT_TRUE(result.exited && result.status == 0) << describe(result);
    EXPECT_EQ(result.out, WINDOW_LINES + program_lines(1, "canvas.frag", "canvas.vert") +
                              "[probe] rect 255 255 255; own camera 2, texture 7, font 12, mode 0; "
                              "X window 0, font 0\n");
    EXPECT_EQ(result.err, "");
}

}  // namespace
