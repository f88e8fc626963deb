/*
 * Replaces the program's global new and delete operators so that a test can count the heap
 * allocations of one thread. Every form of new goes through one of two helpers, which count the
 * request and then take memory from the C allocator; every form of delete hands it back with free.
 * The flag, thread id and counter are shared by the whole process, so one thread can be counted at
 * a time, and starting again resets the total.
 */
#include "CountingAllocator.h"

#include <cstdlib>
#include <new>

// The counting thread is kept as a plain id rather than in thread-local storage, whose first
// touch may itself allocate (and does under the sanitizers).
namespace
{
std::atomic<bool> counting { false };
std::atomic<pthread_t> countingThread {};
std::atomic<long> allocationCount { 0 };

// Runs before the memory is requested, so an attempt that fails is counted as well.
void count() noexcept
{
    if (testsupport::isCountingThisThread())
        allocationCount.fetch_add (1);
}

void* allocate (std::size_t size)
{
    count();
    // malloc may return null for zero bytes, which would look like a failure here, while new must
    // give a valid pointer even for an empty request.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t align)
{
    count();
    const auto a = (std::size_t) align;
    // The size is rounded up to a multiple of the alignment, as aligned_alloc traditionally
    // requires: 20 bytes at alignment 16 become (20 + 15) / 16 * 16 = 32.
    if (void* p = std::aligned_alloc (a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}
} // namespace

namespace testsupport
{
bool isCountingThisThread() noexcept
{
    return counting.load() && pthread_equal (countingThread.load(), pthread_self()) != 0;
}

void startCountingAllocations() noexcept
{
    allocationCount = 0;
    countingThread = pthread_self();
    // Set last, so a thread that sees the flag on also sees the new thread id and not that of an
    // earlier count.
    counting = true;
}

// The total is left alone and can still be read after counting stops.
void stopCountingAllocations() noexcept { counting = false; }
long countedAllocations() noexcept { return allocationCount.load(); }
} // namespace testsupport

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
// The nothrow forms too (std::stable_sort's buffer uses one): what they return is freed by the
// deletes below, so they must come from the same allocator.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, a); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, a); } catch (...) { return nullptr; }
}
// free accepts blocks from both malloc and aligned_alloc, so the deletes can ignore size and
// alignment.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
