// The files each install put under its prefix, one by one, against the
// package's list: a file the install rules drop, or one they add, fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

const std::string WORK_DIR = CONSUMER_WORK_DIR;
const std::string SOURCE_DIR = CONSUMER_SOURCE_DIR;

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

// vostrel.hpp brings every public header: one added to include/ and left
// out of it fails here.
TEST(PublicHeaders, TheUmbrellaHeaderIncludesEveryOne)
{
    std::ifstream umbrella(SOURCE_DIR + "/include/vostrel.hpp");
    const std::string text{std::istreambuf_iterator<char>(umbrella), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(text.empty());
    size_t headers = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(SOURCE_DIR + "/include")) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".hpp" || name == "vostrel.hpp") continue;
        headers++;
        EXPECT_NE(text.find("\n#include \"" + name + "\"\n"), std::string::npos) << name;
    }
    EXPECT_GE(headers, 10u);
}

}  // namespace
