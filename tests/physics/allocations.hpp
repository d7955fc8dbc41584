#pragma once
// Counts the heap allocations made through operator new in this test program, so a test can
// show that a step or a query allocates nothing. Tests that need it skip themselves when
// allocations_counted() is false.
#include <cstdint>

namespace test {
std::uint64_t allocations();
bool allocations_counted();  // false under the sanitizers, whose allocator cannot be replaced

// Allocations made while running `f`.
template <class F>
std::uint64_t allocations_in(F&& f) {
    std::uint64_t before = allocations();
    f();
    return allocations() - before;
}
}  // namespace test
