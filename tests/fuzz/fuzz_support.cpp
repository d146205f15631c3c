/*
 * Gives each kind of input one temporary file, created on first request, reused afterwards and
 * unlinked at normal exit.
 */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "fuzz_targets.hpp"

static std::map<std::string, std::string> input_paths;

static void remove_inputs()
{
    for (const auto& entry : input_paths) unlink(entry.second.c_str());
}

const char* fuzz_input_path(const char* kind)
{
    // Map entries never move, so a returned pointer outlives the adding of other kinds.
    std::string& path = input_paths[kind];
    if (path.empty()) {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vostrel-fuzz-" + kind + "-XXXXXX";
        int fd = mkstemp(pattern.data());
        if (fd < 0) abort();
        close(fd);
        // Registered after input_paths is constructed, so it runs before the map's destructor.
        static const bool removed_at_exit = atexit(remove_inputs) == 0;
        (void)removed_at_exit;
        path = pattern;
    }
    return path.c_str();
}

void fuzz_write_input(const char* path, const uint8_t* data, size_t size)
{
    // Truncates, so a shorter input keeps no tail of the last.
    FILE* file = fopen(path, "wb");
    if (file == nullptr) abort();
    if (size != 0 && fwrite(data, 1, size, file) != size) abort();
    fclose(file);
}
