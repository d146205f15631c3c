// How the modules print their success lines and report their failures.
#pragma once

#include <cstddef>

namespace vostrel {

// printf, unless the log is quiet.
[[gnu::format(printf, 1, 2)]] void log_success(const char* format, ...);

// The reason of a reporting form's failure (or "" for none) into a
// caller's error buffer of error_size bytes, cut to fit; nothing when
// error is null or error_size is 0.
void write_reason(char* error, size_t error_size, const char* reason);

}  // namespace vostrel

#ifndef VOSTREL_NO_GLOBAL_NAMES
using namespace vostrel;
#endif
