/*
 * Drives the Loudness engine as a host would and checks its audio output, latency, listener
 * events, measurements and parameters. The signal tests set parameters by number, call prepare and
 * then feed blocks with host positions to processBlock. Noise serves the bit-exact comparisons
 * with a delayed input, while steady sines serve the level and gain tests, which read the latest
 * timeline row. Values that block processing learns or publishes reach the parameter store later,
 * through flushPublishedValues.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <CountingAllocator.h>

#include <random>

using namespace qel;

namespace
{
// Logs callbacks by name in order of arrival, so comparing the whole vector also catches an extra,
// missing or swapped event. Callbacks not overridden here, such as optimizationStateChanged, leave
// no trace in it.
struct Recorder : LoudnessListener
{
    std::vector<std::string> events;
    std::vector<int> latencies;

    void latencyChanged (int samples) override { events.push_back ("latency"); latencies.push_back (samples); }
    void streamConfigurationChanged (int, int, double, bool) override { events.push_back ("stream"); }
    void playbackStateChanged (int, int) override { events.push_back ("playback"); }
    void paramsAboutToReset (bool, bool, bool) override { events.push_back ("aboutToReset"); }
    void paramsReset (bool, bool, bool) override { events.push_back ("reset"); }
    void channelLayoutChanged (std::optional<juce::AudioChannelSet>) override { events.push_back ("layout"); }
};

/** An engine whose re-prepare flag a test can hold. */
struct TestEngine : Loudness
{
    // While the flag is set, processBlock takes the path it uses during a re-preparation, without
    // a second thread having to hit that moment.
    void holdReprepare (bool on) { reprepare.store (on); }
};

// Values are drawn as double and then cast, so a float and a double buffer from the same seed hold
// the same signal up to rounding.
template <typename T>
juce::AudioBuffer<T> noise (int channels, int samples, unsigned seed)
{
    juce::AudioBuffer<T> b (channels, samples);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> d (-1.0, 1.0);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            b.setSample (ch, i, (T) d (rng));
    return b;
}

/** Runs a whole signal through the own stream in host blocks of random length (0 to maxBlock),
    with advancing host positions; returns the output. */
template <typename T>
juce::AudioBuffer<T> runRandomBlocks (Loudness& e, const juce::AudioBuffer<T>& in, int maxBlock, unsigned seed,
                                      juce::int64 firstPosition = 0)
{
    const int channels = in.getNumChannels();
    juce::AudioBuffer<T> out (channels, in.getNumSamples());
    std::mt19937 rng (seed);
    // Zero is a possible length, so empty blocks are tested too; they leave pos where it is.
    // maxBlock must be at least 1, or the loop below would never end.
    std::uniform_int_distribution<int> len (0, maxBlock);

    juce::AudioBuffer<T> block (channels, maxBlock);
    int pos = 0;
    while (pos < in.getNumSamples())
    {
        const int n = std::min (len (rng), in.getNumSamples() - pos);
        // The last argument keeps the memory taken for maxBlock samples and changes only the
        // visible size.
        block.setSize (channels, n, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            block.copyFrom (ch, 0, in, ch, pos, n);
        // A negative firstPosition sends -1 with every block. Otherwise the sum is taken unsigned,
        // because a start near the top of the 64-bit range passes it during the run, and signed
        // overflow is undefined; the position then wraps to a negative one.
        e.processBlock (block, block, block, firstPosition < 0 ? -1 : (juce::int64) ((juce::uint64) firstPosition + (juce::uint64) pos), false);
        for (int ch = 0; ch < channels; ++ch)
            out.copyFrom (ch, pos, block, ch, 0, n);
        pos += n;
    }
    return out;
}

// Expects zeros for the first latency samples and then the input, compared exactly: with a latency
// of 64, output sample 64 must equal input sample 0. It stops at the first mismatch, since one
// shift would otherwise report nearly every sample.
template <typename T>
void expectDelayedCopy (const juce::AudioBuffer<T>& in, const juce::AudioBuffer<T>& out, int latency)
{
    for (int ch = 0; ch < in.getNumChannels(); ++ch)
    {
        const T* x = in.getReadPointer (ch);
        const T* y = out.getReadPointer (ch);
        for (int i = 0; i < in.getNumSamples(); ++i)
        {
            const T expected = i < latency ? T (0) : x[i - latency];
            if (y[i] != expected)
            {
                ADD_FAILURE() << "channel " << ch << " sample " << i << ": " << y[i] << " != " << expected;
                return;
            }
        }
    }
}
} // namespace

//==============================================================================
TEST (Engine, DefaultLatencyAtCommonRates)
{
    // The default look-ahead of 100 ms is 4800 samples at 48 kHz, and 48 more come on top. At 44.1
    // kHz the sum is 4410 + 45, at 96 kHz 9600 + 96.
    struct Case { double rate; int latency; };
    for (auto c : { Case { 48000.0, 4848 }, Case { 44100.0, 4455 }, Case { 96000.0, 9696 } })
    {
        Loudness e;
        e.prepare (c.rate, 512, 2, 2);
        EXPECT_EQ (e.getLatency(), c.latency) << c.rate;
    }
}

