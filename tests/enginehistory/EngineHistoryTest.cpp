/*
 * Runs whole engines on host-sized blocks and checks what they leave behind: display history,
 * histograms, timeline rows, snapshots, peak readings and learned ranges. A typical test sets
 * parameters, prepares the engine, feeds a 1 kHz tone from a chosen host position and reads the
 * results. Live playback puts its histogram values in a queue first, so totals are read only after
 * a flush under the history lock; values played during an analysis are counted without one.
 * Parameters are addressed by number, and loudness type 0 is the per-channel form of momentary, 5
 * the linked one.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <CountingAllocator.h>

using namespace qel;

namespace
{
// Stands for silence and for cells nothing has written yet. Infinity compares equal to itself, so
// exact EXPECT_EQ checks against it work.
constexpr float negInf = -std::numeric_limits<float>::infinity();

/** The engine with the hooks the range presets use made reachable. */
struct HistoryEngine : Loudness
{
    using Loudness::learnPercentileRange;
    using Loudness::percentileRangeMatches;
};

juce::AudioBuffer<float> sine (int channels, int samples, float amplitude, double rate = 48000.0)
{
    // All channels get the same samples. At amplitude 0.1 the peak is 20 * log10 (0.1) = -20 dB,
    // and in stereo the loudness of a 1 kHz tone lies near the same number.
    juce::AudioBuffer<float> b (channels, samples);
    for (int i = 0; i < samples; ++i)
        for (int ch = 0; ch < channels; ++ch)
            b.setSample (ch, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate));
    return b;
}

/** Feeds a signal in host blocks of blockSize from a host position on; returns the output. */
juce::AudioBuffer<float> feed (Loudness& e, const juce::AudioBuffer<float>& in, int blockSize, juce::int64 position)
{
    const int channels = in.getNumChannels();
    juce::AudioBuffer<float> out (channels, in.getNumSamples());
    juce::AudioBuffer<float> block (channels, blockSize);
    // Only whole blocks are fed: 48000 samples at 480 make 100 calls. A shorter remainder is
    // skipped, and the matching end of the returned buffer is never written.
    for (int pos = 0; pos + blockSize <= in.getNumSamples(); pos += blockSize)
    {
        for (int ch = 0; ch < channels; ++ch)
            block.copyFrom (ch, 0, in, ch, pos, blockSize);
        // One buffer serves as input, sidechain and output, so the call overwrites what it was
        // given. A negative position is passed on unchanged for each block, while others advance
        // with the samples fed.
        e.processBlock (block, block, block, position < 0 ? position : position + pos, false);
        for (int ch = 0; ch < channels; ++ch)
            out.copyFrom (ch, pos, block, ch, 0, blockSize);
    }
    return out;
}

size_t queuedHistogramUpdates (Loudness& e)
{
    // Counts the updates still waiting, which are not in the histogram totals yet. The lock is
    // held only for this call.
    std::lock_guard l (e.getHistoryMutex());
    return e.getHistory().getStore().histogramQueue.entries.size();
}

juce::int64 histogramTotal (Loudness& e, int channel, int type, int series)
{
    std::lock_guard l (e.getHistoryMutex());
    return e.getHistory().getStore().loudnessHistograms.getTotal (channel, type, series);
}

void addToSourceHistogram (Loudness& e, int channel, int type, float from, float to, float step)
{
    // Bypasses the queue and adds straight to the histogram. The even spacing makes percentiles
    // predictable: from -40 to -20 the 10 % point is at -38. The float step accumulates rounding,
    // so the last value may fall just short of the upper end or be left out.
    std::lock_guard l (e.getHistoryMutex());
    for (float v = from; v <= to; v += step)
        e.getHistory().getStore().loudnessHistograms.add (channel, type, Source, v);
}

struct StoreWatch : PluginParamsListener
{
    // One counter for all three parameter kinds, so a test can tell that nothing at all was
    // written.
    std::atomic<int> changes { 0 };
    void floatParameterChanged (int, float, float, bool) override { ++changes; }
    void intParameterChanged (int, int, int, bool) override { ++changes; }
    void boolParameterChanged (int, bool, bool, bool) override { ++changes; }
};
} // namespace

