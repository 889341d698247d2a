// GStream: the byte-stream interface; GBaseMemoryStream over one buffer; GMemoryStream and GExternalAllocateStream.
#pragma once

#include <cstdint>

#include "foundation/Gexception.h"

class GStream {
public:
    virtual ~GStream() = default;
    virtual void Attach(char* buffer, unsigned capacity) = 0;
    virtual char* Data() = 0;
    virtual void Seek(unsigned position) = 0;
    virtual unsigned Position() = 0;
    virtual void SetSize(unsigned length) = 0;
    virtual unsigned Size() = 0;
    virtual unsigned Read(char* destination, unsigned count) = 0;
    virtual unsigned Write(const char* source, unsigned count) = 0;
    virtual unsigned WriteString(const char* text) = 0;
    virtual unsigned CopyFrom(GStream& source, unsigned count) = 0;
    virtual unsigned Capacity() = 0;
    virtual void Clear() = 0;
};

class GBaseMemoryStream : public GStream {
public:
    GBaseMemoryStream() = default;
    GBaseMemoryStream(const GBaseMemoryStream&) = delete;
    GBaseMemoryStream& operator=(const GBaseMemoryStream&) = delete;

    void Attach(char* buffer, unsigned capacity) override;
    char* Data() override { return data_; }
    void Seek(unsigned position) override { position_ = position; }
    unsigned Position() override { return position_; }
    void SetSize(unsigned length) override;
    unsigned Size() override { return length_; }
    unsigned Read(char* destination, unsigned count) override;
    unsigned Write(const char* source, unsigned count) override;
    unsigned WriteString(const char* text) override;
    unsigned CopyFrom(GStream& source, unsigned count) override;
    unsigned Capacity() override { return capacity_; }
    void Clear() override;

    // Makes the capacity at least n, keeping the first length bytes.
    virtual void Reserve(unsigned n) = 0;
    virtual void Resize(unsigned n);
    virtual char* At(unsigned offset) { return data_ + offset; }

protected:
    // Where a write of count bytes at the position ends; a sum past 32 bits can never be held.
    unsigned EndOfWrite(unsigned count) const;
    void AdvanceWrite(unsigned count);

    char* data_ = nullptr;
    unsigned length_ = 0;
    unsigned position_ = 0;
    unsigned capacity_ = 0;
};

class GMemoryStream : public GBaseMemoryStream {
public:
    static constexpr unsigned kGrowthStep = 8192;

    GMemoryStream() = default;
    explicit GMemoryStream(unsigned n);
    ~GMemoryStream() override;

    void Reserve(unsigned n) override;

private:
    unsigned growthStep_ = kGrowthStep;
};

// Process-wide storage callbacks of GExternalAllocateStream.
// The allocator gets the capacity wanted in *size, stores a block in *block and may raise *size to its real size.
using GStreamAllocateFunc = void (*)(char** block, unsigned* size);
using GStreamFreeFunc = void (*)(void* block);

void SetStreamAllocator(GStreamAllocateFunc allocate);
void SetStreamDeallocator(GStreamFreeFunc release);

class GExternalAllocateStream : public GBaseMemoryStream {
public:
    GExternalAllocateStream() = default;
    ~GExternalAllocateStream() override;

    void Reserve(unsigned n) override;
};

class EStreamException : public GException {
public:
    explicit EStreamException(const char* message) : GException(0, message, true) {}
};

class EStreamSome : public EStreamException {
public:
    using EStreamException::EStreamException;
};

class EStreamNoMemory : public EStreamException {
public:
    using EStreamException::EStreamException;
};

// Writes the whole file into the stream from its position on.
void LoadFromFile(GBaseMemoryStream& stream, const char* path);
