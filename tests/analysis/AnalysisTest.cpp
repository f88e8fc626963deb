#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <sys/mman.h>

using namespace qel;
using namespace qel::loudness_memory;

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();

struct TestParams : PluginParams
{
    int blockSize = 64;
    int getBlocksize() override { return blockSize; }
};

struct TestHost : LoudnessHistoryHost
{
    int channels = 2;
    int historySamples = 0;
    double getEngineTimeSamples() override { return 0.0; }
    bool isOfflineRendering() override { return false; }
    int getChannelCount() override { return channels; }
    int getHistoryLengthSamples() override { return historySamples; }
};

/** Programme material: noise bursts whose level changes every 700 ms, differently per channel. */
juce::AudioBuffer<float> programme (int channels, double rate, double seconds, int seed = 7)
{
    juce::AudioBuffer<float> b (channels, (int) (rate * seconds));
    juce::Random random (seed);
    for (int c = 0; c < channels; ++c)
    {
        float gain = 0.1f;
        auto* x = b.getWritePointer (c);
        const int segment = (int) (rate * 0.7);
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            if (i % segment == 0)
                gain = 0.01f + 0.3f * random.nextFloat() * (float) (c + 1) / (float) channels;
            x[i] = gain * (random.nextFloat() * 2.0f - 1.0f);
        }
    }
    return b;
}

/** An engine-like destination: a timeline, a history with short rings (so that the order in which
    values arrive decides what the histograms keep) and the three engine mutexes. */
struct Destination
{
    TestParams params;
    TestHost host;
    LoudnessHistory history { params, host };
    LoudnessSeriesTimeline timeline;
    std::mutex context, timelineMutex, historyMutex;
    LoudnessAnalysisTarget target;
    bool learningStarted = false;

    Destination (int channels, double rate, int blockSize, int historyBlocks)
    {
        params.blockSize = blockSize;
        params.setSampleRate ((float) rate);
        host.channels = channels;
        host.historySamples = historyBlocks * blockSize;
        history.configure (true, true);
        timeline.initialize (channels, 0);
        target.contextMutex = &context;
        target.timelineMutex = &timelineMutex;
        target.historyMutex = &historyMutex;
        target.timeline = &timeline;
        target.history = &history;
        target.learningStarted = &learningStarted;
    }
};

LoudnessAnalysisSettings settingsFor (int channels, double rate, int blockSize, int workers)
{
    LoudnessAnalysisSettings s;
    s.sampleRate = rate;
    s.blockSize = blockSize;
    s.channelCount = channels;
    s.analyzeAll = true;
    s.preRoll = LoudnessAnalysis::roundedLength ((juce::int64) (blockSize + rate * 3.0), blockSize);
    s.workers = workers;
    return s;
}

std::vector<float> sourceColumn (const LoudnessSeriesTimeline& t, int type, int channel)
{
    std::vector<float> v;
    for (int b = 0; b < t.getBlockCount(); ++b)
        v.push_back (t.find (b, type, channel) != nullptr ? (*t.find (b, type, channel))[Source] : std::nanf (""));
    return v;
}

void expectSameMemory (Destination& a, Destination& b, int channels)
{
    ASSERT_EQ (a.timeline.getBlockCount(), b.timeline.getBlockCount());
    for (int t : LoudnessAnalysis::typeOrder)
        for (int c = 0; c < a.timeline.getChannelCount (t) && c < channels; ++c)
        {
            SCOPED_TRACE ("type " + std::to_string (t) + " channel " + std::to_string (c));
            const auto x = sourceColumn (a.timeline, t, c), y = sourceColumn (b.timeline, t, c);
            ASSERT_EQ (0, std::memcmp (x.data(), y.data(), x.size() * sizeof (float)));

            const auto& ha = a.history.getStore().loudnessHistograms.getHistogram (c, t, Source);
            const auto& hb = b.history.getStore().loudnessHistograms.getHistogram (c, t, Source);
            EXPECT_GT (ha.total, 0);
            EXPECT_EQ (ha.total, hb.total);
            EXPECT_EQ (ha.counts, hb.counts);

            const auto* ra = a.history.getStore().series[Source][(size_t) t].getChannel (c);
            const auto* rb = b.history.getStore().series[Source][(size_t) t].getChannel (c);
            ASSERT_TRUE (ra != nullptr && rb != nullptr);
            EXPECT_TRUE (std::equal (ra->ring.begin(), ra->ring.end(), rb->ring.begin(), rb->ring.end(),
                                     [] (float p, float q) { return std::memcmp (&p, &q, sizeof p) == 0; }));
        }
}
} // namespace

