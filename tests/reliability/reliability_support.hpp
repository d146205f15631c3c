// What the reliability tests add to the process tests' harness (child
// processes, Xvfb, X tools): one X server for the whole test process, large
// enough for a 4000 x 3000 window, and the helpers for reading what the
// programs printed.
#pragma once

#include <string>
#include <vector>

#include "child.hpp"
#include "display.hpp"
#include "test_support.hpp"

// The display of the one server of this test process, started at the first
// call with a 4096 x 3072 screen and stopped at exit.
const std::string& shared_display();

// A fresh directory unique to this call, removed when the process exits.
std::string make_scratch_dir();

// Debug-output lines of type ERROR ("[<source>] ERROR (<severity>): ...").
std::vector<std::string> debug_error_lines(const std::string& out);

