// Counting replacements of the C library's allocator (malloc, calloc,
// realloc, free) and of operator new and delete, forwarding to the C
// library's own. Linked into a program (the target
// vostrel_counting_allocator, an object library), they replace the
// allocator of the whole program, the library and the drivers included.
// A sanitizer build replaces the allocator itself: programs that count are
// left out of it.
#pragma once

#include <cstddef>
#include <cstdint>

struct AllocationCounts {
    uint64_t allocations;  // blocks handed out, by any of the functions
    int64_t live_blocks;   // handed out and not freed yet
    size_t largest_block;  // bytes of the largest block asked for
    int64_t live_bytes;    // usable bytes of the blocks alive
    int64_t peak_bytes;    // the most live_bytes has been; set it to live_bytes to start a count
};

extern AllocationCounts allocation_counts;
