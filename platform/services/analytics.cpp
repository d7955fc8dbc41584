/*
 * Queues analytics events and uploads them in batches as JSON over HTTP. An accepted event goes
 * into an SQLite file, or into a memory queue when there is no file or the insert fails, and
 * leaves it once a server acknowledges it or the queue outgrows its limit. The frame step drives
 * the rest: it opens the default file once, polls the running post, starts the next and answers
 * dependency checks. Delivery is at least once: a batch is removed only after its acknowledgement,
 * so a lost answer means the same events are sent again.
 */
#include "platform/services/analytics.hpp"

#include "platform/core/engine.hpp"
#include "platform/core/log.hpp"
#include "platform/services/http_post.hpp"
#include "platform/settings/settings.hpp"
#include "platform/settings/sqlite_db.hpp"

#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>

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

// The id is left out, so SQLite assigns it. The parameter numbers here must match the bind calls
// in insert.
constexpr const char* kInsert =
    "INSERT INTO events (logged_at, name, parameter, text_value, number_value) VALUES (?1, ?2, ?3, ?4, ?5)";
// The column order is read by index in oldest. Ascending ids give the order of insertion, which
// the upload and the dropping both take as age.
constexpr const char* kSelect =
    "SELECT name, parameter, text_value, number_value, id, logged_at FROM events ORDER BY id LIMIT ?1";
constexpr const char* kCount = "SELECT count(*) FROM events";
constexpr const char* kDelete = "DELETE FROM events WHERE id = ?1";
// The subquery picks the rows because SQLite accepts a LIMIT directly on DELETE only when built
// with that option.
constexpr const char* kDropOldest = "DELETE FROM events WHERE id IN (SELECT id FROM events ORDER BY id LIMIT ?1)";

// Wall-clock seconds since the Unix epoch, with a fraction. Stored times must keep their meaning
// across runs, so they don't use the engine's realtime, which only schedules uploads.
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
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "other";
}

Analytics::Analytics(Engine& engine, AnalyticsConfig config) : engine_(engine), config_(config) {}

Analytics::~Analytics() { close(); }

// The answer is never given inside this call: begin_frame delivers it in a later frame, so callers
// can finish their own setup first.
void Analytics::check_dependencies(std::function<void(AnalyticsStatus)> answer) {
    pending_.push_back({std::move(answer), engine_.time().frame_count});
}

