// Built only into the normal build (the sanitizers' quarantine and shadow
// memory would swamp the figure): 10,000 frames of the demo's scene with
// the resident size flat after start-up and no GL error reported.
#include <cstdlib>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "reliability_support.hpp"

// Growth allowed between frame 100 and frame 10,000. Mesa and the C library
// settle their pools within the first frames; what is left is page-level
// noise of the allocator. A leak of 128 bytes a frame would exceed it.
static constexpr long RSS_SLACK_KIB = 1024;

static long resident_after(const std::string& out, long frame)
{
    std::smatch match;
    std::regex line("\\[probe\\] VmRSS after frame " + std::to_string(frame) + ": (\\d+) kB\n");
    if (!std::regex_search(out, match, line)) return -1;
    return std::stol(match[1]);
}

TEST(LongRun, TenThousandFramesKeepTheResidentSizeFlat)
{
    // About 7 minutes on two cores here; room for a machine three times slower.
    ChildResult result =
        run_child({{PROBE_DIR "/scene_probe", "10000"}, VOSTREL_SOURCE_DIR, gl_env(shared_display())}, 2400);

    ASSERT_TRUE(result.exited && result.status == 0) << describe(result);
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("[probe] frames run: 10000\n"), std::string::npos) << describe(result);
    EXPECT_EQ(debug_error_lines(result.out), std::vector<std::string>{});

    long early = resident_after(result.out, 100);
    long late = resident_after(result.out, 10000);
    ASSERT_GT(early, 0) << describe(result);
    ASSERT_GT(late, 0) << describe(result);
    EXPECT_LE(late - early, RSS_SLACK_KIB) << "VmRSS " << early << " kB after frame 100, " << late
                                           << " kB after frame 10000";
}
