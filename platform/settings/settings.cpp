/*
 * Serves typed settings from an in-memory map and mirrors each change into one SQLite table.
 * Opening checks the database, prepares the write statements and fills the map; reads then touch
 * only the map. Setters and deletions change the map first and the file second, so a failed write
 * leaves the new value readable and its key marked for a later retry. A null db_ is what makes the
 * store memory-only: writes then stop at the map. The prepared statements belong to the
 * connection, so they are created after the table exists and finalized before the connection
 * closes.
 */
#include "platform/settings/settings.hpp"

#include "platform/core/log.hpp"
#include "platform/settings/sqlite_db.hpp"

#include <sqlite3.h>

#include <fmt/std.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace platform {
namespace {

namespace fs = std::filesystem;
using sqlite::Attempt;
using sqlite::Outcome;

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

// The application id marks the file as ours in the database header, so a foreign SQLite file is
// told apart from a store of an older or newer build.
const sqlite::FileFormat kFormat{"a settings store", 0x4B657262, 1, {{"settings", kCreateTable}}};

constexpr const char* kSelectAll = "SELECT key, type, value FROM settings";
// Type and value are replaced together, so a key that changes type still meets the table's checks.
// The parameter numbers match the binds in upsert().
constexpr const char* kUpsert =
    "INSERT INTO settings (key, type, value) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (key) DO UPDATE SET type = excluded.type, value = excluded.value";
constexpr const char* kErase = "DELETE FROM settings WHERE key = ?1";
constexpr const char* kEraseAll = "DELETE FROM settings";

}  // namespace

// An empty variable counts as unset. With XDG_DATA_HOME=data and HOME=/home/player the relative
// first value is skipped and the result is /home/player/.local/share/kerbside.
fs::path default_data_dir() {
    // Relative values are to be ignored, as for every XDG base directory.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return fs::path(xdg) / "kerbside";
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local/share/kerbside";
    return {};
}

// Closing does not retry unsaved writes; only flush() or a later write does that.
Settings::~Settings() { close(); }

// Finalizing a null statement does nothing, so this also works when preparation stopped halfway,
// and it can run twice.
void Settings::finalize_statements() {
    for (sqlite3_stmt** st : {&upsert_, &erase_, &erase_all_}) {
        sqlite3_finalize(*st);
        *st = nullptr;
    }
}

