/*
 * Posts JSON bodies on one background thread and hands the outcome back without blocking the
 * caller on the network, and checks or redacts addresses. post stores a job and wakes the worker,
 * run takes it and calls send with the mutex released, and poll collects the answer. in_flight_
 * stays set from post until poll has returned the answer, so a caller must poll before it can post
 * again. mutex_ guards the job, the answer and that flag, while stop_ is also read without it
 * during a transfer.
 */
#include "platform/services/http_post.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace platform {

namespace {

std::once_flag curl_ready;

// libcurl takes a smaller return value as a write error, so the full size is reported; without a
// callback the response would go to standard output.
std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

int abort_when_stopping(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero result makes libcurl abort the transfer, so the destructor's join need not wait
    // for the full time-out.
    return static_cast<std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

struct Parts {
    std::string scheme, host;
};

// The scheme and host of an address ("https://user:pw@host:443/path?q" -> "https", "host").
std::optional<Parts> split(const std::string& address) {
    auto colon = address.find("://");
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    Parts p;
    p.scheme = lower(address.substr(0, colon));
    std::string rest = address.substr(colon + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
    // An IPv6 host is cut at its bracket, not at its first colon: "[::1]:8080" gives "[::1]". With
    // no ']' npos + 1 wraps to 0, the host comes out empty and the address is rejected.
    if (!rest.empty() && rest.front() == '[') rest = rest.substr(0, rest.find(']') + 1);
    else rest = rest.substr(0, rest.find(':'));
    p.host = lower(rest);
    if (p.host.empty()) return std::nullopt;
    return p;
}

}  // namespace

std::string redact_address(const std::string& address) {
    std::string out = address.substr(0, address.find_first_of("?#"));
    auto colon = out.find("://");
    std::size_t start = colon == std::string::npos ? 0 : colon + 3;
    std::size_t end = out.find('/', start);
    std::size_t at = out.rfind('@', end == std::string::npos ? out.size() : end);
    if (at != std::string::npos && at >= start) out.replace(start, at + 1 - start, "***@");
    return out;
}

std::string check_upload_address(const std::string& address) {
    auto p = split(address);
    if (!p) return "is not an address of the form https://host/path";
    if (p->scheme == "https") return {};
    if (p->scheme == "http" && (p->host == "127.0.0.1" || p->host == "localhost" || p->host == "[::1]")) return {};
    if (p->scheme == "http") return "uses plain http; only https addresses are used (plain http only to this machine)";
    return "uses \"" + p->scheme + "\"; only https addresses are used";
}

HttpPoster::~HttpPoster() {
    stop_ = true;
    {
        // Under the lock the worker is either already waiting or has yet to test stop_, so the
        // notification cannot fall between its test and its wait.
        std::lock_guard lock(mutex_);
        wake_.notify_all();
    }
    if (worker_.joinable()) worker_.join();
}

bool HttpPoster::post(std::string address, std::string json_body) {
    std::lock_guard lock(mutex_);
    if (in_flight_) return false;
    in_flight_ = true;
    answer_.reset();
    job_ = Job{std::move(address), std::move(json_body)};
    if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
    wake_.notify_all();
    return true;
}

std::optional<HttpAnswer> HttpPoster::poll() {
    std::lock_guard lock(mutex_);
    if (!answer_) return std::nullopt;
    std::optional<HttpAnswer> out = std::move(answer_);
    // Moving out of an optional leaves it engaged, so without the reset the next poll would return
    // a moved-from answer.
    answer_.reset();
    in_flight_ = false;
    return out;
}

bool HttpPoster::busy() const {
    std::lock_guard lock(mutex_);
    return in_flight_;
}

void HttpPoster::run() {
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_lock lock(mutex_);
    while (!stop_) {
        wake_.wait(lock, [this] { return stop_ || job_.has_value(); });
        if (stop_) break;
        Job job = std::move(*job_);
        job_.reset();
        lock.unlock();
        HttpAnswer answer = send(job);
        lock.lock();
        answer_ = std::move(answer);
    }
}

HttpAnswer HttpPoster::send(const Job& job) {
    HttpAnswer answer;
    CURL* curl = curl_easy_init();
    if (!curl) {
        answer.error = "the HTTP client could not start";
        return answer;
    }
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    long timeout_ms = static_cast<long>(timeout_ * 1000);
    curl_easy_setopt(curl, CURLOPT_URL, job.address.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // libcurl keeps only the pointer, so the job must outlive the transfer; run holds it in a
    // local until send returns.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, job.body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(job.body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Kerbside");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
    // With timeout_ at 15 the whole post may take 15000 ms but connecting only 10000; at 5 both
    // limits are 5000.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, std::min(timeout_ms, 10000L));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // a worker thread must not take signals for timeouts
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);  // a redirect is not an acknowledgement
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, abort_when_stopping);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stop_);
    CURLcode rc = curl_easy_perform(curl);
    // Any complete HTTP reply, a 500 included, gives CURLE_OK and lands in status; error is filled
    // here only when the transfer itself failed.
    if (rc == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    else answer.error = curl_easy_strerror(rc);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return answer;
}

}  // namespace platform
