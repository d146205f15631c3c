/*
 * Prints runs as the console reporter does and keeps one run per benchmark in a map, from which
 * times, counters and ratios are later read. The map fills only while benchmarks run, so
 * print_ratios has to come after them. Lookups by an unknown name give null or -1.0 instead of
 * failing.
 */
#include "bench_report.hpp"

#include <cstdio>

static std::string short_name(const benchmark::BenchmarkReporter::Run& run)
{
    const benchmark::BenchmarkName& name = run.run_name;
    return name.args.empty() ? name.function_name : name.function_name + "/" + name.args;
}

void RecordingReporter::ReportRuns(const std::vector<Run>& runs)
{
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred) continue;
        // With repetitions, each one arrives as its own iteration run; these are skipped so that
        // only the median aggregate is stored under the shared key.
        bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
        bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (single || median) runs_[short_name(run)] = run;
    }
}

const benchmark::BenchmarkReporter::Run* RecordingReporter::find(const std::string& name) const
{
    auto found = runs_.find(name);
    // Points into the map: later insertions leave it valid, but a new run of the same name
    // overwrites what it points to.
    return found == runs_.end() ? nullptr : &found->second;
}

double RecordingReporter::real_time(const std::string& name) const
{
    const Run* run = find(name);
    return run == nullptr ? -1.0 : run->GetAdjustedRealTime();
}

double RecordingReporter::counter(const std::string& name, const std::string& counter) const
{
    const Run* run = find(name);
    if (run == nullptr) return -1.0;
    auto found = run->counters.find(counter);
    return found == run->counters.end() ? -1.0 : found->second.value;
}

int print_ratios(const RecordingReporter& reporter, const std::vector<RatioPair>& pairs)
{
    int missed = 0;
    printf("\n");
    for (const RatioPair& pair : pairs) {
        const auto* ours = reporter.find(pair.ours);
        const auto* baseline = reporter.find(pair.baseline);
        // A pair with a side filtered out or failed prints nothing and does not count as missed.
        if (ours == nullptr || baseline == nullptr) continue;
        // Both sides of a pair share a time unit, so the unit cancels.
        double ratio = ours->GetAdjustedRealTime() / baseline->GetAdjustedRealTime();
        const char* verdict = "";
        char goal[64] = "";
        if (pair.goal > 0.0) {
            // Equality passes: with goal 1.5, a ratio of 1.5 is met and 1.51 is missed.
            bool met = ratio <= pair.goal;
            if (!met) missed++;
            verdict = met ? " met" : " MISSED";
            snprintf(goal, sizeof goal, "  (goal <= %.2f)", pair.goal);
        }
        printf("ratio %-40s / %-40s = %6.3f%s%s\n", pair.ours.c_str(), pair.baseline.c_str(), ratio,
               goal, verdict);
    }
    return missed;
}