template <typename T>
static void checkBitExactPassThrough (double rate, int latency)
{
    Loudness e;
    e.prepare (rate, 4096, 2, 2);
    // Checked first because the comparison below takes this latency as the shift; with a wrong
    // one, every sample would seem to differ.
    ASSERT_EQ (e.getLatency(), latency);

    const auto in = noise<T> (2, (int) rate * 2, 7);
    const auto out = runRandomBlocks (e, in, 4096, 11);
    expectDelayedCopy (in, out, latency);
}

TEST (Engine, DefaultsGiveBitExactDelayedCopyFloat48k) { checkBitExactPassThrough<float> (48000.0, 4848); }
TEST (Engine, DefaultsGiveBitExactDelayedCopyDouble48k) { checkBitExactPassThrough<double> (48000.0, 4848); }
TEST (Engine, DefaultsGiveBitExactDelayedCopyFloat44k) { checkBitExactPassThrough<float> (44100.0, 4455); }
TEST (Engine, DefaultsGiveBitExactDelayedCopyDouble44k) { checkBitExactPassThrough<double> (44100.0, 4455); }

TEST (Engine, NoBudgetsDelayByOneBlockWhateverTheHostBlocks)
{
    // The sizes cover a host block equal to the engine's 64 samples, one that is no multiple of
    // it, single samples and one far larger. The delay must be 64 samples in each case.
    for (int hostBlock : { 64, 100, 1, 4096 })
    {
        Loudness e;
        e.setInt (0, 0);          // block size in samples
        e.setFloat (0, 64.0f);
        e.setFloat (4, 0.0f);     // no look-ahead budget
        e.setInt (1, 0);
        e.prepare (48000.0, 4096, 1, 1);
        ASSERT_EQ (e.getLatency(), 64);

        const auto in = noise<float> (1, 20000, 3);
        juce::AudioBuffer<float> out (1, in.getNumSamples());
        for (int pos = 0; pos < in.getNumSamples(); pos += hostBlock)
        {
            // The last block is shorter when the size does not divide 20000: with 4096, four full
            // blocks leave 3616 samples.
            const int n = std::min (hostBlock, in.getNumSamples() - pos);
            juce::AudioBuffer<float> b (1, n);
            b.copyFrom (0, 0, in, 0, pos, n);
            e.processBlock (b, b, b, pos, false);
            out.copyFrom (0, pos, b, 0, 0, n);
        }
        expectDelayedCopy (in, out, 64);
    }
}

TEST (Engine, HostPositionsOfAnyKindAreSafe)
{
    // The start at max - 1000 leaves the 64-bit range after about 1000 of the 20000 samples, and 1
    // << 40 is a valid position too large for 32 bits. The two negative starts reach the engine as
    // -1 throughout. Positions must not touch the audio, so the same delay of 4848 is expected for
    // all.
    const juce::int64 starts[] { -1, -48000 * 3600LL, std::numeric_limits<juce::int64>::max() - 1000,
                                 std::numeric_limits<juce::int64>::min(), (juce::int64) 1 << 40 };
    for (auto start : starts)
    {
        Loudness e;
        e.prepare (48000.0, 1024, 2, 2);
        const auto in = noise<float> (2, 20000, 5);
        const auto out = runRandomBlocks (e, in, 1024, 9, start);
        expectDelayedCopy (in, out, 4848);
    }
}

TEST (Engine, SteadyStateAllocatesNothing)
{
    Loudness e;
    e.prepare (48000.0, 1024, 2, 2);
    auto in = noise<float> (2, 1024, 1);
    auto dIn = noise<double> (2, 1024, 1);

    // Warm up: fill the pipeline once.
    for (int i = 0; i < 20; ++i)
    {
        e.processBlock (in, in, in, i * 1024, false);
        e.processBlock (dIn, dIn, dIn, i * 1024, false);
    }

    testsupport::CountAllocations counter;
    std::mt19937 rng (4);
    // The warm-up ended at 20 * 1024, so the counted blocks continue its positions without a jump.
    juce::int64 pos = 20 * 1024;
    for (int i = 0; i < 500; ++i)
    {
        const int n = std::uniform_int_distribution<int> (0, 1024) (rng);
        float* fp[] { in.getWritePointer (0), in.getWritePointer (1) };
        // The view refers to samples that already exist, so shortening the block to n samples
        // needs no new sample memory that would spoil the count.
        juce::AudioBuffer<float> view (fp, 2, n);
        e.processBlock (view, view, view, pos, false);
        double* dp[] { dIn.getWritePointer (0), dIn.getWritePointer (1) };
        juce::AudioBuffer<double> dView (dp, 2, n);
        e.processBlock (dView, dView, dView, pos, false);
        pos += n;
    }
    EXPECT_EQ (counter.count(), 0);
}

