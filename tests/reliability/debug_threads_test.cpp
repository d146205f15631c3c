// The debug callback may be called on threads of the GL implementation. A
// burst of messages from many threads at once must still come out one whole
// line per message: never split, never mixed with another.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <glad/gl.h>
#include <gtest/gtest.h>

#include "reliability_support.hpp"
#include "debugging.hpp"

static constexpr int THREADS = 8;
static constexpr int MESSAGES_PER_THREAD = 10000;

// Messages of many lengths, some longer than a stdio buffer, so that one
// printf takes several writes.
static std::string message_text(int thread, int index)
{
    size_t padding = static_cast<size_t>((index * 37 + thread * 101) % 300);
    if (index % 1000 == 999) padding = 9000;
    return "thread " + std::to_string(thread) + " message " + std::to_string(index) + " " +
           std::string(padding, static_cast<char>('a' + thread));
}

static void send_burst(int thread)
{
    for (int i = 0; i < MESSAGES_PER_THREAD; i++) {
        std::string text = message_text(thread, i);
        message_callback(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_PERFORMANCE, static_cast<GLuint>(1000 + thread),
                         GL_DEBUG_SEVERITY_MEDIUM, static_cast<GLsizei>(text.size()), text.c_str(), nullptr);
    }
}

static std::string expected_line(int thread, int index)
{
    return "[API] PERFORMANCE (MEDIUM): " + std::to_string(1000 + thread) + ", " + message_text(thread, index);
}

enum class Sink { FILE, PIPE };

// Runs the burst with standard output on a file or a pipe and returns what
// arrived there.
static std::string burst_output(Sink sink)
{
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    std::string path = make_scratch_dir() + "/burst";
    std::string piped;
    std::thread reader;
    if (sink == Sink::FILE) {
        int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(file, STDOUT_FILENO);
        close(file);
    } else {
        int fds[2];
        if (pipe(fds) != 0) return "";
        dup2(fds[1], STDOUT_FILENO);
        close(fds[1]);
        reader = std::thread([fd = fds[0], &piped] {
            char buffer[65536];
            ssize_t n;
            while ((n = read(fd, buffer, sizeof buffer)) > 0) piped.append(buffer, static_cast<size_t>(n));
            close(fd);
        });
    }

    std::vector<std::thread> senders;
    for (int t = 0; t < THREADS; t++) senders.emplace_back(send_burst, t);
    for (std::thread& sender : senders) sender.join();

    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    if (sink == Sink::PIPE) {
        reader.join();
        return piped;
    }
    return read_file(path);
}

static void PrintTo(Sink sink, std::ostream* out)
{
    *out << (sink == Sink::FILE ? "file" : "pipe");
}

class DebugBurst : public testing::TestWithParam<Sink> {};

TEST_P(DebugBurst, EveryLineIsOneWholeMessage)
{
    std::string out = burst_output(GetParam());
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\n');

    std::vector<std::map<int, int>> seen(THREADS);
    int malformed = 0;
    for (const std::string& line : split_lines(out)) {
        // Which message the line claims to be, then the whole line compared
        // with that message as the callback must print it.
        int id = -1, thread = -1, index = -1;
        bool parsed = sscanf(line.c_str(), "[API] PERFORMANCE (MEDIUM): %d, thread %d message %d", &id, &thread,
                             &index) == 3 &&
                      thread >= 0 && thread < THREADS && index >= 0 && index < MESSAGES_PER_THREAD;
        if (!parsed || line != expected_line(thread, index)) {
            if (malformed++ < 3) ADD_FAILURE() << "not one whole message: " << line.substr(0, 200);
            continue;
        }
        seen[static_cast<size_t>(thread)][index]++;
    }
    EXPECT_EQ(malformed, 0);
    for (int t = 0; t < THREADS; t++) {
        EXPECT_EQ(seen[static_cast<size_t>(t)].size(), static_cast<size_t>(MESSAGES_PER_THREAD)) << "thread " << t;
        for (const auto& [index, count] : seen[static_cast<size_t>(t)])
            if (count != 1) ADD_FAILURE() << "thread " << t << " message " << index << " seen " << count << " times";
    }
}

INSTANTIATE_TEST_SUITE_P(Reliability, DebugBurst, testing::Values(Sink::FILE, Sink::PIPE),
                         [](const testing::TestParamInfo<Sink>& info) {
                             return std::string(info.param == Sink::FILE ? "ToAFile" : "ToAPipe");
                         });
