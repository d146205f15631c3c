// Helpers of the scene tests: standard output captured to a file, and the
// recorded call log cut into start-up, frames and teardown.
#pragma once

#include <string>
#include <vector>

#include "fake_platform.hpp"
#include "test_support.hpp"

// In a death-test child: when the process exits, the names of the recorded
// calls are written to the file at path, one a line.
void dump_call_names_at_exit(const std::string& path);

// The recorded log of one run of the demo: the calls before the first check
// of the close flag, then one entry per frame, each starting with the check
// that let it run, then the final check and what follows it.
struct RecordedRun {
    std::vector<GlCall> startup;
    std::vector<std::vector<GlCall>> frames;
    std::vector<GlCall> teardown;
};

RecordedRun split_run(const std::vector<GlCall>& calls);

std::vector<std::string> call_names(const std::vector<GlCall>& calls);

// The calls, with each run of the loader's look-ups and of the version and
// extension queries that the loader makes replaced by one "<load>" entry,
// whose bytes name the first entry point looked up.
std::vector<GlCall> collapse_load(const std::vector<GlCall>& calls);

// The calls of the given name, in order.
std::vector<GlCall> calls_named(const std::vector<GlCall>& calls, const std::string& name);

std::vector<float> bytes_as_floats(const std::string& bytes);
