/*
 * Replaces the global operator new and delete with versions on top of malloc that count
 * allocations. The switch is per thread, so other threads do not disturb a measurement, while the
 * count is one shared atomic. Both helpers return memory that free accepts, which lets every form
 * of delete be the same call.
 */
#include "CountingAllocator.h"

#include <cstdlib>
#include <new>

namespace engine_test
{
thread_local bool countingThisThread = false;
std::atomic<long> allocationCount { 0 };
}

namespace
{
void* allocate (std::size_t size)
{
    if (engine_test::countingThisThread)
        engine_test::allocationCount.fetch_add (1);
    // malloc (0) may return null, which would look like a failure here, so an empty request takes
    // one byte.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t align)
{
    if (engine_test::countingThisThread)
        engine_test::allocationCount.fetch_add (1);
    const auto a = (std::size_t) align;
    // The size is rounded up to a multiple of the alignment, as aligned_alloc expects: 20 bytes at
    // alignment 16 become 32.
    if (void* p = std::aligned_alloc (a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