//==============================================================================
TEST (EngineMemory, PreparationSizesHistoryTimelineAndSnapshotsForTheStream)
{
    Loudness e;
    e.prepare (48000.0, 512, 2, 2);

    // Default history: 5 s in engine blocks of 48 samples.
    auto& history = e.getHistory();
    // 5 s are 240000 samples, and 240000 / 48 gives 5000 blocks of 1 ms.
    EXPECT_EQ (history.getHistoryBlocks(), 5000);
    const auto* ring = history.getStore().getSeries (1, 0, Source, false);
    ASSERT_NE (ring, nullptr);
    EXPECT_EQ ((int) ring->ring.size(), 5000);
    EXPECT_EQ (history.getStore().loudnessHistograms.getChannelCount(), 2);
    EXPECT_EQ (history.getHistoryPeak().getNumChannels(), 2);

    EXPECT_EQ (e.getEngineTimeline().getChannelCount (0), 2);
    // Nothing writes the timeline's rows before a file is analysed: a prepared engine reserves
    // none, the analysing state a long run's.
    EXPECT_EQ (e.getEngineTimeline().getCapacity(), 0u);
    // Entering this state is what creates the reserve; the capacity was 0 just before.
    e.enterOptimizationState2();
    EXPECT_GE (e.getEngineTimeline().getCapacity(), (size_t) LoudnessSeriesTimeline::reservedMeasurements);
    EXPECT_EQ (e.getSnapshots().getPreparedChannelCount(), 2);

    // A layout with more channels resizes all of it; while analysing, the rebuilt timeline
    // keeps a reserve, afterwards it has none.
    e.prepare (48000.0, 512, 4, 4);
    EXPECT_EQ (history.getStore().loudnessHistograms.getChannelCount(), 4);
    EXPECT_EQ (e.getEngineTimeline().getChannelCount (0), 4);
    EXPECT_EQ (e.getSnapshots().getPreparedChannelCount(), 4);
    EXPECT_GE (e.getEngineTimeline().getCapacity(), (size_t) LoudnessSeriesTimeline::reservedMeasurements);
    // The analysing state has to be left before the next prepare, as a rebuild inside it would
    // reserve the rows again.
    e.enterOptimizationState3();
    e.prepare (48000.0, 512, 2, 2);
    EXPECT_EQ (e.getEngineTimeline().getCapacity(), 0u);
}

TEST (EngineMemory, LiveBlocksReachTheDisplayThroughTheQueues)
{
    Loudness e;
    e.prepare (48000.0, 480, 2, 2);
    // The type is read from the engine instead of being fixed here, so the checks look at the
    // series the default setting displays.
    const int type = e.getInt (10);
    feed (e, sine (2, 48000, 0.1f), 480, 0);

    // Until the flush below, the updates sit in the queue. Checking that first shows that the
    // totals further down came through it.
    ASSERT_GT (queuedHistogramUpdates (e), 0u);
    {
        std::lock_guard l (e.getHistoryMutex());
        e.getHistory().flushHistogramUpdates (e.getEngineTimeSamples(), true);
    }

    const auto* ring = e.getHistory().getStore().getSeries (0, type, Source, false);
    ASSERT_NE (ring, nullptr);
    EXPECT_TRUE (std::isfinite (ring->ring.back()));
    EXPECT_GT (histogramTotal (e, 0, type, Source), 0);
    EXPECT_GT (histogramTotal (e, 0, type, Output), 0);
    // Normal values go to the ring only.
    EXPECT_EQ (histogramTotal (e, 0, type, Normal), 0);
    EXPECT_TRUE (std::isfinite (e.getHistory().getStore().getSeries (0, type, Normal, false)->ring.back()));
}

TEST (EngineMemory, OnlyThePublishingStreamRecords)
{
    Loudness e;
    e.prepare (48000.0, 480, 2, 2);

    // A second stream state beside the engine's own. It shares the engine's settings but must
    // leave the shared display data alone.
    LoudnessStreamContext extra;
    e.resetStreamContext (extra);
    const auto in = sine (2, 480, 0.5f);
    juce::AudioBuffer<float> out (2, 480);
    // A tone of amplitude 0.5 for 100 blocks would show in both the queue and the peak hold if
    // this stream recorded anything.
    for (int i = 0; i < 100; ++i)
        e.processBlock (extra, false, 2, 2, in, in, out, i * 480, false);

    EXPECT_EQ (queuedHistogramUpdates (e), 0u);
    EXPECT_EQ (e.getOutputPeakHold(), negInf);
    EXPECT_TRUE (e.getHistory().isEnabled());
}

