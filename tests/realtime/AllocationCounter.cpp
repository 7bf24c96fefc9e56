/*
 * Counts heap operations per thread through two routes: the C allocation functions are reached
 * through __wrap_ and __real_ symbols, as the linker's --wrap option arranges, and the global
 * operator new and delete are replaced here so that they allocate through __real_malloc and
 * __real_posix_memalign. All counters and the counting flag are thread_local, so only the thread
 * that owns an AllocationScope is measured. A scope records the running totals when it is built
 * and turns counting on; its results are the growth since then. Only operator delete counts a
 * free: std::free has no wrapper here and is not counted.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
    // Thread-local so that allocations made by other threads while a scope is alive never show up
    // in its counts.
    thread_local bool counting = false;
    thread_local long allocationCount = 0;
    thread_local long deallocationCount = 0;

    void noteAllocation() noexcept { if (counting) ++allocationCount; }
    // Deleting a null pointer does nothing, so it is not counted as a deallocation.
    void noteDeallocation (void* p) noexcept { if (counting && p != nullptr) ++deallocationCount; }
}

extern "C"
{
    void* __real_malloc (size_t);
    void* __real_calloc (size_t, size_t);
    void* __real_realloc (void*, size_t);
    void* __real_aligned_alloc (size_t, size_t);
    int __real_posix_memalign (void**, size_t, size_t);

    void* __wrap_malloc (size_t size) { noteAllocation(); return __real_malloc (size); }
    void* __wrap_calloc (size_t n, size_t size) { noteAllocation(); return __real_calloc (n, size); }
    // Every realloc call counts as one allocation, whether it grows, shrinks or starts from a null
    // pointer.
    void* __wrap_realloc (void* p, size_t size) { noteAllocation(); return __real_realloc (p, size); }
    void* __wrap_aligned_alloc (size_t alignment, size_t size) { noteAllocation(); return __real_aligned_alloc (alignment, size); }
    int __wrap_posix_memalign (void** p, size_t alignment, size_t size) { noteAllocation(); return __real_posix_memalign (p, alignment, size); }
}

namespace
{
    void* allocate (std::size_t size)
    {
        noteAllocation();

        // Goes straight to __real_malloc rather than malloc, so one operator new is not counted
        // twice through __wrap_malloc. A zero-byte request is raised to one byte so that each new
        // returns its own non-null pointer.
        if (auto* p = __real_malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        noteAllocation();
        void* p = nullptr;

        // Aligned new is served by posix_memalign, whose memory std::free also accepts, so release
        // can handle both kinds; a non-zero return means failure and becomes std::bad_alloc.
        if (__real_posix_memalign (&p, static_cast<std::size_t> (alignment), size == 0 ? 1 : size) == 0)
            return p;

        throw std::bad_alloc();
    }

    void release (void* p) noexcept
    {
        noteDeallocation (p);
        // Freed with std::free, which has no wrapper here, so the release is counted once, by
        // noteDeallocation above.
        std::free (p);
    }
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
// The nothrow forms still count the attempt, and turn the bad_alloc of a failed allocation into a
// null return.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }

void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }

// Records the running totals before counting starts. Only one scope per thread at a time gives
// meaningful numbers: destroying any scope turns counting off for the whole thread.
AllocationScope::AllocationScope()
    : allocationsAtStart (allocationCount), deallocationsAtStart (deallocationCount)
{
    counting = true;
}

AllocationScope::~AllocationScope() { counting = false; }

// The totals are never reset, so each scope reports only what happened after it was built; e.g.
// totals 40 at start and 42 now give 2.
long AllocationScope::allocations() const { return allocationCount - allocationsAtStart; }
long AllocationScope::deallocations() const { return deallocationCount - deallocationsAtStart; }