// Statements go first: sqlite3_close_v2 keeps a connection alive until its last statement is
// finalized, which would hold the file open while it is being moved aside. The cache is left
// alone, so values stay readable.
void Settings::close() {
    finalize_statements();
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

SettingsOpenReport Settings::open(const fs::path& file, Durability durability) {
    // A Settings object can be opened again, so nothing of the previous store, neither values nor
    // pending retries, may carry over.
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
    // A bare file name has no parent to create. The error code is not looked at, because a folder
    // that could not be made shows up as a failed open below.
    if (!file.parent_path().empty()) fs::create_directories(file.parent_path(), ec);

    // Runs after a failed attempt. The connection must be gone before the file is renamed, and
    // rows read before the failure must not mix with the new store's.
    auto reset = [this] {
        close();
        cache_.clear();
    };
    // try_open() runs once on the file as found, and a second time on a new file only if the first
    // was judged bad and could be moved away.
    sqlite::Opening opening = sqlite::open_setting_aside_bad(
        file, kKeptBadCopies, [&] { return try_open(file, durability); }, reset);
    if (opening.first.ok()) {
        report.persistent = true;
        return report;
    }
    report.problem = opening.first.problem;
    // An unavailable file is not judged bad, so it stays where it is. The failed attempt has
    // emptied the cache, which is refilled here through a read-only connection.
    if (opening.first.outcome == Outcome::unavailable) {
        load_read_only(file);
        log_error("settings store {} cannot be written ({}); {} saved values were read, changes in this run will "
                  "not be kept",
                  file, opening.first.problem, cache_.size());
        return report;
    }
    if (!opening.set_aside) {
        log_error("settings store {} {} and could not be moved aside ({}); starting with defaults, changes in this "
                  "run will not be kept",
                  file, opening.first.problem, opening.move_problem);
        return report;
    }
    report.set_aside = *opening.set_aside;
    if (!opening.fresh.ok()) {
        log_error("settings store {} {}; moved it to {}, but a new store could not be made ({}); starting with "
                  "defaults, changes in this run will not be kept",
                  file, opening.first.problem, *opening.set_aside, opening.fresh.problem);
        return report;
    }
    log_error("settings store {} {}; moved it to {} and started with defaults", file, opening.first.problem,
              *opening.set_aside);
    // Here problem and set_aside are filled although the store is persistent, so callers must test
    // persistent, not an empty problem.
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
    // Must be set before check_and_prepare(), which skips the write-ahead log for a memory
    // database, as SQLite does not support it there.
    in_memory_ = true;
    // SQLite usually hands out a connection even when opening fails, so it has to be closed on
    // that path too.
    if (sqlite3_open(":memory:", &db_) != SQLITE_OK) {
        close();
        return;
    }
    if (!check_and_prepare().ok()) close();
}

// Runs the steps from least to most trusting: open, verify, set the sync level, load. A failure
// returns at once and leaves the connection to the caller's reset. With the write-ahead log, FULL
// syncs the log at each commit, while NORMAL leaves syncing to checkpoints, so a power cut may
// lose the latest commits.
Attempt Settings::try_open(const fs::path& file, Durability durability) {
    Attempt a = sqlite::open_read_write(file, db_);
    if (!a.ok()) return a;
    a = check_and_prepare();
    if (!a.ok()) return a;
    const char* sync =
        durability == Durability::power_loss ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL";
    if (sqlite3_exec(db_, sync, nullptr, nullptr, nullptr) != SQLITE_OK)
        return {Outcome::unavailable, sqlite3_errmsg(db_)};
    a = load_cache();
    // open_read_write() switched this off, so that closing a file that fails a check does not fold
    // its log into it. Only a fully loaded store gets it back.
    if (a.ok()) sqlite::checkpoint_on_close(db_, true);
    return a;
}

// Checks that the open database is a healthy store of ours (or an empty file, which becomes
// one) and prepares the write statements.
Attempt Settings::check_and_prepare() {
    {
        // The enclosing block ends this statement's life before claim() begins its transaction;
        // after a single step it would otherwise still be reading.
        sqlite::Statement st;
        int rc = sqlite::prepare(db_, "PRAGMA quick_check", st);
        if (rc != SQLITE_OK) return sqlite::failed(db_, rc, "quick check");
        rc = sqlite3_step(st.s);
        if (rc == SQLITE_ROW) {
            // SQLite answers with one row "ok" or with a row per problem found; the first is
            // enough for the report. Missing text becomes an empty verdict and counts as damage.
            const char* first = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0));
            std::string verdict = first ? first : "";
            if (verdict != "ok") return {Outcome::bad_file, "is damaged (quick check: " + verdict + ")"};
        } else if (rc != SQLITE_DONE) {
            return sqlite::failed(db_, rc, "quick check");
        }
    }
    bool fresh = false;
    Attempt a = sqlite::claim(db_, kFormat, fresh);
    if (!a.ok()) return a;
    // Comes after claim() because the log mode is recorded in the file, and a foreign database
    // must not be altered.
    if (!in_memory_)
        if (a = sqlite::use_write_ahead_log(db_); !a.ok()) return a;
    // Preparing needs the settings table, which claim() has just created or verified. If one
    // statement fails, close() finalizes those already made.
    for (auto [sql, st] : {std::pair{kUpsert, &upsert_}, std::pair{kErase, &erase_}, std::pair{kEraseAll, &erase_all_}})
        if (int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, st, nullptr); rc != SQLITE_OK)
            return sqlite::failed(db_, rc, "preparing statements");
    return {};
}

