// The cell pool's hand-out order, its chunk size, the heap path of the allocator, and the exception's message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Gallocator.h"
#include "foundation/Gexception.h"
#include "foundation/Gstring.h"
#include "foundation/Gwcriticalsection.h"

namespace {

constexpr unsigned kPointer = sizeof(void*);
// The tests treat a chunk as 8192 bytes, one pointer of which is not cell space. With 8-byte
// pointers, 8184 bytes remain for cells.
constexpr unsigned kCellArea = 8192 - kPointer;

struct Cell16 {
    char bytes[16];
};
// CellWhole fills the cell area exactly, and CellTooBig is one byte over it.
struct CellWhole {
    char bytes[kCellArea];
};
struct CellTooBig {
    char bytes[kCellArea + 1];
};

TEST(PoolStatic, FreshChunkHandsOutCellsFromTheTopDown) {
    Pool_Static<Cell16> pool;
    char* first = static_cast<char*>(pool.Allocate());
    char* second = static_cast<char*>(pool.Allocate());
    EXPECT_EQ(second, first - 16) << "the second cell lies just below the first";
    // With 8-byte pointers, 8184 / 16 gives 511 cells, and the leftover 8 bytes are never handed
    // out.
    const unsigned cells = kCellArea / 16;
    // The first cell is the last one of the cell area: the chunk starts (cells - 1) cells below it.
    char* chunkStart = first - (cells - 1) * 16;
    // Cells count down from the top. With 511 cells, i = 2 lies at chunkStart + (511 - 1 - 2) * 16
    // = chunkStart + 8128.
    for (unsigned i = 2; i < cells; ++i) EXPECT_EQ(pool.Allocate(), chunkStart + (cells - 1 - i) * 16);
    char* next = static_cast<char*>(pool.Allocate());
    // Once all cells of the first chunk are taken, the next cell must lie outside the 8192 bytes
    // starting at chunkStart.
    EXPECT_TRUE(next < chunkStart || next >= chunkStart + 8192) << "the chunk is exhausted, a new one serves";
}

// Freed cells are handed out last-in first-out: b was freed last and comes back first.
TEST(PoolStatic, FreedCellIsHandedOutFirst) {
    Pool_Static<Cell16> pool;
    void* a = pool.Allocate();
    void* b = pool.Allocate();
    pool.Free(a);
    pool.Free(b);
    EXPECT_EQ(pool.Allocate(), b);
    EXPECT_EQ(pool.Allocate(), a);
}

TEST(PoolStatic, CellsAreAtLeastAPointerWide) {
    Pool_Static<char> pool;
    // A char is narrower than a pointer, so each cell is widened to a pointer; with 8-byte
    // pointers that gives 8184 / 8 = 1023 cells per chunk.
    EXPECT_EQ(pool.ElementSize(), kPointer);
    EXPECT_EQ(pool.CellsPerChunk(), kCellArea / kPointer);
}

TEST(PoolStatic, ElementFillingTheCellAreaGetsOneCellPerChunk) {
    Pool_Static<CellWhole> pool;
    EXPECT_EQ(pool.CellsPerChunk(), 1u);
    void* a = pool.Allocate();
    void* b = pool.Allocate();
    EXPECT_NE(a, b);
    // Writing both elements end to end checks that each one-cell chunk holds the whole element.
    std::memset(a, 1, sizeof(CellWhole));
    std::memset(b, 2, sizeof(CellWhole));
    pool.Free(a);
    pool.Free(b);
}

TEST(PoolStatic, ElementLargerThanTheCellAreaIsRefused) {
    try {
        // The pool's constructor itself throws, with code 0 and a false flag.
        Pool_Static<CellTooBig> pool;
        FAIL() << "no exception";
    } catch (const GException& e) {
        EXPECT_STREQ(e.what(), "Pool_Static: size of element is too big");
        EXPECT_EQ(e.Code(), 0);
        EXPECT_FALSE(e.Flag());
    }
}

TEST(GallocatorStatic, OnlySingleElementsComeFromThePool) {
    // Pool() returns the pool behind every gallocator_static<Cell16>, so the test can take cells
    // from it directly.
    Pool_Static<Cell16>& pool = gallocator_static<Cell16>::Pool();
    gallocator_static<Cell16> allocator;
    Cell16* one = allocator.allocate(1);
    allocator.deallocate(one, 1);
    EXPECT_EQ(pool.Allocate(), one) << "the single cell went back to the pool";

    pool.Free(one);  // now the head of the free list
    // Counts of 0 and 2 must bypass the pool. After each allocate, the pool still hands out `one`
    // first, and freeing it again restores the free list for the next round.
    for (size_t n : {size_t{0}, size_t{2}}) {
        Cell16* block = allocator.allocate(n);
        EXPECT_EQ(pool.Allocate(), one) << n << " elements must not take a cell";
        pool.Free(one);
        allocator.deallocate(block, n);  // the sanitizer checks that the block goes back to the heap
    }
}

TEST(GallocatorStatic, ContainersRunOnIt) {
    std::map<int, GString, std::less<int>, gallocator_static<std::pair<const int, GString>>> map;
    // 3000 map nodes need several chunks of the node pool, so growth across chunks is exercised.
    for (int i = 0; i < 3000; ++i) map.emplace(i, GString(40, static_cast<char>('a' + i % 26)));
    EXPECT_EQ(map.size(), 3000u);
    EXPECT_EQ(map.at(2999), GString(40, 'a' + 2999 % 26));
}

// Each thread takes 5000 cells, frees them in two rounds and keeps the third. Sorting all 20000
// kept addresses lets adjacent_find spot any cell given to two threads.
TEST(PoolStatic, ThreadsNeverShareACell) {
    Pool_Static<Cell16> pool;
    constexpr int kThreads = 4;
    constexpr int kCells = 5000;
    std::vector<std::vector<void*>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // mine binds to the thread's own vector, so no two threads push into the same vector.
        threads.emplace_back([&pool, &mine = taken[t]] {
            for (int round = 0; round < 3; ++round) {
                for (int i = 0; i < kCells; ++i) mine.push_back(pool.Allocate());
                if (round < 2) {
                    for (void* cell : mine) pool.Free(cell);
                    mine.clear();
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::vector<void*> all;
    for (const auto& mine : taken) all.insert(all.end(), mine.begin(), mine.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a cell was handed out twice";
    EXPECT_EQ(all.size(), size_t{kThreads} * kCells);
}

TEST(GSysCriticalSectionTest, ReentrantForItsHolderClosedToOthers) {
    GSysCriticalSection lock;
    lock.Enter();
    // The holder's second entry succeeds at once, while another thread's TryEnter fails as long as
    // it is held.
    EXPECT_TRUE(lock.TryEnter()) << "the holder enters again";
    bool otherGotIt = true;
    std::thread([&] { otherGotIt = lock.TryEnter(); }).join();
    EXPECT_FALSE(otherGotIt);
    // Two Leave calls balance the Enter and the successful TryEnter.
    lock.Leave();
    lock.Leave();
    std::thread([&] {
        otherGotIt = lock.TryEnter();
        if (otherGotIt) lock.Leave();
    }).join();
    EXPECT_TRUE(otherGotIt) << "free again after as many leaves as enters";
}

struct MessageCase {
    size_t length;
    size_t stored;
};

TEST(GExceptionMessage, CutTo254Characters) {
    // Messages up to 254 characters are kept whole, and longer ones are cut to 254; 300 characters
    // give 254.
    for (MessageCase c : {MessageCase{0, 0}, {253, 253}, {254, 254}, {255, 254}, {300, 254}}) {
        const std::string text(c.length, 'm');
        GException e(7, text.c_str(), true);
        EXPECT_EQ(std::string(e.what()), std::string(c.stored, 'm')) << "message of " << c.length;
    }
}

TEST(GExceptionMessage, Constructors) {
    // The code-only constructor leaves the message empty, and the text-only one sets code 0 and a
    // false flag.
    GException fromCode(5, false);
    EXPECT_STREQ(fromCode.what(), "");
    EXPECT_EQ(fromCode.Code(), 5);
    EXPECT_FALSE(fromCode.Flag());

    GException fromText("x");
    EXPECT_STREQ(fromText.what(), "x");
    EXPECT_EQ(fromText.Code(), 0);
    EXPECT_FALSE(fromText.Flag());

    GException copy = GException(-3, "y", true);
    EXPECT_STREQ(copy.what(), "y");
    EXPECT_EQ(copy.Code(), -3);
    EXPECT_TRUE(copy.Flag());
}

}  // namespace
