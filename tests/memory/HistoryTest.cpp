#include <JuceHeader.h>
#include <gtest/gtest.h>
#include <deque>

#include <CountingAllocator.h>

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
    double now = 0.0;
    bool offline = false;
    int channels = 2;
    int historySamples = 8 * 64;

    double getEngineTimeSamples() override { return now; }
    bool isOfflineRendering() override { return offline; }
    int getChannelCount() override { return channels; }
    int getHistoryLengthSamples() override { return historySamples; }
};

std::vector<float> ringOf (const LoudnessChannelHistory* c)
{
    return c == nullptr ? std::vector<float> {} : std::vector<float> (c->ring.begin(), c->ring.end());
}

struct HistoryFixture : ::testing::Test
{
    TestParams params;
    TestHost host;
    LoudnessHistory history { params, host };

    void SetUp() override
    {
        params.setSampleRate (48000.0f);
        params.setFloat (LoudnessHistory::idGuardWindowMs, 1250.0f);
    }

    void setHistoryBlocks (int blocks)
    {
        host.historySamples = blocks * params.blockSize;
        history.configure (true, true);
    }

    void apply (int channel, int type, int series, float value)
    {
        LoudnessHistogramUpdate u;
        u.channel = channel;
        u.type = type;
        u.series = series;
        u.value = value;
        history.applyHistogramUpdate (u);
    }

    /** The values the histogram counts, as one bin-value per count. */
    std::vector<int> countedBins (const LoudnessHistograms& h, int channel, int type, int series)
    {
        std::vector<int> bins;
        auto& r = h.getHistogram (channel, type, series);
        for (int k = 0; k < (int) r.counts.size(); ++k)
            for (int i = 0; i < r.counts[(size_t) k]; ++i)
                bins.push_back (k);
        return bins;
    }

    std::vector<int> binsOf (const LoudnessHistograms& h, std::vector<float> values)
    {
        std::vector<int> bins;
        for (float v : values)
            if (std::isfinite (v))
                bins.push_back (h.binOf (v));
        std::sort (bins.begin(), bins.end());
        return bins;
    }
};
} // namespace

TEST_F (HistoryFixture, ConfigureFillsEveryRingAndEmptiesHistograms)
{
    setHistoryBlocks (8);
    EXPECT_EQ (history.getHistoryBlocks(), 8);
    EXPECT_EQ (history.getGuardBlocks(), 937); // ceil(48000 × 1.25) / 64
    EXPECT_EQ (history.getDisplayStep(), 2);   // min(8 / 4, ceil(48000 / 90 / 64) = 9)

    auto& store = history.getStore();
    for (int s = 0; s < 4; ++s)
        for (int t = 0; t < 12; ++t)
            for (int c = 0; c < 2; ++c)
            {
                auto ring = ringOf (store.getSeries (c, t, s, false));
                ASSERT_EQ (ring.size(), 8u);
                for (float v : ring)
                    ASSERT_EQ (v, -inf);
                ASSERT_EQ (store.loudnessHistograms.getTotal (c, t, s), 0);
            }
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (ringOf (store.getSeries (c, 0, Target, true)).size(), 8u);
        EXPECT_EQ (ringOf (store.getSeries (c, 0, Output, true)).size(), 8u);
    }
    EXPECT_EQ (store.getSeries (0, 0, Source, true), nullptr);
    EXPECT_EQ (store.getSeries (0, 0, Normal, true), nullptr);
    EXPECT_EQ (store.loudnessHistograms.getBinCount(), 9002);
    EXPECT_EQ (store.deltaHistograms.getBinCount(), 14002);
}

