// The frame rate limit on llvmpipe: the periods of 120 frames of a small
// scene under set_frame_rate_limit(60) and (120), beside the same frames
// paced by one sleep_until a frame (the plain way, the baseline), measured
// by a steady clock of the benchmark's own. Counters, in milliseconds:
// the median period, its distance from the target, and the 10th and 90th
// percentiles.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_report.hpp"
#include "canvas.hpp"
#include "frame.hpp"
#include "init.hpp"
#include "log.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int FRAMES = 120;

Window window = nullptr;

void draw_scene()
{
    // A grid of 20 columns with a pitch of 8: i = 47 gives column 7, row 2, so the position is
    // (56, 16).
    for (int i = 0; i < 100; i++)
        canvas_rect({8.0f * static_cast<float>(i % 20), 8.0f * static_cast<float>(i / 20)}, {6.0f, 6.0f},
                    {1.0f, 0.5f, 0.2f, 1.0f});
}

// Takes the periods by value, so sorting leaves the caller's samples in measured order. The
// indexing needs at least one period.
void report_periods(benchmark::State& state, std::vector<double> periods, double target)
{
    std::sort(periods.begin(), periods.end());
    // With 120 periods the indices are 60 for the median (the upper of the two middle values), 12
    // for p10 and 108 for p90.
    double median = periods[periods.size() / 2];
    state.counters["median_ms"] = median;
    state.counters["off_ms"] = std::abs(median - target);
    state.counters["p10_ms"] = periods[periods.size() / 10];
    state.counters["p90_ms"] = periods[periods.size() * 9 / 10];
}

void BM_frame_limit(benchmark::State& state)
{
    int fps = static_cast<int>(state.range(0));
    std::vector<double> periods;
    for (auto _ : state) {
        set_frame_rate_limit(fps);
        // One frame ends under the new limit before the clock is read, so the first period runs
        // from one end_frame to the next like the others.
        end_frame(window);
        periods.clear();
        Clock::time_point last = Clock::now();
        for (int i = 0; i < FRAMES; i++) {
            draw_scene();
            end_frame(window);
            Clock::time_point now = Clock::now();
            periods.push_back(std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        }
        // The baseline goes through the same end_frame, so the limit is set back to 0 before it
        // does its own pacing.
        set_frame_rate_limit(0);
    }
    report_periods(state, periods, 1000.0 / fps);
}

// The same frames with a sleep until the next multiple of the period.
void BM_frame_limit_sleep_until(benchmark::State& state)
{
    int fps = static_cast<int>(state.range(0));
    // The cast truncates to whole clock ticks: with nanosecond ticks, 1/60 s becomes 16,666,666
    // ns.
    auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
    std::vector<double> periods;
    for (auto _ : state) {
        end_frame(window);
        periods.clear();
        Clock::time_point last = Clock::now();
        Clock::time_point deadline = last + period;
        for (int i = 0; i < FRAMES; i++) {
            draw_scene();
            end_frame(window);
            std::this_thread::sleep_until(deadline);
            // Stepping from the previous deadline, not from now, keeps lateness from adding up: at
            // 60 fps a wake-up 2 ms late leaves about 14.7 ms to the next deadline. A deadline
            // already past makes sleep_until return at once.
            deadline += period;
            Clock::time_point now = Clock::now();
            periods.push_back(std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        }
    }
    report_periods(state, periods, 1000.0 / fps);
}

// One iteration is already 120 frames, about 2 s at 60 fps and 1 s at 120, so the count is fixed
// instead of left to the library.
BENCHMARK(BM_frame_limit)->Name("frame/limit")->Arg(60)->Arg(120)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_frame_limit_sleep_until)
    ->Name("frame/limit_sleep_until")
    ->Arg(60)
    ->Arg(120)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    set_log_quiet(true);
    window = create_window(320, 240, "vostrel-bench");
    // A swap that waits for the display would add pacing of its own to both benchmarks.
    set_vsync(false);
    setup_canvas();
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int fps : {60, 120}) {
        std::string ours = "frame/limit/" + std::to_string(fps);
        std::string plain = "frame/limit_sleep_until/" + std::to_string(fps);
        printf("limit %d: median %.3f ms (target %.3f), off by %.3f ms (goal 1 ms), p10..p90 %.3f..%.3f ms; "
               "sleep_until: off by %.3f ms, p10..p90 %.3f..%.3f ms\n",
               fps, reporter.counter(ours, "median_ms"), 1000.0 / fps, reporter.counter(ours, "off_ms"),
               reporter.counter(ours, "p10_ms"), reporter.counter(ours, "p90_ms"), reporter.counter(plain, "off_ms"),
               reporter.counter(plain, "p10_ms"), reporter.counter(plain, "p90_ms"));
    }
    destroy_window(window);
    benchmark::Shutdown();
    return 0;
}
