#pragma once

#include <atomic>
#include <pthread.h>

/** A global allocator for this test binary that counts the heap allocations of the thread that
    switched counting on. */
namespace engine_test
{
// The counting thread is kept as a plain id rather than in thread-local storage, whose first
// touch may itself allocate (and does under the sanitizers).
extern std::atomic<bool> counting;
extern std::atomic<pthread_t> countingThread;
extern std::atomic<long> allocationCount;

bool isCountingThisThread() noexcept;

struct CountAllocations
{
    CountAllocations()
    {
        allocationCount = 0;
        countingThread = pthread_self();
        counting = true;
    }
    ~CountAllocations() { counting = false; }
    long count() const { return allocationCount.load(); }
};
} // namespace engine_test
