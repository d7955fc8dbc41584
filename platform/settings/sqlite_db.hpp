#pragma once
// SQLite helpers for the files the platform keeps in the data folder (the settings store, the
// analytics queue): self-finalising statements, one-number queries, claiming a file of ours
// inside a write transaction, reading a file that cannot be written at its committed state, and
// setting aside a file that is damaged or not ours. Internal to platform/.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace platform::sqlite {

// How long a connection waits for another instance's lock before giving up, in ms. Another
// instance holds it for a few ms per write or while it creates the file; the wait is on the main
// thread, so it is kept short.
inline constexpr int kBusyTimeoutMs = 2000;

// A prepared statement that is finalised when it goes out of scope.
struct Statement {
    sqlite3_stmt* s = nullptr;
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();
};

// Prepares `sql` into `st`; returns the SQLite code.
int prepare(sqlite3* db, const char* sql, Statement& st);
// Runs a statement that yields one integer (a pragma or a count); returns the SQLite code.
int query_int(sqlite3* db, const char* sql, long long& out);
// Whether an SQLite code says that the file is damaged or is not a database at all.
bool is_bad_file_code(int rc);

enum class Outcome { ok, bad_file, unavailable };
struct Attempt {
    Outcome outcome = Outcome::ok;
    std::string problem;  // a phrase that follows the file's name: "is damaged (...)"
    bool ok() const { return outcome == Outcome::ok; }
};
// The attempt that failed with `rc` while `doing` something, with SQLite's own message.
Attempt failed(sqlite3* db, int rc, std::string_view doing);

// A table as SQLite keeps its text in the schema: "CREATE TABLE name (...)".
struct Table {
    std::string_view name;
    std::string_view sql;
};
// What makes a file ours: an application id in its header, a format version, and its tables.
struct FileFormat {
    std::string_view what;  // "a settings store": names the kind of file in messages
    int application_id = 0;
    int version = 0;
    std::vector<Table> tables;
};

// Opens `file` for reading and writing, creating it when missing, with extended result codes,
// the busy timeout and no checkpoint on close (so that a file found bad is set aside exactly as
// it was; call checkpoint_on_close once the file is accepted). Closes `db` again on failure.
Attempt open_read_write(const std::filesystem::path& file, sqlite3*& db);
void checkpoint_on_close(sqlite3* db, bool on);

// Decides inside one write transaction whether the open file is fresh (no application id, no
// schema objects) and then either stamps it and creates its tables, or checks that it is a file
// of `format`. Deciding under the write lock lets instances that open a fresh file at the same
// moment agree: the first creates the tables, the others find them made. `fresh` tells which.
Attempt claim(sqlite3* db, const FileFormat& format, bool& fresh);

// Switches the file to the write-ahead log (kept in the file), so that a write is one append
// and one sync.
Attempt use_write_ahead_log(sqlite3* db);

// Opens `file` read-only at its newest committed state, also in a folder that cannot be written,
// where SQLite cannot make the log's shared-memory index: a log without its index is then read
// without locks into private memory (nothing can write there anyway), and a file without a log
// is read as it stands. Closes `db` again on failure.
Attempt open_read_only(const std::filesystem::path& file, sqlite3*& db);

// Moves an unreadable or foreign SQLite file and its -wal/-shm files to
// <file>.bad-YYYYMMDD-HHMMSS[-N]; the log file must not stay behind, or SQLite would replay it
// into the fresh file that takes the old one's place. nullopt (and `problem`) when it cannot.
std::optional<std::filesystem::path> set_aside_database(const std::filesystem::path& file, std::string& problem);
// Keeps the newest `keep` set-aside copies of `file`, so repeated damage cannot fill the disk.
void prune_set_aside_copies(const std::filesystem::path& file, int keep);

// What came of opening a file under the bad-file rule: a file that the first attempt finds
// damaged or not ours is set aside, the newest copies kept, and a fresh file tried in its place.
struct Opening {
    Attempt first;                                    // ok when the file was usable as found
    std::optional<std::filesystem::path> set_aside;   // where a bad file went
    std::string move_problem;                         // why a bad file could not be moved
    Attempt fresh{Outcome::unavailable, {}};          // the attempt on the fresh file
    bool usable() const { return first.ok() || (set_aside && fresh.ok()); }
};
// `attempt` opens and prepares the file; `reset` drops what a failed attempt left open.
Opening open_setting_aside_bad(const std::filesystem::path& file, int keep, const std::function<Attempt()>& attempt,
                               const std::function<void()>& reset);

}  // namespace platform::sqlite