TEST (Engine, ExtraOutputChannelsAreCleared)
{
    Loudness e;
    e.prepare (48000.0, 512, 1, 3);

    juce::AudioBuffer<float> in (1, 512);
    in.clear();
    in.setSample (0, 0, 0.5f);
    juce::AudioBuffer<float> out (3, 512);
    // Twenty blocks are 10240 samples, more than the default latency of 4848, so the run covers
    // both the silent start and the time when the impulse comes out on channel 0.
    for (int block = 0; block < 20; ++block)
    {
        // The output is filled with a value other than zero before each block, so a channel that
        // the engine leaves untouched shows up as 0.75.
        for (int ch = 0; ch < 3; ++ch)
            juce::FloatVectorOperations::fill (out.getWritePointer (ch), 0.75f, 512);
        e.processBlock (e.getOwnContext(), true, 1, 3, in, in, out, block * 512, false);
        for (int ch = 1; ch < 3; ++ch)
            EXPECT_EQ (out.getMagnitude (ch, 0, 512), 0.0f) << "block " << block << " channel " << ch;
    }
}

TEST (Engine, PassesAudioThroughWhileReprepared)
{
    TestEngine e;
    e.prepare (48000.0, 512, 2, 3);
    // With the flag held, the input must appear at once and undelayed on the first two outputs,
    // and the third, which has no input, must be cleared.
    e.holdReprepare (true);

    const auto in = noise<float> (2, 256, 8);
    juce::AudioBuffer<float> out (3, 256);
    for (int ch = 0; ch < 3; ++ch)
        juce::FloatVectorOperations::fill (out.getWritePointer (ch), 0.25f, 256);
    e.processBlock (e.getOwnContext(), true, 2, 3, in, in, out, 0, false);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i));
    EXPECT_EQ (out.getMagnitude (2, 0, 256), 0.0f);
    e.holdReprepare (false);
}

//==============================================================================
TEST (Engine, ConfigureReportsLatencyOnlyOnRealChanges)
{
    Loudness e;
    Recorder r;
    e.addLoudnessListener (&r);

    e.prepare (48000.0, 512, 2, 2);
    EXPECT_EQ (r.events, (std::vector<std::string> { "latency", "stream" }));
    EXPECT_EQ (r.latencies.back(), 4848);

    // The default look-ahead budget (100 ms) is set: a second configure changes nothing.
    r.events.clear();
    e.configure (2, 2, 48000.0, false);
    EXPECT_EQ (r.events, (std::vector<std::string> { "stream" }));

    r.events.clear();
    // The last argument forces a new preparation, and this reports the latency again although rate
    // and channel counts are the same.
    e.configure (2, 2, 48000.0, true);
    EXPECT_EQ (r.events, (std::vector<std::string> { "latency", "stream" }));

    r.events.clear();
    e.configure (2, 2, 44100.0, false);
    EXPECT_EQ (r.events, (std::vector<std::string> { "latency", "stream" }));
    EXPECT_EQ (r.latencies.back(), 4455);

    // A new look-ahead budget that rounds to the same latency re-prepares nothing.
    r.events.clear();
    // At 44.1 kHz, 99.99 ms are 4409.56 samples, which round to the same 4410 as 100 ms.
    e.setFloat (5, 99.99f);
    EXPECT_EQ (r.events, (std::vector<std::string> { "stream" }));

    r.events.clear();
    // Without compensation the engine reports a latency of 0, but the stream still delays the
    // audio by 4455 samples, so the two getters differ.
    e.setBool (2, false); // delayCompensation
    EXPECT_EQ (r.latencies.back(), 0);
    EXPECT_EQ (e.getLatency(), 0);
    EXPECT_EQ (e.getStreamLatency(), 4455);

    // The recorder is declared after the engine and is therefore destroyed first; the engine must
    // not keep a pointer to it.
    e.removeLoudnessListener (&r);
}

TEST (Engine, ConfigureWithoutTheContextLockIsRefused)
{
    struct Probe : Loudness
    {
        void call()
        {
            // A default-constructed unique_lock refers to no mutex at all, so configureLocked must
            // throw instead of changing the engine unprotected.
            std::unique_lock<std::mutex> none;
            configureLocked (none, 1, 1, 48000.0, false);
        }
    } e;
    EXPECT_THROW (e.call(), std::system_error);
}

TEST (Engine, PlaybackStateBroadcastsOnlyChanges)
{
    Loudness e;
    Recorder r;
    e.addLoudnessListener (&r);
    // Three calls give two events, because setting state 2 a second time changes nothing.
    e.setPlaybackState (2);
    e.setPlaybackState (2);
    e.setPlaybackState (1);
    EXPECT_EQ (r.events, (std::vector<std::string> { "playback", "playback" }));
    EXPECT_TRUE (! e.isPlaying());
    e.removeLoudnessListener (&r);
}

