/*
 * Backs the stream interface with one contiguous buffer: reads, writes and copies move position_
 * through data_ and push length_ forward, while each subclass's Reserve decides how the buffer
 * grows. GMemoryStream owns its buffer through new[] and rounds every growth up to its step.
 * GExternalAllocateStream gets and gives back blocks through process-wide callbacks, which
 * SetStreamAllocator and SetStreamDeallocator install before its first growth. LoadFromFile feeds
 * a regular file into any such stream in fixed blocks.
 */
#include "foundation/Gmemorystream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "foundation/Sysutils.h"

namespace {

// Null until set; with no allocator, GExternalAllocateStream::Reserve raises std::bad_alloc.
GStreamAllocateFunc g_allocate = nullptr;
GStreamFreeFunc g_free = nullptr;

// Size of each read in LoadFromFile, held on the stack.
constexpr unsigned kFileBlock = 65536;

}  // namespace

void SetStreamAllocator(GStreamAllocateFunc allocate) { g_allocate = allocate; }

void SetStreamDeallocator(GStreamFreeFunc release) { g_free = release; }

// Takes buffer as the storage as it is, and clamps length and position so that length <= capacity
// and position <= length still hold.
void GBaseMemoryStream::Attach(char* buffer, unsigned capacity) {
    data_ = buffer;
    capacity_ = capacity;
    length_ = std::min(length_, capacity_);
    position_ = std::min(position_, length_);
}

// A position past the new length is moved to the end, e.g. position 10 after SetSize(4) becomes 4.
void GBaseMemoryStream::SetSize(unsigned length) {
    Resize(length);
    position_ = std::min(position_, length);
}

// Copies at most the bytes between position and length; at or past the end it returns 0 and leaves
// destination untouched.
unsigned GBaseMemoryStream::Read(char* destination, unsigned count) {
    if (position_ >= length_) return 0;
    const unsigned copied = std::min(count, length_ - position_);
    std::memcpy(destination, data_ + position_, copied);
    position_ += copied;
    return copied;
}

// Summed in 64 bits so that, e.g., position 0xFFFFFFF0 plus 0x20 is caught as past UINT32_MAX
// instead of wrapping to 0x10.
unsigned GBaseMemoryStream::EndOfWrite(unsigned count) const {
    const uint64_t end = uint64_t{position_} + count;
    if (end > UINT32_MAX) throw std::bad_alloc();
    return static_cast<unsigned>(end);
}

// Length only grows: a write inside the existing data leaves it as it was.
void GBaseMemoryStream::AdvanceWrite(unsigned count) {
    position_ += count;
    length_ = std::max(length_, position_);
}

// Reserve runs before the copy so data_ has room for position + count bytes; the copy is skipped
// for count 0, where data_ may still be null.
unsigned GBaseMemoryStream::Write(const char* source, unsigned count) {
    const unsigned end = EndOfWrite(count);
    if (end > capacity_) Reserve(end);
    if (count != 0) std::memcpy(data_ + position_, source, count);
    AdvanceWrite(count);
    return count;
}

unsigned GBaseMemoryStream::WriteString(const char* text) {
    return Write(text, static_cast<unsigned>(std::strlen(text)));
}

// A count of 0 means the whole source: it is rewound and its full size is asked for, so the
// source's position changes.
unsigned GBaseMemoryStream::CopyFrom(GStream& source, unsigned count) {
    if (count == 0) {
        source.Seek(0);
        count = source.Size();
    }
    const unsigned end = EndOfWrite(count);
    if (end > capacity_) Reserve(end);
    // Only what the source delivered becomes part of this stream; the rest of the room holds nothing of the source.
    const unsigned delivered = count == 0 ? 0 : source.Read(data_ + position_, count);
    AdvanceWrite(delivered);
    return delivered;
}

// Keeps the storage and its capacity; only the markers go back to zero.
void GBaseMemoryStream::Clear() {
    position_ = 0;
    length_ = 0;
}

// Length is set only after Reserve, so it never exceeds the capacity.
void GBaseMemoryStream::Resize(unsigned n) {
    Reserve(n);
    length_ = n;
}

GMemoryStream::GMemoryStream(unsigned n) { Resize(n); }

GMemoryStream::~GMemoryStream() {
    delete[] data_;
    data_ = nullptr;
    length_ = 0;
    capacity_ = 0;
}

// Rounds n up to a multiple of the growth step, e.g. n = 10000 with step 8192 gives 16384; only
// the first length_ bytes move to the new block.
void GMemoryStream::Reserve(unsigned n) {
    if (capacity_ >= n) return;
    const uint64_t rounded = (uint64_t{n} + growthStep_ - 1) / growthStep_ * growthStep_;
    // A rounded size beyond 32 bits cannot be held in capacity_.
    if (rounded > UINT32_MAX) throw std::bad_alloc();
    char* block = new char[rounded];
    if (length_ != 0) std::memcpy(block, data_, length_);
    delete[] data_;
    data_ = block;
    capacity_ = static_cast<unsigned>(rounded);
}

GExternalAllocateStream::~GExternalAllocateStream() {
    if (g_free != nullptr) g_free(data_);
}

// The allocator may hand back more than asked, and that real size becomes the capacity; a null or
// too small block raises EStreamNoMemory before data_ changes.
void GExternalAllocateStream::Reserve(unsigned n) {
    if (capacity_ >= n) return;
    if (g_allocate == nullptr) throw std::bad_alloc();
    char* block = nullptr;
    unsigned size = n;
    g_allocate(&block, &size);
    if (block == nullptr || size < n) throw EStreamNoMemory("memory not allocated");
    if (length_ != 0) std::memcpy(block, data_, length_);
    char* old = data_;
    data_ = block;
    capacity_ = size;
    // The old block is released only after its bytes are copied into the new one.
    if (g_free != nullptr) g_free(old);
}

void LoadFromFile(GBaseMemoryStream& stream, const char* path) {
    // Only a regular file is a file to load: a folder fails at its first read, a device may never end, a pipe waits.
    const FileHandle file = OpenRegularFileHandle(path);
    if (!file.IsOpen()) throw EStreamSome("load error");

    char block[kFileBlock];
    bool any = false;
    for (;;) {
        // A read cut short by a signal is retried; any other failure raises EStreamSome, and 0
        // marks the end of the file.
        const ssize_t got = ::read(file.Get(), block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw EStreamSome("on end of read file");
        if (got == 0) break;
        any = true;
        // Each block lands at the stream's current position, so the file is written after whatever
        // the position pointed at.
        stream.Write(block, static_cast<unsigned>(got));
    }
    // As when the file is read byte by byte: a last byte that fills the storage grows it once more.
    if (any && stream.Position() >= stream.Capacity()) stream.Reserve(stream.Position() + 1);
}