TEST_F (HistoryFixture, RingAndHistogramStayInStepWithAndWithoutHold)
{
    setHistoryBlocks (4);
    auto& store = history.getStore();
    auto& h = store.loudnessHistograms;

    for (float v : { -1.0f, -2.0f, -3.0f, -4.0f, -5.0f })
        apply (0, 1, Source, v);
    EXPECT_EQ (ringOf (store.getSeries (0, 1, Source, false)), (std::vector<float> { -2, -3, -4, -5 }));
    EXPECT_EQ (countedBins (h, 0, 1, Source), binsOf (h, { -5, -4, -3, -2 }));

    params.setBool (LoudnessHistory::idHistogramHold, true);
    for (float v : { -1.0f, -2.0f, -3.0f, -4.0f, -5.0f })
        apply (1, 1, Target, v);
    EXPECT_EQ (ringOf (store.getSeries (1, 1, Target, false)), (std::vector<float> { -2, -3, -4, -5 }));
    EXPECT_EQ (countedBins (h, 1, 1, Target), binsOf (h, { -5, -4, -3, -2, -1 }));
    params.setBool (LoudnessHistory::idHistogramHold, false);

    // A Normal update changes only the ring
    apply (0, 1, Normal, -7.0f);
    EXPECT_EQ (ringOf (store.getSeries (0, 1, Normal, false)).back(), -7.0f);
    EXPECT_EQ (h.getTotal (0, 1, Normal), 0);

    // Linked types use channel 0's ring whatever the channel
    apply (1, 5, Output, -9.0f);
    EXPECT_EQ (store.getSeries (1, 5, Output, false), store.getSeries (0, 5, Output, false));
    EXPECT_EQ (h.getTotal (0, 5, Output), 1);
}

TEST_F (HistoryFixture, LengthChangesKeepRingsFullAndHistogramsConsistent)
{
    setHistoryBlocks (6);
    auto& store = history.getStore();
    auto& h = store.loudnessHistograms;
    const std::vector<float> values { -10, -11, -12, -13, -14, -15 };
    for (float v : values)
        apply (0, 0, Source, v);

    // Shrink: the oldest values leave the ring and the histogram
    host.historySamples = 3 * params.blockSize;
    history.configure (false, false);
    EXPECT_EQ (ringOf (store.getSeries (0, 0, Source, false)), (std::vector<float> { -inf, -14, -15 }));
    EXPECT_EQ (countedBins (h, 0, 0, Source), binsOf (h, { -15, -14 }));

    // Grow: padded with −∞ at the oldest end, counts unchanged
    host.historySamples = 5 * params.blockSize;
    history.configure (false, false);
    EXPECT_EQ (ringOf (store.getSeries (0, 0, Source, false)), (std::vector<float> { -inf, -inf, -inf, -14, -15 }));
    EXPECT_EQ (countedBins (h, 0, 0, Source), binsOf (h, { -15, -14 }));

    // Then pushing keeps ring and histogram describing the same values
    for (float v : { -20.0f, -21.0f, -22.0f, -23.0f })
        apply (0, 0, Source, v);
    const auto ring = ringOf (store.getSeries (0, 0, Source, false));
    EXPECT_EQ (ring, (std::vector<float> { -15, -20, -21, -22, -23 }));
    EXPECT_EQ (countedBins (h, 0, 0, Source), binsOf (h, ring));

    // The Normal rings never feed a histogram, so a length change leaves the Normal counts
    // (range learning's and the block statistics') alone
    h.add (0, 0, Normal, -40.0f);
    for (int i = 0; i < 5; ++i)
        apply (0, 0, Normal, -40.0f);
    host.historySamples = 2 * params.blockSize;
    history.configure (false, false);
    host.historySamples = 5 * params.blockSize;
    history.configure (false, false);
    EXPECT_EQ (h.getTotal (0, 0, Normal), 1);

    // Resizing without rebuilding empties the rings but keeps the counts
    history.configure (true, false);
    EXPECT_EQ (ringOf (store.getSeries (0, 0, Source, false)), std::vector<float> (5, -inf));
    EXPECT_EQ (h.getTotal (0, 0, Source), 1);
}