//==============================================================================
TEST (AnalysisWorkSplit, ItemsAndPreRoll)
{
    // 95 s at 48 kHz, blocks of 64: four stretches (30, 30, 30 s and the rest) per windowed type,
    // one whole-file item for each integrated type.
    const auto total = LoudnessAnalysis::roundedLength (95 * 48000, 64);
    const auto all = LoudnessAnalysis::makeWorkItems (total, 64, 48000.0, true, 0);
    ASSERT_EQ (42u, all.size());
    std::map<int, std::vector<LoudnessWorkItem>> byType;
    for (auto& item : all)
        byType[item.type].push_back (item);
    EXPECT_EQ (12u, byType.size());
    for (auto& [type, items] : byType)
    {
        juce::int64 covered = 0;
        for (auto& item : items)
        {
            EXPECT_EQ (covered, item.first);
            EXPECT_EQ (0, item.first % 64);
            covered = item.end;
        }
        EXPECT_EQ (total, covered);
        EXPECT_EQ ((type == 10 || type == 11) ? 1u : 4u, items.size());
        if (items.size() == 4)
        {
            EXPECT_EQ (1440000, items[0].length());
        }
    }
    EXPECT_EQ (0, all.front().type); // the usual type order
    EXPECT_EQ (9, all.back().type);

    EXPECT_EQ (4u, LoudnessAnalysis::makeWorkItems (total, 64, 48000.0, false, 0).size());
    EXPECT_TRUE (LoudnessAnalysis::makeWorkItems (0, 64, 48000.0, true, 0).empty());

    struct Case { bool all; int type; float windowMs; float seconds; };
    for (auto c : { Case { false, 0, 400.0f, 0.5f }, Case { true, 0, 400.0f, 3.0f }, Case { false, 13, 400.0f, 3.0f },
                    Case { false, 1, 3000.0f, 3.1f } })
        EXPECT_FLOAT_EQ (c.seconds, LoudnessAnalysis::preRollSeconds (c.all, c.type, c.windowMs));
}