TEST (EngineMemory, APositionJumpRestartsTheQueuesOncePerCall)
{
    Loudness e;
    e.prepare (48000.0, 480, 2, 2);
    const auto in = sine (2, 480, 0.1f);
    juce::AudioBuffer<float> block (2, 480);

    juce::int64 pos = 0;
    for (int i = 0; i < 20; ++i, pos += 480)
    {
        // The previous call wrote its output into this buffer, so the tone is copied in again;
        // otherwise processed audio would be processed a second time.
        block.makeCopyOf (in);
        e.processBlock (block, block, block, pos, false);
    }
    {
        // The queue has to be empty before the next call, so that oneCall is the share of a single
        // 480-sample call. Left-over entries would spoil the multiples checked below.
        std::lock_guard l (e.getHistoryMutex());
        e.getHistory().flushHistogramUpdates (e.getEngineTimeSamples(), false);
    }
    block.makeCopyOf (in);
    e.processBlock (block, block, block, pos, false);
    const size_t oneCall = queuedHistogramUpdates (e);
    ASSERT_GT (oneCall, 0u);

    for (int i = 0; i < 5; ++i)
    {
        // Advancing by exactly one block keeps the stream continuous, so nothing restarts and the
        // updates add up: the call measured above plus these five make 6 * oneCall.
        pos += 480;
        block.makeCopyOf (in);
        e.processBlock (block, block, block, pos, false);
    }
    EXPECT_EQ (queuedHistogramUpdates (e), 6 * oneCall);

    // A jump: the queues start again with this call's updates, all of them kept.
    block.makeCopyOf (in);
    e.processBlock (block, block, block, pos + 48000 * 10, false);
    EXPECT_EQ (queuedHistogramUpdates (e), oneCall);
}

TEST (EngineMemory, AnalysedPlaybackWritesTimelineRowsOnlyWithinTheReserve)
{
    Loudness e;
    e.setInt (10, 0); // momentary, per channel
    e.prepare (48000.0, 480, 2, 2);
    // Timeline rows are counted in engine blocks of this size, not in host blocks, so row r
    // belongs to host position r * bs.
    const int bs = e.getBlocksize();
    const auto in = sine (2, 48000, 0.1f);

    // Analysing a file while it plays: the Source of every positioned block goes to its row
    // and to the Source histogram.
    e.setPlaybackState (2);
    e.enterOptimizationState2();
    feed (e, in, 480, 0);

    auto& timeline = e.getEngineTimeline();
    const int rows = timeline.getBlockCount();
    // One second in blocks of 48 samples spans 1000 rows. The bound of 500 does not depend on
    // where exactly the first and last measured rows fall.
    ASSERT_GT (rows, 500);
    auto finiteRows = [&]
    {
        juce::int64 n = 0;
        // The row count and the rows are read under one lock, so they belong to the same state of
        // the timeline. Rows without a measurement hold a non-finite value and are not counted.
        std::lock_guard l (e.getTimelineMutex());
        for (int r = 0; r < timeline.getBlockCount(); ++r)
            n += std::isfinite (timeline.at (r, 0, 0)[Source]) ? 1 : 0;
        return n;
    };
    const auto counted = finiteRows();
    EXPECT_GT (counted, 500);
    // The rule behind the bookkeeping: each row holding a Source value is counted in the histogram
    // exactly once.
    EXPECT_EQ (histogramTotal (e, 0, 0, Source), counted);

    // Playing the same stretch again replaces the rows' values instead of counting them twice.
    feed (e, in, 480, 0);
    // The rows are counted afresh instead of reusing the first count, since a second pass may also
    // fill rows the first left empty. Double counting would give about twice this number.
    EXPECT_EQ (histogramTotal (e, 0, 0, Source), finiteRows());

    // Positions before the start or beyond the reserve write nothing and never grow the timeline.
    const auto capacity = timeline.getCapacity();
    // The capacity is in measurements and one row takes a stride of them, so the quotient is the
    // number of whole rows that fit without growing.
    const auto rowLimit = (juce::int64) (capacity / (size_t) timeline.getStride());
    {
        testsupport::CountAllocations counter;
        feed (e, sine (2, 4800, 0.1f), 480, -48000);
        feed (e, sine (2, 4800, 0.1f), 480, rowLimit * bs + 4800);
        // Half the largest 64-bit value is far outside the reserve, yet leaves room for the
        // offsets feed adds, so the position itself cannot overflow there.
        feed (e, sine (2, 4800, 0.1f), 480, std::numeric_limits<juce::int64>::max() / 2);
        EXPECT_EQ (counter.count(), 0);
    }
    EXPECT_EQ (timeline.getCapacity(), capacity);
    EXPECT_LE (timeline.getBlockCount(), rowLimit);

    // An optimised file playing: Target and Output go to the rows that exist; Source stays.
    e.enterOptimizationState5();
    const int before = timeline.getBlockCount();
    // Row 300 starts 14400 samples into the tone at 48 samples per row, well inside the stretch
    // that was analysed. Its Source is remembered to show that playback in the new state does not
    // replace it.
    const float source = timeline.at (300, 0, 0)[Source];
    EXPECT_EQ (timeline.at (300, 0, 0)[Output], negInf);
    feed (e, in, 480, 0);
    EXPECT_EQ (timeline.at (300, 0, 0)[Source], source);
    EXPECT_TRUE (std::isfinite (timeline.at (300, 0, 0)[Output]));
    // Starts 100 rows past the last existing one. Such rows would fit the reserve or not, but in
    // this state playback adds none, so the count must stay.
    feed (e, sine (2, 4800, 0.1f), 480, (juce::int64) (before + 100) * bs);
    EXPECT_EQ (timeline.getBlockCount(), before);
}

