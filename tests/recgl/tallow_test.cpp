// The growable array, the whole-file reader and the allocation helpers.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "batch.hpp"
#include "recorded_gl.hpp"
#include "tallow.hpp"

using testing::ContainsRegex;
using testing::Eq;
using testing::ExitedWithCode;
using testing::MatchesRegex;

#if defined(__SANITIZE_ADDRESS__)
// Allocation failure is what some of these tests are about: under
// AddressSanitizer, let a failed allocation return null as the C library
// does, instead of the sanitizer ending the process itself.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}
#endif

namespace {

struct Pair {
    int id;
    double weight;
};

std::string temp_path(const char* stem)
{
    return testing::TempDir() + stem + "-" + std::to_string(getpid());
}

void write_bytes(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string contents(const tw_string& s)
{
    return s.size == 0 ? std::string() : std::string(s.data, s.size);
}

// Every byte value, NUL and 0xFF included, over and over.
std::string all_byte_values(size_t length)
{
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; i++) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return bytes;
}

// An array claiming 2^62 elements: its next capacity in bytes overflows.
void push_onto_a_full_huge_array()
{
    tw_array<uint64_t> huge = {nullptr, uint64_t{1} << 62, uint64_t{1} << 62};
    tw_array_push(&huge, uint64_t{1});
}

}  // namespace

TEST(GrowableArray, ZeroRecordIsEmpty)
{
    tw_array<int> array = {};
    EXPECT_EQ(array.size, 0u);
    EXPECT_EQ(array.capacity, 0u);
    EXPECT_EQ(array.data, nullptr);
    // Empty means the first append must allocate.
    tw_array_push(&array, 42);
    ASSERT_NE(array.data, nullptr);
    EXPECT_EQ(array.size, 1u);
    EXPECT_EQ(array.data[0], 42);
    tw_array_free(&array);
}

TEST(GrowableArray, CapacityGrowsToTwiceItselfPlusOne)
{
    tw_array<uint32_t> array = {};
    uint64_t expected_capacity = 0;
    for (uint32_t n = 1; n <= 100; n++) {
        if (n > expected_capacity) expected_capacity = expected_capacity * 2 + 1;
        tw_array_push(&array, n * 3);
        ASSERT_EQ(array.size, n);
        ASSERT_EQ(array.capacity, expected_capacity) << "after " << n << " appends";
    }
    // The sequence 1, 3, 7, 15, ... reached 127 for 100 elements.
    EXPECT_EQ(array.capacity, 127u);
    // Growing kept every element in place.
    for (uint32_t i = 0; i < 100; i++) ASSERT_EQ(array.data[i], (i + 1) * 3);
    tw_array_free(&array);
}

TEST(GrowableArray, PopKeepsTheStorageAndPushReusesIt)
{
    tw_array<int> array = {};
    for (int i = 0; i < 7; i++) tw_array_push(&array, i);
    int* storage = array.data;
    ASSERT_EQ(array.capacity, 7u);

    tw_array_pop(&array);
    tw_array_pop(&array);
    EXPECT_EQ(array.size, 5u);
    EXPECT_EQ(array.capacity, 7u);
    EXPECT_EQ(array.data, storage);
    EXPECT_EQ(array.data[4], 4);

    tw_array_push(&array, 50);
    tw_array_push(&array, 60);
    EXPECT_EQ(array.size, 7u);
    EXPECT_EQ(array.capacity, 7u);
    EXPECT_EQ(array.data, storage);
    EXPECT_EQ(array.data[5], 50);
    EXPECT_EQ(array.data[6], 60);
    tw_array_free(&array);
}

TEST(GrowableArray, StoresElementsByValue)
{
    tw_array<Pair> array = {};
    Pair pair = {1, 0.5};
    tw_array_push(&array, pair);
    pair.id = 2;
    pair.weight = 9.0;
    tw_array_push(&array, pair);
    pair.id = 3;

    ASSERT_EQ(array.size, 2u);
    EXPECT_EQ(array.data[0].id, 1);
    EXPECT_EQ(array.data[0].weight, 0.5);
    EXPECT_EQ(array.data[1].id, 2);
    EXPECT_EQ(array.data[1].weight, 9.0);
    tw_array_free(&array);
}

