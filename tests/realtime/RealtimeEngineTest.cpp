// The engine's block process on an audio thread: it never waits for the engine's mutexes while
// other threads hold them, allocates nothing, and leaves store writes and broadcasts to the
// message thread (this binary's main thread).

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <CountingAllocator.h>
#include <EngineParamByName.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

using namespace qel;
using testsupport::setParamByName;

namespace
{
constexpr double rate = 48000.0;
constexpr int hostBlock = 480;

/** Noise whose level moves every half second, so that the dynamics have work to do. */
juce::AudioBuffer<float> programme (int channels, int samples, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> b (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
        {
            const float level = (i / 24000) % 3 == 0 ? 0.9f : ((i / 24000) % 3 == 1 ? 0.05f : 0.3f);
            b.setSample (ch, i, level * (random.nextFloat() * 2.0f - 1.0f));
        }
    return b;
}

/** Host block number k of a looped source, processed in place into out. */
void processBlockAt (Loudness& e, const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& out, juce::int64 k)
{
    const int start = (int) ((k * hostBlock) % (source.getNumSamples() - hostBlock));
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        out.copyFrom (ch, 0, source, ch, start, hostBlock);
    e.processBlock (out, out, out, k * hostBlock, false);
}

void prepareStereo (Loudness& e)
{
    e.prepare (rate, hostBlock, 2, 2);
    e.setPlaybackState (2);
}

/** Tells where and how often the playback state was announced. */
struct PlaybackListener : LoudnessListener
{
    std::atomic<int> calls { 0 }, lastOld { -1 }, lastNew { -1 };
    std::atomic<bool> offMessageThread { false };

    void playbackStateChanged (int oldState, int newState) override
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (mm == nullptr || ! mm->isThisTheMessageThread())
            offMessageThread = true;
        lastOld = oldState;
        lastNew = newState;
        ++calls;
    }
};
} // namespace

TEST (RealtimeEngine, BlocksGoOnWhileAnotherThreadHoldsTheTimelineOrHistoryMutex)
{
    // Another thread (an analysis writing, a history being replaced, a display) holds one of the
    // mutexes for the whole run of 100 blocks: the audio thread skips the history work of those
    // blocks instead of waiting, and its audio is that of an engine nobody disturbs.
    const auto source = programme (2, 4 * 48000, 7);

    for (const char* which : { "timeline", "history" })
    {
        SCOPED_TRACE (which);
        Loudness held, free;
        prepareStereo (held);
        prepareStereo (free);

        juce::AudioBuffer<float> a (2, hostBlock), b (2, hostBlock);
        juce::int64 k = 0;
        for (; k < 50; ++k)
        {
            processBlockAt (held, source, a, k);
            processBlockAt (free, source, b, k);
        }

        std::mutex& m = std::strcmp (which, "timeline") == 0 ? held.getTimelineMutex() : held.getHistoryMutex();
        std::unique_lock hold (m);

        std::vector<float> heldOut, freeOut;
        heldOut.reserve (100 * hostBlock);
        long allocations = -1;
        auto audio = std::async (std::launch::async, [&]
        {
            juce::AudioBuffer<float> out (2, hostBlock);
            testsupport::CountAllocations count;
            for (juce::int64 j = k; j < k + 100; ++j)
            {
                processBlockAt (held, source, out, j);
                heldOut.insert (heldOut.end(), out.getReadPointer (0), out.getReadPointer (0) + hostBlock);
            }
            allocations = count.count();
        });

        const bool finished = audio.wait_for (std::chrono::seconds (20)) == std::future_status::ready;
        hold.unlock();
        audio.wait();
        ASSERT_TRUE (finished) << "the audio thread waited for the " << which << " mutex";
        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (held.getSkippedHistoryCalls(), 100u);
        EXPECT_EQ (free.getSkippedHistoryCalls(), 0u);

        for (juce::int64 j = k; j < k + 100; ++j)
        {
            processBlockAt (free, source, b, j);
            freeOut.insert (freeOut.end(), b.getReadPointer (0), b.getReadPointer (0) + hostBlock);
        }
        ASSERT_EQ (heldOut.size(), freeOut.size());
        EXPECT_TRUE (heldOut == freeOut) << "the skipped history work changed the audio";

        // Once the mutex is free again the history work resumes.
        processBlockAt (held, source, a, k + 100);
        EXPECT_EQ (held.getSkippedHistoryCalls(), 100u);
    }
}

