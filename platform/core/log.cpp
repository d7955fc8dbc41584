/*
 * Keeps the most recent log lines in a bounded queue behind one mutex and can echo them through
 * spdlog. Lines are numbered from process start, so a reader's cursor still makes sense after old
 * lines have been dropped.
 */
#include "platform/core/log.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <deque>
#include <mutex>

namespace platform {
namespace {

constexpr std::size_t kKeptLines = 20000;

struct LogState {
    std::mutex mutex;
    std::deque<LogLine> lines;
    std::size_t first_index = 0;  // absolute index of lines.front()
    bool echo = true;
    std::shared_ptr<spdlog::logger> out = spdlog::stderr_color_st("kerbside");
    LogState() { out->set_pattern("[%l] %v"); }
};

LogState& state() {
    static LogState s;
    return s;
}

}  // namespace

void log_write(LogLevel level, std::string text) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.echo) {
        if (level == LogLevel::error) s.out->error("{}", text);
        else s.out->info("{}", text);
    }
    s.lines.push_back({level, std::move(text)});
    // Each dropped line moves first_index on by one, which keeps line n at lines[n - first_index].
    if (s.lines.size() > kKeptLines) {
        s.lines.pop_front();
        ++s.first_index;
    }
}

std::vector<LogLine> log_lines_since(LogCursor& cursor) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // A cursor behind the kept range skips ahead: with next 120 and first_index 500, reading
    // starts at 500.
    std::size_t from = cursor.next < s.first_index ? s.first_index : cursor.next;
    std::vector<LogLine> result(s.lines.begin() + static_cast<std::ptrdiff_t>(from - s.first_index), s.lines.end());
    cursor.next = s.first_index + s.lines.size();
    return result;
}

LogCursor log_cursor_now() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return {s.first_index + s.lines.size()};
}

void log_set_echo(bool echo) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.echo = echo;
}

}  // namespace platform
