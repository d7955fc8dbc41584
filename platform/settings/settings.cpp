#include "platform/settings/settings.hpp"

#include "platform/core/log.hpp"

#include <sqlite3.h>

#include <fmt/std.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Marks the file as ours in the database header, so a foreign SQLite file is told apart from a
// store of an older or newer build.
constexpr int kApplicationId = 0x4B657262;
constexpr int kFormatVersion = 1;

// The stored type of each key is kept beside its value; the checks make SQLite itself refuse a
// row whose value does not fit its type. A float NaN is stored as NULL, which is how SQLite
// stores a bound NaN.
constexpr const char* kCreateTable =
    "CREATE TABLE settings ("
    "key TEXT PRIMARY KEY NOT NULL, "
    "type INTEGER NOT NULL CHECK (type IN (0, 1, 2)), "
    "value ANY, "
    "CHECK ((type = 0 AND typeof(value) = 'integer' AND value BETWEEN -2147483648 AND 2147483647) "
    "OR (type = 1 AND typeof(value) IN ('real', 'null')) "
    "OR (type = 2 AND typeof(value) = 'text'))"
    ") STRICT, WITHOUT ROWID";

constexpr const char* kSelectAll = "SELECT key, type, value FROM settings";
constexpr const char* kUpsert =
    "INSERT INTO settings (key, type, value) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (key) DO UPDATE SET type = excluded.type, value = excluded.value";
constexpr const char* kErase = "DELETE FROM settings WHERE key = ?1";
constexpr const char* kEraseAll = "DELETE FROM settings";

bool is_bad_file_code(int rc) {
    int primary = rc & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// A statement that is finalised when it goes out of scope.
struct Statement {
    sqlite3_stmt* s = nullptr;
    ~Statement() { sqlite3_finalize(s); }
};

int prepare(sqlite3* db, const char* sql, Statement& st) {
    return sqlite3_prepare_v2(db, sql, -1, &st.s, nullptr);
}

// Runs a statement that yields one integer (a pragma or a count); returns the SQLite code.
int query_int(sqlite3* db, const char* sql, long long& out) {
    Statement st;
    int rc = prepare(db, sql, st);
    if (rc != SQLITE_OK) return rc;
    rc = sqlite3_step(st.s);
    if (rc == SQLITE_ROW) {
        out = sqlite3_column_int64(st.s, 0);
        return SQLITE_OK;
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

fs::path with_suffix(const fs::path& p, std::string_view suffix) {
    fs::path out = p;
    out += std::string(suffix);
    return out;
}

void sync_folder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// A set-aside copy's name after "<file>.bad-": the date stamp and a counter for copies made
// within the same second; nullopt for other names and for side files.
struct BadCopy {
    std::string stamp;
    int counter = 1;
    fs::path path;
};

std::optional<BadCopy> parse_bad_copy(const fs::path& entry, const std::string& prefix) {
    std::string name = entry.filename().string();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::string rest = name.substr(prefix.size());
    if (rest.size() < 15 || rest[8] != '-') return std::nullopt;
    for (int i = 0; i < 15; ++i)
        if (i != 8 && (rest[static_cast<std::size_t>(i)] < '0' || rest[static_cast<std::size_t>(i)] > '9'))
            return std::nullopt;
    BadCopy copy{rest.substr(0, 15), 1, entry};
    if (rest.size() == 15) return copy;
    if (rest[15] != '-' || rest.size() == 16) return std::nullopt;
    int counter = 0;
    for (std::size_t i = 16; i < rest.size(); ++i) {
        if (rest[i] < '0' || rest[i] > '9' || counter > 100000) return std::nullopt;
        counter = counter * 10 + (rest[i] - '0');
    }
    copy.counter = counter;
    return copy;
}

// A file name as an SQLite URI path, for opening with URI parameters.
std::string file_uri(const fs::path& file) {
    std::string absolute = fs::absolute(file).string();
    std::string uri = "file:";
    for (unsigned char c : absolute) {
        bool plain = std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) uri += static_cast<char>(c);
        else uri += fmt::format("%{:02X}", c);
    }
    return uri;
}

}  // namespace

std::optional<fs::path> set_aside_database(const fs::path& file, std::string& problem) {
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    fs::path base = with_suffix(file, std::string(".bad-") + stamp);
    // Copies made within one second are numbered after the newest one, so that a pruned name is
    // never used again for a newer copy.
    int newest = 0;
    std::error_code ec;
    std::string prefix = file.filename().string() + ".bad-";
    fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (auto copy = parse_bad_copy(entry.path(), prefix); copy && copy->stamp == stamp)
            newest = std::max(newest, copy->counter);
    fs::path target = newest == 0 ? base : with_suffix(base, fmt::format("-{}", newest + 1));
    fs::rename(file, target, ec);
    if (ec) {
        problem = ec.message();
        return std::nullopt;
    }
    for (const char* side : {"-wal", "-shm"}) {
        fs::path from = with_suffix(file, side);
        if (!fs::exists(from, ec)) continue;
        fs::rename(from, with_suffix(target, side), ec);
        if (!ec) continue;
        fs::remove(from, ec);
        if (ec && std::string_view(side) == "-wal") {
            problem = "its log file " + from.string() + " could not be moved: " + ec.message();
            return std::nullopt;
        }
    }
    sync_folder(folder);
    return target;
}

void prune_set_aside_copies(const fs::path& file, int keep) {
    fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    std::string prefix = file.filename().string() + ".bad-";
    std::vector<BadCopy> copies;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        if (name.ends_with("-wal") || name.ends_with("-shm")) continue;
        if (auto copy = parse_bad_copy(entry.path(), prefix)) copies.push_back(std::move(*copy));
    }
    std::sort(copies.begin(), copies.end(), [](const BadCopy& a, const BadCopy& b) {
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.counter > b.counter;
    });
    for (std::size_t i = static_cast<std::size_t>(keep); i < copies.size(); ++i)
        for (const char* side : {"", "-wal", "-shm"}) fs::remove(with_suffix(copies[i].path, side), ec);
}


