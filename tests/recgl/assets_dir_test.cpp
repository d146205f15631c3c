// Where the quad batches read their shaders: set_assets_dir's directory,
// "assets" until it is called, and the log names each file as opened.
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vostrel/assets.hpp>
#include <vostrel/quad.hpp>
#include <vostrel/textures.hpp>

#include "recorded_gl.hpp"
#include "test_support.hpp"

using testing::AllOf;
using testing::HasSubstr;
using testing::KilledBySignal;

namespace {

const std::string SOURCE_DIR = VOSTREL_SOURCE_DIR;

// The working directory and the library's state belong to the whole process, so both are put back
// before and after a test.
class AssetsDir : public testing::Test {
protected:
    void SetUp() override
    {
        recgl_fresh_library();
        ASSERT_EQ(chdir(VOSTREL_SOURCE_DIR), 0);
    }
    void TearDown() override
    {
        // Tests here move to places such as / or docs; without this step, later tests in the same
        // process would start there.
        ASSERT_EQ(chdir(VOSTREL_SOURCE_DIR), 0);
        recgl_fresh_library();
    }

    // Both batches set up, their log returned; each batch's sources are
    // checked against the files at the paths the log names.
    static std::string setup_both()
    {
        start_stdout_capture();
        // Quads come first: the expected log and the indexes into the recorded shader sources both
        // rely on this order.
        setup_quads();
        setup_textures();
        // Flushed while the capture still runs, so that text waiting in the stdio buffer is part
        // of what is returned.
        fflush(stdout);
        return stop_stdout_capture();
    }
};

using AssetsDirDeathTest = AssetsDir;

struct DirCase {
    const char* name;
    std::string dir;          // given to set_assets_dir...
    // Tells "never called" from "called with an empty string": NeverSet and
    // EmptyIsTheWorkingDirectory both hold an empty dir, yet expect the prefixes "assets/" and "".
    bool set;                 // ...when set
    std::string working_dir;  // where the program runs
    std::string prefix;       // of every path opened and logged
};

void PrintTo(const DirCase& c, std::ostream* out)
{
    *out << c.name;
}

class AssetsDirCase : public AssetsDir, public testing::WithParamInterface<DirCase> {};

TEST_P(AssetsDirCase, BatchesReadAndLogTheirShadersThere)
{
    const DirCase& c = GetParam();
    // A relative directory is tried from here: in docs, ../assets/quad.frag leads back to the
    // repository's assets.
    ASSERT_EQ(chdir(c.working_dir.c_str()), 0);
    if (c.set) set_assets_dir(c.dir.c_str());
    // The whole log is compared, so an added, missing or doubled slash in a path fails the case.
    // The quad program's lines count from 1 and the textured program's from 4.
    EXPECT_EQ(setup_both(), program_lines(1, c.prefix + "quad.frag", c.prefix + "quad.vert") +
                                program_lines(4, c.prefix + "texture.frag", c.prefix + "texture.vert"));
    std::vector<GlCall> sources = recgl_calls_named("glShaderSource");
    // The last two are the textured program's one-unit form, built from the
    // same texts.
    ASSERT_EQ(sources.size(), 6u);
    const char* files[] = {"quad.frag", "quad.vert", "texture.frag", "texture.vert"};
    // The reference files are read by absolute path because the working directory has moved. The
    // log alone could name one file while another was read; the bytes rule that out.
    for (size_t i = 0; i < 4; i++) EXPECT_EQ(sources[i].bytes, read_file(SOURCE_DIR + "/assets/" + files[i])) << files[i];
}

// The absolute cases run in /, so a lookup that still went through the working directory would not
// find the repository's files.
INSTANTIATE_TEST_SUITE_P(
    Dirs, AssetsDirCase,
    testing::Values(DirCase{"NeverSet", "", false, SOURCE_DIR, "assets/"},
                    DirCase{"Absolute", SOURCE_DIR + "/assets", true, "/", SOURCE_DIR + "/assets/"},
                    DirCase{"WithItsSlash", SOURCE_DIR + "/assets/", true, "/", SOURCE_DIR + "/assets/"},
                    DirCase{"Relative", "../assets", true, SOURCE_DIR + "/docs", "../assets/"},
                    DirCase{"EmptyIsTheWorkingDirectory", "", true, SOURCE_DIR + "/assets", ""},
                    DirCase{"ThePackages", package_assets_dir(), true, "/", SOURCE_DIR + "/assets/"}),
    [](const testing::TestParamInfo<DirCase>& info) { return std::string(info.param.name); });

TEST_F(AssetsDir, TheDirectoryIsCopiedAndKeptUntilSetAgain)
{
    std::string dir = SOURCE_DIR + "/assets";
    std::vector<char> buffer(dir.begin(), dir.end());
    buffer.push_back('\0');
    set_assets_dir(buffer.data());
    // Overwrites the text but keeps the terminator, so a library that had stored the pointer would
    // return a string of x's instead of reading past the buffer.
    memset(buffer.data(), 'x', buffer.size() - 1);
    EXPECT_EQ(std::string(assets_dir()), dir);
    // The argument is the library's own string here, so the setter must not release or overwrite
    // its old copy before it has read the new value.
    set_assets_dir(assets_dir());
    EXPECT_EQ(std::string(assets_dir()), dir);
    ASSERT_EQ(chdir("/"), 0);
    std::string log = setup_both();
    EXPECT_THAT(log, HasSubstr("[Shader 1, " + dir + "/quad.frag] Compiled successfully\n"));
    // Only read back, with no batch set up afterwards, so the directory need not exist.
    set_assets_dir("elsewhere");
    EXPECT_EQ(std::string(assets_dir()), "elsewhere");
}

TEST_F(AssetsDir, AMissingShaderEndsTheProcessNamingItsPath)
{
    set_assets_dir("no-such-dir");
    // The statement runs in a child process, so its exit does not end the test program. Eq
    // compares all of stderr, and quad.frag is named because it is the first file opened.
    EXPECT_EXIT(recgl_setup_quietly(setup_quads), testing::ExitedWithCode(1),
                testing::Eq("Error: could not open file no-such-dir/quad.frag\n"));
}

// The DeathTest suffix in the suite's name makes gtest run this suite ahead of the ordinary ones.
TEST_F(AssetsDirDeathTest, ANullDirectoryAborts)
{
    EXPECT_EXIT(set_assets_dir(nullptr), KilledBySignal(SIGABRT),
                AllOf(HasSubstr("set_assets_dir: dir is null"), HasSubstr(" vostrel::set_assets_dir(")));
}

}  // namespace