TEST (RealtimeEngine, TheLinkedCeilingAndPlaybackStateLeaveTheAudioThreadForTheMessageThread)
{
    // On the audio thread the threshold link moves the limiter's ceiling at once for the audio,
    // but the store (and through it the host) hears of it, and the listeners of the playback
    // state, only from the message thread's next flush.
    const auto source = programme (2, 2 * 48000, 9);
    Loudness linked, direct;
    for (auto* e : { &linked, &direct })
    {
        setParamByName (*e, "limiterMode", 2);
        setParamByName (*e, "limiterThreshold", -3.0);
        setParamByName (*e, "limiterCeiling", -0.3);
        e->prepare (rate, hostBlock, 2, 2);
    }
    setParamByName (direct, "limiterThreshold", -9.0);
    setParamByName (direct, "limiterCeiling", -9.0);
    direct.setPlaybackState (2);

    PlaybackListener listener;
    linked.addLoudnessListener (&listener);

    std::vector<float> linkedOut, directOut;
    linkedOut.reserve (100 * hostBlock);
    float ceilingSeenOnAudioThread = 0.0f;
    long allocations = -1;
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> out (2, hostBlock);
        testsupport::CountAllocations count;
        // Host automation: the link switched on and the threshold moved, on the audio thread.
        setParamByName (linked, "thresholdLink", 1.0);
        setParamByName (linked, "limiterThreshold", -9.0);
        for (juce::int64 k = 0; k < 100; ++k)
        {
            linked.setPlaybackState (2);
            processBlockAt (linked, source, out, k);
            linkedOut.insert (linkedOut.end(), out.getReadPointer (1), out.getReadPointer (1) + hostBlock);
        }
        ceilingSeenOnAudioThread = linked.getFloat (paramIds::floats::limiterCeiling);
        allocations = count.count();
    });
    audio.join();

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (ceilingSeenOnAudioThread, -0.3f);
    EXPECT_EQ (listener.calls.load(), 0);

    juce::AudioBuffer<float> out (2, hostBlock);
    for (juce::int64 k = 0; k < 100; ++k)
    {
        processBlockAt (direct, source, out, k);
        directOut.insert (directOut.end(), out.getReadPointer (1), out.getReadPointer (1) + hostBlock);
    }
    EXPECT_TRUE (linkedOut == directOut) << "the limiter did not use the linked ceiling at once";

    // The processor's timer on the message thread.
    linked.flushPublishedValues();
    EXPECT_EQ (linked.getFloat (paramIds::floats::limiterCeiling), -9.0f);
    EXPECT_EQ (listener.calls.load(), 1);
    EXPECT_EQ (listener.lastOld.load(), 0);
    EXPECT_EQ (listener.lastNew.load(), 2);
    EXPECT_FALSE (listener.offMessageThread.load());

    // Nothing new: the next flush is silent.
    linked.flushPublishedValues();
    EXPECT_EQ (listener.calls.load(), 1);
    linked.removeLoudnessListener (&listener);
}

