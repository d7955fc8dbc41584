#pragma once
// Counts the heap allocations made through operator new in this test program, so a test can
// show that a step or a query allocates nothing.
#include <cstdint>

namespace test {
std::uint64_t allocations();

// Allocations made while running `f`.
template <class F>
std::uint64_t allocations_in(F&& f) {
    std::uint64_t before = allocations();
    f();
    return allocations() - before;
}
}  // namespace test
