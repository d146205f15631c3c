// The consumer program of every build form, run on a private Xvfb from a
// directory that holds no shaders: its whole log, the four corners of the
// image it drew over the window and the centre it drew a coloured quad on.
// Then the files each install put under its prefix, one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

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

// Every file and link under prefix, by its path relative to it.
std::set<std::string> installed_files(const std::string& prefix)
{
    std::set<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(prefix))
        if (!fs::is_directory(entry.symlink_status()))
            files.insert(entry.path().lexically_relative(prefix).string());
    return files;
}

// What every install holds besides the library: each public header of the
// source tree (a header added to include/ is expected with no change here),
// the generated header naming the shaders, the loader's headers with the
// KHR platform header they include, the four shaders and the package files.
std::set<std::string> package_files(const std::string& config)
{
    const std::string include = CONSUMER_INCLUDEDIR "/vostrel/";
    std::set<std::string> files = {
        include + "vostrel_assets_location.hpp",
        include + "glad/gl.h",
        include + "KHR/khrplatform.h",
        CONSUMER_DATADIR "/vostrel/assets/quad.frag",
        CONSUMER_DATADIR "/vostrel/assets/quad.vert",
        CONSUMER_DATADIR "/vostrel/assets/texture.frag",
        CONSUMER_DATADIR "/vostrel/assets/texture.vert",
        CONSUMER_LIBDIR "/cmake/vostrel/vostrelConfig.cmake",
        CONSUMER_LIBDIR "/cmake/vostrel/vostrelConfigVersion.cmake",
        CONSUMER_LIBDIR "/cmake/vostrel/vostrelTargets.cmake",
        CONSUMER_LIBDIR "/cmake/vostrel/vostrelTargets-" + config + ".cmake",
        CONSUMER_LIBDIR "/pkgconfig/vostrel.pc",
    };
    size_t headers = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(SOURCE_DIR + "/include"))
        if (entry.path().extension() == ".hpp") {
            files.insert(include + entry.path().filename().string());
            headers++;
        }
    EXPECT_GE(headers, 10u) << "the public headers were not found in " << SOURCE_DIR << "/include";
    return files;
}

std::string listed(const std::set<std::string>& files)
{
    std::string text;
    for (const std::string& file : files) text += "  " + file + "\n";
    return text;
}

// Both ways round, so that a missing file and a stray one are named.
void expect_files(const std::string& prefix, const std::set<std::string>& expected)
{
    const std::set<std::string> found = installed_files(prefix);
    std::set<std::string> missing;
    std::set<std::string> extra;
    std::set_difference(expected.begin(), expected.end(), found.begin(), found.end(),
                        std::inserter(missing, missing.end()));
    std::set_difference(found.begin(), found.end(), expected.begin(), expected.end(),
                        std::inserter(extra, extra.end()));
    EXPECT_TRUE(missing.empty()) << "not installed under " << prefix << ":\n" << listed(missing);
    EXPECT_TRUE(extra.empty()) << "installed but not expected under " << prefix << ":\n" << listed(extra);
}

TEST(Install, TheStaticInstallHoldsExactlyThePackagesFiles)
{
    std::set<std::string> expected = package_files(CONSUMER_STATIC_CONFIG);
    expected.insert(CONSUMER_LIBDIR "/libvostrel.a");
    expect_files(WORK_DIR + "/static-prefix", expected);
}

// The install of the shared build: the shared library with its version links.
TEST(Install, TheSharedInstallHoldsExactlyThePackagesFiles)
{
    std::set<std::string> expected = package_files("release");
    const std::string lib = CONSUMER_LIBDIR "/libvostrel.so";
    expected.insert({lib, lib + "." CONSUMER_SOVERSION, lib + "." CONSUMER_VERSION});
    expect_files(WORK_DIR + "/shared-prefix", expected);
}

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