TEST (Engine, ProcessingLockNestsAndNeverGoesNegative)
{
    Loudness e;
    {
        // Both locks are taken by the same thread on the same engine, so the second must add to
        // the first instead of waiting for it.
        LoudnessProcessingLock a (e);
        LoudnessProcessingLock b (e);
        EXPECT_TRUE (LoudnessProcessingLock::isHeld (e));
    }
    EXPECT_FALSE (LoudnessProcessingLock::isHeld (e));
}

TEST (Engine, ResetIsAnnouncedAroundTheWrites)
{
    Loudness e;
    Recorder r;
    e.addLoudnessListener (&r);
    e.resetParams (true, true, true);
    EXPECT_EQ (r.events, (std::vector<std::string> { "aboutToReset", "reset" }));
    e.removeLoudnessListener (&r);
}

TEST (Engine, ChannelNames)
{
    Loudness e;
    // Before a layout is set there are no names. With stereo, index 2 is one past the end and -1
    // lies before the start; both must give an empty name.
    EXPECT_EQ (e.getChannelName (0), juce::String());
    e.setChannelLayout (juce::AudioChannelSet::stereo());
    EXPECT_EQ (e.getChannelName (0), juce::String ("Left"));
    EXPECT_EQ (e.getChannelName (2), juce::String());
    EXPECT_EQ (e.getChannelName (-1), juce::String());
}

//==============================================================================
TEST (ParameterHandling, ForwardsLegacyParameters)
{
    Loudness e;
    // The old parameter takes a fraction and the new one a percentage, so 0.25 is forwarded as 25.
    e.setFloat (21, 0.25f);
    EXPECT_FLOAT_EQ (e.getFloat (22), 25.0f);
    e.setInt (9, 3);
    EXPECT_EQ (e.getInt (10), 3);
    // This forward remaps the choice: 2 becomes 3, while 0 stays 0. Parameter 9 above passes its 3
    // on unchanged.
    e.setInt (38, 2);
    EXPECT_EQ (e.getInt (39), 3);
    e.setInt (38, 0);
    EXPECT_EQ (e.getInt (39), 0);
    e.setInt (2, 2);
    EXPECT_EQ (e.getInt (3), 3);
}

TEST (ParameterHandling, SilentChangesAreIgnored)
{
    Loudness e;
    const auto generation = e.getSettingsGeneration();
    // The third argument marks a write as silent. It is not forwarded, so parameter 22 does not
    // become 50, and the settings generation stands still until the ordinary write below raises it
    // by one.
    e.setFloat (21, 0.5f, true);
    e.setFloat (104, 200.0f, true);
    EXPECT_NE (e.getFloat (22), 50.0f);
    EXPECT_EQ (e.getSettingsGeneration(), generation);
    e.setFloat (104, 210.0f);
    EXPECT_EQ (e.getSettingsGeneration(), generation + 1);
}

TEST (ParameterHandling, CompensationLearningWritesBackOnlyRealDifferences)
{
    struct Probe : Loudness
    {
        void learned (float d) { learnedDeltaLive = d; }
    };
    // A learned 2.004 is too close to the stored 2.0 to count and the store keeps 2.0, while 2.5
    // is written back. The float comparison is fine enough to tell 2.004 from 2.0.
    for (auto [learned, expected] : { std::pair { 2.004f, 2.0f }, std::pair { 2.5f, 2.5f } })
    {
        Probe e;
        e.setFloat (197, 2.0f);
        e.setBool (86, true);
        e.learned (learned);
        // Switching learning off is the step that takes the live delta over into parameter 197, so
        // the delta has to be set before it.
        e.setBool (86, false);
        EXPECT_FLOAT_EQ (e.getFloat (197), expected);
        EXPECT_FLOAT_EQ (e.getCompensationGainDeltaDb(), expected);
    }
}

//==============================================================================
TEST (Engine, WaitingForAMissingOptimisationJobIsHarmless)
{
    // State "optimising" without a job: neither awaiting nor destroying the engine may throw.
    auto e = std::make_unique<Loudness>();
    // The qualified call runs the base class's own setter, which puts the state at "optimising"
    // without handing the engine a job.
    e->LoudnessOptimizationState::setOptimizationState (LoudnessOptimizationState::optimising);
    EXPECT_NO_THROW (e->awaitOptimization());
    EXPECT_EQ (e->getOptimizationState(), LoudnessOptimizationState::analysed);

    e->LoudnessOptimizationState::setOptimizationState (LoudnessOptimizationState::optimising);
    EXPECT_NO_THROW (e.reset());

    Loudness f;
    std::atomic<bool> ran { false };
    // The job sleeps before it sets the flag, so an await that returned early would most likely
    // find ran still false.
    f.setOptimizationJob (std::async (std::launch::async, [&ran] { std::this_thread::sleep_for (std::chrono::milliseconds (20)); ran = true; }));
    f.awaitOptimization();
    EXPECT_TRUE (ran.load());
    EXPECT_NO_THROW (f.awaitOptimization()); // the job was collected already
}

