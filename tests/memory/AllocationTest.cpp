/*
 * Runs 40,000 rounds of histogram and statistics updates through an already configured history and
 * expects the allocation counter to stay at zero. The fake clock moves one sample a round, base
 * times advance every 48 rounds to match the block size, due updates are applied every 5000
 * rounds, and two flushes empty what is left.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>
#include <CountingAllocator.h>

#include <cstdlib>
#include <new>

using namespace qel;
using namespace qel::loudness_memory;


namespace
{
struct AllocParams : PluginParams
{
    int getBlocksize() override { return 48; }
};

struct AllocHost : LoudnessHistoryHost
{
    double now = 0.0;
    double getEngineTimeSamples() override { return now; }
    bool isOfflineRendering() override { return false; }
    int getChannelCount() override { return 2; }
    int getHistoryLengthSamples() override { return 48 * 100; }
};
} // namespace

TEST (LoudnessHistoryAllocation, QueueingAndApplyingDoNotAllocate)
{
    AllocParams params;
    params.setSampleRate (48000.0f);
    AllocHost host;
    LoudnessHistory history (params, host);
    history.configure (true, true);

    // Counting starts only after configure, so the storage set up there stays out of the result.
    testsupport::CountAllocations allocations;
    for (int i = 0; i < 40000; ++i)
    {
        host.now += 1.0;
        const float v = -30.0f + (float) (i % 400) * 0.05f;
        history.queueHistogramUpdate (i % 2, i % 12, i % 4, v, i % 3 != 0, v - 1.0f);
        history.queueStatisticsUpdate (i % 2, 1, v + 10.0f, v + 5.0f, i % 3 != 0);
        if (i % 48 == 0)
            history.advanceBaseTimes();
        if (i % 5000 == 0)
            history.applyDueUpdates();
    }
    history.flushHistogramUpdates (host.now, true);
    history.flushStatisticsUpdates (host.now, true);
    EXPECT_EQ (allocations.count(), 0);
}