TEST_F (HistoryFixture, QueueTimestampsAndDueApplication)
{
    setHistoryBlocks (8);
    host.now = 1000.0;
    history.resetQueues();
    auto& queue = history.getStore().histogramQueue;

    // Within one block length of the base, updates share the base's time
    history.queueHistogramUpdate (0, 0, Source, -10.0f, true, 0.0f);
    host.now = 1050.0;
    history.queueHistogramUpdate (0, 0, Source, -11.0f, true, 0.0f);
    EXPECT_EQ (queue.entries[0].time, 1000.0);
    EXPECT_EQ (queue.entries[1].time, 1000.0);

    // Five processed blocks move the base by five block lengths
    for (int i = 0; i < 5; ++i)
        history.advanceBaseTimes();
    EXPECT_EQ (queue.base, 1000.0 + 5 * 64);
    history.queueHistogramUpdate (0, 0, Source, -12.0f, true, 0.0f);
    EXPECT_EQ (queue.entries[2].time, 1320.0);

    // Falling behind re-anchors the base at now
    host.now = 5000.0;
    history.queueHistogramUpdate (0, 0, Source, -13.0f, true, 0.0f);
    EXPECT_EQ (queue.entries[3].time, 5000.0);

    // The display applies what is due, and nothing while the offline export runs
    host.now = 1320.0;
    host.offline = true;
    history.applyDueUpdates();
    EXPECT_EQ (queue.entries.size(), 4u);
    host.offline = false;
    history.applyDueUpdates();
    EXPECT_EQ (queue.entries.size(), 1u);
    EXPECT_EQ (history.getStore().loudnessHistograms.getTotal (0, 0, Source), 3);

    // Statistics: deltas go to the delta histograms under Target and Output
    history.queueStatisticsUpdate (1, 0, 3.0f, -2.0f, true);
    host.now = 6000.0;
    history.applyDueUpdates();
    auto& store = history.getStore();
    EXPECT_EQ (store.deltaHistograms.getTotal (1, 0, Target), 1);
    EXPECT_EQ (store.deltaHistograms.getTotal (1, 0, Output), 1);
    EXPECT_EQ (ringOf (store.getSeries (1, 0, Target, true)).back(), 3.0f);
    EXPECT_EQ (ringOf (store.getSeries (1, 0, Output, true)).back(), -2.0f);

    // Disabled: nothing is queued and queues are not reset
    history.setEnabled (false);
    history.queueHistogramUpdate (0, 0, Source, -10.0f, true, 0.0f);
    history.resetQueues();
    EXPECT_TRUE (queue.entries.empty());
}

TEST_F (HistoryFixture, FullQueueIsNeverAppliedInOneBurst)
{
    setHistoryBlocks (8);
    auto& queue = history.getStore().histogramQueue;
    auto& h = history.getStore().loudnessHistograms;
    const int capacity = LoudnessUpdateQueue<LoudnessHistogramUpdate>::capacity;
    ASSERT_EQ (capacity, 16384);

    // Nobody drains and applying is not allowed: the 16,385th update drops the queue
    for (int i = 0; i <= capacity; ++i)
        history.queueHistogramUpdate (0, 0, Source, -20.0f, false, 0.0f);
    EXPECT_EQ (queue.entries.size(), 1u);
    EXPECT_EQ (h.getTotal (0, 0, Source), 0);

    // Applying allowed: each update beyond the capacity applies only the oldest entry
    history.flushHistogramUpdates (0.0, false);
    for (int i = 0; i < capacity; ++i)
        history.queueHistogramUpdate (0, 0, Source, -20.0f - 0.01f * (float) (i % 100), true, 0.0f);
    EXPECT_EQ (h.getTotal (0, 0, Source), 0);
    history.queueHistogramUpdate (0, 0, Source, -30.0f, true, 0.0f);
    EXPECT_EQ ((int) queue.entries.size(), capacity);
    EXPECT_EQ (h.getTotal (0, 0, Source), 1);
    EXPECT_EQ (ringOf (history.getStore().getSeries (0, 0, Source, false)).back(), -20.0f);

    // The offline export's flush applies everything, oldest first
    history.flushHistogramUpdates (7.0, true);
    EXPECT_TRUE (queue.entries.empty());
    EXPECT_EQ (queue.base, 7.0);
    EXPECT_EQ (ringOf (history.getStore().getSeries (0, 0, Source, false)).back(), -30.0f);
    EXPECT_EQ (h.getTotal (0, 0, Source), 8);
}

