// Stream growth, reading and writing, the external allocation callbacks and their failure, whole-file loading.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "foundation/Gmemorystream.h"
#include "tests/foundation/TempFolder.h"

namespace {

// Copies the bytes from Data up to Size, whatever the position is.
std::string Contents(GBaseMemoryStream& s) { return std::string(s.Data(), s.Size()); }

// Capacity grows in steps of 8192. The first byte reserves 8192, filling exactly 8192 keeps it,
// and byte 8193 moves it to 16384, with the earlier bytes carried over.
TEST(GMemoryStream, GrowsInWholeStepsKeepingItsBytes) {
    GMemoryStream s;
    EXPECT_EQ(s.Data(), nullptr);
    EXPECT_EQ(s.Size(), 0u);
    EXPECT_EQ(s.Position(), 0u);
    EXPECT_EQ(s.Capacity(), 0u);

    std::vector<char> bytes(8193);
    // i * 7 narrowed to char gives a varying pattern, so memcmp would notice shifted or lost
    // bytes.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    s.Write(bytes.data(), 1);
    EXPECT_EQ(s.Capacity(), 8192u);
    s.Write(bytes.data() + 1, 8191);
    EXPECT_EQ(s.Capacity(), 8192u);
    s.Write(bytes.data() + 8192, 1);
    EXPECT_EQ(s.Capacity(), 16384u);
    EXPECT_EQ(s.Size(), 8193u);
    EXPECT_EQ(std::memcmp(s.Data(), bytes.data(), bytes.size()), 0);
}

TEST(GMemoryStream, SizedConstruction) {
    struct Case {
        unsigned n, capacity;
    };
    // Sized construction sets the length, leaves the position at 0 and rounds capacity up to a
    // multiple of 8192: 1 gives 8192, 8193 gives 16384, and 16384 stays.
    for (Case c : {Case{16384, 16384}, {1, 8192}, {8193, 16384}}) {
        GMemoryStream s(c.n);
        EXPECT_EQ(s.Size(), c.n);
        EXPECT_EQ(s.Position(), 0u);
        EXPECT_EQ(s.Capacity(), c.capacity) << "size " << c.n;
    }
}

TEST(GMemoryStream, ClearKeepsTheStorage) {
    GMemoryStream s;
    s.WriteString("abc");
    char* storage = s.Data();
    // Clear resets length and position but keeps the block, so refilling 8192 bytes lands at the
    // same address.
    s.Clear();
    EXPECT_EQ(s.Size(), 0u);
    EXPECT_EQ(s.Position(), 0u);
    std::vector<char> full(8192, 'x');
    s.Write(full.data(), 8192);
    EXPECT_EQ(s.Data(), storage);
    EXPECT_EQ(s.Capacity(), 8192u);
}

TEST(GMemoryStream, ReadStopsAtTheLength) {
    GMemoryStream s;
    s.WriteString("0123456789");
    char out[16] = {};
    // WriteString left the position at the end (10), so a read there returns 0.
    EXPECT_EQ(s.Read(out, 4), 0u) << "at the length nothing is left";
    s.Seek(6);
    // From position 6 only 4 of the 10 requested bytes exist. Read returns 4 and moves the
    // position to 10.
    EXPECT_EQ(s.Read(out, 10), 4u);
    EXPECT_EQ(std::string(out, 4), "6789");
    EXPECT_EQ(s.Position(), 10u);
    s.Seek(20000);
    EXPECT_EQ(s.Read(out, 10), 0u) << "a position past the capacity reads nothing";
}

TEST(GMemoryStream, SetSizeMovesThePositionResizeDoesNot) {
    GMemoryStream s;
    s.WriteString("0123456789");
    // Resize changes only the length and leaves the position at 10, past it. SetSize also pulls
    // the position down to the new length.
    s.Resize(4);
    EXPECT_EQ(s.Size(), 4u);
    EXPECT_EQ(s.Position(), 10u);
    s.SetSize(3);
    EXPECT_EQ(s.Size(), 3u);
    EXPECT_EQ(s.Position(), 3u);
}

TEST(GMemoryStream, WriteStringWritesNoTerminator) {
    GMemoryStream s;
    EXPECT_EQ(s.WriteString("abc"), 3u);
    EXPECT_EQ(s.Size(), 3u);
    EXPECT_EQ(Contents(s), "abc");
}

TEST(GMemoryStream, WriteAfterSeekPastTheCapacityGrows) {
    GMemoryStream s;
    // A write at 9000 extends the length to 9001 and rounds the capacity up to the next step,
    // 16384.
    s.Seek(9000);
    s.WriteString("z");
    EXPECT_EQ(s.Size(), 9001u);
    EXPECT_EQ(s.Capacity(), 16384u);
    EXPECT_EQ(*s.At(9000), 'z');
}

TEST(GMemoryStream, SizesBeyond32BitsAreRefusedNotWrapped) {
    GMemoryStream s;
    s.WriteString("abc");
    // Writing 2 bytes at 0xFFFFFFFF would need a length past 32 bits. Both this write and the
    // Reserve throw bad_alloc and leave length 3 and capacity 8192.
    s.Seek(0xFFFFFFFFu);
    EXPECT_THROW(s.WriteString("xy"), std::bad_alloc);
    EXPECT_THROW(s.Reserve(0xFFFFFFFFu), std::bad_alloc) << "the growth step would round past 32 bits";
    EXPECT_EQ(s.Size(), 3u);
    EXPECT_EQ(s.Capacity(), 8192u);
}

TEST(GMemoryStream, AttachCutsLengthAndPosition) {
    GMemoryStream s;
    s.WriteString("0123456789");
    char* old = s.Data();
    char* buffer = new char[4];
    std::memcpy(buffer, "abcd", 4);
    // Attach sets length, position and capacity all to the buffer's 4 bytes.
    s.Attach(buffer, 4);  // the stream owns it from now on; the old storage is the caller's
    EXPECT_EQ(s.Size(), 4u);
    EXPECT_EQ(s.Position(), 4u);
    EXPECT_EQ(s.Capacity(), 4u);
    EXPECT_EQ(Contents(s), "abcd");
    // The earlier block came from the stream's own storage and is freed here with delete[].
    delete[] old;
}

TEST(GMemoryStream, CopyFromWholeSourceWithCountZero) {
    GMemoryStream source;
    source.WriteString("payload");
    GMemoryStream target;
    target.WriteString("head:");
    // A count of 0 copies the whole source even though its position sits at its end (7). The bytes
    // go after "head:", leaving the target position at 5 + 7 = 12.
    EXPECT_EQ(target.CopyFrom(source, 0), 7u);
    EXPECT_EQ(Contents(target), "head:payload");
    EXPECT_EQ(target.Position(), 12u);
}

TEST(GMemoryStream, CopyFromCountsOnlyDeliveredBytes) {
    GMemoryStream source;
    source.WriteString("abcdef");
    source.Seek(4);
    GMemoryStream target;
    // The source is at position 4 of 6, so a request for 10 delivers only "ef" and returns 2.
    EXPECT_EQ(target.CopyFrom(source, 10), 2u);
    EXPECT_EQ(Contents(target), "ef");
    EXPECT_EQ(target.Position(), 2u);
}

// The main window's callbacks: a block twice the wanted size.
int g_allocations = 0;
// Collects each block handed to ArrayRelease, null included. ShortAllocator also records its own
// block here so the test can free it.
std::vector<void*> g_released;

// Doubles the requested size and returns a block that large, so the stream's capacity becomes
// twice the request.
void DoublingAllocator(char** block, unsigned* size) {
    ++g_allocations;
    *size *= 2;
    *block = new char[*size];
}
// Counts the call and returns no block, leaving the size untouched.
void NullAllocator(char** block, unsigned*) {
    ++g_allocations;
    *block = nullptr;
}
// Returns a block one byte shorter than requested.
void ShortAllocator(char** block, unsigned* size) {
    ++g_allocations;
    *size -= 1;
    *block = new char[*size];
    g_released.push_back(*block);  // the stream must not keep it; the test releases it
}
// Records the pointer before freeing it with delete[], which matches the new[] of the allocators.
void ArrayRelease(void* block) {
    g_released.push_back(block);
    delete[] static_cast<char*>(block);
}

// SetUp zeroes the counters, and TearDown removes both callbacks so later tests start without
// them.
class ExternalStream : public ::testing::Test {
protected:
    void SetUp() override {
        g_allocations = 0;
        g_released.clear();
    }
    void TearDown() override {
        SetStreamAllocator(nullptr);
        SetStreamDeallocator(nullptr);
    }
};

// Reserve(256) becomes 512 through doubling, and writing at 600 needs 601 bytes, which become
// 1202. The first growth hands back the null storage, the second hands back the 512-byte block,
// and the destructor hands back the 1202-byte one.
TEST_F(ExternalStream, CallbackDecidesTheCapacityAndOldBlocksGoBack) {
    SetStreamAllocator(DoublingAllocator);
    SetStreamDeallocator(ArrayRelease);
    {
        GExternalAllocateStream s;
        s.Reserve(256);
        EXPECT_EQ(s.Capacity(), 512u);
        s.WriteString("keep");
        char* first = s.Data();
        s.Seek(600);
        s.WriteString("!");
        EXPECT_EQ(s.Capacity(), 2 * 601u);
        EXPECT_EQ(std::string(s.Data(), 4), "keep");
        ASSERT_EQ(g_released.size(), 2u);
        EXPECT_EQ(g_released[0], nullptr) << "the empty stream's null storage is handed back too";
        EXPECT_EQ(g_released[1], first);
    }
    EXPECT_EQ(g_released.size(), 3u) << "the destructor hands back the last block";
}

TEST_F(ExternalStream, WithoutAllocatorTheFirstWriteFails) {
    GExternalAllocateStream s;
    // With no allocator callback set, the first write throws bad_alloc and no storage is kept.
    EXPECT_THROW(s.WriteString("a"), std::bad_alloc);
    EXPECT_EQ(s.Data(), nullptr);
    EXPECT_EQ(s.Capacity(), 0u);
}

TEST_F(ExternalStream, RefusedBlockLeavesTheStreamAsItWas) {
    SetStreamDeallocator(ArrayRelease);
    SetStreamAllocator(DoublingAllocator);
    GExternalAllocateStream s;
    s.WriteString("abc");
    char* data = s.Data();
    const unsigned capacity = s.Capacity();
    // Clearing here means only blocks released during the refusals are counted.
    g_released.clear();

    // A null block and a block shorter than requested are both refused. Reserve throws
    // EStreamNoMemory with code 0 and flag true, and data, length, position and capacity stay as
    // they were.
    for (GStreamAllocateFunc refusing : {NullAllocator, ShortAllocator}) {
        SetStreamAllocator(refusing);
        try {
            s.Reserve(5000);
            FAIL() << "no exception";
        } catch (const EStreamNoMemory& e) {
            EXPECT_STREQ(e.what(), "memory not allocated");
            EXPECT_EQ(e.Code(), 0);
            EXPECT_TRUE(e.Flag());
        }
        EXPECT_EQ(s.Data(), data);
        EXPECT_EQ(s.Size(), 3u);
        EXPECT_EQ(s.Position(), 3u);
        EXPECT_EQ(s.Capacity(), capacity);
    }
    // ArrayRelease never ran, so the single entry is ShortAllocator's own record of its block,
    // which the test frees here.
    ASSERT_EQ(g_released.size(), 1u) << "only the short block was made, and the stream gave none back";
    delete[] static_cast<char*>(g_released[0]);
}

using LoadFile = TempFolder;

TEST_F(LoadFile, BytesArriveUnchangedAndTheStorageGrowsInSteps) {
    std::string bytes(10000, 'q');
    // A CR/LF mix at offset 100 must arrive unchanged. The 10000 bytes leave the position at 10000
    // and round capacity to 16384.
    bytes.replace(100, 4, "\r\n\n\r");
    const std::string path = Write("f.bin", bytes);
    GMemoryStream s;
    LoadFromFile(s, path.c_str());
    EXPECT_EQ(s.Size(), 10000u);
    EXPECT_EQ(s.Position(), 10000u);
    EXPECT_EQ(s.Capacity(), 16384u);
    EXPECT_EQ(Contents(s), bytes);
}

TEST_F(LoadFile, FileFillingTheStorageGrowsItOnceMore) {
    // A file of exactly 8192 bytes still ends with capacity 16384, not 8192.
    const std::string path = Write("f.bin", std::string(8192, 'q'));
    GMemoryStream s;
    LoadFromFile(s, path.c_str());
    EXPECT_EQ(s.Size(), 8192u);
    EXPECT_EQ(s.Capacity(), 16384u);
}

TEST_F(LoadFile, LoadsFromThePositionOn) {
    const std::string path = Write("f.txt", "tail");
    GMemoryStream s;
    s.WriteString("head");
    LoadFromFile(s, path.c_str());
    EXPECT_EQ(Contents(s), "headtail");
    s.Seek(2);
    // After the first load the position is 8. From position 2, "tail" overwrites bytes 2 to 5 and
    // gives "hetailil". The position is then 6, which the next load starts from.
    LoadFromFile(s, path.c_str());
    EXPECT_EQ(Contents(s), "hetailil");
    s.Resize(1);  // the position stays at 6, past the length
    LoadFromFile(s, path.c_str());
    EXPECT_EQ(s.Size(), 10u) << "the length covers the bytes loaded past it";
    EXPECT_EQ(std::string(s.At(6), 4), "tail");
}

// An empty file adds no bytes and allocates no storage.
TEST_F(LoadFile, EmptyFileLeavesTheStreamUnchanged) {
    const std::string path = Write("empty", "");
    GMemoryStream s;
    LoadFromFile(s, path.c_str());
    EXPECT_EQ(s.Data(), nullptr);
    EXPECT_EQ(s.Size(), 0u);
    EXPECT_EQ(s.Capacity(), 0u);
}

// Only a regular file loads; a pipe without a writer and an endless device are refused without a wait or a read.
TEST_F(LoadFile, WhatIsNoRegularFileIsALoadError) {
    const std::string pipe = PathOf("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // The missing path, the folder, the writerless pipe and the two devices must each throw
    // EStreamSome with "load error" and flag true, and leave the length at 0.
    for (const std::string& path :
         {dir_ + "/missing", dir_, pipe, std::string("/dev/zero"), std::string("/dev/null")}) {
        GMemoryStream s;
        try {
            LoadFromFile(s, path.c_str());
            FAIL() << "no exception for " << path;
        } catch (const EStreamSome& e) {
            EXPECT_STREQ(e.what(), "load error") << path;
            EXPECT_TRUE(e.Flag());
        }
        EXPECT_EQ(s.Size(), 0u);
    }
}

}  // namespace
