#pragma once
// The process's processor time, for benchmarks that must not count the time a busy machine
// keeps them waiting for a core.
#include <ctime>

namespace bench {

inline double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

}  // namespace bench