TEST_F (HistoryFixture, QueueingARunMatchesQueueingEachInTurn)
{
    // A second history on the same parameters and clock takes the same updates as a block's
    // updates written in place; queue contents, times, drops and what overflow applied must
    // match the one-at-a-time history.
    setHistoryBlocks (8);
    LoudnessHistory inPlace { params, host };
    inPlace.configure (true, true);
    const int capacity = LoudnessUpdateQueue<LoudnessHistogramUpdate>::capacity;

    for (bool applyOnOverflow : { false, true })
    {
        SCOPED_TRACE (applyOnOverflow);
        host.now = 100.0;
        history.resetQueues();
        inPlace.resetQueues();
        int n = 0;
        // Runs of odd lengths, some straddling the capacity, with the block clock moving on
        // (within the block, past it) and base times advancing between them.
        for (int block = 0; n < 2 * capacity + 500; ++block)
        {
            host.now += (block % 5 == 4) ? 1000.0 : 20.0;
            history.setBlockClock (host.now);
            inPlace.setBlockClock (host.now);
            std::optional<LoudnessHistory::BlockUpdateWriter> writer;
            writer.emplace (inPlace, applyOnOverflow);
            const int length = block % 7 == 3 ? 700 : 1 + block % 97;
            for (int i = 0; i < length; ++i, ++n)
            {
                LoudnessHistogramUpdate u;
                u.channel = n % 2;
                u.type = n % 12;
                u.series = n % 4;
                u.value = -60.0f + 0.37f * (float) (n % 150);
                u.companionValue = u.value - 1.0f;
                history.queueHistogramUpdate (u.channel, u.type, u.series, u.value, applyOnOverflow, u.companionValue);
                writer->add (u.channel, u.type, u.series, u.value, u.companionValue);
            }
            if (block % 2 == 0)
                writer->finish();
            writer.reset(); // the other blocks end by the writer's end
            for (auto* h : { &history, &inPlace })
            {
                h->clearBlockClock();
                h->advanceBaseTimes();
            }
        }

        auto& a = history.getStore();
        {
            auto& b = inPlace.getStore();
            EXPECT_EQ (a.histogramQueue.base, b.histogramQueue.base);
            ASSERT_EQ (a.histogramQueue.entries.size(), b.histogramQueue.entries.size());
            for (size_t i = 0; i < a.histogramQueue.entries.size(); ++i)
            {
                const auto& x = a.histogramQueue.entries[i];
                const auto& y = b.histogramQueue.entries[i];
                ASSERT_TRUE (x.time == y.time && x.channel == y.channel && x.type == y.type && x.series == y.series
                             && x.value == y.value && x.companionValue == y.companionValue) << "entry " << i;
            }
            for (int ch = 0; ch < 2; ++ch)
                for (int type = 0; type < 12; ++type)
                    for (int series : { Source, Target, Output })
                    {
                        EXPECT_EQ (a.loudnessHistograms.getTotal (ch, type, series), b.loudnessHistograms.getTotal (ch, type, series));
                        EXPECT_EQ (ringOf (a.getSeries (ch, type, series, false)), ringOf (b.getSeries (ch, type, series, false)));
                    }
        }
        if (applyOnOverflow)
            EXPECT_GT (a.loudnessHistograms.getTotal (0, 0, Source), 0);
    }
}

