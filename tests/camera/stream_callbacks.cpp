/*
 * Installs or clears the process-wide stream storage callbacks; the allocator doubles the
 * requested size, writes the doubled size back, and allocates that many bytes with new[], which
 * Release frees with delete[].
 */
#include "stream_callbacks.h"

#include "foundation/Gmemorystream.h"

namespace {

void AllocateDouble(char** block, unsigned* size) {
    *size *= 2;
    *block = new char[*size];
}

void Release(void* block) { delete[] static_cast<char*>(block); }

}  // namespace

void InstallDoublingStreamCallbacks() {
    SetStreamAllocator(AllocateDouble);
    SetStreamDeallocator(Release);
}

void RemoveStreamCallbacks() {
    SetStreamAllocator(nullptr);
    SetStreamDeallocator(nullptr);
}