fs::path default_data_dir() {
    // Relative values are to be ignored, as for every XDG base directory.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return fs::path(xdg) / "kerbside";
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local/share/kerbside";
    return {};
}

Settings::~Settings() { close(); }

void Settings::finalize_statements() {
    for (sqlite3_stmt** st : {&upsert_, &erase_, &erase_all_}) {
        sqlite3_finalize(*st);
        *st = nullptr;
    }
}

void Settings::close() {
    finalize_statements();
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

SettingsOpenReport Settings::open(const fs::path& file, Durability durability) {
    close();
    cache_.clear();
    unsaved_.clear();
    unsaved_all_ = false;
    failing_ = false;
    failed_writes_ = 0;
    in_memory_ = false;
    file_ = file;

    SettingsOpenReport report;
    std::error_code ec;
    if (!file.parent_path().empty()) fs::create_directories(file.parent_path(), ec);

    Attempt first = try_open(file, durability);
    if (first.outcome == Outcome::ok) {
        report.persistent = true;
        return report;
    }
    close();
    cache_.clear();
    report.problem = first.problem;

    if (first.outcome == Outcome::unavailable) {
        load_read_only(file);
        log_error("settings store {} cannot be written ({}); {} saved values were read, changes in this run will "
                  "not be kept",
                  file, first.problem, cache_.size());
        return report;
    }

    std::string move_problem;
    auto aside = set_aside_database(file, move_problem);
    if (!aside) {
        log_error("settings store {} {} and could not be moved aside ({}); starting with defaults, changes in this "
                  "run will not be kept",
                  file, first.problem, move_problem);
        return report;
    }
    report.set_aside = *aside;
    prune_set_aside_copies(file, kKeptBadCopies);
    Attempt fresh = try_open(file, durability);
    if (fresh.outcome != Outcome::ok) {
        close();
        cache_.clear();
        log_error("settings store {} {}; moved it to {}, but a new store could not be made ({}); starting with "
                  "defaults, changes in this run will not be kept",
                  file, first.problem, *aside, fresh.problem);
        return report;
    }
    log_error("settings store {} {}; moved it to {} and started with defaults", file, first.problem, *aside);
    report.persistent = true;
    return report;
}

void Settings::open_in_memory() {
    close();
    cache_.clear();
    unsaved_.clear();
    unsaved_all_ = false;
    failing_ = false;
    failed_writes_ = 0;
    file_.clear();
    in_memory_ = true;
    if (sqlite3_open(":memory:", &db_) != SQLITE_OK) {
        close();
        return;
    }
    bool fresh = false;
    if (check_and_prepare(fresh).outcome != Outcome::ok) close();
}

Settings::Attempt Settings::try_open(const fs::path& file, Durability durability) {
    int rc = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) return {Outcome::unavailable, db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc)};
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, 2000);
    // Closing would otherwise copy the log into the main file, changing a file that fails the
    // checks before it is set aside.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    if (sqlite3_db_readonly(db_, "main") == 1) return {Outcome::unavailable, "the file is read-only"};
    bool fresh = false;
    Attempt a = check_and_prepare(fresh);
    if (a.outcome != Outcome::ok) return a;
    const char* sync =
        durability == Durability::power_loss ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL";
    if (sqlite3_exec(db_, sync, nullptr, nullptr, nullptr) != SQLITE_OK)
        return {Outcome::unavailable, sqlite3_errmsg(db_)};
    a = load_cache();
    if (a.outcome == Outcome::ok) sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    return a;
}

