#pragma once
// The persistent key-value settings store: integers, floats and strings by exact key, kept in
// an SQLite database in the data folder. Reached as engine().module<platform::Settings>().
//
// Reads are served from a cache filled at open, so game code may read keys every frame.
// Every write is its own transaction and is on disk when the call returns. Each key holds one
// value of one type: a key last written with set_int reads as the caller's default through
// get_float and get_string (and likewise for the other types); writing a key with another
// type replaces the value and its type. Main thread only.
#include "platform/core/module.hpp"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

enum class SettingType { Int, Float, String };

// How far an acknowledged write is guaranteed to survive. Both survive the game being killed
// right after the call returns; power_loss also survives the machine losing power, for an
// fsync per write (about 0.2 ms against 0.06 ms on the development machine, see
// bench/settings). The game writes on events (a coin change, a purchase), not every frame, so
// power_loss is the default.
enum class Durability { process_crash, power_loss };

// What open() found. A store that could not be opened for writing still serves the values it
// could read, and keeps new values for the running game only.
struct SettingsOpenReport {
    bool persistent = false;                       // writes reach the file
    std::optional<std::filesystem::path> set_aside; // where an unreadable or foreign file went
    std::string problem;                           // why the file was set aside or is not writable
};

// The data folder: $XDG_DATA_HOME/kerbside, else ~/.local/share/kerbside. Empty when neither
// XDG_DATA_HOME (absolute) nor HOME is set.
std::filesystem::path default_data_dir();

namespace sqlite {
struct Attempt;
}

class Settings : public EngineModule {
public:
    static constexpr const char* kFileName = "settings.sqlite3";
    static constexpr int kKeptBadCopies = 3;  // set-aside files kept beside the store

    Settings() = default;
    ~Settings() override;
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // Opens (creating if missing) the store in `file`. A corrupt, truncated or foreign file is
    // moved aside with its side files as <file>.bad-YYYYMMDD-HHMMSS and the store starts empty;
    // a file that cannot be written (read-only folder) is read at its newest committed values and
    // then kept in memory only. Each of those logs one error line. Instances that open the same
    // file at once (two games started together) all get a writable store. Never throws.
    SettingsOpenReport open(const std::filesystem::path& file, Durability durability = Durability::power_loss);
    // A store that starts empty and lives in memory only, for tests.
    void open_in_memory();
    // Writes nothing more to the file; values stay readable.
    void close();

    // The value of `key`, or `fallback` when it was never written or holds another type.
    int get_int(std::string_view key, int fallback = 0) const;
    float get_float(std::string_view key, float fallback = 0.0f) const;
    std::string get_string(std::string_view key, std::string_view fallback = {}) const;
    bool has_key(std::string_view key) const;
    std::optional<SettingType> type_of(std::string_view key) const;

    // Durable when they return; a write that fails keeps the value for this run, logs one error
    // line for the whole run of failures, and is retried with the next write or flush.
    void set_int(std::string_view key, int value);
    void set_float(std::string_view key, float value);
    void set_string(std::string_view key, std::string_view value);
    void delete_key(std::string_view key);
    void delete_all();
    // Retries unsaved writes and checkpoints the write-ahead log into the database file; true
    // when every value is on disk (false for a store that is not persistent).
    bool flush();

    bool persistent() const { return db_ != nullptr && !in_memory_; }
    const std::filesystem::path& file() const { return file_; }
    std::size_t size() const { return cache_.size(); }
    // Keys whose newest value (or removal) is not on disk yet, after failed writes.
    std::size_t unsaved_count() const {
        return unsaved_all_ ? std::max<std::size_t>(cache_.size(), 1) : unsaved_.size();
    }

private:
    using Entry = std::variant<int, float, std::string>;
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using Cache = std::unordered_map<std::string, Entry, Hash, std::equal_to<>>;

    sqlite::Attempt try_open(const std::filesystem::path& file, Durability durability);
    sqlite::Attempt check_and_prepare();
    sqlite::Attempt load_cache();
    void load_read_only(const std::filesystem::path& file);
    void finalize_statements();
    void write(std::string_view key, Entry value);
    void persist(std::string_view key);
    bool persist_pending();
    bool upsert(std::string_view key, const Entry& value);
    bool erase_row(std::string_view key);
    void note_failure(std::string_view what);
    void note_success();

    Cache cache_;
    std::filesystem::path file_;
    sqlite3* db_ = nullptr;
    bool in_memory_ = false;
    sqlite3_stmt* upsert_ = nullptr;
    sqlite3_stmt* erase_ = nullptr;
    sqlite3_stmt* erase_all_ = nullptr;
    // Keys whose newest value (or removal) is not on disk yet; unsaved_all_ after a failed delete_all.
    std::unordered_set<std::string, Hash, std::equal_to<>> unsaved_;
    bool unsaved_all_ = false;
    bool failing_ = false;
    std::size_t failed_writes_ = 0;
};

}  // namespace platform
