#include "platform/services/analytics.hpp"

#include "platform/core/engine.hpp"
#include "platform/core/log.hpp"
#include "platform/settings/settings.hpp"

#include <sqlite3.h>

#include <chrono>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Marks the file as ours, so that a foreign SQLite file in its place is told apart.
constexpr int kApplicationId = 0x4B654176;
constexpr int kFormatVersion = 1;

// Exactly one of the two value columns holds the parameter's value.
constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS events ("
    "id INTEGER PRIMARY KEY, "
    "logged_at REAL NOT NULL, "
    "name TEXT NOT NULL, "
    "parameter TEXT NOT NULL, "
    "text_value TEXT, "
    "number_value REAL, "
    "CHECK ((text_value IS NULL) <> (number_value IS NULL))"
    ") STRICT";
constexpr const char* kInsert =
    "INSERT INTO events (logged_at, name, parameter, text_value, number_value) VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr const char* kSelect = "SELECT name, parameter, text_value, number_value FROM events ORDER BY id";
constexpr const char* kCount = "SELECT count(*) FROM events";

bool is_bad_file(int rc) {
    int primary = rc & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

struct Statement {
    sqlite3_stmt* s = nullptr;
    ~Statement() { sqlite3_finalize(s); }
};

int query_int(sqlite3* db, const char* sql, long long& out) {
    Statement st;
    int rc = sqlite3_prepare_v2(db, sql, -1, &st.s, nullptr);
    if (rc != SQLITE_OK) return rc;
    rc = sqlite3_step(st.s);
    if (rc == SQLITE_ROW) {
        out = sqlite3_column_int64(st.s, 0);
        return SQLITE_OK;
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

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

Analytics::Opened Analytics::prepare_file() {
    long long app_id = 0, version = 0, objects = 0;
    int rc = query_int(db_, "PRAGMA application_id", app_id);
    if (rc == SQLITE_OK) rc = query_int(db_, "PRAGMA user_version", version);
    if (rc == SQLITE_OK) rc = query_int(db_, "SELECT count(*) FROM sqlite_schema", objects);
    if (rc != SQLITE_OK) return {is_bad_file(rc) ? Outcome::bad_file : Outcome::unavailable, sqlite3_errmsg(db_)};
    if (objects > 0 && (app_id != kApplicationId || version != kFormatVersion))
        return {Outcome::bad_file, "the file holds a database that is not an analytics queue of this game"};
    std::string setup = fmt::format("PRAGMA journal_mode=WAL; PRAGMA application_id={}; PRAGMA user_version={}; {}",
                                    kApplicationId, kFormatVersion, kCreateTable);
    rc = sqlite3_exec(db_, setup.c_str(), nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db_, kInsert, -1, &insert_, nullptr);
    if (rc != SQLITE_OK) return {is_bad_file(rc) ? Outcome::bad_file : Outcome::unavailable, sqlite3_errmsg(db_)};
    return {Outcome::ok, {}};
}

bool Analytics::open(const fs::path& file) {
    close();
    tried_settings_folder_ = true;
    std::error_code ec;
    if (!file.parent_path().empty()) fs::create_directories(file.parent_path(), ec);
    for (int attempt = 0; attempt < 2; ++attempt) {
        Opened result{Outcome::unavailable, "cannot open the file"};
        int rc = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (rc == SQLITE_OK) result = prepare_file();
        else if (db_) result.problem = sqlite3_errmsg(db_);
        if (result.outcome == Outcome::ok) break;
        close();
        if (result.outcome == Outcome::unavailable || attempt == 1) {
            log_error("analytics queue {}: {}; events are kept in memory for this run", file.string(), result.problem);
            return false;
        }
        // Corrupt or not ours: keep it for inspection and start a new queue in its place.
        std::string move_problem;
        std::optional<fs::path> moved = set_aside_database(file, move_problem);
        if (!moved) {
            log_error("analytics queue {}: {}, and it cannot be moved aside ({}); events are kept in memory for this run",
                      file.string(), result.problem, move_problem);
            return false;
        }
        prune_set_aside_copies(file, Settings::kKeptBadCopies);
        fs::path aside = *moved;
        log_error("analytics queue {}: {}; moved to {} and started afresh", file.string(), result.problem,
                  aside.string());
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
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
    file_.clear();
}

std::size_t Analytics::queued_count() const {
    long long rows = 0;
    if (db_) query_int(db_, kCount, rows);
    return static_cast<std::size_t>(rows) + memory_queue_.size();
}

std::vector<AnalyticsEvent> Analytics::queued() const {
    std::vector<AnalyticsEvent> out;
    if (db_) {
        Statement st;
        if (sqlite3_prepare_v2(db_, kSelect, -1, &st.s, nullptr) == SQLITE_OK)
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
