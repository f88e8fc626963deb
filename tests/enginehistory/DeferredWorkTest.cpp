// Work that parameter changes ask of the engine and that allocates: the program and learning
// meters the sidechain and compensation learning need, and the history at a new length. On the
// message thread it is done at once; from the audio thread it waits for the message thread.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <CountingAllocator.h>

#include <cstring>
#include <thread>

using namespace qel;

namespace
{
constexpr float negInf = -std::numeric_limits<float>::infinity();

juce::AudioBuffer<float> noise (int channels, int samples, float amplitude, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> b (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            b.setSample (ch, i, amplitude * (random.nextFloat() * 2.0f - 1.0f) * (i / 24000 % 3 == 1 ? 0.2f : 1.0f));
    return b;
}

/** One host block of main input and sidechain from position pos. */
void processAt (Loudness& e, const juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>& side, int pos, int n)
{
    juce::AudioBuffer<float> block (main.getNumChannels(), n), sc (side.getNumChannels(), n);
    for (int ch = 0; ch < main.getNumChannels(); ++ch)
    {
        block.copyFrom (ch, 0, main, ch, pos, n);
        sc.copyFrom (ch, 0, side, ch, pos, n);
    }
    e.processBlock (block, sc, block, pos, false);
}

const LoudnessStreamState& own (Loudness& e) { return e.getOwnContext().state; }

int floatId (const char* identifier)
{
    for (int id = 0; id < PluginParams::numFloats; ++id)
        if (std::strcmp (getFloatParamId (id), identifier) == 0)
            return id;
    return -1;
}

int historyRingCapacity (Loudness& e)
{
    std::lock_guard l (e.getHistoryMutex());
    const auto* c = e.getHistory().getStore().getSeries (0, 5, Source, false);
    return c != nullptr ? (int) c->ring.capacity() : -1;
}
} // namespace

TEST (EngineDeferredWork, ProgramAndLearningMetersExistOnlyWhileTheirSwitchesAreOn)
{
    Loudness e;
    e.prepare (48000.0, 512, 2, 2);
    EXPECT_NE (own (e).detectorMeter, nullptr);
    EXPECT_NE (own (e).outputMeter, nullptr);
    EXPECT_EQ (own (e).programMeter, nullptr);
    EXPECT_EQ (own (e).learningMeter, nullptr);

    // On the message thread (this test's main thread) a switch has its meter at once.
    e.setSidechain (true);
    e.setCompensationLearn (true);
    ASSERT_NE (own (e).programMeter, nullptr);
    ASSERT_NE (own (e).learningMeter, nullptr);
    EXPECT_EQ (own (e).programMeter->getNumChannels(), 2);
    EXPECT_FALSE (e.hasDeferredWork());

    // Re-preparing keeps what the switches ask for.
    e.prepare (48000.0, 256, 2, 1);
    ASSERT_NE (own (e).programMeter, nullptr);
    ASSERT_NE (own (e).learningMeter, nullptr);
    EXPECT_EQ (own (e).learningMeter->getNumChannels(), 1);

    e.setSidechain (false);
    e.setCompensationLearn (false);
    EXPECT_EQ (own (e).programMeter, nullptr);
    EXPECT_EQ (own (e).learningMeter, nullptr);
}

TEST (EngineDeferredWork, SwitchesFromTheAudioThreadWaitForTheMessageThread)
{
    // Host automation on the audio thread: the switch neither allocates there nor takes effect
    // until the message thread has made its meter; the blocks in between run as before.
    const auto main = noise (2, 48000, 0.3f, 1), side = noise (2, 48000, 0.05f, 2);
    Loudness e;
    e.prepare (48000.0, 480, 2, 2);
    e.setPlaybackState (2);

    long allocations = -1;
    std::thread audio ([&]
    {
        for (int pos = 0; pos < 9600; pos += 480)
            processAt (e, main, side, pos, 480);

        // The longest windows the settings give need no storage beyond what the meters have.
        testsupport::CountAllocations count;
        e.setFloat (floatId ("rmsWindowMs"), 400.0f);
        e.setFloat (floatId ("momentaryWindowMs"), 400.0f);
        e.setFloat (floatId ("shortTermWindowMs"), 3000.0f);
        e.setSidechain (true);
        e.setCompensationLearn (true);
        for (int pos = 9600; pos < 19200; pos += 480)
            processAt (e, main, side, pos, 480);
        allocations = count.count();
    });
    audio.join();

    EXPECT_EQ (allocations, 0);
    EXPECT_TRUE (e.hasDeferredWork());
    EXPECT_EQ (own (e).programMeter, nullptr);
    EXPECT_EQ (own (e).learningMeter, nullptr);
    EXPECT_EQ (e.getCompensationGainDeltaDb(), 0.0f);

    e.applyDeferredWork();
    EXPECT_FALSE (e.hasDeferredWork());
    ASSERT_NE (own (e).programMeter, nullptr);
    ASSERT_NE (own (e).learningMeter, nullptr);

    // From the next block on the program meter hears the main input.
    for (int pos = 19200; pos < 28800; pos += 480)
        processAt (e, main, side, pos, 480);
    EXPECT_GT (own (e).programMeter->getMeasurement (0, 5, false), -40.0f);
}

TEST (EngineDeferredWork, AProgramMeterMadeAtTheSwitchReadsAsOneThatWaitedUnfed)
{
    // The companion readings: a program meter made when the sidechain is switched on reads what
    // one prepared with the stream and fed only from the switch on reads. The main input is
    // silent before the switch, so the engine whose sidechain was on from the start fed its
    // program meter nothing but silence until then: both read the same after it.
    auto main = noise (2, 6 * 48000, 0.3f, 3);
    const auto side = noise (2, 6 * 48000, 0.1f, 4);
    for (int ch = 0; ch < 2; ++ch)
        main.clear (ch, 0, 48000);

    Loudness fromStart, atSwitch;
    for (auto* e : { &fromStart, &atSwitch })
    {
        e->setAdaptiveStartup (false);
        e->setLoudnessType (6);   // short term linked: the longest window
    }
    fromStart.setSidechain (true);
    for (auto* e : { &fromStart, &atSwitch })
    {
        e->prepare (48000.0, 480, 2, 2);
        e->setPlaybackState (2);
    }

    int compared = 0;
    for (int pos = 0; pos + 480 <= main.getNumSamples(); pos += 480)
    {
        if (pos == 48000)
            atSwitch.setSidechain (true);
        processAt (fromStart, main, side, pos, 480);
        processAt (atSwitch, main, side, pos, 480);

        if (pos < 48000)
        {
            EXPECT_EQ (own (atSwitch).programMeter, nullptr);
            continue;
        }

        const auto* a = own (fromStart).programMeter.get();
        const auto* b = own (atSwitch).programMeter.get();
        ASSERT_NE (b, nullptr);
        for (int type : { 0, 1, 2, 5, 6, 7 })
        {
            const float x = a->getMeasurement (type == 5 || type == 6 || type == 7 ? 0 : 1, type, false);
            const float y = b->getMeasurement (type == 5 || type == 6 || type == 7 ? 0 : 1, type, false);
            if (x == negInf || y == negInf)
                ASSERT_EQ (x, y) << pos;
            else
                ASSERT_NEAR (x, y, 1.0e-4f) << "type " << type << " at " << pos;
        }
        ++compared;
    }
    EXPECT_GT (compared, 400);
}

TEST (EngineDeferredWork, HistoryLengthAutomationOnTheAudioThreadKeepsTheHistoryUntilTheMessageThread)
{
    // "historyLengthSecs" (and the other history-length parameters) moved by host automation on
    // the audio thread: nothing is allocated there and the history keeps its storage; the
    // message thread then puts the history of the new length in place, with the values it held.
    const auto main = noise (2, 4 * 48000, 0.3f, 5);
    Loudness e;
    e.prepare (48000.0, 480, 2, 2);
    e.setPlaybackState (2);
    const int blocksBefore = e.getHistory().getHistoryBlocks();
    ASSERT_EQ (blocksBefore, 5000);   // 5 s of 1 ms blocks
    ASSERT_EQ (historyRingCapacity (e), 5000);

    long allocations = -1;
    std::thread audio ([&]
    {
        for (int pos = 0; pos < 96000; pos += 480)
            processAt (e, main, main, pos, 480);

        testsupport::CountAllocations count;
        e.setFloat (LoudnessHistory::idHistoryLengthSecs, 10.0f);
        e.setBool (LoudnessHistory::idHistogramHold, true);
        e.setInt (LoudnessHistory::idHistoryLengthUnitsV2, 2);   // minutes: "historyLengthMins" 1.0
        for (int pos = 96000; pos < 144000; pos += 480)
            processAt (e, main, main, pos, 480);
        allocations = count.count();
    });
    audio.join();

    EXPECT_EQ (allocations, 0);
    EXPECT_TRUE (e.hasDeferredWork());
    EXPECT_EQ (e.getHistory().getHistoryBlocks(), blocksBefore);
    EXPECT_EQ (historyRingCapacity (e), 5000);

    e.applyDeferredWork();
    EXPECT_FALSE (e.hasDeferredWork());
    EXPECT_EQ (e.getHistory().getHistoryBlocks(), 60000);
    EXPECT_EQ (historyRingCapacity (e), 60000);

    // A length change alone keeps the values: a ring of 10 s holds the 5 s ring's values.
    {
        std::lock_guard l (e.getHistoryMutex());
        e.getHistory().applyDueUpdates();
    }
    std::vector<float> before;
    {
        std::lock_guard l (e.getHistoryMutex());
        const auto& ring = e.getHistory().getStore().getSeries (0, 5, Source, false)->ring;
        before.assign (ring.end() - 100, ring.end());
    }
    e.setFloat (LoudnessHistory::idHistoryLengthMins, 2.0f);   // on the message thread: at once
    EXPECT_EQ (e.getHistory().getHistoryBlocks(), 120000);
    std::lock_guard l (e.getHistoryMutex());
    const auto& ring = e.getHistory().getStore().getSeries (0, 5, Source, false)->ring;
    ASSERT_EQ ((int) ring.size(), 120000);
    EXPECT_EQ (std::vector<float> (ring.end() - 100, ring.end()), before);
}