TEST (RealtimeEngine, StressAutomationAnalysisAndDisplayAroundTheAudioThread)
{
    // The audio thread runs the block process as a host would (playback state every block,
    // history-length automation every so often) while an automation thread moves the
    // history-length, look-ahead and ceiling-link parameters, an analysis measures a file and
    // the message thread (this thread) runs the processor's timer work and reads the history as
    // the display does, now and then holding the history mutex as long as a history commit.
    const auto source = programme (2, 8 * 48000, 11);
    const auto file = programme (2, 20 * 48000, 13);

    Loudness e;
    e.setAnalysisWorkers (2);
    prepareStereo (e);

    PlaybackListener listener;
    e.addLoudnessListener (&listener);

    std::atomic<bool> stop { false };
    std::atomic<int> analyses { 0 }, automationRounds { 0 }, displayReads { 0 };
    long allocations = -1;
    double longestBlockMs = 0.0, totalMs = 0.0;
    std::atomic<juce::int64> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> out (2, hostBlock);
        const char* const unitsName = "historyLengthUnitsV2";
        testsupport::CountAllocations count;
        const auto began = std::chrono::steady_clock::now();
        for (juce::int64 k = 0;; ++k)
        {
            const bool enough = (analyses.load() >= 2 && automationRounds.load() >= 200 && displayReads.load() >= 100 && k >= 4000)
                             || std::chrono::steady_clock::now() - began > std::chrono::seconds (60);
            if (enough)
            {
                blocks = k;
                break;
            }

            const auto t0 = std::chrono::steady_clock::now();
            e.setPlaybackState (k % 500 < 480 ? 2 : 1);
            if (k % 97 == 0)
            {
                setParamByName (e, unitsName, (double) ((k / 97) % 4));
                setParamByName (e, "historyLengthSecs", 0.5 + (double) ((k / 97) % 19) * 0.5);
                setParamByName (e, "histogramHold", (double) ((k / 97) % 2));
            }
            processBlockAt (e, source, out, k);
            const double ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count();
            longestBlockMs = std::max (longestBlockMs, ms);
            totalMs += ms;
        }
        allocations = count.count();
    });

    std::thread automation ([&]
    {
        juce::Random random (17);
        while (! stop.load())
        {
            const int r = automationRounds.load();
            setParamByName (e, "historyLength", 4410.0 + random.nextFloat() * 100000.0);
            setParamByName (e, "historyLengthSecs", 0.1 + random.nextFloat() * 9.9);
            setParamByName (e, "historyLengthMins", 0.1 + random.nextFloat() * 1.9);
            setParamByName (e, "historyLengthBeatsNum", 1.0 + random.nextFloat() * 15.0);
            setParamByName (e, "historyLengthBeatsDen", 1.0 + random.nextFloat() * 15.0);
            setParamByName (e, "historyLengthUnitsV2", (double) random.nextInt (4));
            setParamByName (e, "histogramHold", (double) random.nextInt (2));
            setParamByName (e, "lookaheadMsV2", -10.0 + random.nextFloat() * 20.0);
            setParamByName (e, "limiterLookaheadMs", random.nextFloat() * 5.0);
            setParamByName (e, "thresholdLink", (double) (r % 3 != 0));
            setParamByName (e, "limiterThreshold", -12.0 + random.nextFloat() * 10.0);
            automationRounds.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    std::thread analysis ([&]
    {
        while (! stop.load())
        {
            e.analyze (file, [&] (float) { return ! stop.load(); });
            analyses.fetch_add (1);
        }
    });

    // The message thread: the processor's timer work and the display's reads.
    int longHolds = 0;
    const auto began = std::chrono::steady_clock::now();
    while (! stop.load())
    {
        e.flushPublishedValues();
        e.applyDeferredWork();

        {
            std::lock_guard l (e.getHistoryMutex());
            auto& history = e.getHistory();
            history.applyDueUpdates();
            float sum = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                if (const auto* series = history.getStore().getSeries (ch, 5, Source, false))
                    for (float v : series->ring)
                        sum += std::isfinite (v) ? v : 0.0f;
            juce::ignoreUnused (sum);
            if (++displayReads % 20 == 0)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
                ++longHolds;
            }
        }
        float low = 0.0f, high = 0.0f;
        e.getPercentileRange (low, high, 0.1f, 0.9f, 5, -1);
        juce::ignoreUnused (e.getLatestMeasurements());

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        if (blocks > 0 || std::chrono::steady_clock::now() - began > std::chrono::seconds (90))
            stop = true;
    }

    audio.join();
    automation.join();
    analysis.join();

    // One more change from a thread that is not the message thread, so the broadcast check never
    // depends on whether a tick happened to fall into one of the short stopped windows above.
    std::thread ([&] { e.setPlaybackState (e.getPlaybackState() == 3 ? 1 : 3); }).join();

    // The timer's last tick after the automation stopped.
    e.flushPublishedValues();
    e.applyDeferredWork();
    e.removeLoudnessListener (&listener);

    std::printf ("[ stress   ] %lld blocks of %d samples at %.0f Hz, %d analyses, %d automation rounds, "
                 "%d display reads (%d holding the history mutex 50 ms)\n",
                 (long long) blocks.load(), hostBlock, rate, analyses.load(), automationRounds.load(), displayReads.load(), longHolds);
    std::printf ("[ stress   ] longest block %.3f ms, mean %.4f ms (real time %.3f ms); history work skipped in %llu calls\n",
                 longestBlockMs, blocks.load() > 0 ? totalMs / (double) blocks.load() : 0.0, 1000.0 * hostBlock / rate,
                 (unsigned long long) e.getSkippedHistoryCalls());

    EXPECT_GE (blocks, 4000);
    EXPECT_GE (analyses.load(), 2);
    EXPECT_EQ (allocations, 0) << "the audio thread allocated";
    EXPECT_FALSE (listener.offMessageThread.load()) << "a playback-state broadcast ran off the message thread";
    EXPECT_GT (listener.calls.load(), 0);
    EXPECT_GT (e.getSkippedHistoryCalls(), 0u) << "no contention: the stress did not stress";
    EXPECT_FALSE (e.hasDeferredWork());

    // The link's last state reached the store.
    if (e.getBool (paramIds::bools::thresholdLink))
    {
        EXPECT_EQ (e.getFloat (paramIds::floats::limiterCeiling), e.getFloat (paramIds::floats::limiterThreshold));
    }
}
