// Console output as usual, plus a table of ratios between pairs of benchmarks
// measured in the same run (ours over a baseline, a floor over another floor).
#pragma once

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

// Remembers every run it prints; a benchmark's name here is its function
// name and arguments ("cpu/draw_quad/1000"), without the time-type suffix.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;

    // The run of that name (its median when repeated); null if it did not run.
    const Run* find(const std::string& name) const;

    // Real time per iteration in the benchmark's own unit; a negative value
    // when the run is missing.
    double real_time(const std::string& name) const;

    // A user counter of the run; a negative value when it is missing.
    double counter(const std::string& name, const std::string& counter) const;

private:
    std::map<std::string, Run> runs_;
};

struct RatioPair {
    std::string ours;
    std::string baseline;
    double goal;  // the ratio must not exceed it; 0 when it is only reported
};

// Prints "ratio <ours> / <baseline> = r" for each pair that ran, with the
// goal and whether it was met, and returns how many goals were missed.
int print_ratios(const RecordingReporter& reporter, const std::vector<RatioPair>& pairs);
