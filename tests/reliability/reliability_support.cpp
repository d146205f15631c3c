/*
 * Starts the X server and creates the scratch directory on first request, then shares each for the
 * life of the process, with an exit handler to clean it up. It also picks the ERROR lines of debug
 * output out of what a program printed.
 */
#include "reliability_support.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>

static Xvfb shared_server;

static void stop_shared_server()
{
    stop_xvfb(&shared_server);
}

const std::string& shared_display()
{
    if (shared_server.pid == 0) {
        std::string error;
        shared_server = start_xvfb(&error, "4096x3072x24");
        if (shared_server.pid == 0) {
            fprintf(stderr, "reliability tests: %s\n", error.c_str());
            abort();
        }
        // Registered only once the server runs, so the handler has a server to stop.
        atexit(stop_shared_server);
    }
    return shared_server.display;
}

static std::string scratch_root;

static void remove_scratch_root()
{
    remove_tree(scratch_root);
}

std::string make_scratch_dir()
{
    static int serial = 0;
    if (scratch_root.empty()) {
        scratch_root = make_temp_dir("reliability");
        if (scratch_root.empty()) abort();
        atexit(remove_scratch_root);
    }
    // Subdirectories number from 0: root/0, then root/1.
    std::string dir = scratch_root + "/" + std::to_string(serial++);
    std::filesystem::create_directories(dir);
    return dir;
}

std::vector<std::string> debug_error_lines(const std::string& out)
{
    static const std::regex error_line(R"(^\[[A-Z ]+\] ERROR \([A-Z]+\): .*)");
    std::vector<std::string> errors;
    for (const std::string& line : split_lines(out))
        if (std::regex_match(line, error_line)) errors.push_back(line);
    return errors;
}
