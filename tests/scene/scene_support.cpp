/*
 * Cuts, shortens and filters recorded call logs so that tests can compare them as plain lists. The
 * functions that take a log return copies and leave it unchanged, so their results can be fed into
 * one another. The exit dump serves child processes instead, whose memory the test cannot read.
 */
#include "scene_support.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>

// Global because atexit handlers take no arguments.
static std::string call_log_path;

static void write_call_names()
{
    std::ofstream file(call_log_path);
    for (const GlCall& call : recgl.calls) file << call.name << '\n';
}

void dump_call_names_at_exit(const std::string& path)
{
    call_log_path = path;
    atexit(write_call_names);
}

RecordedRun split_run(const std::vector<GlCall>& calls)
{
    RecordedRun run;
    size_t i = 0;
    // A log without any check ends up entirely in startup.
    for (; i < calls.size() && calls[i].name != "glfwWindowShouldClose"; i++) run.startup.push_back(calls[i]);
    while (i < calls.size()) {
        // A check that answered "close" ends the loop: the rest is teardown.
        if (calls[i].args.at(0) != 0.0) {
            run.teardown.assign(calls.begin() + static_cast<long>(i), calls.end());
            break;
        }
        // Takes the check itself first, so the inner loop stops at the next one. The log init,
        // check 0, draw, check 1, terminate gives one frame of two calls and a teardown of two.
        std::vector<GlCall> frame = {calls[i++]};
        for (; i < calls.size() && calls[i].name != "glfwWindowShouldClose"; i++) frame.push_back(calls[i]);
        run.frames.push_back(frame);
    }
    return run;
}

std::vector<std::string> call_names(const std::vector<GlCall>& calls)
{
    std::vector<std::string> names;
    for (const GlCall& call : calls) names.push_back(call.name);
    return names;
}

static bool is_load_call(const GlCall& call)
{
    if (call.name == "glfwGetProcAddress" || call.name == "glGetString" || call.name == "glGetStringi")
        return true;
    return call.name == "glGetIntegerv" && call.args.at(0) == GL_NUM_EXTENSIONS;
}

std::vector<GlCall> collapse_load(const std::vector<GlCall>& calls)
{
    std::vector<GlCall> collapsed;
    for (size_t i = 0; i < calls.size(); i++) {
        // Only a look-up opens a run; a version query outside one is kept.
        if (calls[i].name != "glfwGetProcAddress") {
            collapsed.push_back(calls[i]);
            continue;
        }
        collapsed.push_back({"<load>", {}, calls[i].bytes});
        while (i + 1 < calls.size() && is_load_call(calls[i + 1])) i++;
    }
    return collapsed;
}

std::vector<GlCall> calls_named(const std::vector<GlCall>& calls, const std::string& name)
{
    std::vector<GlCall> matching;
    for (const GlCall& call : calls)
        if (call.name == name) matching.push_back(call);
    return matching;
}

std::vector<float> bytes_as_floats(const std::string& bytes)
{
    // The division drops an incomplete tail: 10 bytes give 2 floats.
    std::vector<float> floats(bytes.size() / sizeof(float));
    memcpy(floats.data(), bytes.data(), floats.size() * sizeof(float));
    return floats;
}
