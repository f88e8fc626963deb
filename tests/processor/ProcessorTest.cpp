// The audio processor as hosts see it: identity, buses, block processing, transport, tempo,
// sidechain routing, editor commands and programs.

#include "ProcessorFixtures.h"

using namespace processortest;

// The processor comes from makeVst3Processor, which sets the wrapper type around the construction,
// so the bus list checked here is the one with a sidechain.
TEST (Processor, IdentityAndBuses)
{
    auto processor = makeVst3Processor();
    EXPECT_EQ (processor->getName(), "QELTervane");
    EXPECT_TRUE (processor->supportsDoublePrecisionProcessing());
    EXPECT_FALSE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());
    EXPECT_EQ (processor->getTailLengthSeconds(), 0.0);

    // The counts are asserted, not just expected, because the bus pointers fetched below are
    // dereferenced and an index past the last bus would yield null.
    ASSERT_EQ (processor->getBusCount (true), 2);
    ASSERT_EQ (processor->getBusCount (false), 1);
    EXPECT_EQ (processor->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor->getBus (true, 1)->getName(), "Sidechain");
    EXPECT_EQ (processor->getBus (false, 0)->getName(), "Output");
    // Only the main bus counts here: the sidechain's channels are not added to the 2.
    EXPECT_EQ (processor->getMainBusChannelCount(), 2);

    // A processor built for the self-tests still calls itself "QELTervane".
    qel::LoudnessAudioProcessor test ("QELTest");
    EXPECT_EQ (test.getName(), "QELTervane");
}

// The cases pin down the rule that main input and output must be the same, enabled layout, while
// the sidechain may be stereo, mono or disabled. Mono into stereo is therefore refused even with a
// valid sidechain.
TEST (Processor, LayoutRules)
{
    auto processor = makeVst3Processor();
    using Set = juce::AudioChannelSet;

    struct Case { Set in, out, sidechain; bool accepted; };
    const Case cases[] {
        { Set::stereo(), Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), Set::disabled(), true },
        { Set::create5point1(), Set::create5point1(), Set::mono(), true },
        { Set::create7point1point4(), Set::create7point1point4(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), Set::stereo(), false },
        { Set::disabled(), Set::disabled(), Set::stereo(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        // A bus is identified by its place in the array, so the main input has to be added before
        // the sidechain.
        layout.inputBuses.add (c.in);
        layout.inputBuses.add (c.sidechain);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor->checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

// Runs the same noise through the normal and the bypassed path and expects a pure delay from both,
// so switching bypass cannot shift the audio against the latency the host compensates.
TEST (Processor, ReportsTheEngineLatencyAndDelaysTheInput)
{
    for (const bool bypassed : { false, true })
    {
        // A fresh processor for each pass keeps samples still held in the first one's delay out of
        // the second comparison.
        auto processor = makeVst3Processor();
        processor->prepareToPlay (48000.0, 512);
        const int latency = processor->getLatencySamples();
        EXPECT_EQ (latency, processor->getLoudness().getLatency());
        // With a latency of 0 the comparison below would pass without any delay being shown.
        ASSERT_GT (latency, 0);

        // Main input in channels 0-1, sidechain in 2-3; the output replaces 0-1.
        const int total = 48000;
        // One random sequence runs on from channel 0 into channel 1, so the channels differ and a
        // swap between them would be noticed.
        const auto input = makeNoise<float> (2, total, 7);
        juce::AudioBuffer<float> output (2, total);
        juce::MidiBuffer midi;

        for (int start = 0; start < total; start += 512)
        {
            // 48000 is not a multiple of 512: after 93 full blocks 384 samples remain, so the last
            // call also covers a block shorter than the prepared size.
            const int n = std::min (512, total - start);
            juce::AudioBuffer<float> block (4, n);
            // A new AudioBuffer holds undefined samples, and channels 2 and 3 are not written
            // afterwards, so this is what makes the sidechain silent.
            block.clear();
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input, ch, start, n);
            if (bypassed)
                processor->processBlockBypassed (block, midi);
            else
                processor->processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                output.copyFrom (ch, start, block, ch, 0, n);
        }

        // Output sample i is compared with input sample i - latency, starting at i = latency,
        // which pairs with input sample 0. The comparison is exact, so even a gain rounding error
        // would fail it.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = latency; i < total; ++i)
                ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i - latency)) << "bypassed " << bypassed << " channel " << ch << " sample " << i;
    }
}

