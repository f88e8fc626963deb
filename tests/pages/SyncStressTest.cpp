// The audio thread writes "gainReduction" at block rate while the message thread synchronises the
// page set: the writer never waits for a refresh. The writer's longest wait is logged; the check is
// that writes complete while a synchronisation is running (a lock shared with the refresh would
// hold every write back until the refresh ends).

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "PageFixture.h"

#include <thread>

using namespace qel;
using namespace pagetest;

TEST (PageSyncStress, GainReductionWriterNeverWaitsForTheRefresh)
{
    Fixture f;
    auto& page = f.page();
    auto& e = f.engine();
    const auto& ids = f.ids();

    std::atomic<bool> stop { false }, syncing { false };
    std::atomic<int> writes { 0 }, writesDuringSync { 0 };
    std::vector<juce::int64> waits;
    waits.reserve (1 << 16);

    // About one 64-sample block at 48 kHz per write: faster than any real block rate.
    std::thread writer ([&]
    {
        float value = -1.0f;
        while (! stop.load())
        {
            const auto t0 = juce::Time::getHighResolutionTicks();
            e.setFloat (ids.floats.gainReduction, value);
            const auto t1 = juce::Time::getHighResolutionTicks();
            if (waits.size() < waits.capacity())
                waits.push_back (t1 - t0);
            value = value < -10.0f ? -1.0f : value - 0.25f;
            ++writes;
            if (syncing.load())
                ++writesDuringSync;
            std::this_thread::sleep_for (std::chrono::microseconds (1300));
        }
    });

    // Each round marks every control dirty from the message thread (as a preset load would) and
    // synchronises: one refresh of all 369 controls.
    juce::int64 longestSync = 0;
    int syncs = 0;
    const auto end = juce::Time::getMillisecondCounter() + 3000;
    while (juce::Time::getMillisecondCounter() < end)
    {
        for (int id = 0; id < PluginParams::numFloats; ++id)
            page.floatParameterChanged (id, 0.0f, 0.0f, false);
        for (int id = 0; id < PluginParams::numInts; ++id)
            page.intParameterChanged (id, 0, 0, false);
        for (int id = 0; id < PluginParams::numBools; ++id)
            page.boolParameterChanged (id, false, false, false);

        const auto t0 = juce::Time::getHighResolutionTicks();
        syncing = true;
        page.syncGui();
        syncing = false;
        longestSync = std::max (longestSync, juce::Time::getHighResolutionTicks() - t0);
        ++syncs;
        pump (5);
    }
    stop = true;
    writer.join();

    ASSERT_FALSE (waits.empty());
    std::sort (waits.begin(), waits.end());
    const auto toMicros = [] (juce::int64 ticks) { return 1.0e6 * (double) ticks / (double) juce::Time::getHighResolutionTicksPerSecond(); };
    const double longest = toMicros (waits.back());
    const double p999 = toMicros (waits[(size_t) ((double) (waits.size() - 1) * 0.999)]);
    const double median = toMicros (waits[waits.size() / 2]);
    std::cout << "gainReduction writer: " << waits.size() << " writes, median " << median << " us, 99.9% " << p999
              << " us, longest " << longest << " us; " << syncs << " synchronisations, longest " << toMicros (longestSync)
              << " us; " << writesDuringSync.load() << " writes completed during a synchronisation" << std::endl;

    EXPECT_GT (syncs, 10);
    EXPECT_GT (writesDuringSync.load(), 0) << "the writer made no progress while the controls were refreshed";
}
