/*
 * Runs the loudness engine over repeatable noise and checks the analysis, the automatic ranges and
 * the optimisation that follows. A test prepares an engine, passes a buffer through analyze, then
 * reads the results back from the timeline and the histograms, which have separate mutexes. The
 * optimisation tests depend on the order of states: 3 before startOptimizing, 4 while it runs or
 * after a cancel, 5 once it is complete, 0 after the reset. StateLog records these steps and tests
 * at each one that the engine's locks are free.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <numeric>

using namespace qel;

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();

// The fixed seed gives the same samples on each call. The level steps through 0.02, 0.22, 0.42,
// 0.62 and 0.82 in runs of 9000 samples, so the blocks differ in loudness; at 16000 Hz one cycle
// of 45000 samples takes about 2.8 seconds.
juce::AudioBuffer<float> noiseProgramme (int channels, double rate, double seconds)
{
    juce::AudioBuffer<float> b (channels, (int) (rate * seconds));
    juce::Random random (11);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, (0.02f + 0.2f * (float) ((i / 9000) % 5)) * (random.nextFloat() * 2.0f - 1.0f));
    return b;
}

struct StateLog : LoudnessListener
{
    Loudness* engine = nullptr;
    std::vector<std::pair<int, int>> changes;
    int unlockedAnnouncements = 0;

    void optimizationStateChanged (int old, int now) override
    {
        changes.emplace_back (old, now);
        // Another thread must be able to take the engine's mutexes while listeners run.
        auto probe = std::async (std::launch::async, [this]
        {
            std::lock_guard t (engine->getTimelineMutex());
            std::lock_guard h (engine->getHistoryMutex());
        });
        // A lock held by the announcing thread would keep the probe waiting past five seconds, and
        // this count would then fall behind the number of recorded changes.
        if (probe.wait_for (std::chrono::seconds (5)) == std::future_status::ready)
            ++unlockedAnnouncements;
    }
};

// Takes the timeline mutex itself, so the caller must not hold it. The result is a copy with one
// value per block, which can be compared after the lock is released.
std::vector<float> column (Loudness& e, int type, int channel, int series)
{
    std::lock_guard l (e.getTimelineMutex());
    std::vector<float> v;
    auto& t = e.getEngineTimeline();
    for (int b = 0; b < t.getBlockCount(); ++b)
        v.push_back ((*t.find (b, type, channel))[(MeasurementType) series]);
    return v;
}
} // namespace

TEST (EngineAnalysis, WorkerCountDoesNotChangeTheTimelineOrTheHistograms)
{
    const auto audio = noiseProgramme (2, 16000.0, 40.0);
    std::vector<std::vector<float>> columns[2];
    std::vector<std::vector<juce::int32>> counts[2];

    for (int k = 0; k < 2; ++k)
    {
        Loudness e;
        e.prepare (16000.0, 512, 2, 2);
        e.setAnalysisWorkers (k == 0 ? 1 : 8);
        int calls = 0;
        EXPECT_TRUE (e.analyze (audio, [&] (float) { ++calls; return true; }));
        EXPECT_GE (calls, 1);
        EXPECT_EQ (LoudnessOptimizationState::analysing, e.getOptimizationState());
        for (int type : LoudnessAnalysis::typeOrder)
            for (int c = 0; c < e.getTypeChannelCount (type); ++c)
            {
                columns[k].push_back (column (e, type, c, Source));
                std::lock_guard l (e.getHistoryMutex());
                counts[k].push_back (e.getHistory().getStore().loudnessHistograms.getHistogram (c, type, Source).counts);
            }
        EXPECT_GT (columns[k].front().size(), 600u);
        EXPECT_GT (std::accumulate (counts[k].front().begin(), counts[k].front().end(), 0), 600);
    }
    // The comparison is exact, -inf for silence included: sharing the work among eight workers may
    // not change even the last bit of a value.
    EXPECT_EQ (columns[0], columns[1]);
    EXPECT_EQ (counts[0], counts[1]);
}

TEST (EngineAnalysis, EmptyFileAndCancel)
{
    Loudness e;
    e.prepare (16000.0, 512, 2, 2);
    int calls = 0;
    // A buffer without samples is a completed analysis, not a failure: the call returns true and
    // moves the state on, but reports no progress.
    EXPECT_TRUE (e.analyze (juce::AudioBuffer<float> (2, 0), [&] (float) { ++calls; return true; }));
    EXPECT_EQ (0, calls);
    EXPECT_EQ (LoudnessOptimizationState::analysing, e.getOptimizationState());

    const auto audio = noiseProgramme (2, 16000.0, 120.0);
    // A callback that returns false cancels the analysis. The state stays at analysing, so the
    // return value is what tells a cancelled run from a finished one.
    EXPECT_FALSE (e.analyze (audio, [] (float) { return false; }));
    EXPECT_EQ (LoudnessOptimizationState::analysing, e.getOptimizationState());
}

TEST (EngineAnalysis, AutomaticRangesAndPercentiles)
{
    Loudness e;
    e.prepare (16000.0, 512, 2, 2);
    e.measuredRanges.setLow (-30.0f, 0, 0);
    e.measuredRanges.setHigh (-10.0f, 0, 0);
    e.measuredRanges.setLow (-25.0f, 0, 1);
    e.measuredRanges.setHigh (-5.0f, 0, 1);

    // In state 0 the measured ranges are ignored and the low bound keeps its -70.
    e.updateAutoRanges (13); // state 0: nothing
    EXPECT_EQ (-70.0f, e.distributionRanges.getLow (0, 0));

    e.enterOptimizationState3();
    e.updateAutoRanges (13);
    for (int c : { 0, 1 })
    {
        // Both channels get one linked range: the lower low, min (-30, -25) = -30, and the higher
        // high, max (-10, -5) = -5. The second pair of values holds its middle, (-30 - 5) / 2 =
        // -17.5, and its width, -5 + 30 = 25.
        EXPECT_EQ (-30.0f, e.distributionRanges.getLow (0, c));
        EXPECT_EQ (-5.0f, e.distributionRanges.getHigh (0, c));
        EXPECT_EQ (-17.5f, e.distributionLoudnessRanges.getLow (0, c));
        EXPECT_EQ (25.0f, e.distributionLoudnessRanges.getHigh (0, c));
    }

    // Starting at 1 shows that both outputs are written even when there is nothing to count. The
    // empty result is inverted, with low above high, so a caller must not take it for a usable
    // range.
    float low = 1.0f, high = 1.0f;
    e.getPercentileRange (low, high, 0.1f, 0.9f, 13, -1);
    EXPECT_EQ (0.0f, low); // empty histograms
    EXPECT_EQ (-70.0f, high);

    e.setLoudnessType (1); // changing it empties the history
    e.enterOptimizationState2();
    ASSERT_TRUE (e.analyze (noiseProgramme (2, 16000.0, 10.0), {}));
    float a = 0, b = 0, c0lo = 0, c0hi = 0, c1lo = 0, c1hi = 0;
    e.getPercentileRange (a, b, 0.1f, 0.9f, 13, -1);
    e.getPercentileRange (c0lo, c0hi, 0.1f, 0.9f, 1, 0);
    e.getPercentileRange (c1lo, c1hi, 0.1f, 0.9f, 1, 1);
    EXPECT_LT (a, b);
    // Channel -1 combines the channels by taking the lowest low and the highest high. It does not
    // pool their counts into one distribution.
    EXPECT_EQ (std::min (c0lo, c1lo), a);
    EXPECT_EQ (std::max (c0hi, c1hi), b);
}

TEST (EngineOptimisation, RanksTheAnalysedFileAndAnnouncesWithoutLocks)
{
    Loudness e;
    StateLog log;
    log.engine = &e;
    e.addLoudnessListener (&log);
    e.prepare (16000.0, 512, 2, 2);
    e.setFloat (29, -70.0f); // every finite block is a reference block
    e.setFloat (30, 0.0f);
    e.enterOptimizationState2();
    ASSERT_TRUE (e.analyze (noiseProgramme (2, 16000.0, 20.0), {}));
    e.enterOptimizationState3();
    // Drops the changes made during preparation and analysis, so that only those of
    // startOptimizing are compared below.
    log.changes.clear();
    log.unlockedAnnouncements = 0;
    {
        // The analysis writes Source values only: the other series take no memory yet.
        std::lock_guard l (e.getTimelineMutex());
        for (auto series : { Normal, Target, Output })
            EXPECT_FALSE (e.getEngineTimeline().holds (series)) << series;
    }

    // With true as the first argument the call returns after the run has ended, so the state and
    // the results can be checked at once.
    EXPECT_TRUE (e.startOptimizing (true, true, {}));
    EXPECT_EQ (LoudnessOptimizationState::optimised, e.getOptimizationState());
    {
        // Playing the optimised file writes Target and Output from the audio thread, which
        // must find their arrays made.
        std::lock_guard l (e.getTimelineMutex());
        for (auto series : { Normal, Target, Output })
            EXPECT_TRUE (e.getEngineTimeline().holds (series)) << series;
    }
    const std::vector<std::pair<int, int>> expected { { 3, 4 }, { 4, 5 } };
    EXPECT_EQ (expected, log.changes);
    EXPECT_EQ (2, log.unlockedAnnouncements);

    const auto source = column (e, 0, 0, Source), normal = column (e, 0, 0, Normal), output = column (e, 0, 0, Output);
    ASSERT_FALSE (source.empty());
    for (size_t i = 0; i < source.size(); ++i)
    {
        // Ranking leaves Output at -inf until playback writes it. Silent blocks get no rank, and
        // because the reference range set above takes in the finite blocks, no rank exceeds 1.
        EXPECT_EQ (-inf, output[i]);
        if (std::isinf (source[i]))
            EXPECT_EQ (-inf, normal[i]);
        else
            EXPECT_TRUE (normal[i] >= 0.0f && normal[i] <= 1.0f);
    }
    {
        std::lock_guard l (e.getHistoryMutex());
        EXPECT_GT (e.getHistory().getStore().loudnessHistograms.getTotal (0, 0, Normal), 0);
    }

    // Back to idle: the timeline and histograms are emptied and the listeners hear 5 → 3 → 0.
    log.changes.clear();
    e.updateOptimization();
    const std::vector<std::pair<int, int>> reset { { 5, 3 }, { 3, 0 } };
    EXPECT_EQ (reset, log.changes);
    EXPECT_EQ (0, e.getEngineTimeline().getBlockCount());
    log.changes.clear();
    e.updateOptimization(); // idle: nothing to announce
    EXPECT_TRUE (log.changes.empty());
    // The log is declared after the engine and so is destroyed first; without this call the engine
    // would be left holding a pointer to a dead listener.
    e.removeLoudnessListener (&log);
}

TEST (EngineOptimisation, CancelWritesNothingAndLeavesStateFour)
{
    Loudness e;
    e.prepare (16000.0, 512, 2, 2);
    {
        std::lock_guard l (e.getTimelineMutex());
        auto& t = e.getEngineTimeline();
        juce::Random random (2);
        // 800000 Source values give the ranking enough work for the progress callback to be asked
        // before the end.
        for (int b = 0; b < 400000; ++b)
            for (int c = 0; c < 2; ++c)
                t.at (b, 0, c)[Source] = -60.0f * random.nextFloat();
    }
    e.enterOptimizationState3();
    EXPECT_FALSE (e.startOptimizing (true, true, [] (float) { return false; }));
    EXPECT_EQ (LoudnessOptimizationState::optimising, e.getOptimizationState());
    // Normal still has its initial -inf, so the ranks of a cancelled run did not reach the
    // engine's timeline.
    EXPECT_EQ (-inf, column (e, 0, 0, Normal)[0]);

    // A run that is never waited for does not outlive its engine.
    e.startOptimizing (false, true, {});
}