TEST (Engine, OptimisationStateChangesAreBroadcastWithoutEngineLocks)
{
    struct Prober : LoudnessListener
    {
        Loudness* engine = nullptr;
        int calls = 0;
        void optimizationStateChanged (int, int) override
        {
            // Would deadlock if the engine held its context mutex here.
            engine->getLatestMeasurements();
            ++calls;
        }
    } p;

    Loudness e;
    p.engine = &e;
    e.addLoudnessListener (&p);
    e.prepare (48000.0, 256, 2, 2);
    // The job does nothing and may end at once, but its result is collected only when configure
    // awaits it, so the number of calls does not depend on timing.
    e.setOptimizationJob (std::async (std::launch::async, [] {}));
    e.configure (2, 2, 48000.0, true); // awaits the job during re-preparation
    EXPECT_EQ (p.calls, 2);            // 4 on launch, 3 when collected
    e.removeLoudnessListener (&p);
}

TEST (Engine, LatestMeasurementsAreCopies)
{
    Loudness e;
    e.prepare (48000.0, 256, 2, 2);
    auto copy = e.getLatestMeasurements();
    static_assert (std::is_same_v<decltype (copy), LoudnessTimeline>);
    EXPECT_EQ (copy.getChannelCount (0), 2);

    // Going from 2 to 6 channels changes the engine's row. A copy that shared its storage would
    // now show 6 channels or point to memory that is gone.
    e.configure (6, 6, 48000.0, false); // rebuilds the engine's own row
    EXPECT_EQ (copy.getChannelCount (0), 2);
    EXPECT_EQ (e.getLatestMeasurements().getChannelCount (0), 6);
    EXPECT_NE (copy.find (0, 0, 1), nullptr);
}

TEST (ParameterHandling, DistributionRangesFollowBothForms)
{
    Loudness e;
    e.prepare (48000.0, 256, 2, 2);
    e.setFloat (108, -10.0f);
    e.setFloat (107, -30.0f);
    const int t = e.getInt (10);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_FLOAT_EQ (e.distributionRanges.getLow (t, ch), -30.0f);
        EXPECT_FLOAT_EQ (e.distributionRanges.getHigh (t, ch), -10.0f);
        // Here low and high hold the middle and the width of the range: (-30 - 10) / 2 = -20 and
        // -10 - (-30) = 20.
        EXPECT_FLOAT_EQ (e.distributionLoudnessRanges.getLow (t, ch), -20.0f);
        EXPECT_FLOAT_EQ (e.distributionLoudnessRanges.getHigh (t, ch), 20.0f);
    }
    // Setting the width moves both edges around the middle in parameter 109: a width of 10 puts
    // them 5 below and 5 above it.
    e.setFloat (110, 10.0f);
    EXPECT_FLOAT_EQ (e.distributionRanges.getLow (t, 1), e.getFloat (109) - 5.0f);
    EXPECT_FLOAT_EQ (e.distributionRanges.getHigh (t, 1), e.getFloat (109) + 5.0f);
}