TEST (EngineMemory, OutputPeakShowsTheLoudestChannelOfTheDeliveredAudio)
{
    // Either channel may be the louder one; silence in both reads minus infinity.
    struct Case { float left, right; };
    for (const Case c : { Case { 0.5f, 0.05f }, Case { 0.05f, 0.5f }, Case { 0.0f, 0.25f }, Case { 0.0f, 0.0f } })
    {
        SCOPED_TRACE (juce::String (c.left) + " / " + juce::String (c.right));
        Loudness e;
        e.prepare (48000.0, 480, 2, 2);
        juce::AudioBuffer<float> in = sine (2, 48000, 1.0f);
        // Both channels start as a full-scale tone, so the gains become their peak amplitudes
        // directly.
        in.applyGain (0, 0, in.getNumSamples(), c.left);
        in.applyGain (1, 0, in.getNumSamples(), c.right);

        juce::AudioBuffer<float> block (2, 480);
        int published = 0;
        float last = e.getOutputPeak();
        for (int pos = 0; pos + 480 <= in.getNumSamples(); pos += 480)
        {
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, in, ch, pos, 480);
            e.processBlock (block, block, block, pos, false);

            // The expected reading comes from the delivered block, after processing, and from the
            // louder channel. Zero is handled apart, because silence is to read minus infinity.
            const float m = std::max (block.getMagnitude (0, 0, 480), block.getMagnitude (1, 0, 480));
            const float expected = m > 0 ? (float) (20.0 * std::log10 ((double) m)) : negInf;
            // The reading need not change with every block, so it is compared only when it has
            // changed or already agrees. The published count then makes sure that at least one
            // comparison took place.
            if (const float peak = e.getOutputPeak(); peak != last || peak == expected)
            {
                EXPECT_EQ (peak, expected) << "at " << pos;
                last = peak;
                ++published;
            }
        }
        EXPECT_GT (published, 0);
        if (c.left == 0.0f && c.right == 0.0f)
            EXPECT_EQ (e.getOutputPeak(), negInf);
        else
            EXPECT_GT (e.getOutputPeak(), -60.0f);
    }
}

TEST (EngineMemory, OutputPeakHoldLastsOneHistoryLength)
{
    Loudness e;
    e.setInt (3, 0);        // history length in samples
    e.setFloat (12, 9600);  // 0.2 s: 200 blocks of 48
    e.prepare (48000.0, 480, 1, 1);
    EXPECT_EQ (e.getHistory().getHistoryBlocks(), 200);

    // The output runs behind the input by this many samples, so the burst leaves the engine later
    // than it went in. The loop lengths below are measured from that point.
    const int latency = e.getStreamLatency();
    juce::AudioBuffer<float> burst = sine (1, 4800, 0.5f);
    juce::AudioBuffer<float> silence (1, 480);
    feed (e, burst, 480, 0);
    juce::int64 pos = 4800;

    // Once the burst has come out, the hold shows its peak while the window still holds it ...
    float held = negInf;
    // Rounded down to whole blocks, this ends at most 2400 samples after the burst has left the
    // output. The window is 9600 samples long, so the burst is still inside it.
    for (int i = 0; i < (latency + 2400) / 480; ++i, pos += 480)
    {
        // Output lands in the same buffer. Without clearing, the delayed burst would be fed back
        // as new input and the hold would never let go.
        silence.clear();
        e.processBlock (silence, silence, silence, pos, false);
        held = std::max (held, e.getOutputPeakHold());
    }
    // Amplitude 0.5 is 20 * log10 (0.5) = -6.02 dB. The highest hold seen and the last one must
    // both show it, so the value neither overshoots nor drops early.
    EXPECT_NEAR (held, -6.02f, 0.1f);
    EXPECT_NEAR (e.getOutputPeakHold(), -6.02f, 0.1f);

    // ... and lets go of it a history length after the burst left the output.
    for (int i = 0; i < 60; ++i, pos += 480)
    {
        silence.clear();
        e.processBlock (silence, silence, silence, pos, false);
    }
    EXPECT_EQ (e.getOutputPeakHold(), negInf);
}

