#include "platform/services/analytics.hpp"

#include "platform/core/engine.hpp"
#include "platform/core/log.hpp"
#include "platform/settings/settings.hpp"
#include "platform/settings/sqlite_db.hpp"

#include <sqlite3.h>

#include <chrono>

namespace platform {
namespace {

namespace fs = std::filesystem;
using sqlite::Attempt;
using sqlite::Outcome;

// Exactly one of the two value columns holds the parameter's value.
constexpr const char* kCreateTable =
    "CREATE TABLE events ("
    "id INTEGER PRIMARY KEY, "
    "logged_at REAL NOT NULL, "
    "name TEXT NOT NULL, "
    "parameter TEXT NOT NULL, "
    "text_value TEXT, "
    "number_value REAL, "
    "CHECK ((text_value IS NULL) <> (number_value IS NULL))"
    ") STRICT";
// The application id marks the file as ours, so that a foreign SQLite file in its place is told apart.
const sqlite::FileFormat kFormat{"an analytics queue", 0x4B654176, 1, {{"events", kCreateTable}}};

constexpr const char* kInsert =
    "INSERT INTO events (logged_at, name, parameter, text_value, number_value) VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr const char* kSelect = "SELECT name, parameter, text_value, number_value FROM events ORDER BY id";
constexpr const char* kCount = "SELECT count(*) FROM events";

double now_seconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string_view analytics_status_name(AnalyticsStatus status) {
    switch (status) {
        case AnalyticsStatus::available: return "available";
        case AnalyticsStatus::disabled: return "disabled";
        case AnalyticsStatus::invalid: return "invalid";
        case AnalyticsStatus::missing: return "missing";
        case AnalyticsStatus::permission: return "permission denied";
        case AnalyticsStatus::update_required: return "update required";
        case AnalyticsStatus::updating: return "updating";
        case AnalyticsStatus::other: return "other";
    }
    return "other";
}

Analytics::Analytics(Engine& engine, AnalyticsConfig config) : engine_(engine), config_(config) {}

Analytics::~Analytics() { close(); }

void Analytics::check_dependencies(std::function<void(AnalyticsStatus)> answer) {
    pending_.push_back({std::move(answer), engine_.time().frame_count});
}

void Analytics::begin_frame() {
    if (!tried_settings_folder_ && !db_) {
        tried_settings_folder_ = true;
        if (auto* settings = engine_.module<Settings>(); settings && settings->persistent())
            open(settings->file().parent_path() / kFileName);
    }
    if (pending_.empty()) return;
    std::vector<Pending> due;
    std::int64_t frame = engine_.time().frame_count;
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->asked_in_frame < frame) {
            due.push_back(std::move(*it));
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& p : due)
        if (p.answer) p.answer(config_.dependency_status);
}

void Analytics::log_event(std::string_view name, std::string_view parameter, std::string_view value) {
    queue({std::string(name), std::string(parameter), std::string(value)});
}

void Analytics::log_event(std::string_view name, std::string_view parameter, double value) {
    queue({std::string(name), std::string(parameter), value});
}

void Analytics::queue(AnalyticsEvent event) {
    sent_.push_back(event);
    if (db_ && insert(event)) return;
    memory_queue_.push_back(std::move(event));
}

bool Analytics::insert(const AnalyticsEvent& e) {
    sqlite3_reset(insert_);
    sqlite3_clear_bindings(insert_);
    sqlite3_bind_double(insert_, 1, now_seconds());
    sqlite3_bind_text(insert_, 2, e.name.data(), static_cast<int>(e.name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert_, 3, e.parameter.data(), static_cast<int>(e.parameter.size()), SQLITE_TRANSIENT);
    if (const auto* text = std::get_if<std::string>(&e.value)) {
        sqlite3_bind_text(insert_, 4, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
        sqlite3_bind_null(insert_, 5);
    } else {
        sqlite3_bind_null(insert_, 4);
        sqlite3_bind_double(insert_, 5, std::get<double>(e.value));
    }
    int rc = sqlite3_step(insert_);
    sqlite3_reset(insert_);
    if (rc == SQLITE_DONE) return true;
    if (!write_error_logged_) {
        // Once per run: the event stays queued in memory for this run.
        log_error("analytics queue {}: {}", file_.string(), sqlite3_errmsg(db_));
        write_error_logged_ = true;
    }
    return false;
}

Attempt Analytics::open_file(const fs::path& file) {
    Attempt a = sqlite::open_read_write(file, db_);
    if (!a.ok()) return a;
    bool fresh = false;
    if (a = sqlite::claim(db_, kFormat, fresh); !a.ok()) return a;
    if (a = sqlite::use_write_ahead_log(db_); !a.ok()) return a;
    if (int rc = sqlite3_prepare_v2(db_, kInsert, -1, &insert_, nullptr); rc != SQLITE_OK)
        return sqlite::failed(db_, rc, "preparing statements");
    sqlite::checkpoint_on_close(db_, true);
    return {};
}

bool Analytics::open(const fs::path& file) {
    close();
    tried_settings_folder_ = true;
    std::error_code ec;
    if (!file.parent_path().empty()) fs::create_directories(file.parent_path(), ec);
    sqlite::Opening opening = sqlite::open_setting_aside_bad(
        file, Settings::kKeptBadCopies, [&] { return open_file(file); }, [this] { close(); });
    if (!opening.first.ok()) {
        if (opening.first.outcome == Outcome::unavailable) {
            log_error("analytics queue {}: {}; events are kept in memory for this run", file.string(),
                      opening.first.problem);
            return false;
        }
        if (!opening.set_aside) {
            log_error("analytics queue {}: {}, and it cannot be moved aside ({}); events are kept in memory for this run",
                      file.string(), opening.first.problem, opening.move_problem);
            return false;
        }
        if (!opening.fresh.ok()) {
            log_error("analytics queue {}: {}; moved to {}, but a new queue could not be made ({}); events are kept "
                      "in memory for this run",
                      file.string(), opening.first.problem, opening.set_aside->string(), opening.fresh.problem);
            return false;
        }
        // Corrupt or not ours: kept for inspection, and a new queue started in its place.
        log_error("analytics queue {}: {}; moved to {} and started afresh", file.string(), opening.first.problem,
                  opening.set_aside->string());
    }
    file_ = file;
    std::vector<AnalyticsEvent> waiting = std::move(memory_queue_);
    memory_queue_.clear();
    for (auto& e : waiting)
        if (!insert(e)) memory_queue_.push_back(std::move(e));
    return true;
}

void Analytics::close() {
    sqlite3_finalize(insert_);
    insert_ = nullptr;
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
    file_.clear();
}

std::size_t Analytics::queued_count() const {
    long long rows = 0;
    if (db_) sqlite::query_int(db_, kCount, rows);
    return static_cast<std::size_t>(rows) + memory_queue_.size();
}

std::vector<AnalyticsEvent> Analytics::queued() const {
    std::vector<AnalyticsEvent> out;
    if (db_) {
        sqlite::Statement st;
        if (sqlite::prepare(db_, kSelect, st) == SQLITE_OK)
            while (sqlite3_step(st.s) == SQLITE_ROW) {
                AnalyticsEvent e;
                e.name = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0));
                e.parameter = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 1));
                if (sqlite3_column_type(st.s, 2) == SQLITE_TEXT)
                    e.value = std::string(reinterpret_cast<const char*>(sqlite3_column_text(st.s, 2)));
                else e.value = sqlite3_column_double(st.s, 3);
                out.push_back(std::move(e));
            }
    }
    out.insert(out.end(), memory_queue_.begin(), memory_queue_.end());
    return out;
}

}  // namespace platform
