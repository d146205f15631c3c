// Heap allocations of the demo in the steady state: this program counts
// every allocation (counting_allocator.hpp), then runs the demo on the
// scripted platform with recording off.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "counting_allocator.hpp"
#include "fake_platform.hpp"

namespace {

constexpr int FRAMES = 1000;

uint64_t at_first_swap = 0;
uint64_t at_second_swap = 0;
uint64_t at_last_swap = 0;

// Frame 0 warms up; from frame 1 on, nothing may allocate.
void note_allocations(int frame)
{
    if (frame == 0) at_first_swap = allocation_counts.allocations;
    if (frame == 1) at_second_swap = allocation_counts.allocations;
    if (frame == FRAMES - 1) at_last_swap = allocation_counts.allocations;
}

// Somewhere the optimiser cannot see through, so the allocations below stay.
void* volatile sink = nullptr;

TEST(DemoAllocations, CounterSeesEachKindOfAllocation)
{
    uint64_t before = allocation_counts.allocations;
    sink = malloc(16);
    free(sink);
    sink = calloc(4, 4);
    sink = realloc(sink, 64);
    free(sink);
    auto* values = new std::vector<int>(8);
    sink = values;
    delete values;
    EXPECT_EQ(allocation_counts.allocations - before, 5u) << "malloc, calloc, realloc, new of the vector and of its storage";
}

TEST(DemoAllocations, NoneAfterTheFirstFrame)
{
    fake_platform_reset();
    recgl.recording = false;
    platform.close_request_at_poll = FRAMES - 1;
    platform.max_frames = FRAMES + 1;
    platform.on_swap = note_allocations;

    uint64_t before = allocation_counts.allocations;
    // The set-up prints its log; keep it in the test output.
    ASSERT_EQ(demo_main(), 0);
    ASSERT_EQ(platform.frame, FRAMES);

    EXPECT_GT(at_first_swap, before) << "the set-up allocates: the counter sees the library";
    EXPECT_EQ(at_last_swap, at_second_swap) << "allocations between the second frame and the last";
}

}  // namespace
