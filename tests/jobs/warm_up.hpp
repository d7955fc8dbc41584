#pragma once
#include "platform/jobs/jobs.hpp"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace test {

// Until every thread of `jobs` has run a range: a thread's first range sets it up, which is not
// the steady state.
inline void warm_up(platform::JobSystem& jobs) {
    std::vector<std::thread::id> seen(64);
    for (int attempt = 0; attempt < 100; ++attempt) {
        jobs.parallel_for(seen.size(), 1, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                seen[i] = std::this_thread::get_id();
            }
        });
        std::sort(seen.begin(), seen.end());
        if (std::unique(seen.begin(), seen.end()) - seen.begin() == jobs.thread_count()) return;
    }
}

}  // namespace test
