#include "platform/core/core.hpp"
#include "platform/services/analytics.hpp"
#include "platform/services/http_post.hpp"
#include "tests/settings/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

using platform::Analytics;
using Clock = std::chrono::steady_clock;

// A one-connection-at-a-time HTTP server on 127.0.0.1 that answers each post with the next
// status of its list (the last one repeats). 0 answers with bytes that are not HTTP; -1 holds
// the connection open without answering until the server stops.
class TestServer {
public:
    explicit TestServer(std::vector<int> statuses) : statuses_(std::move(statuses)) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        int yes = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(fd_, 8);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~TestServer() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }

    std::string address(const std::string& userinfo = "") const {
        return "http://" + userinfo + "127.0.0.1:" + std::to_string(port_) + "/events";
    }
    std::vector<nlohmann::json> bodies() const {
        std::lock_guard lock(mutex_);
        return bodies_;
    }
    std::size_t requests() const {
        std::lock_guard lock(mutex_);
        return bodies_.size();
    }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            int client = accept(fd_, nullptr, nullptr);
            if (client < 0) continue;
            answer(client);
            close(client);
        }
    }
    void answer(int client) {
        std::string data;
        char buf[4096];
        std::size_t body_at = std::string::npos, length = 0;
        while (!stop_) {
            pollfd p{client, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            ssize_t n = recv(client, buf, sizeof buf, 0);
            if (n <= 0) return;
            data.append(buf, static_cast<std::size_t>(n));
            if (body_at == std::string::npos && (body_at = data.find("\r\n\r\n")) != std::string::npos) {
                body_at += 4;
                auto h = data.find("Content-Length: ");
                length = h == std::string::npos ? 0 : std::stoul(data.substr(h + 16));
            }
            if (body_at != std::string::npos && data.size() >= body_at + length) break;
        }
        int status;
        {
            std::lock_guard lock(mutex_);
            bodies_.push_back(nlohmann::json::parse(data.substr(body_at, length), nullptr, false));
            status = statuses_[std::min(bodies_.size() - 1, statuses_.size() - 1)];
        }
        std::string reply = status > 0 ? "HTTP/1.1 " + std::to_string(status) +
                                             " X\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}"
                                       : "this is not HTTP\r\n\r\n";
        if (status < 0) {
            while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return;
        }
        send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
    }

    std::vector<int> statuses_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<nlohmann::json> bodies_;
    std::thread thread_;
};

struct UploadTest : ::testing::Test {
    UploadTest() { platform::log_set_echo(false); }
    test::TempDir dir;
    platform::Engine engine;

    static platform::AnalyticsConfig config(const std::string& address, int batch = 50) {
        platform::AnalyticsConfig c;
        c.upload.address = address;
        c.upload.batch_size = batch;
        c.upload.first_retry = 1;
        c.upload.timeout = 5;
        return c;
    }
    // One frame of `dt` seconds; the queue under test is not one of the engine's modules.
    void frame(Analytics& a, float dt) {
        engine.step_frame(dt);
        a.begin_frame();
    }
    // Frames of `dt` until `done` holds, waiting for the worker in real time between them.
    template <class F> bool frames_until(Analytics& a, F done, float dt = 0) {
        auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline) {
            frame(a, dt);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // Game time passes in frames of 0.1 s with nothing in flight between them.
    void pass(Analytics& a, float seconds) {
        for (int i = 0; i < static_cast<int>(std::lround(seconds * 10)); ++i) {
            frame(a, 0.1f);
            frames_until(a, [&] { return !a.upload_in_flight(); });
        }
    }
    static std::vector<std::string> parameters(const nlohmann::json& body) {
        std::vector<std::string> out;
        for (auto& e : body["events"]) out.push_back(e["parameter"]);
        return out;
    }
};

TEST_F(UploadTest, TheQueueGoesInBatchesInOrderAndLeavesOnlyOnceAcknowledged) {
    TestServer server({200});
    Analytics analytics(engine, config(server.address(), 2));
    ASSERT_TRUE(analytics.open(dir / Analytics::kFileName));
    for (int i = 0; i < 5; ++i) analytics.log_event("gameplay", "p" + std::to_string(i), static_cast<double>(i));
    analytics.log_event("main_menu", "main_menu_started", "main_menu_started");
    ASSERT_TRUE(frames_until(analytics, [&] { return analytics.queued_count() == 0 && !analytics.upload_in_flight(); }));
    auto bodies = server.bodies();
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(parameters(bodies[0]), (std::vector<std::string>{"p0", "p1"}));
    EXPECT_EQ(parameters(bodies[1]), (std::vector<std::string>{"p2", "p3"}));
    EXPECT_EQ(parameters(bodies[2]), (std::vector<std::string>{"p4", "main_menu_started"}));
    EXPECT_EQ(bodies[0]["events"][1]["value"], 1.0) << "numbers stay numbers";
    EXPECT_EQ(bodies[2]["events"][1]["value"], "main_menu_started");
    EXPECT_EQ(bodies[0]["events"][0]["name"], "gameplay");
    EXPECT_TRUE(bodies[0]["events"][0]["id"].is_number_integer()) << "the server can tell a resend apart";
}

TEST_F(UploadTest, AFailedPostKeepsTheEventsAndTriesAgainLaterAndLater) {
    TestServer server({500, 500, 200});
    Analytics analytics(engine, config(server.address()));
    ASSERT_TRUE(analytics.open(dir / Analytics::kFileName));
    analytics.log_event("gameplay", "a", 1.0);
    analytics.log_event("gameplay", "b", "b");
    auto cursor = platform::log_cursor_now();
    ASSERT_TRUE(frames_until(analytics, [&] { return analytics.upload_failures() == 1; }));
    EXPECT_EQ(analytics.queued_count(), 2u);
    for (float wait : {1.0f, 2.0f}) {
        SCOPED_TRACE(wait);
        std::size_t before = server.requests();
        pass(analytics, wait - 0.2f);
        EXPECT_EQ(server.requests(), before) << "not before the back-off is over";
        pass(analytics, 0.3f);
        EXPECT_EQ(server.requests(), before + 1);
    }
    EXPECT_EQ(analytics.queued_count(), 0u);
    EXPECT_EQ(analytics.upload_failures(), 0);
    for (auto& body : server.bodies()) EXPECT_EQ(parameters(body), (std::vector<std::string>{"a", "b"})) << "the same events";
    int lines = 0;
    for (auto& line : platform::log_lines_since(cursor)) lines += line.text.find("analytics upload") != std::string::npos;
    EXPECT_EQ(lines, 1) << "one line for a run of failures";
}

TEST_F(UploadTest, RefusedGarbledAndUnansweredPostsLoseNothing) {
    int closed_port;
    {
        TestServer gone({200});
        closed_port = std::stoi(gone.address().substr(17));
    }
    TestServer garbage({0});
    TestServer hanging({-1});
    struct Case {
        const char* what;
        std::string address;
    };
    for (const auto& c : {Case{"refused", "http://127.0.0.1:" + std::to_string(closed_port) + "/events"},
                          Case{"not HTTP", garbage.address()}}) {
        SCOPED_TRACE(c.what);
        Analytics analytics(engine, config(c.address));
        analytics.log_event("gameplay", "kept", 1.0);
        ASSERT_TRUE(frames_until(analytics, [&] { return analytics.upload_failures() == 1; }));
        EXPECT_EQ(analytics.queued(), (std::vector<platform::AnalyticsEvent>{{"gameplay", "kept", 1.0}}));
    }

    // Killed while a post is out: the events are still in the file for the next run, and the
    // frame never waited for the server.
    {
        Analytics analytics(engine, config(hanging.address()));
        ASSERT_TRUE(analytics.open(dir / Analytics::kFileName));
        analytics.log_event("gameplay", "in_flight", 2.0);
        ASSERT_TRUE(frames_until(analytics, [&] { return hanging.requests() == 1; }));
        auto start = Clock::now();
        for (int i = 0; i < 10; ++i) frame(analytics, 0.1f);
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500)) << "frames do not wait for the answer";
        EXPECT_TRUE(analytics.upload_in_flight());
    }
    Analytics next_run(engine, config(""));
    ASSERT_TRUE(next_run.open(dir / Analytics::kFileName));
    EXPECT_EQ(next_run.queued(), (std::vector<platform::AnalyticsEvent>{{"gameplay", "in_flight", 2.0}}));
}