TEST (Engine, HostPositionsBecomeTimelineRowsOnlyWithinTheReserve)
{
    struct Case { juce::int64 position; int blockSize; juce::int64 limit; int row; };
    // Positions round to the nearest row: with blocks of 512, 255 gives row 0 and 256 gives row 1.
    // The limit is exclusive, so 100 rows end at row 99. Each refusal gives -1: a negative
    // position, a row too large for an int, a block size of 0 that would divide by zero, and the
    // largest position, where adding half a block for rounding would overflow.
    const Case cases[] {
        { 0, 512, 100, 0 },
        { 255, 512, 100, 0 },
        { 256, 512, 100, 1 },
        { 1024, 512, 100, 2 },
        { -1, 512, 100, -1 },
        { -512 * 10, 512, 100, -1 },
        { 512 * 100, 512, 100, -1 },                               // beyond the reserve
        { std::numeric_limits<juce::int64>::max(), 48, std::numeric_limits<juce::int64>::max(), -1 },
        { (juce::int64) 48 * 3'000'000'000LL, 48, std::numeric_limits<juce::int64>::max(), -1 }, // past 32 bits
        { std::numeric_limits<juce::int64>::min(), 48, 100, -1 },
        { 100, 0, 100, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Loudness::timelineRowFor (c.position, c.blockSize, c.limit), c.row) << c.position;
}

TEST (Engine, HistoryUpdateModes)
{
    Loudness e;
    e.setPlaybackState (2);
    EXPECT_EQ (e.getHistoryUpdateMode (5), 0);
    e.enterOptimizationState2();
    // The optimisation state selects the mode while the playback state is 2: 1 after
    // enterOptimizationState2 and 2 after enterOptimizationState5. An index of -1 gives 0 whatever
    // the state.
    EXPECT_EQ (e.getHistoryUpdateMode (5), 1);
    EXPECT_EQ (e.getHistoryUpdateMode (-1), 0);
    e.enterOptimizationState5();
    EXPECT_EQ (e.getHistoryUpdateMode (5), 2);
    e.setPlaybackState (1);
    EXPECT_EQ (e.getHistoryUpdateMode (5), 0);
    // Back in playback state 2 the mode would be 2 again, since the optimisation state has not
    // changed; measureOnly keeps it at 0.
    e.measureOnly = true;
    e.setPlaybackState (2);
    EXPECT_EQ (e.getHistoryUpdateMode (5), 0);
}

TEST (Engine, AudioThreadWritesNoParameters)
{
    // A store listener that records on which thread changes arrive: block processing must not
    // notify anybody; the published gain reaches the store through flushPublishedValues().
    struct Watch : PluginParamsListener
    {
        // Atomic because a notification may come from a thread other than the test's.
        std::atomic<int> changes { 0 };
        void floatParameterChanged (int, float, float, bool) override { ++changes; }
        void intParameterChanged (int, int, int, bool) override { ++changes; }
        void boolParameterChanged (int, bool, bool, bool) override { ++changes; }
    } watch;

    Loudness e;
    e.prepare (48000.0, 512, 2, 2);
    e.addListener (&watch);
    auto in = noise<float> (2, 512, 3);
    for (int i = 0; i < 40; ++i)
        e.processBlock (in, in, in, i * 512, false);
    EXPECT_EQ (watch.changes.load(), 0);

    // Plants a wrong value in the store without an ordinary notification. The flush must replace
    // it with the published gain, 0 dB at default settings, and notify once; the counter is
    // cleared first so that the planting cannot count.
    e.setFloat (101, 3.0f, true);
    watch.changes = 0;
    e.flushPublishedValues();
    EXPECT_EQ (e.getFloat (101), 0.0f);
    EXPECT_EQ (watch.changes.load(), 1);
    e.removeListener (&watch);
}

//==============================================================================
namespace
{
// The tone is 1 kHz with the same phase in all channels. At 48 kHz a period is 48 samples, so a
// buffer of whole seconds can be repeated without a click at the seam.
juce::AudioBuffer<float> sine (int channels, int samples, double rate, float amplitude)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int i = 0; i < samples; ++i)
        for (int ch = 0; ch < channels; ++ch)
            b.setSample (ch, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate));
    return b;
}

// The local copy of the timeline keeps the found entry alive while it is read. A missing entry
// gives NaN, which fails the finite and near checks of the callers instead of crashing.
float rowValue (Loudness& e, int type, int channel, MeasurementType series)
{
    const auto row = e.getLatestMeasurements();
    const auto* m = row.find (0, type, channel);
    return m != nullptr ? (*m)[series] : std::numeric_limits<float>::quiet_NaN();
}
} // namespace

TEST (Engine, SourceAndOutputAreMeasured)
{
    for (int type : { 0, 5 })   // momentary per channel and linked
    {
        Loudness e;
        e.setInt (10, type);
        e.prepare (48000.0, 512, 2, 2);
        const auto in = sine (2, 48000 * 2, 48000.0, 0.1f);
        // Two seconds are far longer than the momentary window and the latency together, so both
        // readings have settled on the steady tone and the delay between them no longer matters.
        runRandomBlocks (e, in, 512, 2);
        const float source = rowValue (e, type, 0, Source);
        const float output = rowValue (e, type, 0, Output);
        EXPECT_TRUE (std::isfinite (source)) << type;
        EXPECT_NEAR (source, output, 0.05f) << type; // the output is the delayed input
    }
}

TEST (Engine, OutputMeterOfFewerOutputsThanInputsStaysCurrent)
{
    // Two inputs, one output: the linked output reading follows the output, block by block.
    Loudness e;
    e.setInt (10, 5);   // momentary, linked
    e.prepare (48000.0, 512, 2, 1);

    auto loud = sine (2, 48000, 48000.0, 0.5f);
    juce::AudioBuffer<float> out (1, 512);
    // The loop takes full blocks only: 93 of them make 47616 samples. The second run starts at
    // position 48000, so it also begins with a small jump.
    for (int pos = 0; pos + 512 <= loud.getNumSamples(); pos += 512)
    {
        juce::AudioBuffer<float> block (2, 512);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, loud, ch, pos, 512);
        e.processBlock (e.getOwnContext(), true, 2, 1, block, block, out, pos, false);
    }
    const float first = rowValue (e, 5, 0, Output);
    EXPECT_TRUE (std::isfinite (first));

    auto quiet = sine (2, 48000, 48000.0, 0.05f);
    for (int pos = 0; pos + 512 <= quiet.getNumSamples(); pos += 512)
    {
        juce::AudioBuffer<float> block (2, 512);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, quiet, ch, pos, 512);
        e.processBlock (e.getOwnContext(), true, 2, 1, block, block, out, 48000 + pos, false);
    }
    // The amplitude falls from 0.5 to 0.05, which is 20 dB; a reading still tied to the loud part
    // would miss the 15 dB asked for here.
    EXPECT_LT (rowValue (e, 5, 0, Output), first - 15.0f);
}