Attempt Settings::load_cache() {
    sqlite::Statement st;
    int rc = sqlite::prepare(db_, kSelectAll, st);
    std::size_t ignored = 0;
    // rc carries the state: OK from a successful prepare enters the loop, ROW keeps it going, and
    // anything else ends it. A failed prepare skips the loop and reaches the error branch with its
    // own code.
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
        if ((rc = sqlite3_step(st.s)) != SQLITE_ROW) break;
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0));
        // Taking the length from SQLite keeps keys with embedded zero bytes whole.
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
        // The distinction decides the file's fate in open(): a bad file is moved aside, an
        // unavailable one stays in place.
        if (sqlite::is_bad_file_code(rc)) return {Outcome::bad_file, "is damaged (" + msg + ")"};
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
    long long app_id = 0, version = 0;
    // Id and version are checked before any row is read, so another program's table is not taken
    // for settings. Closing afterwards leaves db_ null, which keeps later writes in memory; any
    // failed step empties the cache rather than leaving it half filled.
    if (sqlite::open_read_only(file, db_).ok() && sqlite::query_int(db_, "PRAGMA application_id", app_id) == SQLITE_OK &&
        app_id == kFormat.application_id && sqlite::query_int(db_, "PRAGMA user_version", version) == SQLITE_OK &&
        version == kFormat.version && load_cache().ok()) {
        close();
        return;
    }
    close();
    cache_.clear();
}

// No conversion between types: a key stored as the float 2.0 yields the fallback here, not 2.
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
    // Relies on Entry listing int, float and string in the order of SettingType. The same index is
    // stored in the type column, so reordering either would misread existing files.
    return static_cast<SettingType>(it->second.index());
}

void Settings::set_int(std::string_view key, int value) { write(key, Entry(value)); }
void Settings::set_float(std::string_view key, float value) { write(key, Entry(value)); }
void Settings::set_string(std::string_view key, std::string_view value) { write(key, Entry(std::string(value))); }

void Settings::write(std::string_view key, Entry value) {
    auto it = cache_.find(key);
    if (it == cache_.end()) it = cache_.emplace(std::string(key), std::move(value)).first;
    else it->second = std::move(value);
    // Passes the map's own key, whose storage outlives the call.
    persist(it->first);
}

void Settings::delete_key(std::string_view key) {
    auto it = cache_.find(key);
    // An absent key normally needs no write, but with its removal or a delete-all still pending
    // the call goes on and serves as a retry.
    if (it == cache_.end() && unsaved_.find(key) == unsaved_.end() && !unsaved_all_) return;
    std::string owned(key);
    if (it != cache_.end()) cache_.erase(it);
    persist(owned);
}

void Settings::delete_all() {
    cache_.clear();
    if (!db_) return;
    // Deleting everything supersedes the keys still waiting. If it fails, unsaved_all_ makes the
    // next retry empty the table and write the whole cache again.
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
    // A passive checkpoint does not wait for other connections, and its result is ignored because
    // the values are already committed in the log.
    if (!in_memory_) sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return true;
}

// With nothing pending, the key is written by a single statement that is its own transaction.
// Otherwise it joins the backlog: if "a" failed earlier and "b" is set now, both are committed
// together or both stay pending. Under unsaved_all_ no name is recorded, since the whole cache is
// rewritten anyway.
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
    // Takes the write lock up front, so a busy file is noticed before any row changes.
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    bool ok = true;
    if (unsaved_all_) {
        ok = sqlite3_step(erase_all_) == SQLITE_DONE;
        sqlite3_reset(erase_all_);
        for (auto it = cache_.begin(); ok && it != cache_.end(); ++it) ok = upsert(it->first, it->second);
    } else {
        for (auto it = unsaved_.begin(); ok && it != unsaved_.end(); ++it) {
            // The set holds names only; the cache supplies the newest value, and a name absent
            // from it means a removal.
            auto entry = cache_.find(*it);
            ok = entry != cache_.end() ? upsert(*it, entry->second) : erase_row(*it);
        }
    }
    // The pending marks are cleared only after the commit succeeds; on failure they stay, and the
    // rollback frees the connection for the next BEGIN.
    if (ok && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
        unsaved_.clear();
        unsaved_all_ = false;
        return true;
    }
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

bool Settings::upsert(std::string_view key, const Entry& value) {
    // SQLITE_STATIC means SQLite does not copy the text, so key and value must live until the step
    // is done. Clearing the bindings afterwards drops those pointers.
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

// Deleting a row that does not exist also ends in SQLITE_DONE, so removing a key that never
// reached the file counts as success.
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

// Three failed writes followed by a good one give one error line and one info line reporting 3.
void Settings::note_success() {
    if (!failing_) return;
    log_info("settings store {}: saving works again after {} failed writes", file_, failed_writes_);
    failing_ = false;
    failed_writes_ = 0;
}

}  // namespace platform
