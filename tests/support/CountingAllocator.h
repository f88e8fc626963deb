#pragma once

#include <atomic>
#include <pthread.h>

/** Global operator new of the test binaries counts the heap allocations made by the thread that
    holds a CountAllocations, so that audio-thread paths can be shown to allocate nothing. */
namespace testsupport
{
bool isCountingThisThread() noexcept;
void startCountingAllocations() noexcept;
void stopCountingAllocations() noexcept;
long countedAllocations() noexcept;

struct CountAllocations
{
    CountAllocations() noexcept { startCountingAllocations(); }
    ~CountAllocations() { stopCountingAllocations(); }
    long count() const noexcept { return countedAllocations(); }
};
} // namespace testsupport
