#pragma once
// The analytics SDK: a dependency check, events with one text or number parameter, and a local
// queue of the events waiting for the service, kept in memory and, once a data folder is open,
// in analytics.sqlite3 beside the settings store. Reached as engine().module<platform::Analytics>().
// Main thread only.
#include "platform/core/module.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

class Engine;
namespace sqlite {
struct Attempt;
}

// The answer of the dependency check: 0 means the SDK can run, the others say why it cannot.
// `other` is also what is held until the check answers.
enum class AnalyticsStatus {
    available = 0,
    disabled = 1,
    invalid = 2,
    missing = 3,
    permission = 4,
    update_required = 5,
    updating = 6,
    other = 7,
};
std::string_view analytics_status_name(AnalyticsStatus status);  // "available", "update required", ...

// One event: a name and exactly one parameter with a text or a number value.
struct AnalyticsEvent {
    std::string name;
    std::string parameter;
    std::variant<std::string, double> value;
    bool operator==(const AnalyticsEvent&) const = default;
};

// Sending the queue to the service: batches posted as JSON, removed only once acknowledged.
struct AnalyticsUploadConfig {
    std::string address;      // where batches go; empty: nothing leaves the machine
    int batch_size = 50;      // events per post
    float first_retry = 5;    // real seconds before trying again after a failed post; doubles each time
    float max_retry = 600;    // the longest wait between tries
    float interval = 30;      // real seconds between looks at an empty queue
    float timeout = 15;       // seconds a post may take before it counts as failed
};

struct AnalyticsConfig {
    // What the dependency check answers; a run without the service's libraries answers missing.
    AnalyticsStatus dependency_status = AnalyticsStatus::available;
    // The most events kept waiting; past it the oldest go, with one information line per run.
    std::size_t max_queued = 20000;
    AnalyticsUploadConfig upload;
};

class HttpPoster;

class Analytics : public EngineModule {
public:
    static constexpr const char* kFileName = "analytics.sqlite3";
    // Settings-store key of the upload address (a string); when set it wins over the config's.
    static constexpr const char* kUploadAddressKey = "Kerbside.AnalyticsUploadAddress";

    explicit Analytics(Engine& engine, AnalyticsConfig config = {});
    ~Analytics() override;
    Analytics(const Analytics&) = delete;
    Analytics& operator=(const Analytics&) = delete;

    // Asks whether the SDK can run; `answer` is called on the main thread at the start of the
    // next frame, never inside this call.
    void check_dependencies(std::function<void(AnalyticsStatus)> answer);

    // Whether the player allows collection (the game's consent and its analytics switch); asked
    // before each event is stored and before each upload. Without one, collection is allowed.
    void set_consent(std::function<bool()> allowed) { consent_ = std::move(allowed); }
    bool collection_allowed() const { return !consent_ || consent_(); }

    // Queues an event for the service; nothing is stored while collection is not allowed.
    void log_event(std::string_view name, std::string_view parameter, std::string_view value);
    void log_event(std::string_view name, std::string_view parameter, double value);

    // Every event logged in this run, oldest first.
    const std::vector<AnalyticsEvent>& sent() const { return sent_; }
    // Events waiting for the service: those of earlier runs still in the file, and this run's.
    std::size_t queued_count() const;
    std::vector<AnalyticsEvent> queued() const;

    // Keeps the queue in `file` from now on; events queued before move into it. A corrupt or
    // foreign file is moved aside as <file>.bad-YYYYMMDD-HHMMSS, with one error line, and a new
    // queue is started; a file that cannot be opened at all leaves the queue in memory. With no
    // explicit open, the queue follows the settings store into its data folder at the first frame.
    bool open(const std::filesystem::path& file);
    void close();
    bool persistent() const { return db_ != nullptr; }
    const std::filesystem::path& file() const { return file_; }

    // Upload: the address in use (the settings key, else the config's), and whether a post is
    // on its way. Failed posts so far in a row, and when the next try may start (realtime).
    void set_upload_address(std::string address) { config_.upload.address = std::move(address); }
    std::string upload_address() const;
    bool upload_in_flight() const;
    int upload_failures() const { return failures_; }
    double next_upload_at() const { return next_upload_at_; }
    AnalyticsUploadConfig& upload_config() { return config_.upload; }

    void begin_frame() override;

private:
    struct Queued {
        std::int64_t id = 0;
        double logged_at = 0;
        AnalyticsEvent event;
    };
    struct Batch {
        std::vector<std::int64_t> file_ids;
        std::vector<std::int64_t> memory_ids;
    };
    void pump_upload();
    void start_upload(const std::string& address);
    void finish_upload(bool acknowledged, const std::string& why);
    void drop_oldest();
    std::vector<Queued> oldest(std::size_t count, Batch& batch) const;
    struct Pending {
        std::function<void(AnalyticsStatus)> answer;
        std::int64_t asked_in_frame = 0;
    };
    void queue(AnalyticsEvent event);
    bool insert(const AnalyticsEvent& event, double logged_at);
    sqlite::Attempt open_file(const std::filesystem::path& file);

    Engine& engine_;
    AnalyticsConfig config_;
    std::vector<AnalyticsEvent> sent_;
    std::vector<Queued> memory_queue_;  // while no file is open, or when a write failed
    std::int64_t next_memory_id_ = 1;
    std::size_t file_rows_ = 0;         // events in the file, counted as they come and go
    bool drop_logged_ = false;
    std::function<bool()> consent_;
    std::unique_ptr<HttpPoster> poster_;
    std::optional<Batch> in_flight_;
    std::string in_flight_address_;
    int failures_ = 0;
    double next_upload_at_ = 0;
    std::string refused_address_;       // the last address found unusable, logged once
    std::vector<Pending> pending_;
    std::filesystem::path file_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    bool tried_settings_folder_ = false;
    bool write_error_logged_ = false;
};

}  // namespace platform
