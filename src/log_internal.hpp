// How the modules print their success lines.
#pragma once

// printf, unless the log is quiet.
[[gnu::format(printf, 1, 2)]] void log_success(const char* format, ...);
