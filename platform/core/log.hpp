#pragma once
// Two-level diagnostic log (information and error) with an in-memory capture that the
// scenario runner and tests read back.
#include <fmt/format.h>

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

enum class LogLevel { info, error };

struct LogLine {
    LogLevel level;
    std::string text;
};

void log_write(LogLevel level, std::string text);

template <class... Args>
void log_info(fmt::format_string<Args...> f, Args&&... args) {
    log_write(LogLevel::info, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void log_error(fmt::format_string<Args...> f, Args&&... args) {
    log_write(LogLevel::error, fmt::format(f, std::forward<Args>(args)...));
}

// Every line written so far in this process is kept (up to a bound) so that callers can
// read "what was logged since I last looked" by remembering a cursor.
struct LogCursor {
    std::size_t next = 0;
};
std::vector<LogLine> log_lines_since(LogCursor& cursor);
LogCursor log_cursor_now();

// Whether lines also go to standard error (on by default; tests and probes turn it off).
void log_set_echo(bool echo);

}  // namespace platform