TEST (Engine, MonoInStereoOutWithCompensationLearningIsSafe)
{
    for (int type : { 0, 10, 5 })
    {
        Loudness e;
        e.setInt (10, type);
        e.setBool (86, true);   // compensationLearn
        e.prepare (48000.0, 512, 1, 2);
        juce::AudioBuffer<float> in = sine (1, 512, 48000.0, 0.3f);
        juce::AudioBuffer<float> out (2, 512);
        // The 30 blocks are 15360 samples, more than the latency, so real audio has reached the
        // output by the last one. The second output has no input behind it and must still be
        // silent then.
        for (int i = 0; i < 30; ++i)
            EXPECT_NO_THROW (e.processBlock (e.getOwnContext(), true, 1, 2, in, in, out, i * 512, false));
        EXPECT_EQ (out.getMagnitude (1, 0, 512), 0.0f);
    }
}

TEST (Engine, SteadyDownwardCompression)
{
    // A steady source near −10 LUFS, downward compression at −30 LUFS, ratio 4, no knee: the
    // gain settles at (−30 + (S + 30) / 4) − S, which is −15 dB for S = −10.
    Loudness e;
    e.setInt (10, 0);          // momentary, per channel
    e.setInt (17, 1);          // "Compression: downward"
    e.setFloat (85, -30.0f);
    e.setFloat (87, 4.0f);
    e.setFloat (37, 0.0f);
    e.prepare (48000.0, 512, 2, 2);

    // 1 kHz sine: amplitude 0.316 reads about −10 LUFS per channel.
    const auto in = sine (2, 48000 * 6, 48000.0, 0.316f);
    runRandomBlocks (e, in, 512, 5);

    const float source = rowValue (e, 0, 0, Source);
    ASSERT_NEAR (source, -10.0f, 0.5f);
    const float expected = (-30.0f + (source + 30.0f) / 4.0f) - source;
    // The first check takes the measured source, so it tests the compression curve alone and can
    // be tight. The second compares with a fixed -15 dB and needs more room: a source 0.5 dB off
    // moves the gain by 0.375 dB at ratio 4.
    EXPECT_NEAR (e.getLatestGain(), expected, 0.011f);
    EXPECT_NEAR (e.getLatestGain(), -15.0f, 0.5f);
}

TEST (Engine, AttackAndReleaseFollowTheirTimes)
{
    // A level step up and back down under downward compression: a short attack (release)
    // reaches the new gain sooner than a long one, and both move monotonically towards it.
    auto run = [] (float attackMs, float releaseMs, int probeMs, bool up)
    {
        Loudness e;
        e.setInt (10, 0);
        e.setInt (17, 1);
        e.setFloat (85, -30.0f);
        e.setFloat (87, 4.0f);
        e.setFloat (37, 0.0f);
        e.setInt (4, 1);
        e.setFloat (18, attackMs);
        e.setInt (5, 1);
        e.setFloat (24, releaseMs);
        e.prepare (48000.0, 480, 1, 1);

        // An amplitude of 0.01 lies 30 dB below 0.316, so it reads about -40 LUFS, under the
        // threshold of -30.
        const auto quiet = sine (1, 48000 * 2, 48000.0, 0.01f);   // below the threshold: 0 dB
        const auto loud = sine (1, 48000 * 3, 48000.0, 0.316f);   // −15 dB when settled
        const auto& first = up ? quiet : loud;
        const auto& second = up ? loud : quiet;

        std::vector<float> gains;
        juce::AudioBuffer<double> block (1, 480);
        juce::int64 pos = 0;
        auto feed = [&] (const juce::AudioBuffer<float>& signal, int blocks, bool record)
        {
            // pos is shared by both calls of feed, so the second signal follows the first without
            // a position jump and the level step is the one thing that changes.
            for (int b = 0; b < blocks; ++b, pos += 480)
            {
                for (int i = 0; i < 480; ++i)
                    block.setSample (0, i, signal.getSample (0, (b * 480 + i) % signal.getNumSamples()));
                e.processBlock (block, block, block, pos, false);
                if (record)
                    gains.push_back (e.getLatestGain());
            }
        };
        // 300 blocks of 480 samples are 3 s, enough for the gain to settle on the first level
        // before recording starts.
        feed (first, 300, false);
        // A block lasts 10 ms at 48 kHz, so a probe time of 300 ms gives 30 recorded gains.
        feed (second, probeMs / 10, true);
        return gains;
    };

    const auto fastAttack = run (20.0f, 500.0f, 300, true);
    const auto slowAttack = run (400.0f, 500.0f, 300, true);
    // Gains are negative here, so the faster attack is the lower value once the probe time has
    // passed.
    EXPECT_LT (fastAttack.back(), slowAttack.back() - 1.0f);
    EXPECT_LT (fastAttack.back(), -10.0f);
    // The gain may rise by up to 0.02 dB between blocks, which lets meter ripple pass but not a
    // turn in the wrong direction.
    for (size_t i = 1; i < slowAttack.size(); ++i)
        EXPECT_LE (slowAttack[i], slowAttack[i - 1] + 0.02f);

    // The release runs start at the loud level, so the gain climbs from about -15 dB towards 0 and
    // the comparisons turn round.
    const auto fastRelease = run (20.0f, 20.0f, 300, false);
    const auto slowRelease = run (20.0f, 600.0f, 300, false);
    EXPECT_GT (fastRelease.back(), slowRelease.back() + 1.0f);
    for (size_t i = 1; i < slowRelease.size(); ++i)
        EXPECT_GE (slowRelease[i], slowRelease[i - 1] - 0.02f);
}