// Checks that the open database is a healthy store of ours (or an empty file, which becomes
// one) and prepares the write statements.
Settings::Attempt Settings::check_and_prepare(bool& fresh) {
    auto failed = [&](int rc, std::string_view doing) -> Attempt {
        std::string msg = fmt::format("{}: {}", doing, sqlite3_errmsg(db_));
        if (is_bad_file_code(rc)) return {Outcome::bad_file, "is damaged or not a database (" + msg + ")"};
        return {Outcome::unavailable, msg};
    };
    {
        Statement st;
        int rc = prepare(db_, "PRAGMA quick_check", st);
        if (rc != SQLITE_OK) return failed(rc, "quick check");
        rc = sqlite3_step(st.s);
        if (rc == SQLITE_ROW) {
            const char* first = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0));
            std::string verdict = first ? first : "";
            if (verdict != "ok") return {Outcome::bad_file, "is damaged (quick check: " + verdict + ")"};
        } else if (rc != SQLITE_DONE) {
            return failed(rc, "quick check");
        }
    }
    long long app_id = 0, version = 0, objects = 0;
    if (int rc = query_int(db_, "PRAGMA application_id", app_id); rc != SQLITE_OK)
        return failed(rc, "reading the header");
    if (int rc = query_int(db_, "PRAGMA user_version", version); rc != SQLITE_OK)
        return failed(rc, "reading the header");
    if (int rc = query_int(db_, "SELECT count(*) FROM sqlite_schema", objects); rc != SQLITE_OK)
        return failed(rc, "reading the schema");
    fresh = app_id == 0 && objects == 0;
    if (!fresh) {
        if (app_id != kApplicationId)
            return {Outcome::bad_file, fmt::format("is not a settings store of this game (an SQLite database with "
                                                   "application id {:#010x} and {} schema objects)",
                                                   static_cast<unsigned>(app_id), objects)};
        if (version != kFormatVersion)
            return {Outcome::bad_file,
                    fmt::format("has format version {}, and this build reads version {}", version, kFormatVersion)};
        Statement st;
        int rc = prepare(db_, "SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = 'settings'", st);
        if (rc != SQLITE_OK) return failed(rc, "reading the schema");
        rc = sqlite3_step(st.s);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return failed(rc, "reading the schema");
        const char* sql = rc == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0)) : nullptr;
        if (!sql || std::string_view(sql) != kCreateTable)
            return {Outcome::bad_file, "does not hold the settings table this build expects"};
    }
    if (!in_memory_) {
        // The log mode is kept in the file; it lets a write be one append and one sync.
        Statement st;
        int rc = prepare(db_, "PRAGMA journal_mode = WAL", st);
        if (rc != SQLITE_OK) return failed(rc, "switching to the write-ahead log");
        rc = sqlite3_step(st.s);
        const char* mode = rc == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0)) : nullptr;
        if (!mode || std::string_view(mode) != "wal")
            return rc == SQLITE_ROW ? Attempt{Outcome::unavailable, "the write-ahead log cannot be used"}
                                    : failed(rc, "switching to the write-ahead log");
    }
    if (fresh) {
        std::string create =
            fmt::format("BEGIN IMMEDIATE; PRAGMA application_id = {}; PRAGMA user_version = {}; {}; COMMIT",
                        kApplicationId, kFormatVersion, kCreateTable);
        if (int rc = sqlite3_exec(db_, create.c_str(), nullptr, nullptr, nullptr); rc != SQLITE_OK) {
            Attempt a = failed(rc, "creating the store");
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            return a;
        }
    }
    for (auto [sql, st] : {std::pair{kUpsert, &upsert_}, std::pair{kErase, &erase_}, std::pair{kEraseAll, &erase_all_}})
        if (int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, st, nullptr); rc != SQLITE_OK)
            return failed(rc, "preparing statements");
    return {};
}

