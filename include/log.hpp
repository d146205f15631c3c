// The library's log: one line on standard output for every event.
#pragma once

namespace vostrel {

// Quiet: the lines that report success (compiled, linked, loaded, created)
// are not printed. Failure lines, assertion messages and OpenGL's debug
// messages always are. Not quiet by default.
void set_log_quiet(bool quiet);
bool log_is_quiet();

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
