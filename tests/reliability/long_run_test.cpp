// Built only into the normal build (the sanitizers' quarantine and shadow
// memory would swamp the figures): 10,000 frames of the demo's own scene and
// loop with the live heap flat after start-up, the resident size within a
// page-level margin, and no GL error reported.
#include <cstdlib>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "reliability_support.hpp"

// Live heap growth allowed between frame 100 and any later frame. Mesa and
// the C library settle their pools within the first frames; here the figure
// does not move by a byte after that. A leak of 64 bytes a frame adds over
// 600 KiB by frame 10,000.
static constexpr long HEAP_SLACK_BYTES = 64 * 1024;

// Growth of the resident size allowed between frame 100 and frame 10,000:
// the allocator's page-level noise.
static constexpr long RSS_SLACK_KIB = 1024;

static long resident_after(const std::string& out, long frame)
{
    std::smatch match;
    std::regex line("\\[probe\\] VmRSS after frame " + std::to_string(frame) + ": (\\d+) kB\n");
    if (!std::regex_search(out, match, line)) return -1;
    return std::stol(match[1]);
}

// Every "heap in use" line of the probe: (frame, bytes), in order.
static std::vector<std::pair<long, long>> heap_samples(const std::string& out)
{
    static const std::regex line(R"(\[probe\] heap in use after frame (\d+): (\d+) bytes)");
    std::vector<std::pair<long, long>> samples;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
        samples.emplace_back(std::stol((*it)[1]), std::stol((*it)[2]));
    return samples;
}

TEST(LongRun, TenThousandFramesKeepTheLiveHeapFlat)
{
    // About 7 minutes on two cores here; room for a machine three times slower.
    ChildResult result =
        run_child({{PROBE_DIR "/scene_probe", "10000"}, VOSTREL_SOURCE_DIR, gl_env(shared_display())}, 2400);

    ASSERT_TRUE(result.exited && result.status == 0) << describe(result);
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("[probe] frames run: 10000\n"), std::string::npos) << describe(result);
    EXPECT_EQ(debug_error_lines(result.out), std::vector<std::string>{});

    // Frame 100, every 1000th frame, and the last.
    std::vector<std::pair<long, long>> heap = heap_samples(result.out);
    ASSERT_EQ(heap.size(), 11u) << describe(result);
    ASSERT_EQ(heap.front().first, 100);
    ASSERT_EQ(heap.back().first, 10000);
    for (const auto& [frame, bytes] : heap)
        EXPECT_LE(bytes - heap.front().second, HEAP_SLACK_BYTES)
            << bytes << " heap bytes in use after frame " << frame << ", " << heap.front().second
            << " after frame 100";

    long early = resident_after(result.out, 100);
    long late = resident_after(result.out, 10000);
    ASSERT_GT(early, 0) << describe(result);
    ASSERT_GT(late, 0) << describe(result);
    EXPECT_LE(late - early, RSS_SLACK_KIB) << "VmRSS " << early << " kB after frame 100, " << late
                                           << " kB after frame 10000";
}