TEST (UpdateRing, KeepsTheOrderOfAQueueAcrossWrapsAndClears)
{
    // Against a deque: pushes, runs split by the end of the storage, drains from the front and
    // clears at any position leave the same entries in the same order.
    struct Item { double time = 0.0; int id = 0; };
    LoudnessUpdateRing<Item, 16> ring;
    std::deque<Item> model;
    int next = 0;

    const auto same = [&]
    {
        ASSERT_EQ (ring.size(), model.size());
        EXPECT_EQ (ring.empty(), model.empty());
        EXPECT_EQ (ring.full(), model.size() == 16);
        for (size_t i = 0; i < model.size(); ++i)
            ASSERT_TRUE (ring[i].id == model[i].id && ring[i].time == model[i].time) << "entry " << i;
        if (! model.empty())
            EXPECT_TRUE (ring.front().id == model.front().id && ring.back().id == model.back().id);
    };

    // Each step: entries pushed one by one, a run written in place, entries drained, then one more
    // entry where there is room, and maybe a clear. Three runs are split by the end.
    struct Step { int pushes, run, drains; bool clear; };
    const Step steps[] = { { 3, 0, 0, false }, { 0, 10, 2, false }, { 0, 3, 9, false }, { 4, 2, 0, false },
                           { 0, 0, 15, false }, { 1, 14, 0, false }, { 0, 0, 13, true }, { 0, 7, 3, false },
                           { 0, 11, 12, false }, { 2, 0, 1, true }, { 0, 15, 15, false }, { 0, 15, 0, false } };

    for (const auto& step : steps)
    {
        for (int i = 0; i < step.pushes; ++i, ++next)
        {
            ring.push_back ({ -1.0 * next, next });
            model.push_back ({ -1.0 * next, next });
        }
        // A run written in place, as the block writer does: into the slots after the last
        // entry, a piece at a time where the end of the storage splits it.
        const double runTime = 0.5 * (next + step.run);
        for (int left = step.run; left > 0;)
        {
            size_t contiguous = 0;
            Item* to = ring.nextSlot (contiguous);
            const int piece = std::min (left, (int) contiguous);
            for (int i = 0; i < piece; ++i, ++next)
            {
                to[i] = { runTime, next };
                model.push_back ({ runTime, next });
            }
            ring.commit ((size_t) piece);
            left -= piece;
        }
        same();

        for (int i = 0; i < step.drains; ++i)
        {
            ring.pop_front();
            model.pop_front();
        }
        same();

        // The next slot is where the following push lands.
        size_t contiguous = 0;
        const Item* slot = ring.nextSlot (contiguous);
        EXPECT_GE (contiguous, 1u);
        if (! ring.full())
        {
            ring.push_back ({ 1.0, next });
            model.push_back ({ 1.0, next++ });
            EXPECT_EQ (slot, &ring.back());
        }

        if (step.clear)
        {
            ring.clear();
            model.clear();
        }
        same();
    }
}

TEST_F (HistoryFixture, CompanionFollowsTheCurrentTypeAndSource)
{
    params.setBool (LoudnessHistory::idShowCompanion, true);
    params.setBool (LoudnessHistory::idSidechain, true);
    params.setInt (LoudnessHistory::idLoudnessType, 1);
    setHistoryBlocks (4);

    auto& store = history.getStore();
    ASSERT_NE (store.companion, nullptr);
    EXPECT_EQ (store.companion->histograms.getHistogram (0, 1, Source).counts.size(), 9002u);
    EXPECT_TRUE (store.companion->histograms.getHistogram (0, 0, Source).counts.empty());

    LoudnessHistogramUpdate u;
    u.channel = 1;
    u.type = 1;
    u.series = Source;
    u.value = -10.0f;
    u.companionValue = -30.0f;
    history.applyHistogramUpdate (u);
    EXPECT_EQ (store.companion->histograms.getTotal (1, 1, Source), 1);
    EXPECT_EQ (store.companion->histograms.getHistogram (1, 1, Source).counts[(size_t) store.loudnessHistograms.binOf (-30.0f)], 1);
    EXPECT_EQ (ringOf (store.companion->series[1].getChannel (1)).back(), -30.0f);

    params.setBool (LoudnessHistory::idSidechain, false);
    history.configure (false, false);
    EXPECT_EQ (store.companion, nullptr);
}

