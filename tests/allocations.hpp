#pragma once
// Counts the heap allocations made through operator new in the program that links
// tests/allocations.cpp, so a test can show that a step, a query or a sequence allocates
// nothing, and a benchmark can report how many it makes.
#include <cstdint>

namespace test {

std::uint64_t allocations();  // allocations through any form of operator new since the start
bool allocations_counted();   // false under the sanitizers, whose allocator cannot be replaced

// Allocations made while running `f`.
template <class F>
std::uint64_t allocations_in(F&& f) {
    std::uint64_t before = allocations();
    f();
    return allocations() - before;
}

}  // namespace test
