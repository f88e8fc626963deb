// The gain-change writer: the three modes, playing and stopped, the 0.001 dB threshold.

#include "ProcessorFixtures.h"

using namespace processortest;

namespace
{
    // Only notifications for the watched index are counted, so reports about other parameters
    // cannot disturb the exact counts the tests expect.
    struct HostRecorder : juce::AudioProcessorListener
    {
        explicit HostRecorder (int index) : watched (index) {}
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changes += index == watched ? 1 : 0; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { begins += index == watched ? 1 : 0; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ends += index == watched ? 1 : 0; }
        const int watched;
        int changes = 0, begins = 0, ends = 0;
    };

    // Owns one processor built for a given wrapper type and a recorder registered on it for
    // parameter 196. The processor holds a raw pointer to the recorder, so the recorder has to be
    // removed before it is destroyed.
    struct Writer
    {
        explicit Writer (juce::AudioProcessor::WrapperType wrapper)
        {
            // The AudioProcessor constructor takes its wrapper type from this setting, so it must
            // be set before the processor is made. Resetting it afterwards keeps later processors
            // from inheriting it.
            juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
            processor = std::make_unique<qel::LoudnessAudioProcessor> ("QELTervane");
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
            recorder = std::make_unique<HostRecorder> (parameter().getParameterIndex());
            processor->addListener (recorder.get());
        }

        ~Writer() { processor->removeListener (recorder.get()); }

        juce::AudioParameterFloat& parameter() { return processor->getFloatParameter (196); }
        qel::LoudnessGainChangeWriteFeature& feature() { return processor->getGainChangeWriter(); }
        // Reads the engine's store, not the host parameter that parameter() returns. The writer
        // may update the two at different moments, so the tests check them separately.
        float stored() { return processor->getLoudness().getFloat (196); }
        void setMode (int mode) { processor->getLoudness().setInt (46, mode); }

        /** One block from another thread, as the audio thread delivers it. */
        void push (float gain, bool playing)
        {
            // Joining at once makes the call synchronous: the writer runs on a thread other than
            // the test's, yet its effects can be read without a race when push() returns.
            std::thread ([&] { feature().pushGainChange (gain, 511, playing); }).join();
        }

        std::unique_ptr<qel::LoudnessAudioProcessor> processor;
        std::unique_ptr<HostRecorder> recorder;
    };
} // namespace

// The setting alone does not decide the mode: 1 stays 1 under VST3 but becomes 2 under AAX and
// Standalone.
TEST (GainChangeWrite, ModeFollowsTheWrapper)
{
    struct Case { juce::AudioProcessor::WrapperType wrapper; int setting; int mode; };
    const Case cases[] {
        { juce::AudioProcessor::wrapperType_VST3, 0, 0 },
        { juce::AudioProcessor::wrapperType_VST3, 1, 1 },
        { juce::AudioProcessor::wrapperType_VST3, 2, 2 },
        { juce::AudioProcessor::wrapperType_AAX, 1, 2 },
        { juce::AudioProcessor::wrapperType_Standalone, 1, 2 },
    };

    for (const auto& c : cases)
    {
        Writer w (c.wrapper);
        w.setMode (c.setting);
        EXPECT_EQ (w.feature().getMode(), c.mode) << (int) c.wrapper << " " << c.setting;
        // The timer runs in mode 0 as well; a gesture still open when the mode is switched to 0 is
        // ended by a tick.
        EXPECT_TRUE (w.feature().isTimerRunning());
        EXPECT_EQ (w.stored(), 0.0f);
    }
}

// In mode 1 pushGainChange() sets the parameter and notifies the host on the calling thread; the
// store follows on the next tick, which the test triggers by calling timerCallback() itself.
TEST (GainChangeWrite, NativeWritesFromTheAudioThreadAboveTheThreshold)
{
    Writer w (juce::AudioProcessor::wrapperType_VST3);
    w.setMode (1);

    w.push (-3.0f, true);
    EXPECT_FLOAT_EQ (w.parameter().get(), -3.0f);
    EXPECT_EQ (w.recorder->changes, 1);
    EXPECT_EQ (w.stored(), 0.0f) << "the store copy waits for the message thread";
    w.feature().timerCallback();
    EXPECT_FLOAT_EQ (w.stored(), -3.0f);

    w.push (-3.0004f, true); // below 0.001 dB (and below the parameter's step)
    EXPECT_EQ (w.recorder->changes, 1);
    // The last written value is -3.0, so this step of 0.5 dB passes the threshold where the 0.0004
    // dB step before it did not.
    w.push (-3.5f, true);
    EXPECT_EQ (w.recorder->changes, 2);
    EXPECT_FLOAT_EQ (w.parameter().get(), -3.5f);

    // Stopping writes 0 without telling the host.
    w.push (-4.0f, false);
    EXPECT_EQ (w.parameter().get(), 0.0f);
    EXPECT_EQ (w.recorder->changes, 2);
    w.feature().timerCallback();
    EXPECT_EQ (w.stored(), 0.0f);
    EXPECT_EQ (w.recorder->begins, 0);
}