TEST (EngineMemory, RangeLearningWritesThroughTheMessageThreadOnly)
{
    Loudness e;
    e.setInt (10, 5);
    e.setBool (31, true); // learnSource
    e.prepare (48000.0, 480, 2, 2);
    const float minBefore = e.getFloat (29), maxBefore = e.getFloat (30);

    StoreWatch watch;
    e.addListener (&watch);
    feed (e, sine (2, 48000 * 2, 0.1f), 480, 0);

    // Learning has produced new limits by now, but they are only pending: no listener was called
    // during the processing calls and the parameter still reads its old value.
    EXPECT_EQ (watch.changes.load(), 0);
    EXPECT_TRUE (e.hasPendingRangeWrites());
    EXPECT_EQ (e.getFloat (29), minBefore);

    // This call turns the pending limits into ordinary parameter changes, which is when listeners
    // hear of them.
    e.flushPublishedValues();
    EXPECT_FALSE (e.hasPendingRangeWrites());
    EXPECT_GT (watch.changes.load(), 0);
    // The tone sits near −20 LUFS: the source range has moved towards it from both sides.
    EXPECT_GT (e.getFloat (29), minBefore);
    EXPECT_LT (std::abs (e.getFloat (30) - -20.0f), std::abs (maxBefore - -20.0f));

    // While a preset or a reset is being applied, learning rests.
    {
        // Held for the scope only. The position carries on at 96000, where the first feed ended,
        // so the absence of new pending writes is due to the lock and not to a jump.
        LoudnessProcessingLock hold (e);
        feed (e, sine (2, 48000, 0.1f), 480, 48000 * 2);
        EXPECT_FALSE (e.hasPendingRangeWrites());
    }
    // The watch is declared after the engine and is destroyed before it, so it has to be taken off
    // the listener list while both exist.
    e.removeListener (&watch);
}

TEST (EngineMemory, ParameterChangesReachHistoryHistogramsAndSnapshots)
{
    Loudness e;
    e.setInt (10, 0);
    e.prepare (48000.0, 480, 2, 2);
    // This reference is used across all the changes below, so the test also relies on the store
    // staying in place while its contents are rebuilt.
    auto& store = e.getHistory().getStore();

    // History length in samples: the history follows.
    e.setInt (3, 0);
    e.setFloat (12, 4800);
    EXPECT_EQ (e.getHistory().getHistoryBlocks(), 100);
    EXPECT_EQ ((int) store.getSeries (0, 0, Source, false)->ring.size(), 100);

    // Histogram hold and the spectrum settings rebuild the histograms.
    for (auto change : std::initializer_list<std::function<void()>> {
             [&] { e.setBool (4, ! e.getBool (4)); },
             [&] { e.setInt (31, e.getInt (31) == 0 ? 1 : 0); },
             [&] { e.setFloat (143, e.getFloat (143) + 1.0f); } })
    {
        // Filled anew for each change, since the one before has emptied the histogram and a second
        // zero would prove nothing. The changes start from the current values, so each is a real
        // change whatever the default is.
        addToSourceHistogram (e, 0, 0, -30.0f, -20.0f, 1.0f);
        ASSERT_GT (histogramTotal (e, 0, 0, Source), 0);
        change();
        EXPECT_EQ (histogramTotal (e, 0, 0, Source), 0);
    }

    // The companion history exists while both the sidechain and the companion display are on.
    e.setBool (85, true);
    EXPECT_EQ (store.companion, nullptr);
    e.setBool (0, true);
    EXPECT_NE (store.companion, nullptr);
    e.setBool (85, false);
    EXPECT_EQ (store.companion, nullptr);

    // Snapshot switches: on asks for a capture, off drops what was saved.
    const std::vector<LoudnessSnapshots::Bucket> buckets (LoudnessSnapshots::loudnessBinCount, 3);
    e.setBool (23, true);
    {
        // The lock covers only the look at the snapshots and the saving. It is released before the
        // switch is set again, because handling that switch changes the same data.
        std::lock_guard l (e.getSnapshotsMutex());
        EXPECT_EQ (e.getSnapshots().getData (Target).pending[1], 1);
        e.getSnapshots().setBuckets (Target, 1, (int) buckets.size(), buckets.data(), false);
        EXPECT_NE (e.getSnapshots().getData (Target).saved.channels[1], nullptr);
    }
    e.setBool (23, false);
    {
        std::lock_guard l (e.getSnapshotsMutex());
        EXPECT_EQ (e.getSnapshots().getData (Target).saved.channels[1], nullptr);
    }

    // Silent changes (restored state) leave everything as it is.
    e.setFloat (12, 9600, true);
    EXPECT_EQ (e.getHistory().getHistoryBlocks(), 100);
}

