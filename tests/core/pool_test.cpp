/*
 * Checks that a pool gives out items through handles that stop resolving on release and stay dead
 * after their slot has gone to a new holder. The single test runs as one story on three items,
 * each step using the handles left by those before.
 */
#include "platform/core/pool.hpp"

#include <gtest/gtest.h>

#include <type_traits>

using platform::Pool;
using platform::PoolHandle;

namespace {

struct Walker {
    int id = 0;
};

// A handle is two numbers: copying one costs no heap block and no atomic.
static_assert(std::is_trivially_copyable_v<PoolHandle<Walker>> && sizeof(PoolHandle<Walker>) == 8);

TEST(PoolTest, HandlesGoStaleOnReleaseAndReuseBumpsTheGeneration) {
    Walker walkers[3] = {{0}, {1}, {2}};
    Pool<Walker> pool;
    for (auto& w : walkers) pool.add(w);

    auto a = pool.acquire();
    auto b = pool.acquire();
    ASSERT_FALSE(a.empty());
    ASSERT_NE(pool.resolve(a), nullptr);
    EXPECT_NE(pool.resolve(a), pool.resolve(b));
    Walker* first = pool.resolve(a);

    // Copied before the release, so its going stale shows that the pool decides, not a mark left
    // in the handle passed to release.
    auto copy = a;
    EXPECT_TRUE(pool.release(a));
    EXPECT_EQ(pool.resolve(a), nullptr);
    EXPECT_EQ(pool.resolve(copy), nullptr) << "every copy goes stale";
    EXPECT_FALSE(pool.release(copy)) << "a stale handle releases nothing";
    EXPECT_EQ(pool.in_use(), 1u);

    auto again = pool.acquire();
    EXPECT_EQ(again.slot, a.slot) << "the slot released last is handed out first";
    // Slot and item are the same as before, so only the generation tells the new handle from the
    // old.
    EXPECT_NE(again.generation, a.generation);
    EXPECT_EQ(pool.resolve(again), first);
    EXPECT_EQ(pool.resolve(a), nullptr) << "the old handle stays stale after the slot is reused";
    EXPECT_FALSE(pool.release(a));
    EXPECT_EQ(pool.resolve(again), first) << "and cannot release the new holder's item";

    // b and again are still out, so this takes the third and last item.
    auto c = pool.acquire();
    EXPECT_FALSE(c.empty());
    EXPECT_TRUE(pool.acquire().empty()) << "every item is out";
    EXPECT_EQ(pool.handle_at(c.slot), c);
    EXPECT_TRUE(pool.handle_at(99).empty());

    for (PoolHandle<Walker> odd : {PoolHandle<Walker>{}, PoolHandle<Walker>{99, 1}, PoolHandle<Walker>{b.slot, 0}})
        EXPECT_EQ(pool.resolve(odd), nullptr) << odd.slot << "/" << odd.generation;
}

}  // namespace