TEST (Processor, PlaybackStateFollowsTheHostTransport)
{
    auto processor = makeVst3Processor();
    processor->prepareToPlay (48000.0, 256);
    FakePlayHead playHead;
    processor->setPlayHead (&playHead);

    // A position of -1 leaves the decision to the play head. With 4800 the block counts as playing
    // even when the play head has no position: state 2, or 3 when offline is set as well.
    struct Case { bool hasPosition; bool hasTime; bool playing; bool nonRealtime; juce::int64 position; bool offline; int expected; };
    const Case cases[] {
        { false, false, false, false, -1, false, 1 },  // no transport
        { true, true, false, false, -1, false, 1 },    // stopped
        { true, false, true, false, -1, false, 1 },    // playing without a time
        { true, true, true, false, -1, false, 2 },     // playing
        { true, true, true, true, -1, false, 3 },      // non-realtime render
        { false, false, false, false, 4800, true, 3 }, // an offline export with its own position
        { false, false, false, false, 4800, false, 2 },
    };

    juce::AudioBuffer<float> block (4, 256);
    juce::MidiBuffer midi;

    for (const auto& c : cases)
    {
        playHead.hasPosition = c.hasPosition;
        // Clears the time left by the case before. Without this the third case would still carry
        // the 1000 samples of the second and no longer test playing without a time.
        playHead.info = {};
        if (c.hasTime)
            playHead.info.setTimeInSamples (1000);
        playHead.info.setIsPlaying (c.playing);
        processor->setNonRealtime (c.nonRealtime);

        block.clear();
        // Called directly because the standard processBlock takes only the buffer and the MIDI,
        // with no way to pass a position or the offline flag.
        processor->processBlockImpl (block, midi, c.position, false, c.offline);
        EXPECT_EQ (processor->getLoudness().getPlaybackState(), c.expected)
            << c.hasPosition << c.hasTime << c.playing << c.nonRealtime << " " << c.position;
    }

    // The processor keeps a plain pointer, and playHead, declared later, is destroyed first, so it
    // is detached before the scope ends.
    processor->setPlayHead (nullptr);
}

TEST (Processor, TempoFromTheHostOrTheBpmParameter)
{
    auto processor = makeVst3Processor();
    auto& engine = processor->getLoudness();
    processor->prepareToPlay (48000.0, 256);
    FakePlayHead playHead;
    playHead.info.setBpm (140.0);
    processor->setPlayHead (&playHead);
    // This is the fallback tempo. It differs from the host's 140 so that each result shows which
    // source was used.
    engine.setFloat (89, 97.0f);

    // A double buffer selects the double-precision overload, so the tempo is also checked on that
    // path.
    juce::AudioBuffer<double> block (4, 256);
    juce::MidiBuffer midi;

    struct Case { bool hostBpm; bool hostGivesTempo; float expected; };
    // The order matters: after the first case has set 140, the second expects 97, which shows that
    // an earlier host tempo is not kept once the host stops giving one. The third shows that the
    // host's 140 is ignored when bool 33 is off.
    for (const auto& c : { Case { true, true, 140.0f }, Case { true, false, 97.0f }, Case { false, true, 97.0f } })
    {
        engine.setBool (33, c.hostBpm);
        playHead.info = {};
        if (c.hostGivesTempo)
            playHead.info.setBpm (140.0);
        block.clear();
        processor->processBlock (block, midi);
        EXPECT_EQ (engine.getBpm(), c.expected) << c.hostBpm << c.hostGivesTempo;
    }

    processor->setPlayHead (nullptr);
}

