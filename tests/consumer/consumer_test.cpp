// The consumer program of every build form, run on a private Xvfb: its
// whole log, and the four corners of the image it drew over the window.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <sys/stat.h>

#include "child.hpp"
#include "display.hpp"
#include "test_support.hpp"

namespace {

const std::string WORK_DIR = CONSUMER_WORK_DIR;
const std::string IMAGE = CONSUMER_IMAGE;

struct Form {
    const char* name;
    const char* build_dir;  // under WORK_DIR, holds the program
    const char* run_dir;    // under WORK_DIR: where assets/ is found
};

void PrintTo(const Form& form, std::ostream* os) { *os << form.name; }

// The CMake forms copy the installed shaders next to the program; the
// pkg-config ones start in the installed share/vostrel.
const Form FORMS[] = {
    {"FindPackageStatic", "find-package", "find-package"},
    {"PkgConfigStatic", "pkg-config-static", "static-prefix/" CONSUMER_ASSETS_SUBDIR},
    {"AddSubdirectoryShared", "add-subdirectory", "add-subdirectory"},
    {"PkgConfigShared", "pkg-config-shared", "shared-prefix/" CONSUMER_ASSETS_SUBDIR},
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

TEST_P(Consumer, DrawsTheImageOverTheWholeWindow)
{
    const Form& form = GetParam();
    const std::string program = WORK_DIR + "/" + form.build_dir + "/vostrel-consumer";
    ChildResult result = run_child({{program, IMAGE}, WORK_DIR + "/" + form.run_dir, gl_env(xvfb.display)}, 60.0);

    // The image's top row is red and green, its bottom row blue and white;
    // the corner pixels lie past the texel centres, so the filter gives
    // each corner's colour unmixed.
    EXPECT_EQ(result.out,
              WINDOW_LINES + TEXTURED_PROGRAM_LINES + "[Texture 1, " + IMAGE +
                  "] Loaded successfully (2x2, 4 channels)\n"
              "[consumer] top-left 255 0 0 255\n"
              "[consumer] top-right 0 255 0 255\n"
              "[consumer] bottom-left 0 0 255 255\n"
              "[consumer] bottom-right 255 255 255 255\n");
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
