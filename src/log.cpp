/*
 * Gates success lines on one shared quiet flag, while failure reasons reach the caller's buffer
 * whatever that flag says.
 */
#include "log.hpp"

#include <cstdarg>
#include <cstdio>

#include "log_internal.hpp"

namespace vostrel {

static bool log_quiet = false;

void set_log_quiet(bool quiet)
{
    log_quiet = quiet;
}

bool log_is_quiet()
{
    return log_quiet;
}

void log_success(const char* format, ...)
{
    if (log_quiet) return;
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}

void write_reason(char* error, size_t error_size, const char* reason)
{
    // snprintf counts the terminator, so a 4-byte buffer keeps three characters.
    if (error != nullptr && error_size > 0) snprintf(error, error_size, "%s", reason);
}

}  // namespace vostrel