Settings::Attempt Settings::load_cache() {
    Statement st;
    int rc = prepare(db_, kSelectAll, st);
    std::size_t ignored = 0;
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
        if ((rc = sqlite3_step(st.s)) != SQLITE_ROW) break;
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0));
        std::string key(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(st.s, 0)));
        int type = sqlite3_column_int(st.s, 1);
        int stored = sqlite3_column_type(st.s, 2);
        if (type == 0 && stored == SQLITE_INTEGER) {
            cache_.insert_or_assign(std::move(key), Entry(sqlite3_column_int(st.s, 2)));
        } else if (type == 1 && (stored == SQLITE_FLOAT || stored == SQLITE_NULL)) {
            float v = stored == SQLITE_NULL ? std::nanf("") : static_cast<float>(sqlite3_column_double(st.s, 2));
            cache_.insert_or_assign(std::move(key), Entry(v));
        } else if (type == 2 && stored == SQLITE_TEXT) {
            const char* s = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 2));
            std::string text(s ? s : "", static_cast<std::size_t>(sqlite3_column_bytes(st.s, 2)));
            cache_.insert_or_assign(std::move(key), Entry(std::move(text)));
        } else {
            ++ignored;
        }
    }
    if (rc != SQLITE_DONE) {
        std::string msg = std::string("reading values: ") + sqlite3_errmsg(db_);
        if (is_bad_file_code(rc)) return {Outcome::bad_file, "is damaged (" + msg + ")"};
        return {Outcome::unavailable, msg};
    }
    // Only a file edited by hand with its checks switched off can hold such rows; they stay in
    // the file until the key is written again.
    if (ignored) log_error("settings store {}: {} values that do not match their type were ignored", file_, ignored);
    return {};
}

// Reads what can be read from a store that cannot be written, so the player's progress still
// shows in this run.
void Settings::load_read_only(const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(file, ec)) return;
    // A plain read-only open needs the log's shared-memory file; `immutable` reads the file alone
    // when that cannot be created.
    for (bool immutable : {false, true}) {
        std::string name = immutable ? file_uri(file) + "?immutable=1" : file.string();
        int flags = SQLITE_OPEN_READONLY | (immutable ? SQLITE_OPEN_URI : 0);
        if (sqlite3_open_v2(name.c_str(), &db_, flags, nullptr) == SQLITE_OK) {
            sqlite3_extended_result_codes(db_, 1);
            long long app_id = 0, version = 0;
            if (query_int(db_, "PRAGMA application_id", app_id) == SQLITE_OK && app_id == kApplicationId &&
                query_int(db_, "PRAGMA user_version", version) == SQLITE_OK && version == kFormatVersion &&
                load_cache().outcome == Outcome::ok) {
                close();
                return;
            }
        }
        close();
        cache_.clear();
    }
}

int Settings::get_int(std::string_view key, int fallback) const {
    auto it = cache_.find(key);
    if (it == cache_.end()) return fallback;
    const int* v = std::get_if<int>(&it->second);
    return v ? *v : fallback;
}

float Settings::get_float(std::string_view key, float fallback) const {
    auto it = cache_.find(key);
    if (it == cache_.end()) return fallback;
    const float* v = std::get_if<float>(&it->second);
    return v ? *v : fallback;
}

std::string Settings::get_string(std::string_view key, std::string_view fallback) const {
    auto it = cache_.find(key);
    if (it != cache_.end())
        if (const std::string* v = std::get_if<std::string>(&it->second)) return *v;
    return std::string(fallback);
}

bool Settings::has_key(std::string_view key) const { return cache_.find(key) != cache_.end(); }

std::optional<SettingType> Settings::type_of(std::string_view key) const {
    auto it = cache_.find(key);
    if (it == cache_.end()) return std::nullopt;
    return static_cast<SettingType>(it->second.index());
}

