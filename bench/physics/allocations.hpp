#pragma once
// Counts every heap allocation made through operator new in the process, so a benchmark can
// report how many a step or a query makes.
#include <cstdint>

namespace bench {
std::uint64_t allocations();
bool allocations_counted();  // false under the sanitizers: the "allocs" counters then read 0
}  // namespace bench
