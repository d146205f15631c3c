/*
 * Each replaced function updates the shared allocation_counts and leaves the real work to glibc's
 * __libc_ entry points, so forwarding does not come back through these definitions. The new
 * operators go through malloc and the delete operators through free, so C and C++ blocks meet in
 * the same counters, once each.
 */
#include "counting_allocator.hpp"

#include <cstdint>
#include <cstdlib>
#include <new>

#include <malloc.h>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* ptr, size_t size);
void __libc_free(void* ptr);
}

AllocationCounts allocation_counts = {};

static void count_block(size_t size)
{
    allocation_counts.allocations++;
    if (size > allocation_counts.largest_block) allocation_counts.largest_block = size;
}

// Reads the usable size from the block itself, so free subtracts what malloc added without a
// record of the request.
static void count_bytes(void* block, int64_t sign)
{
    if (block == nullptr) return;
    allocation_counts.live_bytes += sign * static_cast<int64_t>(malloc_usable_size(block));
    if (allocation_counts.live_bytes > allocation_counts.peak_bytes)
        allocation_counts.peak_bytes = allocation_counts.live_bytes;
}

extern "C" void* malloc(size_t size) noexcept
{
    count_block(size);
    void* block = __libc_malloc(size);
    if (block != nullptr) allocation_counts.live_blocks++;
    count_bytes(block, 1);
    return block;
}

extern "C" void* calloc(size_t count, size_t size) noexcept
{
    // A product that would overflow counts as 0, so no wrapped number reaches largest_block.
    count_block(size != 0 && count <= SIZE_MAX / size ? count * size : 0);
    void* block = __libc_calloc(count, size);
    if (block != nullptr) allocation_counts.live_blocks++;
    count_bytes(block, 1);
    return block;
}

extern "C" void* realloc(void* ptr, size_t size) noexcept
{
    count_block(size);
    // The old block's bytes go before the call: it may free it.
    int64_t old_bytes = ptr != nullptr ? static_cast<int64_t>(malloc_usable_size(ptr)) : 0;
    void* block = __libc_realloc(ptr, size);
    // A failed resize leaves the old block alive, so live_bytes stays. On success, 24 usable bytes
    // grown to 40 add 16.
    if (block != nullptr || size == 0) {
        allocation_counts.live_bytes -= old_bytes;
        count_bytes(block, 1);
    }
    if (ptr == nullptr && block != nullptr) allocation_counts.live_blocks++;
    // A size of 0 frees the block.
    if (ptr != nullptr && size == 0) allocation_counts.live_blocks--;
    return block;
}

extern "C" void free(void* ptr) noexcept
{
    if (ptr != nullptr) allocation_counts.live_blocks--;
    // Must precede __libc_free: the size can be read only while the block is alive.
    count_bytes(ptr, -1);
    __libc_free(ptr);
}

static void* counted_new(size_t size)
{
    // A request for 0 bytes must still yield a block, so it asks for one.
    void* block = malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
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
    free(ptr);
}

void operator delete[](void* ptr) noexcept
{
    free(ptr);
}

void operator delete(void* ptr, size_t) noexcept
{
    free(ptr);
}

void operator delete[](void* ptr, size_t) noexcept
{
    free(ptr);
}
