#pragma once
// Counts heap allocations made through operator new in this test binary.
#include <cstdint>

namespace test {

// Allocations through any form of operator new since the program started.
std::uint64_t heap_allocations();

}  // namespace test
