// Under AddressSanitizer a cell given back to its pool is poisoned: a use after free of a pooled node is reported.
#include <gtest/gtest.h>

#include <map>

#include "foundation/Gallocator.h"

namespace {

struct Node {
    // The volatile read in ReadAfterErase touches value[2] of this node, which lies inside the
    // freed cell.
    long value[4];
};

using PooledMap = std::map<int, Node, std::less<int>, gallocator_static<std::pair<const int, Node>>>;

// Reads through a reference to a map node whose cell erase has handed back to the pool. The
// volatile load keeps the read from being optimised away, so the sanitizer sees it.
long ReadAfterErase() {
    PooledMap map;
    map[1] = Node{{7, 7, 7, 7}};
    const Node& held = map.at(1);
    map.erase(1);
    return *static_cast<const volatile long*>(&held.value[2]);
}

TEST(PoolPoisoningDeathTest, UseAfterFreeOfAPooledCellIsReported) {
    EXPECT_DEATH(ReadAfterErase(), "use-after-poison") << "a map node read after its erase";

    // Handing the same cell back a second time is also expected to die with the poison report.
    EXPECT_DEATH(
        {
            Pool_Static<Node> pool;
            void* cell = pool.Allocate();
            pool.Free(cell);
            pool.Free(cell);
        },
        "use-after-poison")
        << "a cell freed twice";
}

TEST(PoolPoisoning, ACellHandedOutAgainIsWholeAndUsable) {
    Pool_Static<Node> pool;
    auto* cell = static_cast<Node*>(pool.Allocate());
    pool.Free(cell);
    auto* again = static_cast<Node*>(pool.Allocate());
    // The freed cell is the next one handed out, and after reuse its whole body can be written
    // without a report.
    ASSERT_EQ(again, cell);
    *again = Node{{1, 2, 3, 4}};
    EXPECT_EQ(again->value[3], 4);
    pool.Free(again);
}

}  // namespace