TEST_F (HistoryFixture, StereoFootprint)
{
    // 5 s of history at 48 kHz with 1 ms blocks (the defaults)
    params.blockSize = 48;
    host.historySamples = 5 * 48000;
    history.configure (true, true);
    EXPECT_EQ (history.getHistoryBlocks(), 5000);

    const auto& store = history.getStore();
    const size_t histogramBytes = store.loudnessHistograms.getStorageBytes() + store.deltaHistograms.getStorageBytes();
    // Per-channel types in both channels, linked types in channel 0 only: 72 records of each
    // kind, each with its counts and two trees over its groups of bins, and one scratch each
    const auto record = [] (int bins) { return (size_t) bins * 4 + 2 * (size_t) (LoudnessHistogram::groupCountFor (bins) + 1) * 8; };
    const size_t expected = 72 * record (9002) + 72 * record (14002) + (9003 + 14003) * 8;
    EXPECT_EQ (histogramBytes, expected);
    std::cout << "stereo histograms: " << histogramBytes << " bytes, history total: " << history.getStorageBytes() << " bytes\n";
}

TEST_F (HistoryFixture, PreparedConfigurationsCommitWithoutAllocating)
{
    // The storage of a configure is made ready first (no mutex needed) and then put in place
    // without allocating: a longer and a shorter history keep the newest values, padded at the
    // oldest end, and the histograms still count exactly the rings' values.
    setHistoryBlocks (8);
    for (int i = 0; i < 12; ++i)
    {
        apply (0, 1, Source, -30.0f + (float) i);
        apply (1, 6, Output, -20.0f - (float) i);
    }
    auto& store = history.getStore();
    const auto ringBefore = ringOf (store.getSeries (0, 1, Source, false));
    ASSERT_EQ (ringBefore.size(), 8u);

    for (const int blocks : { 13, 5, 9 })
    {
        const auto previous = ringOf (store.getSeries (0, 1, Source, false));
        host.historySamples = blocks * params.blockSize;
        auto configuration = history.prepareConfiguration (false, false);
        EXPECT_EQ (history.getHistoryBlocks(), (int) previous.size()) << "nothing changes before the commit";

        {
            testsupport::CountAllocations count;
            history.commitConfiguration (*configuration);
            EXPECT_EQ (count.count(), 0) << blocks;
        }
        EXPECT_EQ (history.getHistoryBlocks(), blocks);

        // As configure has it: the oldest values leave while the ring holds the new length or
        // more (and leave the histogram), then the ring is padded to the new length.
        auto expected = previous;
        while (! expected.empty() && (int) expected.size() >= blocks)
            expected.erase (expected.begin());
        expected.insert (expected.begin(), (size_t) blocks - expected.size(), -inf);
        const auto ring = ringOf (store.getSeries (0, 1, Source, false));
        EXPECT_EQ (ring, expected) << blocks;
        EXPECT_EQ (countedBins (store.loudnessHistograms, 0, 1, Source), binsOf (store.loudnessHistograms, ring));
        EXPECT_EQ (countedBins (store.loudnessHistograms, 0, 6, Output),
                   binsOf (store.loudnessHistograms, ringOf (store.getSeries (0, 6, Output, false))));
    }

    // The rebuild (hold switched) as well.
    auto rebuild = history.prepareConfiguration (true, true);
    testsupport::CountAllocations count;
    history.commitConfiguration (*rebuild);
    EXPECT_EQ (count.count(), 0);
    EXPECT_EQ (store.loudnessHistograms.getTotal (0, 1, Source), 0);
}
