#pragma once

#include <atomic>

/** A global allocator for this test binary that counts the heap allocations of the thread that
    switched counting on. */
namespace engine_test
{
extern thread_local bool countingThisThread;
extern std::atomic<long> allocationCount;

struct CountAllocations
{
    CountAllocations() { allocationCount = 0; countingThisThread = true; }
    ~CountAllocations() { countingThisThread = false; }
    long count() const { return allocationCount.load(); }
};
} // namespace engine_test