void Settings::set_int(std::string_view key, int value) { write(key, Entry(value)); }
void Settings::set_float(std::string_view key, float value) { write(key, Entry(value)); }
void Settings::set_string(std::string_view key, std::string_view value) { write(key, Entry(std::string(value))); }

void Settings::write(std::string_view key, Entry value) {
    auto it = cache_.find(key);
    if (it == cache_.end()) it = cache_.emplace(std::string(key), std::move(value)).first;
    else it->second = std::move(value);
    persist(it->first);
}

void Settings::delete_key(std::string_view key) {
    auto it = cache_.find(key);
    if (it == cache_.end() && unsaved_.find(key) == unsaved_.end() && !unsaved_all_) return;
    std::string owned(key);
    if (it != cache_.end()) cache_.erase(it);
    persist(owned);
}

void Settings::delete_all() {
    cache_.clear();
    if (!db_) return;
    unsaved_.clear();
    unsaved_all_ = false;
    int rc = sqlite3_step(erase_all_);
    sqlite3_reset(erase_all_);
    if (rc == SQLITE_DONE) {
        note_success();
    } else {
        unsaved_all_ = true;
        note_failure("every key (delete all)");
    }
}

bool Settings::flush() {
    if (!db_) return false;
    if (unsaved_all_ || !unsaved_.empty()) {
        if (!persist_pending()) return false;
        note_success();
    }
    if (!in_memory_) sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return true;
}

void Settings::persist(std::string_view key) {
    if (!db_) return;
    bool ok;
    if (!unsaved_all_ && unsaved_.empty()) {
        auto it = cache_.find(key);
        ok = it != cache_.end() ? upsert(key, it->second) : erase_row(key);
        if (!ok) unsaved_.emplace(key);
    } else {
        if (!unsaved_all_) unsaved_.emplace(key);
        ok = persist_pending();
    }
    if (ok) note_success();
    else note_failure(fmt::format("\"{}\"", key));
}

// Writes every value that an earlier failure left unsaved, in one transaction.
bool Settings::persist_pending() {
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    bool ok = true;
    if (unsaved_all_) {
        ok = sqlite3_step(erase_all_) == SQLITE_DONE;
        sqlite3_reset(erase_all_);
        for (auto it = cache_.begin(); ok && it != cache_.end(); ++it) ok = upsert(it->first, it->second);
    } else {
        for (auto it = unsaved_.begin(); ok && it != unsaved_.end(); ++it) {
            auto entry = cache_.find(*it);
            ok = entry != cache_.end() ? upsert(*it, entry->second) : erase_row(*it);
        }
    }
    if (ok && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
        unsaved_.clear();
        unsaved_all_ = false;
        return true;
    }
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

bool Settings::upsert(std::string_view key, const Entry& value) {
    sqlite3_bind_text(upsert_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_int(upsert_, 2, static_cast<int>(value.index()));
    if (const int* i = std::get_if<int>(&value)) {
        sqlite3_bind_int(upsert_, 3, *i);
    } else if (const float* f = std::get_if<float>(&value)) {
        if (std::isnan(*f)) sqlite3_bind_null(upsert_, 3);
        else sqlite3_bind_double(upsert_, 3, static_cast<double>(*f));
    } else {
        const std::string& s = std::get<std::string>(value);
        sqlite3_bind_text(upsert_, 3, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
    }
    int rc = sqlite3_step(upsert_);
    sqlite3_reset(upsert_);
    sqlite3_clear_bindings(upsert_);
    return rc == SQLITE_DONE;
}

bool Settings::erase_row(std::string_view key) {
    sqlite3_bind_text(erase_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    int rc = sqlite3_step(erase_);
    sqlite3_reset(erase_);
    sqlite3_clear_bindings(erase_);
    return rc == SQLITE_DONE;
}

void Settings::note_failure(std::string_view what) {
    ++failed_writes_;
    if (failing_) return;
    failing_ = true;
    // One line per run of failures: a full disk would otherwise log at every coin change.
    log_error("settings store {}: could not save {} ({}); the value is kept for this run and saving is retried "
              "with each later write",
              file_, what, sqlite3_errmsg(db_));
}

void Settings::note_success() {
    if (!failing_) return;
    log_info("settings store {}: saving works again after {} failed writes", file_, failed_writes_);
    failing_ = false;
    failed_writes_ = 0;
}

}  // namespace platform