void Analytics::begin_frame() {
    // One attempt only: the flag is set before the outcome is known, so a missing or
    // non-persistent settings store isn't asked again each frame. An explicit open also sets it,
    // which keeps the default file from replacing the chosen one.
    if (!tried_settings_folder_ && !db_) {
        tried_settings_folder_ = true;
        if (auto* settings = engine_.module<Settings>(); settings && settings->persistent())
            open(settings->file().parent_path() / kFileName);
    }
    pump_upload();
    if (pending_.empty()) return;
    // Due requests are moved out before any answer runs, because an answer may call
    // check_dependencies again and grow pending_ during the loop. A request made in frame 10 is
    // answered from frame 11 on.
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

// Events logged while collection is not allowed are discarded, not held back for later.
void Analytics::queue(AnalyticsEvent event) {
    if (!collection_allowed()) return;
    sent_.push_back(event);
    double at = now_seconds();
    // insert only reads the event, so after a failed insert it is still whole and can be moved
    // into memory with the same time.
    if (!db_ || !insert(event, at)) memory_queue_.push_back({next_memory_id_++, at, std::move(event)});
    if (queued_count() > config_.max_queued) drop_oldest();
}

// Call only with queued_count() above max_queued, since the unsigned subtraction would wrap
// otherwise. With a limit of 10, 2 file rows and 12 memory entries, the excess is 4: both rows go,
// then the 2 oldest memory entries. If the delete fails, the excess stays whole and memory gives
// up what it can.
void Analytics::drop_oldest() {
    std::size_t excess = queued_count() - config_.max_queued;
    if (!drop_logged_) {
        log_info("analytics queue holds more than {} events; the oldest are dropped", config_.max_queued);
        drop_logged_ = true;
    }
    // Memory entries are older than anything written since the file opened only when the file
    // failed; the file's oldest rows go first either way, then the memory's.
    if (db_ && excess > 0 && file_rows_ > 0) {
        std::size_t n = std::min(excess, file_rows_);
        sqlite::Statement st;
        if (sqlite::prepare(db_, kDropOldest, st) == SQLITE_OK) {
            sqlite3_bind_int64(st.s, 1, static_cast<sqlite3_int64>(n));
            if (sqlite3_step(st.s) == SQLITE_DONE) {
                file_rows_ -= static_cast<std::size_t>(sqlite3_changes(db_));
                excess -= n;
            }
        }
    }
    if (excess > 0) memory_queue_.erase(memory_queue_.begin(), memory_queue_.begin() + static_cast<std::ptrdiff_t>(
                                                                    std::min(excess, memory_queue_.size())));
}

bool Analytics::insert(const AnalyticsEvent& e, double logged_at) {
    // The statement is reused for each event. SQLite refuses new bindings on a stepped statement
    // until it is reset.
    sqlite3_reset(insert_);
    sqlite3_clear_bindings(insert_);
    sqlite3_bind_double(insert_, 1, logged_at);
    sqlite3_bind_text(insert_, 2, e.name.data(), static_cast<int>(e.name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert_, 3, e.parameter.data(), static_cast<int>(e.parameter.size()), SQLITE_TRANSIENT);
    // One of the two value columns is bound and the other set to NULL, as the table's CHECK
    // demands. SQLite stores a NaN as NULL, so such a row is refused and the event stays in
    // memory.
    if (const auto* text = std::get_if<std::string>(&e.value)) {
        sqlite3_bind_text(insert_, 4, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
        sqlite3_bind_null(insert_, 5);
    } else {
        sqlite3_bind_null(insert_, 4);
        sqlite3_bind_double(insert_, 5, std::get<double>(e.value));
    }
    int rc = sqlite3_step(insert_);
    // Resetting at once ends the statement, so it holds no lock on the file between events.
    sqlite3_reset(insert_);
    if (rc == SQLITE_DONE) {
        ++file_rows_;
        return true;
    }
    if (!write_error_logged_) {
        // Once per run: the event stays queued in memory for this run.
        log_error("analytics queue {}: {}", file_.string(), sqlite3_errmsg(db_));
        write_error_logged_ = true;
    }
    return false;
}

// The order matters: the insert statement can be prepared only after claim has dealt with the
// table it names. A failure may leave db_ open, which is why open passes close along as the
// clean-up.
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
    // Drops the old connection, row count and in-flight batch, but memory_queue_ survives and is
    // moved into the new file below.
    close();
    tried_settings_folder_ = true;
    std::error_code ec;
    // A failure to create the folder is not checked here; opening the file then reports the
    // problem.
    if (!file.parent_path().empty()) fs::create_directories(file.parent_path(), ec);
    sqlite::Opening opening = sqlite::open_setting_aside_bad(
        file, Settings::kKeptBadCopies, [&] { return open_file(file); }, [this] { close(); });
    // Three of the four bad outcomes return false and leave events to memory: file unavailable,
    // bad file not movable, no new file possible. In the fourth the bad file was moved and a new
    // one opened, so the code goes on below.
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
    long long rows = 0;
    // Counted once here; afterwards file_rows_ is adjusted with each insert and delete, so
    // queued_count needs no query. Any new statement that changes the table must adjust it too.
    sqlite::query_int(db_, kCount, rows);
    file_rows_ = static_cast<std::size_t>(rows);
    // A post on its way names rows of the old place; its answer is not applied, so those events
    // are sent again rather than lost.
    in_flight_.reset();
    // The list is taken out first because failed inserts go back into memory_queue_ during the
    // loop. Entries keep their logged_at but get new row ids, behind the rows already in the file.
    std::vector<Queued> waiting = std::move(memory_queue_);
    memory_queue_.clear();
    for (auto& q : waiting)
        if (!insert(q.event, q.logged_at)) memory_queue_.push_back(std::move(q));
    if (queued_count() > config_.max_queued) drop_oldest();
    return true;
}

void Analytics::close() {
    // Statement before connection. Both steps accept a queue that was never opened, so close can
    // be called repeatedly.
    sqlite3_finalize(insert_);
    insert_ = nullptr;
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
    file_.clear();
    file_rows_ = 0;
    in_flight_.reset();
}

std::size_t Analytics::queued_count() const { return file_rows_ + memory_queue_.size(); }

// Takes file rows first, then memory entries, up to count: for 50 with 48 rows and 5 entries, it
// returns 48 and 2. Their ids go into separate lists of the batch because the two number ranges
// are independent, so row 3 and memory entry 3 can be different events. Nothing is removed.
std::vector<Analytics::Queued> Analytics::oldest(std::size_t count, Batch& batch) const {
    std::vector<Queued> out;
    if (db_) {
        sqlite::Statement st;
        if (sqlite::prepare(db_, kSelect, st) == SQLITE_OK) {
            sqlite3_bind_int64(st.s, 1, static_cast<sqlite3_int64>(std::min<std::size_t>(count, INT64_MAX)));
            while (sqlite3_step(st.s) == SQLITE_ROW) {
                Queued q;
                q.event.name = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0));
                q.event.parameter = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 1));
                // The stored type tells text from number; the CHECK guarantees that a row without
                // text has a number.
                if (sqlite3_column_type(st.s, 2) == SQLITE_TEXT)
                    q.event.value = std::string(reinterpret_cast<const char*>(sqlite3_column_text(st.s, 2)));
                else q.event.value = sqlite3_column_double(st.s, 3);
                q.id = sqlite3_column_int64(st.s, 4);
                q.logged_at = sqlite3_column_double(st.s, 5);
                batch.file_ids.push_back(q.id);
                out.push_back(std::move(q));
            }
        }
    }
    for (const auto& q : memory_queue_) {
        if (out.size() >= count) break;
        batch.memory_ids.push_back(q.id);
        out.push_back(q);
    }
    return out;
}