TEST (Engine, CompensationLearningConvergesToTheFullCorrection)
{
    // A steady tone near −20 LUFS with the default (identity) dynamics and a target of −14 LUFS:
    // the learned delta approaches +6 dB, not half of it.
    Loudness e;
    e.setInt (10, 0);
    e.setFloat (198, -14.0f);
    e.setBool (86, true);
    e.prepare (48000.0, 512, 1, 1);

    const auto tone = sine (1, 48000, 48000.0, 0.1f);
    juce::AudioBuffer<float> block (1, 480);
    juce::int64 pos = 0;
    // 100 blocks of 10 ms make one second, so this runs for 60 s, which gives the learning time to
    // converge.
    for (int b = 0; b < 100 * 60; ++b, pos += 480)
    {
        // 480 divides 48000, so the offset returns to 0 after 100 blocks and the copy never
        // reaches past the end of the tone.
        block.copyFrom (0, 0, tone, 0, (b * 480) % 48000, 480);
        e.processBlock (block, block, block, pos, false);
    }
    const float source = rowValue (e, 0, 0, Source);
    ASSERT_TRUE (std::isfinite (source));
    // The full correction is the target minus the measured source. The check below confirms that
    // the delta is also applied to the audio, since the output itself must read -14.
    EXPECT_NEAR (e.getCompensationGainDeltaDb(), -14.0f - source, 0.1f);
    EXPECT_NEAR (rowValue (e, 0, 0, Output), -14.0f, 0.2f);
}

TEST (Engine, LearnedRangesShapeTheGainBeforeTheStoreHearsOfThem)
{
    // "Source › Target" from −40…−20 onto −30…−10 adds 10 dB to a steady tone inside the source
    // range. Target learning pulls the target range onto the tone's own level, so the gain falls
    // to about 0 dB; it must do so although nobody writes the learned values into the store.
    Loudness e;
    e.setInt (10, 0);          // momentary, per channel
    e.setInt (17, 0);          // "Source › Target"
    e.setInt (20, 0);          // "Low-Level Makeup"
    // Both ranges are 20 dB wide, so the mapping only shifts levels: -40 goes to -30 and -20 goes
    // to -10, and all levels between also gain 10 dB.
    e.setFloat (29, -40.0f);
    e.setFloat (30, -20.0f);
    e.setFloat (31, -30.0f);
    e.setFloat (32, -10.0f);
    e.setFloat (37, 0.0f);
    e.setInt (4, 1);
    e.setFloat (18, 10.0f);
    e.setInt (5, 1);
    e.setFloat (24, 10.0f);
    e.prepare (48000.0, 480, 1, 1);

    const auto tone = sine (1, 48000, 48000.0, 0.1f);   // about −22 LUFS
    juce::AudioBuffer<float> block (1, 480);
    juce::int64 pos = 0;
    auto feed = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b, pos += 480)
        {
            block.copyFrom (0, 0, tone, 0, (int) (pos % tone.getNumSamples()), 480);
            e.processBlock (block, block, block, pos, false);
        }
    };

    // Three seconds are long against the 10 ms attack and release, so the gain has settled before
    // it is checked.
    feed (300);
    ASSERT_NEAR (e.getLatestGain(), 10.0f, 0.5f);

    // Switched on while the stream runs, without a new prepare; the gain must react to what
    // processBlock learns from here on.
    e.setBool (32, true);      // "learnTarget"
    feed (300);
    EXPECT_NEAR (e.getLatestGain(), 0.0f, 0.5f);
    EXPECT_EQ (e.getFloat (31), -30.0f);   // the store waits for the message thread

    // Hands the learned range to the store. A steady tone has no spread, so the lower edge, -30
    // until now, ends up close to the source level itself.
    e.flushPublishedValues();
    EXPECT_NEAR (e.getFloat (31), rowValue (e, 0, 0, Source), 0.5f);
}