// In mode 2 the tick does all the writing: it opens the gesture, sets the parameter, notifies the
// host and updates the store.
TEST (GainChangeWrite, CompatibilityWritesOnTheTimerInOneGesture)
{
    Writer w (juce::AudioProcessor::wrapperType_VST3);
    w.setMode (2);

    w.push (2.0f, true);
    EXPECT_EQ (w.parameter().get(), 0.0f) << "the audio thread only deposits";
    w.feature().timerCallback();
    EXPECT_TRUE (w.feature().isGestureActive());
    EXPECT_FLOAT_EQ (w.parameter().get(), 2.0f);
    EXPECT_FLOAT_EQ (w.stored(), 2.0f);
    EXPECT_EQ (w.recorder->begins, 1);
    EXPECT_EQ (w.recorder->changes, 1);

    // 2.0004 is only 0.0004 dB from the written 2.0, so the tick sends no second change.
    w.push (2.0004f, true);
    w.feature().timerCallback();
    EXPECT_EQ (w.recorder->changes, 1);

    // A step of 0.75 dB is sent inside the gesture that is already open, so the count of begins
    // stays at 1.
    w.push (1.25f, true);
    w.feature().timerCallback();
    EXPECT_EQ (w.recorder->changes, 2);
    EXPECT_EQ (w.recorder->begins, 1);

    // The transport stops: the next tick ends the gesture and writes 0.
    w.push (1.25f, false);
    w.feature().timerCallback();
    EXPECT_FALSE (w.feature().isGestureActive());
    EXPECT_EQ (w.recorder->ends, 1);
    EXPECT_EQ (w.stored(), 0.0f);
    EXPECT_EQ (w.parameter().get(), 0.0f);
}

TEST (GainChangeWrite, DisablingWhileAGestureIsOpen)
{
    Writer w (juce::AudioProcessor::wrapperType_VST3);
    w.setMode (2);
    w.push (4.0f, true);
    w.feature().timerCallback();
    ASSERT_TRUE (w.feature().isGestureActive());

    // Leaving mode 2 takes two steps on two threads: the block zeroes the parameter, and the tick
    // closes the gesture and zeroes the store.
    w.setMode (0);
    w.push (4.0f, true); // the next block resets and writes 0
    EXPECT_EQ (w.parameter().get(), 0.0f);
    w.feature().timerCallback(); // the next tick ends the gesture
    EXPECT_FALSE (w.feature().isGestureActive());
    EXPECT_EQ (w.recorder->ends, 1);
    EXPECT_EQ (w.stored(), 0.0f);
}

TEST (GainChangeWrite, ThroughTheBlockProcess)
{
    Writer w (juce::AudioProcessor::wrapperType_VST3);
    auto& processor = *w.processor;
    processor.prepareToPlay (48000.0, 256);
    w.setMode (1);

    // The engine's gain change of every block reaches the writer; stopped, it rests at 0.
    juce::AudioBuffer<float> block (4, 256);
    juce::MidiBuffer midi;
    block.clear();
    processor.processBlock (block, midi);
    EXPECT_EQ (w.parameter().get(), 0.0f);

    FakePlayHead playHead;
    playHead.info.setTimeInSamples (0);
    playHead.info.setIsPlaying (true);
    processor.setPlayHead (&playHead);
    processor.processBlock (block, midi);
    // The parameter holds only values that are legal in its range, so the engine's raw gain is
    // snapped the same way before comparing.
    EXPECT_FLOAT_EQ (w.parameter().get(), w.parameter().getNormalisableRange().snapToLegalValue (processor.getLoudness().getLatestGain()));
    // The play head is a local that is destroyed before the processor, so the processor must not
    // keep its pointer.
    processor.setPlayHead (nullptr);
}