TEST (EngineMemory, ChangingTheLoudnessTypeKeepsOnlyAnAnalysedFilesHistory)
{
    Loudness e;
    e.setInt (10, 0);
    e.prepare (48000.0, 480, 2, 2);

    const std::vector<LoudnessSnapshots::Bucket> buckets (LoudnessSnapshots::loudnessBinCount, 1);
    auto saveSnapshot = [&]
    {
        // The switch is turned on before the buckets are stored and before the lock is taken,
        // because the engine reacts to it by changing the snapshots itself.
        e.setBool (22, true);
        std::lock_guard l (e.getSnapshotsMutex());
        e.getSnapshots().setBuckets (Source, 0, (int) buckets.size(), buckets.data(), true);
    };
    auto hasSnapshot = [&]
    {
        std::lock_guard l (e.getSnapshotsMutex());
        return e.getSnapshots().getData (Source).saved.channels[0] != nullptr;
    };

    e.enterOptimizationState3();
    // The values go to type 1 while type 0 is still selected, so the next change switches to a
    // type whose histogram already holds something.
    addToSourceHistogram (e, 0, 1, -30.0f, -20.0f, 1.0f);
    saveSnapshot();
    e.setInt (10, 1);
    EXPECT_GT (histogramTotal (e, 0, 1, Source), 0);
    EXPECT_FALSE (hasSnapshot());

    // Same change in the other direction, now without an analysed file. The type 1 values kept
    // above are still there, so this time their disappearance is what gets tested.
    e.enterOptimizationState0();
    saveSnapshot();
    e.setInt (10, 0);
    EXPECT_EQ (histogramTotal (e, 0, 1, Source), 0);
    EXPECT_FALSE (hasSnapshot());
}

TEST (EngineMemory, MainResetEndsTheAnalysisAndForgetsTheManualRange)
{
    Loudness e;
    auto manual = [&]
    {
        // A failed ASSERT here leaves only the lambda; the test itself goes on with its next step.
        const auto entry = e.getRangePreset (4, LoudnessGlobals::rangeVisual); // "Custom Range ..."
        ASSERT_TRUE (entry.isObject());
        e.applyRangePreset (entry, LoudnessGlobals::rangeVisual);
        ASSERT_TRUE (e.isManualRange());
    };

    manual();
    e.enterOptimizationState3();
    e.resetParams (true, false, false);
    EXPECT_FALSE (e.isManualRange());
    EXPECT_EQ (e.getOptimizationState(), LoudnessOptimizationState::idle);

    manual();
    // With the first flag off the manual range survives, even though another group is reset.
    e.resetParams (false, true, false);
    EXPECT_TRUE (e.isManualRange());

    // Here the first flag is on again, but a filter limits the reset to chosen parameters. That
    // counts as a partial reset and keeps the manual range.
    e.resetParams (true, true, false, [] (int kind, int id) { return kind == 2 && id == 5; });
    EXPECT_TRUE (e.isManualRange());
}