std::vector<AnalyticsEvent> Analytics::queued() const {
    Batch ignored;
    std::vector<AnalyticsEvent> out;
    for (auto& q : oldest(queued_count(), ignored)) out.push_back(std::move(q.event));
    return out;
}

// A non-empty stored setting wins over the configuration. It is read anew for each attempt, so a
// change applies from the next batch.
std::string Analytics::upload_address() const {
    if (auto* settings = engine_.module<Settings>()) {
        std::string stored = settings->get_string(kUploadAddressKey, "");
        if (!stored.empty()) return stored;
    }
    return config_.upload.address;
}

// Both parts are needed: after the file was reopened, in_flight_ is empty while the old post may
// still be running.
bool Analytics::upload_in_flight() const { return in_flight_.has_value() || (poster_ && poster_->busy()); }

// The finished answer is handled before anything else, so its removal or retry delay already
// counts when the next post is considered. One post runs at a time.
void Analytics::pump_upload() {
    if (poster_) {
        if (auto answer = poster_->poll()) {
            if (!in_flight_) {
                // The queue moved while the post was out: nothing to remove, the events go again.
            } else if (answer->acknowledged()) {
                finish_upload(true, {});
            } else {
                // A status of 0 means there was no HTTP answer, so the poster's own error text is
                // used.
                finish_upload(false, answer->status ? "the server answered HTTP " + std::to_string(answer->status)
                                                    : answer->error);
            }
        }
        if (poster_->busy()) return;
    }
    double now = engine_.time().realtime;
    if (now < next_upload_at_) return;
    std::string address = upload_address();
    // The time of the next attempt is left alone, so uploading starts in the first frame in which
    // both conditions hold.
    if (address.empty() || !collection_allowed()) return;
    if (std::string why = check_upload_address(address); !why.empty()) {
        // Each refused address is logged once until a different one is refused; the check itself
        // repeats after every interval.
        if (address != refused_address_) {
            log_error("analytics upload address {} {}; nothing is sent", redact_address(address), why);
            refused_address_ = address;
        }
        next_upload_at_ = now + config_.upload.interval;
        return;
    }
    start_upload(address);
}