TEST(GrowableArray, FreeLeavesAnEmptyRecord)
{
    tw_array<int> array = {};
    for (int i = 0; i < 5; i++) tw_array_push(&array, i);
    tw_array_free(&array);
    EXPECT_EQ(array.data, nullptr);
    EXPECT_EQ(array.size, 0u);
    EXPECT_EQ(array.capacity, 0u);
}

TEST(ReadFile, AppendsTheExactBytesAfterWhatTheBufferHolds)
{
    std::string path = temp_path("tallow-binary");
    std::string bytes = all_byte_values(1000);
    bytes[10] = '\0';
    bytes[11] = '\xFF';
    write_bytes(path, bytes);

    tw_string buffer = {};
    for (char c : std::string("head")) tw_array_push(&buffer, c);
    tw_read_file(path.c_str(), &buffer);

    // No terminating zero is added: size is the old bytes plus the file.
    EXPECT_EQ(buffer.size, 4 + bytes.size());
    EXPECT_EQ(contents(buffer), "head" + bytes);
    tw_array_free(&buffer);
    unlink(path.c_str());
}

// At most limit bytes: a file of exactly that many is read whole; a longer
// regular file is refused by its size with nothing appended; a FIFO, which
// has no size, gives the limit and is refused at the byte past it.
TEST(ReadFile, AtMostTheLimitOrRefused)
{
    std::string path = temp_path("tallow-limit");
    write_bytes(path, "0123456789");
    struct Case {
        uint64_t limit;
        bool within;
        std::string appended;
    };
    for (const Case& c : {Case{10, true, "0123456789"}, Case{11, true, "0123456789"}, Case{9, false, ""}}) {
        SCOPED_TRACE(c.limit);
        tw_string buffer = {};
        tw_array_push(&buffer, 'x');
        EXPECT_EQ(tw_read_file_at_most(path.c_str(), &buffer, c.limit), c.within);
        EXPECT_EQ(contents(buffer), "x" + c.appended);
        tw_array_free(&buffer);
    }
    unlink(path.c_str());

    std::string fifo = temp_path("tallow-limit-fifo");
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        int fd = open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        ssize_t written = write(fd, "abcdefghijklmnopqrst", 20);
        (void)written;
        close(fd);
    });
    tw_string buffer = {};
    EXPECT_FALSE(tw_read_file_at_most(fifo.c_str(), &buffer, 5));
    writer.join();
    EXPECT_EQ(contents(buffer), "abcde");
    tw_array_free(&buffer);
    unlink(fifo.c_str());
}

TEST(ReadFile, FillsAnEmptyStringWithCapacitiesOfTheGrowthRule)
{
    std::string path = temp_path("tallow-seven");
    write_bytes(path, "0123456");
    tw_string buffer = {};
    tw_read_file(path.c_str(), &buffer);
    EXPECT_EQ(contents(buffer), "0123456");
    EXPECT_EQ(buffer.capacity, 7u);
    tw_array_free(&buffer);
    unlink(path.c_str());
}

TEST(ReadFile, FilesWithNothingInThemAddNothing)
{
    std::string empty = temp_path("tallow-empty");
    write_bytes(empty, "");
    for (const std::string& path : {empty, std::string("/dev/null")}) {
        tw_string buffer = {};
        tw_array_push(&buffer, 'x');
        tw_read_file(path.c_str(), &buffer);
        EXPECT_EQ(contents(buffer), "x") << path;
        tw_array_free(&buffer);
    }
    unlink(empty.c_str());
}