TEST (EngineMemory, SnapshotsCopyBetweenSeriesThroughTheEngine)
{
    Loudness e;
    e.prepare (48000.0, 480, 2, 2);
    std::vector<LoudnessSnapshots::Bucket> buckets (LoudnessSnapshots::loudnessBinCount);
    // A repeating pattern instead of one constant, so that shifted or partly copied buckets would
    // not compare equal.
    for (size_t i = 0; i < buckets.size(); ++i)
        buckets[i] = (int) (i % 7);
    {
        std::lock_guard l (e.getSnapshotsMutex());
        for (int ch = 0; ch < 2; ++ch)
            e.getSnapshots().setBuckets (Source, ch, (int) buckets.size(), buckets.data(), true);
    }

    e.copySnapshot (Source, Output);
    // Copying also turns on the switch of the destination, so the copied snapshot counts as
    // active.
    EXPECT_TRUE (e.getBool (24));
    std::lock_guard l (e.getSnapshotsMutex());
    const auto& saved = e.getSnapshots().getData (Output).saved;
    // Has to hold before the comparison: std::equal reads as many saved buckets as the source has
    // and knows no other limit.
    ASSERT_EQ (saved.binCount, (int) buckets.size());
    for (int ch = 0; ch < 2; ++ch)
    {
        ASSERT_NE (saved.channels[(size_t) ch], nullptr);
        EXPECT_TRUE (std::equal (buckets.begin(), buckets.end(), saved.channels[(size_t) ch]));
    }
}

