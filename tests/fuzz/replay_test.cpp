// Every kept input of the fuzz targets, replayed through the same target
// functions in every build: the seed corpus, the inputs of faults found
// and mended, kept so that they stay mended, any new finding, and the seeds
// made in the build tree.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz_targets.hpp"
#include "test_support.hpp"

static std::vector<std::filesystem::path> inputs_of(const std::string& kind)
{
    std::vector<std::filesystem::path> inputs;
    const std::filesystem::path kept = FUZZ_DIR;
    for (const std::filesystem::path& dir : {kept / "corpus", kept / "regressions", kept / "findings",
                                             std::filesystem::path(FUZZ_SEED_DIR)}) {
        std::filesystem::path root = dir / kind;
        if (!std::filesystem::is_directory(root)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(root))
            if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

struct ReplayCase {
    const char* kind;
    int (*target)(const uint8_t* data, size_t size);
};

class FuzzReplay : public testing::TestWithParam<ReplayCase> {};

static void PrintTo(const ReplayCase& replay, std::ostream* out)
{
    *out << replay.kind;
}

// A target aborts on a fault, which fails the test with the input's name
// printed just before.
TEST_P(FuzzReplay, EveryKeptInputPasses)
{
    std::vector<std::filesystem::path> inputs = inputs_of(GetParam().kind);
    ASSERT_GE(inputs.size(), 5u) << "the seed corpus of " << GetParam().kind << " is missing";
    for (const auto& input : inputs) {
        std::string bytes = read_file(input);
        fprintf(stderr, "replaying %s\n", input.c_str());
        EXPECT_EQ(GetParam().target(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0) << input;
    }
}

INSTANTIATE_TEST_SUITE_P(Fuzz, FuzzReplay,
                         testing::Values(ReplayCase{"image", fuzz_image_input}, ReplayCase{"shader", fuzz_shader_input},
                                         ReplayCase{"font", fuzz_font_input}, ReplayCase{"api", fuzz_api_input}),
                         [](const testing::TestParamInfo<ReplayCase>& info) { return std::string(info.param.kind); });
