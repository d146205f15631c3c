// release_renderer in processes of their own: a window with everything the
// library makes, released, then a second one that starts as the first did
// and draws the same; and nothing the library allocated is left reachable.
#include <sstream>
#include <string>
#include <vector>

#include "support.hpp"

namespace {

const std::string RELEASE_PROBE = VOSTREL_RELEASE_PROBE;
const std::string VALGRIND = VOSTREL_VALGRIND;

const std::string DRAWN = "[probe] quad 255 0 0, sprite 0 255 0, target 0 0 255, text 255 255 0\n";

using Release = OnXvfb;

// The second window logs exactly what the first logged: the windowing
// library started again, the shaders compiled again, texture and font
// numbers from 1 again.
TEST_F(Release, ASecondWindowStartsAndDrawsAsTheFirst)
{
    ChildResult result = run_child({{RELEASE_PROBE}, SOURCE_DIR, gl_env(xvfb.display)}, RUN_SECONDS);
    EXPECT_TRUE(result.exited && result.status == 0) << describe(result);
    ASSERT_GE(result.out.size(), DRAWN.size());
    const size_t log_size = result.out.size() - DRAWN.size();
    EXPECT_EQ(result.out.substr(log_size), DRAWN);
    const std::string log = result.out.substr(0, log_size);
    ASSERT_EQ(log.size() % 2, 0u) << log;
    EXPECT_EQ(log.substr(0, log.size() / 2), log.substr(log.size() / 2));
    EXPECT_EQ(log.find("[GLFW] Initialized successfully\n"), 0u) << log;
    EXPECT_EQ(result.err, "");
}

// The loss records of a valgrind report (leaked or still reachable) whose
// block was allocated by the library itself or by FreeType, which it
// starts and ends: the first frame past the allocator's is in the
// namespace or in FreeType. Blocks other libraries keep for themselves
// (HarfBuzz's shared tables, the runtimes') are theirs.
std::vector<std::string> records_of_ours(const std::string& report)
{
    std::vector<std::string> ours;
    std::string record;
    bool first_frame_seen = false, of_ours = false;
    auto end_record = [&] {
        if (of_ours) ours.push_back(record);
        record.clear();
        of_ours = false;
    };
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
        // Each line starts "==pid== ".
        const size_t text_at = line.find("== ");
        const std::string text = text_at == std::string::npos ? line : line.substr(text_at + 3);
        if (text.find(" in loss record ") != std::string::npos) {
            end_record();
            record = text + "\n";
            first_frame_seen = false;
            continue;
        }
        if (record.empty()) continue;
        if (text.empty()) {
            end_record();
            continue;
        }
        record += text + "\n";
        // valgrind's allocators: by their source, or by their library without it.
        const bool allocator = text.find("vg_replace_malloc.c") != std::string::npos ||
                               text.find("vgpreload_memcheck") != std::string::npos;
        if (first_frame_seen || allocator) continue;
        first_frame_seen = true;
        of_ours = text.find("vostrel::") != std::string::npos || text.find("libfreetype") != std::string::npos;
    }
    end_record();
    return ours;
}

// Two contexts one after the other (of the recorded-GL stubs: llvmpipe
// under valgrind takes minutes), each with everything the library makes,
// each released: at the end nothing the library or FreeType allocated is
// left, reachable or not.
TEST(ReleaseUnderValgrind, NothingOfOursIsLeftReachable)
{
    if (VALGRIND.empty()) GTEST_SKIP() << "no valgrind in a sanitized build";
    const std::string dir = make_temp_dir("release-valgrind");
    const std::string log = dir + "/memcheck.log";
    ChildResult result = run_child({{VALGRIND, "--tool=memcheck", "--leak-check=full", "--show-leak-kinds=all",
                                     "--num-callers=30", "--log-file=" + log, RELEASE_PROBE, "recorded"},
                                    SOURCE_DIR,
                                    base_env()},
                                   RUN_SECONDS);
    const std::string report = read_file(log);
    remove_tree(dir);
    EXPECT_TRUE(result.exited && result.status == 0) << describe(result);
    ASSERT_NE(report.find("HEAP SUMMARY"), std::string::npos) << report;
    std::string listed;
    for (const std::string& record : records_of_ours(report)) listed += record + "\n";
    EXPECT_EQ(listed, "") << "blocks of ours left at the end";
}

}  // namespace
