// Counts heap allocations of the current thread while a ScopedAllocationCount is alive
// (global operator new is replaced in this test binary, AllocationCounter.cpp).

#pragma once

namespace allocation
{
struct ScopedAllocationCount
{
    ScopedAllocationCount();
    ~ScopedAllocationCount();
    long count() const;
};
} // namespace allocation
