#pragma once
// Counts every heap allocation made through operator new in the process, so a benchmark can
// report how many a step or a query makes.
#include <cstdint>

namespace bench {
std::uint64_t allocations();
}  // namespace bench