// A pipe cannot seek: the reader takes what was written up to end of file,
// through several reads since the payload is larger than the pipe's buffer.
TEST(ReadFile, ReadsAPipeUpToItsEnd)
{
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const std::string payload = all_byte_values(200000);
    std::thread writer([&] {
        size_t done = 0;
        while (done < payload.size()) {
            ssize_t n = write(fds[1], payload.data() + done, payload.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        close(fds[1]);
    });

    std::string path = "/proc/self/fd/" + std::to_string(fds[0]);
    tw_string buffer = {};
    tw_array_push(&buffer, '>');
    tw_read_file(path.c_str(), &buffer);
    writer.join();
    close(fds[0]);

    ASSERT_EQ(buffer.size, payload.size() + 1);
    EXPECT_TRUE(contents(buffer) == ">" + payload);
    tw_array_free(&buffer);
}

// A sysfs file reports a size of a whole page but holds a few bytes: the read
// stops at its real end and invents nothing.
TEST(ReadFile, StopsAtEndOfFileBeforeTheSizeSeekingReported)
{
    const char* path = "/sys/devices/system/cpu/online";
    FILE* probe = fopen(path, "r");
    if (probe == nullptr) GTEST_SKIP() << path << " is not available here";
    fseek(probe, 0, SEEK_END);
    long reported = ftell(probe);
    fclose(probe);
    std::string expected = read_file(path);
    ASSERT_GT(reported, static_cast<long>(expected.size())) << "the file no longer over-reports its size";

    tw_string buffer = {};
    tw_read_file(path, &buffer);
    EXPECT_EQ(contents(buffer), expected);
    tw_array_free(&buffer);
}

// A file of /proc is regular and reports a size of 0, yet holds its text:
// the read goes on to the end of the stream, within the limit.
TEST(ReadFile, ReadsAFileThatReportsNoSizeToItsEnd)
{
    tw_string buffer = {};
    tw_read_file("/proc/self/status", &buffer);
    const std::string text = contents(buffer);
    tw_array_free(&buffer);
    EXPECT_EQ(text.rfind("Name:\t", 0), 0u) << text;
    EXPECT_NE(text.find("\nPid:\t"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');

    EXPECT_FALSE(tw_read_file_at_most("/proc/self/status", &buffer, 16));
    EXPECT_EQ(contents(buffer), text.substr(0, 16));
    tw_array_free(&buffer);
}

TEST(ReadFileDeathTest, MissingFileEndsTheProcessWithStatusOne)
{
    std::string path = temp_path("tallow-no-such-file");
    ChildStdout out = child_stdout_file();
    EXPECT_EXIT(child_run(out,
                          [&] {
                              tw_string buffer = {};
                              tw_read_file(path.c_str(), &buffer);
                          }),
                ExitedWithCode(1), Eq("Error: could not open file " + path + "\n"));
    EXPECT_EQ(child_stdout_text(out), "");
}

TEST(AllocationDeathTest, FailureEndsTheProcessWithOneLineAndStatus255)
{
    // Under AddressSanitizer its allocator warns first in a line of its own.
    const auto one_out_of_memory_line = MatchesRegex(
        "(==[0-9]+==WARNING: AddressSanitizer failed to allocate[^\n]*\n)?Error: out of memory[^\n]*\n");
    // Four pebibytes of vertex storage.
    EXPECT_EXIT(
        {
            recgl_fresh_library();
            create_batch(size_t{1} << 20, 0xFFFFFFFFu);
        },
        ExitedWithCode(255), one_out_of_memory_line);
    // A byte count that does not fit in size_t.
    EXPECT_EXIT(tw_realloc(nullptr, SIZE_MAX / 2 + 2, 2), ExitedWithCode(255), one_out_of_memory_line);
    EXPECT_EXIT(tw_calloc(SIZE_MAX / 4 + 1, 8), ExitedWithCode(255), one_out_of_memory_line);
    // An array whose next capacity in bytes overflows: the append must not
    // wrap into a small allocation and write past it.
    EXPECT_EXIT(push_onto_a_full_huge_array(), ExitedWithCode(255), one_out_of_memory_line);
}

TEST(AllocationDeathTest, TheLineNamesTheRequest)
{
    EXPECT_EXIT(tw_calloc(SIZE_MAX / 4 + 1, 8), ExitedWithCode(255),
                ContainsRegex(std::to_string(SIZE_MAX / 4 + 1) + " x 8"));
}
