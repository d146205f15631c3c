// tallow: the growable array, the byte string built on it, and the whole-file
// reader. Header-only: the templates live here, the rest is compiled once in
// src/implementations.cpp under TALLOW_IMPLEMENTATION.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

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

bool tw_read_file_at_most(const char* filename, tw_string* buffer, uint64_t limit)
{
    FILE* file = fopen(filename, "r");
    if (file == nullptr) {
        fprintf(stderr, "Error: could not open file %s\n", filename);
        exit(1);
    }

    // The size from seeking bounds the read, but the read also stops at end
    // of file: a file that shrank meanwhile, or one that cannot seek (a pipe),
    // must not gain bytes that were never in it.
    long size = -1;
    if (fseek(file, 0, SEEK_END) == 0) {
        size = ftell(file);
        if (fseek(file, 0, SEEK_SET) != 0) size = -1;
    }
    bool within = size < 0 || static_cast<uint64_t>(size) <= limit;
    // Refused by its size, the file is still read from once: a directory
    // reports a huge size and fails there, as it does on any read.
    if (!within) fgetc(file);
    uint64_t count = 0;
    for (long i = 0; within && (size < 0 || i < size); i++) {
        int c = fgetc(file);
        if (c == EOF) break;
        if (count == limit) {
            within = false;
            break;
        }
        tw_array_push(buffer, static_cast<char>(c));
        count++;
    }
    // A directory opens but cannot be read; neither it nor a read that
    // failed halfway may pass for a file that holds nothing.
    bool unreadable = ferror(file) != 0;
    fclose(file);
    if (unreadable) {
        fprintf(stderr, "Error: could not open file %s\n", filename);
        exit(1);
    }
    return within;
}

#endif

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
