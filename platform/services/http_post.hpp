#pragma once
// One HTTP POST at a time on a worker thread of its own, so a slow or unreachable server never
// holds up a frame: post() hands the request over and returns at once, poll() picks up the
// answer when it has come. HTTPS addresses are checked against the system's certificates.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace platform {

struct HttpAnswer {
    long status = 0;      // the HTTP status, 0 when no answer came
    std::string error;    // why no answer came (refused, timed out, not HTTP, ...); empty with a status
    bool acknowledged() const { return status >= 200 && status < 300; }
};

class HttpPoster {
public:
    explicit HttpPoster(float timeout_seconds = 15) : timeout_(timeout_seconds) {}
    ~HttpPoster();
    HttpPoster(const HttpPoster&) = delete;
    HttpPoster& operator=(const HttpPoster&) = delete;

    // False (doing nothing) while an earlier post has not been answered.
    bool post(std::string address, std::string json_body);
    std::optional<HttpAnswer> poll();
    bool busy() const;

private:
    struct Job {
        std::string address;
        std::string body;
    };
    void run();
    HttpAnswer send(const Job& job);

    float timeout_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Job> job_;
    std::optional<HttpAnswer> answer_;
    bool in_flight_ = false;
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

// The address without its user name, password and query, for log lines.
std::string redact_address(const std::string& address);
// Why an upload address is not used, or empty when it is: https for every host, plain http
// only to this machine (a local test server).
std::string check_upload_address(const std::string& address);

}  // namespace platform