TEST_F(UploadTest, NothingLeavesWithoutAnAddressConsentOrASafeAddress) {
    TestServer server({200});
    struct Case {
        const char* what;
        std::string address;
        bool consent;
        const char* error;  // the one error line, if any
    };
    for (const auto& c : {Case{"no address", "", true, nullptr}, Case{"no consent", server.address(), false, nullptr},
                          Case{"plain http to another machine", "http://user:secret@example.com/e?token=abc", true,
                               "analytics upload address http://***@example.com/e uses plain http; only https "
                               "addresses are used (plain http only to this machine); nothing is sent"},
                          Case{"not an address", "ftp:/x", true,
                               "analytics upload address ftp:/x is not an address of the form https://host/path; "
                               "nothing is sent"}}) {
        SCOPED_TRACE(c.what);
        Analytics analytics(engine, config(c.address));
        analytics.log_event("gameplay", "p", 1.0);
        analytics.set_consent([&] { return c.consent; });
        auto cursor = platform::log_cursor_now();
        pass(analytics, 3);
        EXPECT_EQ(server.requests(), 0u);
        EXPECT_EQ(analytics.queued_count(), 1u);
        std::vector<std::string> errors;
        for (auto& line : platform::log_lines_since(cursor))
            if (line.level == platform::LogLevel::error) errors.push_back(line.text);
        EXPECT_EQ(errors, c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
    }
    EXPECT_EQ(platform::redact_address("https://me:pw@host.example/a/b?key=1#x"), "https://***@host.example/a/b");
    EXPECT_EQ(platform::check_upload_address("https://host.example/a"), "");
}

TEST_F(UploadTest, PastItsLimitTheQueueDropsItsOldestEventsWithOneLine) {
    for (bool file : {false, true}) {
        SCOPED_TRACE(file ? "in the file" : "in memory");
        test::TempDir folder;
        platform::AnalyticsConfig c;
        c.max_queued = 3;
        Analytics analytics(engine, c);
        if (file) {
            ASSERT_TRUE(analytics.open(folder / Analytics::kFileName));
        }
        auto cursor = platform::log_cursor_now();
        for (int i = 0; i < 6; ++i) analytics.log_event("gameplay", "p", static_cast<double>(i));
        std::vector<platform::AnalyticsEvent> expected{
            {"gameplay", "p", 3.0}, {"gameplay", "p", 4.0}, {"gameplay", "p", 5.0}};
        EXPECT_EQ(analytics.queued(), expected);
        EXPECT_EQ(analytics.queued_count(), 3u);
        EXPECT_EQ(platform::log_lines_since(cursor).size(), 1u);
    }
}

}  // namespace
