/*
 * Runs two frame bodies through the same timer and reduces the samples to medians. The function
 * pointers travel through the registration into BM_frame_pair, whose samples are local, so
 * repetitions do not mix their times.
 */
#include "frame_pairs.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>
#include <glad/gl.h>

#include "batch.hpp"

namespace {

double frame_ms(void (*body)(), FrameEdges edges)
{
    auto start = std::chrono::steady_clock::now();
    edges.begin();
    body();
    flush();
    // Waits until OpenGL has completed the frame; without it the time would cover little more than
    // submitting the commands.
    glFinish();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (edges.end != nullptr) edges.end();
    return ms;
}

double median_of(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_frame_pair(benchmark::State& state, FramePair pair, FrameEdges edges)
{
    std::vector<double> ours, baseline, ratio;
    for (auto _ : state) {
        double b = frame_ms(pair.baseline, edges);
        double o = frame_ms(pair.ours, edges);
        ours.push_back(o);
        baseline.push_back(b);
        // Dividing within the pair lets a slowdown that hits both frames cancel: 6 ms over 4 ms
        // and 12 over 8 both give 1.5.
        ratio.push_back(o / b);
    }
    state.counters["ours_ms"] = median_of(ours);
    state.counters["baseline_ms"] = median_of(baseline);
    state.counters["ratio"] = median_of(ratio);
    if (glGetError() != GL_NO_ERROR) state.SkipWithError("OpenGL reported an error");
}

}  // namespace

void register_frame_pair(const char* name, FramePair pair, FrameEdges edges)
{
    benchmark::RegisterBenchmark(name, BM_frame_pair, pair, edges)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(1.0)
        ->Repetitions(3);
}
