/*
 * Replaces the global operator new and delete with versions on top of malloc and free, so that
 * allocations made while a ScopedAllocationCount is alive can be counted. The constructor zeroes
 * the tally and starts counting, and the destructor stops it. Flag and tally are per thread, so
 * allocations on other threads stay out of the count. Scopes on one thread must not overlap, as
 * they share both.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local bool counting = false;
thread_local long allocations = 0;

void* allocate (std::size_t size)
{
    if (counting)
        ++allocations;

    // malloc (0) may return null, which would be taken for a failure here, so an empty request
    // asks for one byte.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (counting)
        ++allocations;

    const auto a = static_cast<std::size_t> (alignment);
    // Rounds up to a multiple of the alignment, as C11 asks of aligned_alloc: 100 bytes at 64 give
    // 163 / 64 * 64 = 128. Size 0 stays 0, so the call below passes one alignment unit instead.
    const auto rounded = (size + a - 1) / a * a;

    if (void* p = std::aligned_alloc (a, rounded == 0 ? a : rounded))
        return p;

    throw std::bad_alloc();
}
} // namespace

namespace allocation
{
ScopedAllocationCount::ScopedAllocationCount()  { allocations = 0; counting = true; }
ScopedAllocationCount::~ScopedAllocationCount() { counting = false; }
long ScopedAllocationCount::count() const       { return allocations; }
} // namespace allocation

void* operator new (std::size_t size)                                      { return allocate (size); }
void* operator new[] (std::size_t size)                                    { return allocate (size); }
// The noexcept forms must turn bad_alloc into null, since an escaping exception would terminate
// the program.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept      { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept    { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new (std::size_t size, std::align_val_t a)                  { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a)                { return allocateAligned (size, a); }
void operator delete (void* p) noexcept                                    { std::free (p); }
void operator delete[] (void* p) noexcept                                  { std::free (p); }
void operator delete (void* p, std::size_t) noexcept                       { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept                     { std::free (p); }
// Memory from aligned_alloc is released by plain free, so the alignment is not needed here.
void operator delete (void* p, std::align_val_t) noexcept                  { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept                { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept     { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept   { std::free (p); }
