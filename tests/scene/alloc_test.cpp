// Heap allocations of the demo in the steady state: this program replaces
// malloc, calloc, realloc, free and operator new and delete with counting
// versions that forward to the C library's allocator, then runs the demo on
// the scripted platform with recording off.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "fake_platform.hpp"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* ptr, size_t size);
void __libc_free(void* ptr);
}

static uint64_t allocations = 0;

extern "C" void* malloc(size_t size) noexcept
{
    allocations++;
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size) noexcept
{
    allocations++;
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* ptr, size_t size) noexcept
{
    allocations++;
    return __libc_realloc(ptr, size);
}

extern "C" void free(void* ptr) noexcept
{
    __libc_free(ptr);
}

static void* counted_new(size_t size)
{
    allocations++;
    void* ptr = __libc_malloc(size == 0 ? 1 : size);
    if (ptr == nullptr) throw std::bad_alloc();
    return ptr;
}

void* operator new(size_t size)
{
    return counted_new(size);
}

void* operator new[](size_t size)
{
    return counted_new(size);
}

void operator delete(void* ptr) noexcept
{
    __libc_free(ptr);
}

void operator delete[](void* ptr) noexcept
{
    __libc_free(ptr);
}

void operator delete(void* ptr, size_t) noexcept
{
    __libc_free(ptr);
}

void operator delete[](void* ptr, size_t) noexcept
{
    __libc_free(ptr);
}

namespace {

constexpr int FRAMES = 1000;

uint64_t at_first_swap = 0;
uint64_t at_second_swap = 0;
uint64_t at_last_swap = 0;

// Frame 0 warms up; from frame 1 on, nothing may allocate.
void note_allocations(int frame)
{
    if (frame == 0) at_first_swap = allocations;
    if (frame == 1) at_second_swap = allocations;
    if (frame == FRAMES - 1) at_last_swap = allocations;
}

// Somewhere the optimiser cannot see through, so the allocations below stay.
void* volatile sink = nullptr;

TEST(DemoAllocations, CounterSeesEachKindOfAllocation)
{
    uint64_t before = allocations;
    sink = malloc(16);
    free(sink);
    sink = calloc(4, 4);
    sink = realloc(sink, 64);
    free(sink);
    auto* values = new std::vector<int>(8);
    sink = values;
    delete values;
    EXPECT_EQ(allocations - before, 5u) << "malloc, calloc, realloc, new of the vector and of its storage";
}

TEST(DemoAllocations, NoneAfterTheFirstFrame)
{
    fake_platform_reset();
    recgl.recording = false;
    platform.close_request_at_poll = FRAMES - 1;
    platform.max_frames = FRAMES + 1;
    platform.on_swap = note_allocations;

    uint64_t before = allocations;
    // The set-up prints its log; keep it in the test output.
    ASSERT_EQ(demo_main(), 0);
    ASSERT_EQ(platform.frame, FRAMES);

    EXPECT_GT(at_first_swap, before) << "the set-up allocates: the counter sees the library";
    EXPECT_EQ(at_last_swap, at_second_swap) << "allocations between the second frame and the last";
}

}  // namespace
