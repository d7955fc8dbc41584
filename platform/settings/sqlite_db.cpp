#include "platform/settings/sqlite_db.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace platform::sqlite {
namespace {

namespace fs = std::filesystem;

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

void close_db(sqlite3*& db) {
    if (db) sqlite3_close_v2(db);
    db = nullptr;
}

// Checks, inside the claiming transaction, that a file that is not fresh is one of `format`.
Attempt check_format(sqlite3* db, const FileFormat& format, long long app_id, long long version, long long objects) {
    if (app_id != format.application_id)
        return {Outcome::bad_file, fmt::format("is not {} of this game (an SQLite database with application id "
                                               "{:#010x} and {} schema objects)",
                                               format.what, static_cast<unsigned>(app_id), objects)};
    if (version != format.version)
        return {Outcome::bad_file,
                fmt::format("has format version {}, and this build reads version {}", version, format.version)};
    for (const Table& table : format.tables) {
        Statement st;
        int rc = prepare(db, "SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = ?1", st);
        if (rc != SQLITE_OK) return failed(db, rc, "reading the schema");
        sqlite3_bind_text(st.s, 1, table.name.data(), static_cast<int>(table.name.size()), SQLITE_STATIC);
        rc = sqlite3_step(st.s);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return failed(db, rc, "reading the schema");
        const char* sql = rc == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0)) : nullptr;
        if (!sql || std::string_view(sql) != table.sql)
            return {Outcome::bad_file, fmt::format("does not hold the {} table this build expects", table.name)};
    }
    return {};
}

Attempt claim_in_transaction(sqlite3* db, const FileFormat& format, bool& fresh) {
    long long app_id = 0, version = 0, objects = 0;
    if (int rc = query_int(db, "PRAGMA application_id", app_id); rc != SQLITE_OK)
        return failed(db, rc, "reading the header");
    if (int rc = query_int(db, "PRAGMA user_version", version); rc != SQLITE_OK)
        return failed(db, rc, "reading the header");
    if (int rc = query_int(db, "SELECT count(*) FROM sqlite_schema", objects); rc != SQLITE_OK)
        return failed(db, rc, "reading the schema");
    fresh = app_id == 0 && objects == 0;
    if (!fresh) return check_format(db, format, app_id, version, objects);
    std::string create = fmt::format("PRAGMA application_id = {}; PRAGMA user_version = {};", format.application_id,
                                     format.version);
    for (const Table& table : format.tables) create += fmt::format(" {};", table.sql);
    if (int rc = sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr); rc != SQLITE_OK)
        return failed(db, rc, "creating the file");
    return {};
}

}  // namespace

Statement::~Statement() { sqlite3_finalize(s); }

int prepare(sqlite3* db, const char* sql, Statement& st) {
    sqlite3_finalize(st.s);
    st.s = nullptr;
    return sqlite3_prepare_v2(db, sql, -1, &st.s, nullptr);
}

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

bool is_bad_file_code(int rc) {
    int primary = rc & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

Attempt failed(sqlite3* db, int rc, std::string_view doing) {
    std::string msg = fmt::format("{}: {}", doing, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    if (is_bad_file_code(rc)) return {Outcome::bad_file, "is damaged or not a database (" + msg + ")"};
    return {Outcome::unavailable, msg};
}

Attempt open_read_write(const fs::path& file, sqlite3*& db) {
    close_db(db);
    int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        Attempt a{Outcome::unavailable, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
        close_db(db);
        return a;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    checkpoint_on_close(db, false);
    if (sqlite3_db_readonly(db, "main") == 1) {
        close_db(db);
        return {Outcome::unavailable, "the file is read-only"};
    }
    return {};
}

void checkpoint_on_close(sqlite3* db, bool on) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, on ? 0 : 1, nullptr);
}

Attempt claim(sqlite3* db, const FileFormat& format, bool& fresh) {
    fresh = false;
    // IMMEDIATE takes the write lock at once (waiting out another instance's), so nothing can
    // change the file between reading its header and creating its tables.
    if (int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr); rc != SQLITE_OK)
        return failed(db, rc, "locking the file");
    Attempt a = claim_in_transaction(db, format, fresh);
    if (a.ok())
        if (int rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr); rc != SQLITE_OK) a = failed(db, rc, "creating the file");
    if (!a.ok()) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        fresh = false;
    }
    return a;
}

Attempt use_write_ahead_log(sqlite3* db) {
    // Changing the log mode needs the file to itself and, while another instance is opening the
    // same file, SQLite answers busy at once instead of waiting (waiting could deadlock inside
    // SQLite); so the change is retried for as long as the busy timeout allows.
    constexpr int kRetryMs = 2;
    for (int waited = 0;; waited += kRetryMs) {
        Statement st;
        int rc = prepare(db, "PRAGMA journal_mode = WAL", st);
        if (rc == SQLITE_OK) rc = sqlite3_step(st.s);
        if (rc == SQLITE_ROW) {
            const char* mode = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0));
            if (mode && std::string_view(mode) == "wal") return {};
            return {Outcome::unavailable, "the write-ahead log cannot be used"};
        }
        if ((rc & 0xff) != SQLITE_BUSY || waited >= kBusyTimeoutMs) return failed(db, rc, "switching to the write-ahead log");
        sqlite3_sleep(kRetryMs);
    }
}

Attempt open_read_only(const fs::path& file, sqlite3*& db) {
    close_db(db);
    std::error_code ec;
    const bool has_log = fs::exists(with_suffix(file, "-wal"), ec);
    struct Way {
        std::string name;
        int flags;
        const char* setup;
    };
    // Measured with SQLite 3.40 in a folder that cannot be written and a log without its index:
    // a plain read-only open and `nolock` fail (cannot open), and `immutable` ignores the log and
    // shows older values. The lock-free VFS in exclusive locking mode keeps the log's index in
    // private memory and reads every committed value; without a log, `immutable` reads the file as
    // it is (the other ways want to create a log there).
    std::vector<Way> ways{{file.string(), SQLITE_OPEN_READONLY, nullptr}};
    if (has_log)
        ways.push_back({file_uri(file) + "?vfs=unix-none", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                        "PRAGMA locking_mode = EXCLUSIVE"});
    else ways.push_back({file_uri(file) + "?immutable=1", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr});
    Attempt last{Outcome::unavailable, "cannot open the file"};
    for (const Way& way : ways) {
        int rc = sqlite3_open_v2(way.name.c_str(), &db, way.flags, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_extended_result_codes(db, 1);
            sqlite3_busy_timeout(db, kBusyTimeoutMs);
            if (way.setup) rc = sqlite3_exec(db, way.setup, nullptr, nullptr, nullptr);
            // Opening reads nothing: the first query shows whether the file can be read this way.
            long long objects = 0;
            if (rc == SQLITE_OK) rc = query_int(db, "SELECT count(*) FROM sqlite_schema", objects);
            if (rc == SQLITE_OK) return {};
        }
        last = failed(db, rc, "reading");
        close_db(db);
    }
    return last;
}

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

Opening open_setting_aside_bad(const fs::path& file, int keep, const std::function<Attempt()>& attempt,
                               const std::function<void()>& reset) {
    Opening opening;
    opening.first = attempt();
    if (opening.first.ok()) return opening;
    reset();
    if (opening.first.outcome != Outcome::bad_file) return opening;
    opening.set_aside = set_aside_database(file, opening.move_problem);
    if (!opening.set_aside) return opening;
    prune_set_aside_copies(file, keep);
    opening.fresh = attempt();
    if (!opening.fresh.ok()) reset();
    return opening;
}

}  // namespace platform::sqlite