TEST (Processor, SidechainRouting)
{
    // The detector reads the sidechain bus only when "sidechain" is on; otherwise the main input.
    for (const bool sidechainOn : { false, true })
    {
        auto processor = makeVst3Processor();
        auto& engine = processor->getLoudness();
        engine.setBool (0, sidechainOn);
        processor->prepareToPlay (48000.0, 512);

        juce::MidiBuffer midi;
        const auto noise = makeNoise<float> (2, 512, 3);

        // 200 blocks of 512 samples are about 2.1 seconds at 48 kHz, which gives measurements
        // taken over a longer window time to fill.
        for (int b = 0; b < 200; ++b)
        {
            juce::AudioBuffer<float> block (4, 512);
            block.clear();
            block.copyFrom (2, 0, noise, 0, 0, 512); // noise on the sidechain only
            block.copyFrom (3, 0, noise, 1, 0, 512);
            processor->processBlock (block, midi);
        }

        // The detector meter hears the sidechain when it is on, else the silent main input.
        auto& context = engine.getOwnContext();
        // The lock is held until the end of the pass because the detector pointer belongs to the
        // context's state and is used throughout the loops.
        const std::lock_guard lock (context.mutex);
        const auto* detector = context.state.detectorMeter.get();
        ASSERT_NE (detector, nullptr);
        bool anyFinite = false;
        for (int ch = 0; ch < detector->getNumChannels(); ++ch)
            for (int type = 0; type < 12; ++type)
            {
                const float v = detector->getMeasurement (ch, type, false);
                // One reading above -69 is enough. The noise peaks near 0.25, about -12 dB, far
                // above that limit, while silence may read as a non-finite or very low value and
                // both are left out.
                anyFinite = anyFinite || (std::isfinite (v) && v > -69.0f);
            }
        EXPECT_EQ (anyFinite, sidechainOn);
    }
}

TEST (Processor, BlocksWithMoreChannelsThanConfiguredAndEmptyBlocks)
{
    auto processor = makeVst3Processor();
    processor->prepareToPlay (44100.0, 64);
    juce::MidiBuffer midi;

    for (const int samples : { 0, 1, 17, 64 })
    {
        // Six channels are two more than the main input and sidechain take together, and the sizes
        // run from an empty block to the full prepared 64.
        juce::AudioBuffer<float> block (6, samples);
        block.clear();
        processor->processBlock (block, midi);
        for (int ch = 0; ch < 6; ++ch)
            for (int i = 0; i < samples; ++i)
                ASSERT_TRUE (std::isfinite (block.getSample (ch, i)));
    }

    // A host buffer narrower than the buses claim never lets the processor read past it.
    juce::AudioBuffer<float> narrow (1, 32);
    narrow.clear();
    processor->processBlock (narrow, midi);
    EXPECT_TRUE (midi.isEmpty());
}

//==============================================================================
namespace
{
    // The override does not call the base class, so commands are counted without being carried out
    // and cannot trigger further ones. The command number is the index into handled and must stay
    // within 0 to 4.
    struct CountingEditor : qel::LoudnessAudioProcessorEditor
    {
        using qel::LoudnessAudioProcessorEditor::LoudnessAudioProcessorEditor;
        void handleEditorCommand (int command) override { ++handled[(size_t) command]; }
        std::array<int, 5> handled {};
    };
} // namespace

TEST (Processor, EditorCommandsAreCoalesced)
{
    auto processor = makeVst3Processor();
    // Delivers what the construction has queued before the editor exists, so that it does not
    // enter the counts.
    pumpMessages();

    auto editor = std::make_unique<CountingEditor> (*processor, 1024, 576);
    processor->getEditorSet().insert (editor.get());
    auto& engine = processor->getLoudness();

    engine.notifyVisualsChanged();
    engine.notifyVisualsChanged();
    engine.notifyParametersChanged();
    pumpMessages();
    // Two visual notifications collapse into one command 1, and the parameter notification arrives
    // separately as command 0: only equal commands are merged.
    EXPECT_EQ (editor->handled[1], 1);
    EXPECT_EQ (editor->handled[0], 1);

    // Once handled, the next notification posts again.
    engine.notifyParametersChanged();
    pumpMessages();
    EXPECT_EQ (editor->handled[0], 2);

    // From another thread nothing is posted there: the timer posts it.
    std::thread ([&] { engine.notifyParametersChanged(); engine.notifyParametersChanged(); }).join();
    // Runs the timer's work by hand, so the result does not depend on a tick. The two calls from
    // the thread add only one, taking the count from 2 to 3.
    processor->runMessageThreadTasks();
    pumpMessages();
    EXPECT_EQ (editor->handled[0], 3);

    // A reset re-synchronises the comparison-slot buttons.
    engine.resetParams (true, false, false);
    pumpMessages();
    EXPECT_EQ (editor->handled[3], 1);

    // The editor refers to the processor, so it has to go first. Its destruction must also take it
    // out of the set, or the processor would be left with a dangling pointer.
    editor.reset();
    EXPECT_TRUE (processor->getEditorSet().isEmpty());
}