void Analytics::start_upload(const std::string& address) {
    double now = engine_.time().realtime;
    Batch batch;
    // A batch size of 0 or less still sends one event, so the queue can't stall on it.
    std::vector<Queued> events = oldest(static_cast<std::size_t>(std::max(1, config_.upload.batch_size)), batch);
    if (events.empty()) {
        next_upload_at_ = now + config_.upload.interval;
        return;
    }
    nlohmann::json list = nlohmann::json::array();
    for (const auto& q : events) {
        nlohmann::json e{{"id", q.id}, {"logged_at", q.logged_at}, {"name", q.event.name},
                         {"parameter", q.event.parameter}};
        if (const auto* text = std::get_if<std::string>(&q.event.value)) e["value"] = *text;
        else e["value"] = std::get<double>(q.event.value);
        list.push_back(std::move(e));
    }
    nlohmann::json body{{"app", "kerbside"}, {"sent_at", now_seconds()}, {"events", std::move(list)}};
    if (!poster_) poster_ = std::make_unique<HttpPoster>(config_.upload.timeout);
    // Invalid UTF-8 in an event (it came from outside) is replaced rather than failing the batch.
    if (poster_->post(address, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))) {
        // Recorded only when the poster took the job; otherwise the events simply stay queued. The
        // address is kept because the setting may change before the answer arrives.
        in_flight_ = std::move(batch);
        in_flight_address_ = address;
    }
}

// Needs a batch in in_flight_, which pump_upload checks before calling.
void Analytics::finish_upload(bool acknowledged, const std::string& why) {
    Batch batch = std::move(*in_flight_);
    in_flight_.reset();
    double now = engine_.time().realtime;
    if (!acknowledged) {
        ++failures_;
        // Doubles the wait with each failure in a row: with first_retry 10 and max_retry 300 it
        // gives 10, 20, 40, 80, 160, then 300. Capping the exponent at 30 keeps the power finite
        // however long the outage lasts.
        float delay = config_.upload.first_retry * std::pow(2.0f, static_cast<float>(std::min(failures_ - 1, 30)));
        delay = std::min(delay, config_.upload.max_retry);
        next_upload_at_ = now + delay;
        // Only the first failure of a row is logged; a success resets the count.
        if (failures_ == 1)
            log_info("analytics upload to {} failed ({}); the events stay queued and are sent again later",
                     redact_address(in_flight_address_), why);
        return;
    }
    failures_ = 0;
    next_upload_at_ = now;  // more may be waiting: the next batch goes at once
    if (db_ && !batch.file_ids.empty()) {
        sqlite::Statement st;
        if (sqlite::prepare(db_, kDelete, st) == SQLITE_OK) {
            // One transaction for the whole batch spares a separate commit for each row.
            sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
            for (auto id : batch.file_ids) {
                sqlite3_reset(st.s);
                sqlite3_bind_int64(st.s, 1, id);
                // drop_oldest may have deleted the row while the post was out. Counting only real
                // deletions keeps file_rows_ from falling too far.
                if (sqlite3_step(st.s) == SQLITE_DONE && sqlite3_changes(db_) > 0) --file_rows_;
            }
            sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        }
    }
    // Matched by id, not by position: while the post was out, entries may have been dropped from
    // the front and added at the back.
    std::erase_if(memory_queue_, [&](const Queued& q) {
        return std::find(batch.memory_ids.begin(), batch.memory_ids.end(), q.id) != batch.memory_ids.end();
    });
}

}  // namespace platform
