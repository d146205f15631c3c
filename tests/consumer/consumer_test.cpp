// The consumer program of every build form, run on a private Xvfb from a
// directory that holds no shaders: its whole log, the four corners of the
// image it drew over the window and the centre it drew a coloured quad on.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include <sys/stat.h>

#include "child.hpp"
#include "display.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;

const std::string WORK_DIR = CONSUMER_WORK_DIR;
const std::string IMAGE = CONSUMER_IMAGE;
const std::string SOURCE_DIR = CONSUMER_SOURCE_DIR;
const std::string INSTALLED_ASSETS = "/" CONSUMER_DATADIR "/vostrel/assets";

struct Form {
    const char* name;
    const char* build_dir;   // under WORK_DIR, holds the program
    std::string assets_dir;  // what package_assets_dir() gives it
};

void PrintTo(const Form& form, std::ostream* os) { *os << form.name; }

// The installed forms read the shaders of their prefix; the program built
// beside the library's source, those of the source tree.
const Form FORMS[] = {
    {"FindPackageStatic", "find-package", WORK_DIR + "/static-prefix" + INSTALLED_ASSETS},
    {"PkgConfigStatic", "pkg-config-static", WORK_DIR + "/static-prefix" + INSTALLED_ASSETS},
    {"AddSubdirectoryShared", "add-subdirectory", SOURCE_DIR + "/assets"},
    {"PkgConfigShared", "pkg-config-shared", WORK_DIR + "/shared-prefix" + INSTALLED_ASSETS},
};

class Consumer : public ::testing::TestWithParam<Form> {
protected:
    void SetUp() override
    {
        std::string error;
        xvfb = start_xvfb(&error);
        ASSERT_NE(xvfb.pid, 0) << error;
    }
    void TearDown() override { stop_xvfb(&xvfb); }

    Xvfb xvfb = {};
};

TEST_P(Consumer, DrawsFromAnyWorkingDirectoryWithThePackagesShaders)
{
    const Form& form = GetParam();
    const std::string program = WORK_DIR + "/" + form.build_dir + "/vostrel-consumer";
    // Fresh and empty: no assets/ for the program to find by chance.
    const std::string run_dir = WORK_DIR + "/run-" + form.build_dir;
    fs::remove_all(run_dir);
    ASSERT_TRUE(fs::create_directory(run_dir));
    ChildResult result = run_child({{program, IMAGE}, run_dir, gl_env(xvfb.display)}, 60.0);

    // The image's top row is red and green, its bottom row blue and white;
    // the corner pixels lie past the texel centres, so the filter gives
    // each corner's colour unmixed. The magenta quad is drawn after them.
    const std::string& dir = form.assets_dir;
    EXPECT_EQ(result.out,
              WINDOW_LINES + program_lines(1, dir + "/quad.frag", dir + "/quad.vert") +
                  program_lines(4, dir + "/texture.frag", dir + "/texture.vert") + "[Texture 1, " + IMAGE +
                  "] Loaded successfully (2x2, 4 channels)\n"
                  "[consumer] top-left 255 0 0 255\n"
                  "[consumer] top-right 0 255 0 255\n"
                  "[consumer] bottom-left 0 0 255 255\n"
                  "[consumer] bottom-right 255 255 255 255\n"
                  "[consumer] centre 255 0 255 255\n");
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.exited && result.status == 0) << describe_end(result);
}

INSTANTIATE_TEST_SUITE_P(Forms, Consumer, ::testing::ValuesIn(FORMS),
                         [](const ::testing::TestParamInfo<Form>& info) { return std::string(info.param.name); });

bool exists(const std::string& path)
{
    struct stat info = {};
    return stat(path.c_str(), &info) == 0;
}

// What the shared forms ran against: the install of the shared build holds
// the shared library and no static one to fall back on.
TEST(ConsumerShared, TheSharedInstallHoldsOnlyTheSharedLibrary)
{
    const std::string lib = WORK_DIR + "/shared-prefix/lib/";
    EXPECT_TRUE(exists(lib + "libvostrel.so"));
    EXPECT_FALSE(exists(lib + "libvostrel.a"));
}

}  // namespace
