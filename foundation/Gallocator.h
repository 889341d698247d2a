// Pool_Static: a pool of fixed-size cells for one element type; gallocator_static: the allocator that uses it.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>

#include "foundation/Gexception.h"
#include "foundation/Gwcriticalsection.h"

#if defined(__SANITIZE_ADDRESS__)
#define TESSARU_POOL_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSARU_POOL_POISONING 1
#endif
#endif
#ifdef TESSARU_POOL_POISONING
#include <sanitizer/asan_interface.h>
#endif

namespace pool_layout {
constexpr unsigned kChunkSize = 8192;
// The link to the next chunk sits at the end of the chunk, after the cell area.
constexpr unsigned kCellArea = kChunkSize - sizeof(void*);

// Under AddressSanitizer, pool memory that no holder owns is poisoned, so that a use after free of a cell is
// reported as the heap would report it; elsewhere these do nothing.
inline void Poison([[maybe_unused]] const void* p, [[maybe_unused]] std::size_t n) {
#ifdef TESSARU_POOL_POISONING
    ASAN_POISON_MEMORY_REGION(p, n);
#endif
}
inline void Unpoison([[maybe_unused]] const void* p, [[maybe_unused]] std::size_t n) {
#ifdef TESSARU_POOL_POISONING
    ASAN_UNPOISON_MEMORY_REGION(p, n);
#endif
}
}  // namespace pool_layout

template <class T>
class Pool_Static {
public:
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "cells are only aligned as the heap aligns");

    Pool_Static() : elementSize_(sizeof(T) < sizeof(void*) ? sizeof(void*) : sizeof(T)) {
        if (elementSize_ > pool_layout::kCellArea) throw GException("Pool_Static: size of element is too big");
    }

    Pool_Static(const Pool_Static&) = delete;
    Pool_Static& operator=(const Pool_Static&) = delete;

    ~Pool_Static() {
        while (chunks_ != nullptr) {
            pool_layout::Unpoison(chunks_, pool_layout::kCellArea);
            char* next = ChunkLink(chunks_);
            ::operator delete(chunks_);
            chunks_ = next;
        }
    }

    void* Allocate() {
        GLock hold(lock_);
        if (freeList_ == nullptr) Grow();
        char* cell = freeList_;
        pool_layout::Unpoison(cell, elementSize_);
        freeList_ = CellLink(cell);
        return cell;
    }

    void Free(void* p) {
        GLock hold(lock_);
        char* cell = static_cast<char*>(p);
        SetLink(cell, freeList_);  // on a cell freed twice, a write to poisoned memory
        pool_layout::Poison(cell, elementSize_);
        freeList_ = cell;
    }

    void Grow() {
        GLock hold(lock_);
        char* chunk = static_cast<char*>(::operator new(pool_layout::kChunkSize));
        SetLink(chunk + pool_layout::kCellArea, chunks_);
        chunks_ = chunk;
        const unsigned cells = pool_layout::kCellArea / elementSize_;
        for (unsigned i = 0; i < cells; ++i) {
            char* cell = chunk + i * elementSize_;
            SetLink(cell, freeList_);
            freeList_ = cell;
        }
        // The chunk link stays readable: the leak checker follows no pointer kept in poisoned memory.
        pool_layout::Poison(chunk, pool_layout::kCellArea);
    }

    unsigned ElementSize() const { return elementSize_; }
    unsigned CellsPerChunk() const { return pool_layout::kCellArea / elementSize_; }

private:
    // Links go through memcpy: a cell of an odd size holds its link unaligned.
    static char* CellLink(const char* cell) {
        char* link;
        std::memcpy(&link, cell, sizeof link);
        return link;
    }
    static char* ChunkLink(const char* chunk) { return CellLink(chunk + pool_layout::kCellArea); }
    static void SetLink(char* where, char* link) { std::memcpy(where, &link, sizeof link); }

    GSysCriticalSection lock_;
    unsigned elementSize_;
    char* chunks_ = nullptr;
    char* freeList_ = nullptr;
};

template <class T>
class gallocator_static {
public:
    using value_type = T;
    template <class U>
    struct rebind {
        using other = gallocator_static<U>;
    };

    gallocator_static() noexcept = default;
    template <class U>
    gallocator_static(const gallocator_static<U>&) noexcept {}

    // The one pool of T for the whole process. It is never destroyed, so a cell held by a static object that
    // is destroyed late at exit still points into live memory.
    static Pool_Static<T>& Pool() {
        static Pool_Static<T>* const pool = new Pool_Static<T>();
        return *pool;
    }

    T* allocate(std::size_t n) {
        if (n == 1) return static_cast<T*>(Pool().Allocate());
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(::operator new[](n * sizeof(T)));
    }

    void deallocate(T* p, std::size_t n) noexcept {
        if (n == 1)
            Pool().Free(p);
        else
            ::operator delete[](p);
    }

    template <class U>
    bool operator==(const gallocator_static<U>&) const noexcept {
        return true;
    }
};