TEST (Processor, MeterAndTransientParametersDoNotRefreshEditors)
{
    auto processor = makeVst3Processor();
    pumpMessages();
    auto editor = std::make_unique<CountingEditor> (*processor, 1024, 576);
    processor->getEditorSet().insert (editor.get());
    // Opening the pages refreshes every control once, the colours among them, which asks for a
    // relayout and a refresh: count from after that.
    pumpMessages();
    const int opened = editor->handled[0];

    // Copied before the changes so that the two properties can be compared with their earlier
    // values, whatever those are.
    const auto before = processor->copyStateTree();
    for (const int id : { 101, 196 })
    {
        ASSERT_TRUE (processor->hasFloatParameter (id));
        hostSets (processor->getFloatParameter (id), 0.75f);
    }
    pumpMessages();
    EXPECT_EQ (editor->handled[0], opened);

    // Neither is mirrored into the state tree.
    const auto after = processor->copyStateTree();
    EXPECT_EQ (after.getProperty ("gainReduction"), before.getProperty ("gainReduction"));
    EXPECT_EQ (after.getProperty ("gainChangeWrite"), before.getProperty ("gainChangeWrite"));

    // The counter-check: an ordinary parameter set in the same way adds exactly one refresh, so
    // the unchanged count above is not due to notifications being lost.
    hostSets (processor->getFloatParameter (85), 0.3f); // "thresholdLUFS"
    pumpMessages();
    EXPECT_EQ (editor->handled[0], opened + 1);
}

//==============================================================================
TEST (Processor, HostProgramsAreThePresets)
{
    auto processor = makeVst3Processor();
    ASSERT_EQ (processor->getNumPrograms(), 36);
    EXPECT_EQ (processor->getProgramName (0), "Full Reset");
    // Valid indices run from 0 to 35, so 36 is the first one past the end. Both it and -1 give an
    // empty name.
    EXPECT_EQ (processor->getProgramName (36), "");
    EXPECT_EQ (processor->getProgramName (-1), "");

    // The preset is looked up by name, so its place in the list may change without breaking the
    // test.
    int spotify = -1;
    for (int i = 0; i < processor->getNumPrograms(); ++i)
        if (processor->getProgramName (i) == "Mastering - Spotify Reference (Stereo)")
            spotify = i;
    ASSERT_GE (spotify, 0);

    processor->setCurrentProgram (spotify);
    EXPECT_EQ (processor->getCurrentProgram(), spotify);
    EXPECT_FLOAT_EQ (processor->getLoudness().getFloat (31), -15.0f); // "targetMinLUFS"
    EXPECT_FLOAT_EQ (processor->getLoudness().getFloat (32), -13.0f); // "targetMaxLUFS"
    // The host parameters follow the store.
    EXPECT_FLOAT_EQ (processor->getFloatParameter (31).get(), -15.0f);

    // An index outside the list changes nothing.
    processor->setCurrentProgram (500);
    EXPECT_EQ (processor->getCurrentProgram(), spotify);

    // A program change from the audio thread is loaded by the message thread.
    std::thread ([&] { processor->setCurrentProgram (0); }).join();
    // The thread has already finished here, yet the old program still stands: the request is only
    // stored until runMessageThreadTasks loads it.
    EXPECT_EQ (processor->getCurrentProgram(), spotify);
    processor->runMessageThreadTasks();
    EXPECT_NE (processor->getCurrentProgram(), spotify);
    EXPECT_NE (processor->getLoudness().getFloat (31), -15.0f);
}

TEST (Processor, ProductTitle)
{
    EXPECT_STREQ (qel::getProductTitle(), "QEL Tervane v6.1.6");
    // Both sides are character pointers, so this compares addresses, not text: repeated calls must
    // return the same storage.
    EXPECT_EQ (qel::getProductTitle(), qel::getProductTitle());
}
