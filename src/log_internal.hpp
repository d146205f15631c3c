// How the modules print their success lines.
#pragma once

namespace vostrel {

// printf, unless the log is quiet.
[[gnu::format(printf, 1, 2)]] void log_success(const char* format, ...);

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
