// Standard output of this process sent to a file for a while, so tests can
// read what the library and the debug callback printed.
#pragma once

#include <cstdio>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "reliability_support.hpp"

struct StdoutCapture {
    int saved_fd = -1;
    std::string path;
};

inline void begin_capture(StdoutCapture* capture)
{
    capture->path = make_scratch_dir() + "/stdout";
    fflush(stdout);
    capture->saved_fd = dup(STDOUT_FILENO);
    int file = open(capture->path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(file, STDOUT_FILENO);
    close(file);
}

inline std::string end_capture(StdoutCapture* capture)
{
    fflush(stdout);
    dup2(capture->saved_fd, STDOUT_FILENO);
    close(capture->saved_fd);
    capture->saved_fd = -1;
    return read_file(capture->path);
}