//==============================================================================
TEST (PercentileRangePresets, LearnTheMeasuredRangeFromTheSourceHistograms)
{
    HistoryEngine e;
    e.setInt (10, 0); // momentary, per channel
    e.prepare (48000.0, 480, 2, 2);
    // 20 dB spread evenly: 10 % lies 2 dB above the bottom and 90 % 2 dB below the top, which
    // gives -38 and -22. The second channel is 10 dB higher throughout, so -28 and -12.
    addToSourceHistogram (e, 0, 0, -40.0f, -20.0f, 0.01f);
    addToSourceHistogram (e, 1, 0, -30.0f, -10.0f, 0.01f);
    const float sourceMin = e.getFloat (29), sourceMax = e.getFloat (30);

    auto entry = juce::JSON::parse (R"({"name": "P", "sourceMinPercentile": 0.1, "sourceMaxPercentile": 0.9})");
    e.applyRangePreset (entry, LoudnessGlobals::rangeSource);

    // The preset gives fractions, the parameters hold percent: 0.1 becomes 10. The source range
    // itself is not moved; the measured values go to measuredRanges, which takes the type first
    // and the channel second, unlike the histogram calls.
    EXPECT_NEAR (e.getFloat (98), 10.0f, 1e-4f);
    EXPECT_NEAR (e.getFloat (99), 90.0f, 1e-4f);
    EXPECT_EQ (e.getFloat (29), sourceMin);
    EXPECT_EQ (e.getFloat (30), sourceMax);
    EXPECT_NEAR (e.measuredRanges.getLow (0, 0), -38.0f, 0.02f);
    EXPECT_NEAR (e.measuredRanges.getHigh (0, 0), -22.0f, 0.02f);
    EXPECT_NEAR (e.measuredRanges.getLow (0, 1), -28.0f, 0.02f);
    EXPECT_NEAR (e.measuredRanges.getHigh (0, 1), -12.0f, 0.02f);

    // A source range matches when some channel's percentiles lie within 0.01 of it.
    const struct { float lo, hi; bool matches; } cases[] {
        { e.measuredRanges.getLow (0, 0), e.measuredRanges.getHigh (0, 0), true },
        { e.measuredRanges.getLow (0, 1), e.measuredRanges.getHigh (0, 1), true },
        { e.measuredRanges.getLow (0, 0), e.measuredRanges.getHigh (0, 1), false },
        { e.measuredRanges.getLow (0, 0) + 0.02f, e.measuredRanges.getHigh (0, 0), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (e.percentileRangeMatches (0.1, 0.9, c.lo, c.hi), c.matches) << c.lo << " " << c.hi;

    // An empty histogram reads low 0 and high −70.
    float low = 1.0f, high = 1.0f;
    e.getPercentileRange (3, 0, 0.1f, 0.9f, low, high);
    EXPECT_EQ (low, 0.0f);
    EXPECT_EQ (high, -70.0f);
}

TEST (PercentileRangePresets, LinkedTypesUseChannelZeroOnly)
{
    HistoryEngine e;
    e.setInt (10, 5); // momentary, linked
    e.prepare (48000.0, 480, 2, 2);
    addToSourceHistogram (e, 0, 5, -40.0f, -20.0f, 0.01f);

    // 0 and 0.5 ask for the lowest value and the median, so -40 and -30 on a spread from -40 to
    // -20.
    e.learnPercentileRange (0.0, 0.5);
    EXPECT_NEAR (e.measuredRanges.getLow (5, 0), -40.0f, 0.02f);
    EXPECT_NEAR (e.measuredRanges.getHigh (5, 0), -30.0f, 0.02f);
    EXPECT_EQ (e.measuredRanges.getHigh (5, 1), e.measuredRanges.getHigh (5, 0)); // linked: one value for all
    EXPECT_TRUE (e.percentileRangeMatches (0.0, 0.5, e.measuredRanges.getLow (5, 0), e.measuredRanges.getHigh (5, 0)));
}

//==============================================================================
TEST (EnginePresets, PresetsAreWrittenUnderTheEnginesProcessingLock)
{
    // The engine is its own preset owner: a preset's writes happen while the processing lock
    // is held (so range learning rests), and "Full Reset" goes through the engine's reset.
    struct Watch : PluginParamsListener, LoudnessListener
    {
        Loudness& e;
        explicit Watch (Loudness& engine) : e (engine) {}
        int writes = 0, writesUnlocked = 0, resets = 0;
        // Runs inside the listener callback, so the lock is tested at the very moment of each
        // write and not after the preset is done.
        void note() { ++writes; writesUnlocked += LoudnessProcessingLock::isHeld (e) ? 0 : 1; }
        void floatParameterChanged (int, float, float, bool) override { note(); }
        void intParameterChanged (int, int, int, bool) override { note(); }
        void boolParameterChanged (int, bool, bool, bool) override { note(); }
        void paramsReset (bool, bool, bool) override { ++resets; }
    };

    Loudness e;
    Watch watch (e);
    e.addListener (&watch);
    e.addLoudnessListener (&watch);
    // Reaches the engine through its preset base, so the names and the apply call resolve to the
    // preset functions.
    auto& presets = static_cast<LoudnessPresets<0>&> (e);

    const auto record = presets.findByName ("Mastering - Spotify Reference (Stereo)");
    ASSERT_TRUE (record.isObject());
    presets.apply (record, false);
    EXPECT_GT (watch.writes, 0);
    EXPECT_EQ (watch.writesUnlocked, 0);
    EXPECT_FLOAT_EQ (e.getFloat (31), -15.0f);
    EXPECT_FLOAT_EQ (e.getFloat (32), -13.0f);
    EXPECT_FALSE (LoudnessProcessingLock::isHeld (e));

    // Only the write count restarts. The unlocked count keeps running over both presets, and a
    // reset count of 1 afterwards also shows that the first preset caused none.
    watch.writes = 0;
    presets.apply (presets.findByName ("Full Reset"), false);
    EXPECT_EQ (watch.resets, 1);
    EXPECT_GT (watch.writes, 0);
    EXPECT_EQ (watch.writesUnlocked, 0);
    EXPECT_FLOAT_EQ (e.getFloat (31), -30.0f);
    EXPECT_FALSE (LoudnessProcessingLock::isHeld (e));

    e.removeLoudnessListener (&watch);
    e.removeListener (&watch);
}

TEST (EngineMemory, ResetMetersStartsTheDisplayAfresh)
{
    Loudness e;
    e.prepare (48000.0, 480, 2, 2);
    const int type = e.getInt (10);
    feed (e, sine (2, 48000, 0.5f), 480, 0);
    {
        std::lock_guard l (e.getHistoryMutex());
        e.getHistory().flushHistogramUpdates (e.getEngineTimeSamples(), true);
    }
    ASSERT_GT (histogramTotal (e, 0, type, Source), 0);
    ASSERT_GT (e.getOutputPeakHold(), -10.0f);
    // Set silently to a value other than the 0 expected below, so that the reset has something to
    // undo.
    e.setFloat (101, -3.0f, true);

    e.resetMeters();
    EXPECT_EQ (histogramTotal (e, 0, type, Source), 0);
    // The newest ring entry is back at minus infinity, so the old measurements are gone from the
    // ring as well as from the histogram.
    EXPECT_EQ (e.getHistory().getStore().getSeries (0, type, Source, false)->ring.back(), negInf);
    EXPECT_EQ (e.getOutputPeakHold(), negInf);
    EXPECT_EQ (e.getLatestGain(), 0.0f);
    EXPECT_EQ (e.getFloat (101), 0.0f);

    // The stream goes on measuring with the new meters.
    feed (e, sine (2, 48000, 0.5f), 480, 48000);
    EXPECT_TRUE (std::isfinite (e.getLatestMeasurements().find (0, type, 0)->values[Source]));
}
