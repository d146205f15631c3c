// tallow: the growable array, the byte string built on it, and the whole-file
// reader. Header-only: the templates live here, the rest is compiled once in
// src/implementations.cpp under TALLOW_IMPLEMENTATION.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#ifdef TALLOW_IMPLEMENTATION
#include <sys/stat.h>
#endif

namespace vostrel {

// A growable array. A zero-filled record is an empty array. Elements are
// stored by value; the storage grows to capacity * 2 + 1 when full and never
// shrinks.
template <typename T>
struct tw_array {
    T* data;
    uint64_t size;
    uint64_t capacity;
};

// A growable byte string. It carries no terminating zero unless one has been
// appended.
using tw_string = tw_array<char>;

// Allocation that never returns null: on failure it prints one line on
// standard error and ends the process with status 255.
[[noreturn]] void tw_out_of_memory(size_t count, size_t elem_size);
void* tw_calloc(size_t count, size_t elem_size);
void* tw_realloc(void* ptr, size_t count, size_t elem_size);

template <typename T>
void tw_array_push(tw_array<T>* array, T value)
{
    if (array->size == array->capacity) {
        uint64_t capacity = array->capacity * 2 + 1;
        array->data = static_cast<T*>(tw_realloc(array->data, capacity, sizeof(T)));
        array->capacity = capacity;
    }
    array->data[array->size] = value;
    array->size++;
}

// Makes the array size elements long, growing the storage as pushing
// would; elements past the old size hold whatever the storage held.
template <typename T>
void tw_array_resize(tw_array<T>* array, uint64_t size)
{
    if (size > array->capacity) {
        uint64_t capacity = array->capacity * 2 + 1;
        if (capacity < size) capacity = size;
        array->data = static_cast<T*>(tw_realloc(array->data, capacity, sizeof(T)));
        array->capacity = capacity;
    }
    array->size = size;
}

// Keeps the storage, so pushing again reuses it.
template <typename T>
void tw_array_pop(tw_array<T>* array)
{
    array->size--;
}

template <typename T>
void tw_array_free(tw_array<T>* array)
{
    free(array->data);
    *array = {};
}

// Appends the bytes of the file to buffer (it is not emptied first). A file
// that cannot be opened or read (a directory) ends the process with status 1.
void tw_read_file(const char* filename, tw_string* buffer);

// As tw_read_file, but appends at most limit bytes: returns false, with
// what it appended, when the file holds more (a regular file is refused by
// its size before any is read; a pipe, once it gives the byte past the
// limit). A file that cannot be opened or read ends the process as there.
bool tw_read_file_at_most(const char* filename, tw_string* buffer, uint64_t limit);

// How tw_read_stream_at_most ended.
enum TwReadEnd {
    TW_READ_WHOLE,      // every byte up to the end of the stream
    TW_READ_TOO_LARGE,  // more than the limit
    TW_READ_FAILED,     // a read failed (a directory)
};

// The reader under tw_read_file and the library's loading of images and
// fonts: appends the bytes of file from where it stands to the end of the
// stream, at most limit of them, to buffer, which grows by the array's
// rule. The end is where the reads end, whatever size the system reports:
// a pipe reports none, a file of /proc reports 0 and holds more, a file of
// /sys reports a page and holds less. A regular file larger than limit by
// its size is refused before any byte is read, with nothing appended; any
// other file once it gives the byte past the limit, with the limit's bytes
// appended.
TwReadEnd tw_read_stream_at_most(FILE* file, tw_string* buffer, uint64_t limit);

#ifdef TALLOW_IMPLEMENTATION

void tw_out_of_memory(size_t count, size_t elem_size)
{
    fprintf(stderr, "Error: out of memory (%zu x %zu bytes)\n", count, elem_size);
    exit(-1);
}

void* tw_calloc(size_t count, size_t elem_size)
{
    void* ptr = calloc(count, elem_size);
    if (ptr == nullptr && count != 0 && elem_size != 0) tw_out_of_memory(count, elem_size);
    return ptr;
}

void* tw_realloc(void* ptr, size_t count, size_t elem_size)
{
    size_t bytes = 0;
    if (__builtin_mul_overflow(count, elem_size, &bytes)) tw_out_of_memory(count, elem_size);
    void* grown = realloc(ptr, bytes);
    if (grown == nullptr && bytes != 0) tw_out_of_memory(count, elem_size);
    return grown;
}

void tw_read_file(const char* filename, tw_string* buffer)
{
    tw_read_file_at_most(filename, buffer, UINT64_MAX);
}

// Capacity for at least count elements, grown as tw_array_push grows it.
template <typename T>
static void tw_array_reserve(tw_array<T>* array, uint64_t count)
{
    uint64_t capacity = array->capacity;
    while (capacity < count) capacity = capacity * 2 + 1;
    if (capacity == array->capacity) return;
    array->data = static_cast<T*>(tw_realloc(array->data, capacity, sizeof(T)));
    array->capacity = capacity;
}

TwReadEnd tw_read_stream_at_most(FILE* file, tw_string* buffer, uint64_t limit)
{
    // The size a regular file reports: room for it at once, and a refusal
    // before any byte when it is too large. The reads still go on to the
    // end, which may lie before or after it.
    struct stat info = {};
    if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        if (static_cast<uint64_t>(info.st_size) > limit) return TW_READ_TOO_LARGE;
        tw_array_reserve(buffer, buffer->size + static_cast<uint64_t>(info.st_size));
    }
    const uint64_t start = buffer->size;
    for (;;) {
        const uint64_t taken = buffer->size - start;
        if (taken > limit) {
            buffer->size = start + limit;
            return TW_READ_TOO_LARGE;
        }
        if (buffer->size == buffer->capacity) {
            // Full: the end may come now, with no growth for it.
            int c = fgetc(file);
            if (c == EOF) break;
            tw_array_push(buffer, static_cast<char>(c));
            continue;
        }
        // Up to the byte past the limit, which tells that there is more.
        uint64_t room = buffer->capacity - buffer->size;
        if (limit - taken < room) room = limit - taken + 1;
        size_t got = fread(buffer->data + buffer->size, 1, static_cast<size_t>(room), file);
        buffer->size += got;
        if (got < room) break;  // the end, or a failed read
    }
    return ferror(file) != 0 ? TW_READ_FAILED : TW_READ_WHOLE;
}

bool tw_read_file_at_most(const char* filename, tw_string* buffer, uint64_t limit)
{
    FILE* file = fopen(filename, "r");
    if (file == nullptr) {
        fprintf(stderr, "Error: could not open file %s\n", filename);
        exit(1);
    }
    TwReadEnd end = tw_read_stream_at_most(file, buffer, limit);
    fclose(file);
    // A directory opens but cannot be read; neither it nor a read that
    // failed halfway may pass for a file that holds nothing.
    if (end == TW_READ_FAILED) {
        fprintf(stderr, "Error: could not open file %s\n", filename);
        exit(1);
    }
    return end == TW_READ_WHOLE;
}

#endif

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
