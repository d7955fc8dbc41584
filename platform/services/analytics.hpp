#pragma once
// The analytics SDK: a dependency check, events with one text or number parameter, and a local
// queue of the events waiting for the service, kept in memory and, once a data folder is open,
// in analytics.sqlite3 beside the settings store. Reached as engine().module<platform::Analytics>().
// Main thread only.
#include "platform/core/module.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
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

struct AnalyticsConfig {
    // What the dependency check answers; a run without the service's libraries answers missing.
    AnalyticsStatus dependency_status = AnalyticsStatus::available;
};

class Analytics : public EngineModule {
public:
    static constexpr const char* kFileName = "analytics.sqlite3";

    explicit Analytics(Engine& engine, AnalyticsConfig config = {});
    ~Analytics() override;
    Analytics(const Analytics&) = delete;
    Analytics& operator=(const Analytics&) = delete;

    // Asks whether the SDK can run; `answer` is called on the main thread at the start of the
    // next frame, never inside this call.
    void check_dependencies(std::function<void(AnalyticsStatus)> answer);

    // Queues an event for the service.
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

    void begin_frame() override;

private:
    struct Pending {
        std::function<void(AnalyticsStatus)> answer;
        std::int64_t asked_in_frame = 0;
    };
    void queue(AnalyticsEvent event);
    bool insert(const AnalyticsEvent& event);
    sqlite::Attempt open_file(const std::filesystem::path& file);

    Engine& engine_;
    AnalyticsConfig config_;
    std::vector<AnalyticsEvent> sent_;
    std::vector<AnalyticsEvent> memory_queue_;  // while no file is open
    std::vector<Pending> pending_;
    std::filesystem::path file_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    bool tried_settings_folder_ = false;
    bool write_error_logged_ = false;
};

}  // namespace platform