TEST (AnalysisWorkSplit, TwoHourFileCountsInSixtyFourBits)
{
    // Twelve types over two hours at 48 kHz queue more samples than a 32-bit counter holds.
    const juce::int64 samples = 2LL * 3600 * 48000;
    const auto items = LoudnessAnalysis::makeWorkItems (LoudnessAnalysis::roundedLength (samples, 48), 48, 48000.0, true, 0);
    juce::int64 queued = 0;
    for (auto& item : items)
        queued += item.length();
    EXPECT_EQ (12 * samples, queued);
    EXPECT_GT (queued, (juce::int64) std::numeric_limits<int>::max());

    // The run itself: a two-hour buffer of untouched memory, with the state no longer analysing,
    // so nothing is measured. It counts every queued sample and ends without a progress callback.
    const size_t bytes = (size_t) samples * sizeof (float);
    void* memory = mmap (nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE (MAP_FAILED, memory);
    float* channels[] { static_cast<float*> (memory) };
    const juce::AudioBuffer<float> buffer (channels, 1, (int) samples);

    auto s = settingsFor (1, 48000.0, 48, 4);
    LoudnessAnalysisTarget target;
    target.getState = [] { return (int) LoudnessOptimizationState::analysed; };
    const auto r = LoudnessAnalysis::run (buffer, s, target, {});
    munmap (memory, bytes);

    EXPECT_EQ (12 * samples, r.queuedSamples);
    EXPECT_EQ (0, r.measuredSamples);
    EXPECT_FALSE (r.completed);
}

//==============================================================================
TEST (AnalysisRun, SameResultForOneAndManyWorkersAndForItemsMeasuredOneByOne)
{
    // 65 s at 16 kHz: three stretches per windowed type; history rings shorter than the file,
    // so the histograms hold exactly the values that arrived last.
    const double rate = 16000.0;
    const int B = 64, channels = 2, historyBlocks = 3000;
    const auto audio = programme (channels, rate, 65.0);

    Destination one (channels, rate, B, historyBlocks), many (channels, rate, B, historyBlocks),
        sequential (channels, rate, B, historyBlocks);
    auto s1 = settingsFor (channels, rate, B, 1);
    auto s8 = settingsFor (channels, rate, B, 8);
    s1.configureMeter = s8.configureMeter = [] (LoudnessMeter& m) { m.setMomentaryWindowMs (400.0f); };

    const auto r1 = LoudnessAnalysis::run (audio, s1, one.target, {});
    const auto r8 = LoudnessAnalysis::run (audio, s8, many.target, {});
    EXPECT_TRUE (r1.completed && r8.completed);
    EXPECT_EQ (r1.queuedSamples, r1.measuredSamples);
    EXPECT_EQ (r1.queuedSamples, r8.measuredSamples);

    // The same items, each with its own meter, fed one after the other on this thread.
    const auto total = LoudnessAnalysis::roundedLength (audio.getNumSamples(), B);
    auto& hist = sequential.history.getStore().loudnessHistograms;
    for (const auto& item : LoudnessAnalysis::makeWorkItems (total, B, rate, true, 0))
    {
        LoudnessMeter m;
        m.prepare (channels, rate, item.type, B, true);
        m.setLoudnessType (item.type, 0);
        m.setMomentaryWindowMs (400.0f);
        for (juce::int64 pos = std::max<juce::int64> (0, item.first - s1.preRoll); pos < item.end; pos += B)
        {
            for (int c = 0; c < channels; ++c)
                m.processChannel (c, pos + B <= audio.getNumSamples() ? audio.getReadPointer (c, (int) pos) : nullptr, B);
            if (pos < item.first)
                continue;
            for (int c = 0; c < sequential.timeline.getChannelCount (item.type); ++c)
            {
                const float v = m.getMeasurement (c, item.type, false);
                sequential.timeline.at ((int) (pos / B), item.type, c)[Source] = v;
                sequential.history.getStore().series[Source][(size_t) item.type].addSample (hist, c, item.type, Source, v, historyBlocks, false);
            }
        }
    }

    expectSameMemory (one, many, channels);
    expectSameMemory (one, sequential, channels);

    // The pre-roll fills each stretch's windows: a stretch measures what one meter over the
    // whole file measures (momentary, short term and RMS, per channel).
    for (int type : { 0, 1, 2 })
    {
        LoudnessMeter whole;
        whole.prepare (channels, rate, type, B, true);
        whole.setLoudnessType (type, 0);
        whole.setMomentaryWindowMs (400.0f);
        for (juce::int64 pos = 0; pos < total; pos += B)
        {
            for (int c = 0; c < channels; ++c)
                whole.processChannel (c, pos + B <= audio.getNumSamples() ? audio.getReadPointer (c, (int) pos) : nullptr, B);
            const int block = (int) (pos / B);
            if (block < 4 * (int) (3.0 * rate / B))
                continue;
            for (int c = 0; c < channels; ++c)
                ASSERT_NEAR (whole.getMeasurement (c, type, false), (*one.timeline.find (block, type, c))[Source], 0.01)
                    << "type " << type << " block " << block;
        }
    }
}

TEST (AnalysisRun, AWriterThatFallsBehindIsHelpedWithoutChangingTheResult)
{
    // The first blocks written stall (as writing threads that get no core on a busy machine):
    // the workers race ahead, the backlog grows past a few sessions and the workers write
    // between their blocks too. What lands in the timeline and the history stays the same.
    const double rate = 16000.0;
    const int B = 64, channels = 2, historyBlocks = 2000;
    const auto audio = programme (channels, rate, 70.0, 11);

    Destination one (channels, rate, B, historyBlocks), many (channels, rate, B, historyBlocks);
    std::atomic<int> stalls { 0 };
    many.target.historyUpdateMode = [&] (int)
    {
        if (stalls.fetch_add (1) < 300)
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        return 0;
    };

    const auto r1 = LoudnessAnalysis::run (audio, settingsFor (channels, rate, B, 1), one.target, {});
    const auto r8 = LoudnessAnalysis::run (audio, settingsFor (channels, rate, B, 8), many.target, {});
    EXPECT_TRUE (r1.completed && r8.completed);
    EXPECT_EQ (r1.queuedSamples, r8.measuredSamples);
    expectSameMemory (one, many, channels);
}

TEST (AnalysisRun, MonoFileOnThreeChannelsWithShortTail)
{
    // One buffer channel feeds meter channels 0 and 1; channel 2 hears nothing. The tail, shorter
    // than a block, is measured as silence and the progress still reaches the whole.
    const double rate = 16000.0;
    const int B = 64;
    const auto audio = programme (1, rate, 2.0 + 10.0 / rate);
    Destination d (3, rate, B, 1000);
    auto s = settingsFor (3, rate, B, 4);
    s.analyzeAll = false;
    s.currentType = 4; // sample peak, per channel

    const auto r = LoudnessAnalysis::run (audio, s, d.target, {});
    EXPECT_TRUE (r.completed);
    EXPECT_EQ (LoudnessAnalysis::roundedLength (audio.getNumSamples(), B), r.measuredSamples);
    const int blocks = d.timeline.getBlockCount();
    EXPECT_EQ ((audio.getNumSamples() + B - 1) / B, blocks);
    for (int b = 0; b < blocks - 1; ++b)
    {
        const float peak = juce::Decibels::gainToDecibels (audio.getMagnitude (0, b * B, B), -inf);
        EXPECT_NEAR (peak, (*d.timeline.find (b, 4, 0))[Source], 1e-3);
        EXPECT_EQ ((*d.timeline.find (b, 4, 0))[Source], (*d.timeline.find (b, 4, 1))[Source]);
        EXPECT_EQ (-inf, (*d.timeline.find (b, 4, 2))[Source]);
    }
    EXPECT_EQ (-inf, (*d.timeline.find (blocks - 1, 4, 0))[Source]);
}

TEST (AnalysisRun, EmptyBufferAndProgress)
{
    Destination d (2, 16000.0, 64, 100);
    int calls = 0;
    const juce::AudioBuffer<float> empty (2, 0);
    auto r = LoudnessAnalysis::run (empty, settingsFor (2, 16000.0, 64, 3), d.target, [&] (float) { ++calls; return true; });
    EXPECT_TRUE (r.completed);
    EXPECT_EQ (0, r.items);
    EXPECT_EQ (0, calls);

    // Progress fractions never fall and stay within [0, 1]. The workers start before the first
    // call, so that call may already see measured samples.
    std::vector<float> fractions;
    const auto audio = programme (2, 16000.0, 40.0);
    r = LoudnessAnalysis::run (audio, settingsFor (2, 16000.0, 64, 2), d.target,
                               [&] (float f) { fractions.push_back (f); return true; }, std::chrono::milliseconds (1));
    EXPECT_TRUE (r.completed);
    ASSERT_FALSE (fractions.empty());
    EXPECT_GE (fractions.front(), 0.0f);
    EXPECT_TRUE (std::is_sorted (fractions.begin(), fractions.end()));
    EXPECT_LE (fractions.back(), 1.0f);
}

TEST (AnalysisRun, CancelStopsTheWorkersAtTheirNextBlock)
{
    const double rate = 48000.0;
    const auto audio = programme (2, rate, 240.0);
    Destination d (2, rate, 48, 100);
    int calls = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto r = LoudnessAnalysis::run (audio, settingsFor (2, rate, 48, 4), d.target, [&] (float) { ++calls; return false; });
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_TRUE (r.cancelled);
    EXPECT_FALSE (r.completed);
    EXPECT_EQ (1, calls);
    EXPECT_LT (r.measuredSamples, r.queuedSamples / 10);
    // A whole run of four minutes of twelve types takes many seconds on four workers.
    EXPECT_LT (elapsed, std::chrono::seconds (1));
}

TEST (AnalysisRun, EndsWithoutProgressWhenTheStateLeavesAnalysing)
{
    const auto audio = programme (2, 16000.0, 100.0);
    Destination d (2, 16000.0, 64, 100);
    std::atomic<int> looks { 0 };
    d.target.getState = [&] { return looks.fetch_add (1) < 2000 ? 2 : 3; };
    const auto r = LoudnessAnalysis::run (audio, settingsFor (2, 16000.0, 64, 4), d.target, {});
    EXPECT_FALSE (r.completed);
    EXPECT_FALSE (r.cancelled);
    EXPECT_LT (r.measuredSamples, r.queuedSamples);
}

TEST (AnalysisRun, PlayingWhileAnalysedExchangesCountsInsteadOfRecordingHistory)
{
    const auto audio = programme (1, 16000.0, 3.0);
    Destination d (1, 16000.0, 64, 10);
    d.target.historyUpdateMode = [] (int) { return 1; };
    auto s = settingsFor (1, 16000.0, 64, 2);
    s.analyzeAll = false;
    s.currentType = 4;
    LoudnessAnalysis::run (audio, s, d.target, {});
    LoudnessAnalysis::run (audio, s, d.target, {}); // the second pass replaces, never adds

    const auto& h = d.history.getStore().loudnessHistograms.getHistogram (0, 4, Source);
    EXPECT_EQ (d.timeline.getBlockCount(), h.total); // every block once, though the rings hold ten
    EXPECT_EQ (0, d.history.getStore().series[Source][4].getChannel (0)->pushCount);

    // A louder pass, every type on many workers, exchanges each block's old count for its new
    // one: the histograms then hold what that pass alone gives on an empty timeline.
    auto louder = audio;
    louder.applyGain (4.0f);
    Destination fresh (1, 16000.0, 64, 10);
    fresh.target.historyUpdateMode = d.target.historyUpdateMode;
    s.analyzeAll = true;
    s.workers = 8;
    LoudnessAnalysis::run (louder, s, d.target, {});
    LoudnessAnalysis::run (louder, s, fresh.target, {});
    for (int type = 0; type < 12; ++type)
        EXPECT_EQ (fresh.history.getStore().loudnessHistograms.getHistogram (0, type, Source).counts,
                   d.history.getStore().loudnessHistograms.getHistogram (0, type, Source).counts) << "type " << type;
}

//==============================================================================
TEST (AnalysisLearning, OnlyTheDrivingTypeLearnsInBlockOrder)
{
    // Momentary loudness near −30 LUFS with peaks near −10 dBFS: learning the source range of
    // the momentary type must not see the peak types' values, and must not depend on the workers.
    const double rate = 16000.0;
    const int B = 64;
    juce::AudioBuffer<float> audio (2, (int) (rate * 40));
    juce::Random random (3);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, 0.05f * (random.nextFloat() * 2.0f - 1.0f) * (1.0f + 0.5f * std::sin ((float) i * 1e-4f)));

    std::vector<std::pair<float, float>> learned;
    for (int workers : { 1, 8 })
    {
        Destination d (2, rate, B, 20000);
        resetParameterDefaults (d.params, true, true, true);
        d.params.setInt (10, 0);
        d.target.params = &d.params;
        d.target.learningContext.sampleRate = (float) rate;
        d.target.learningContext.blockSize = B;
        d.target.learningContext.attackSamples = 100.0f * B;
        d.target.learningContext.releaseSamples = 100.0f * B;
        auto s = settingsFor (2, rate, B, workers);
        s.learnSource = true;
        s.currentType = 0;
        const float before = d.params.getFloat (30);
        LoudnessAnalysis::run (audio, s, d.target, {});
        EXPECT_TRUE (d.learningStarted);
        EXPECT_NE (before, d.params.getFloat (30));
        learned.emplace_back (d.params.getFloat (29), d.params.getFloat (30));
    }
    EXPECT_EQ (learned[0], learned[1]);
    EXPECT_GT (learned[0].first, -45.0f);
    EXPECT_LT (learned[0].second, -20.0f); // nowhere near the −10 dBFS peaks
}
