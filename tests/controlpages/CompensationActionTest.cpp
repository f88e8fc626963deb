// The gain compensation group: the action button's Learn / Lock / Reset cycle with the engine's
// learning, the compensation field's text, and the target's unit.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "ControlFixture.h"

using namespace qel;
using namespace controlpagetest;

TEST (CompensationAction, StatesTextsAndTypedValues)
{
    using A = LoudnessCompensationAction;
    using S = A::State;
    // Learning takes precedence over the stored value: with 3 dB stored the button still says
    // "Lock". Otherwise the size of the correction decides, whatever its sign, and the limit is
    // exclusive: exactly 0.01 already offers "Reset".
    const struct { bool learning; double stored; S state; const char* text; } states[] {
        { false, 0.0, S::learn, "Learn" },
        { false, 0.004, S::learn, "Learn" },   // within 0.01 dB of 0 counts as none
        { false, -0.009, S::learn, "Learn" },
        { false, 0.01, S::reset, "Reset" },
        { false, -2.5, S::reset, "Reset" },
        { true, 0.0, S::lock, "Lock" },
        { true, 3.0, S::lock, "Lock" },
    };
    for (const auto& c : states)
    {
        EXPECT_EQ (A::getState (c.learning, c.stored), c.state) << c.learning << " " << c.stored;
        EXPECT_STREQ (A::getText (A::getState (c.learning, c.stored)), c.text);
    }

    // Text without digits reads as 0, the same value as no correction, and not as an error.
    const struct { const char* typed; double value; } typed[] {
        { "1,5", 1.5 },            // a decimal comma separates the decimals
        { "+3.5 dB", 3.5 },        // sign, blank and unit dropped
        { " -2.25", -2.25 },
        { "abc", 0.0 },            // no digits
        { "", 0.0 },
    };
    for (const auto& c : typed)
        EXPECT_DOUBLE_EQ (A::parseCorrection (c.typed), c.value) << c.typed;

    EXPECT_EQ (A::formatCorrection (0.004), "0.00");
    // Plain rounding to two decimals would print "-0.00" here; a correction that counts as none
    // must not show a minus sign.
    EXPECT_EQ (A::formatCorrection (-0.004), "0.00");
    EXPECT_EQ (A::formatCorrection (1.234), "1.23");
}

TEST (CompensationAction, CycleFollowsTheEnginesLearning)
{
    Fixture f;
    auto& e = f.engine();
    auto& page = f.page();
    const auto& fl = f.cids().floats;
    const auto& b = f.cids().bools;
    // Button and field are fetched once and used through the whole cycle, so the page has to keep
    // the same components when it is opened again.
    auto& button = page.getIconButton ("Learn", "compressorCompensationAction");
    auto* field = f.slider (fl.compensationGainDeltaDb);

    // These values go in before the page opens, because a value written straight to the engine is
    // only checked on the controls after f.open. The stored 0 makes the cycle begin at "Learn".
    e.setInt (f.cids().ints.compensationMode, 0);
    e.setInt (f.cids().ints.loudnessTypeV2, 0);
    e.setFloat (fl.compensationTargetLoudness, -14.0f);
    e.setFloat (fl.compensationGainDeltaDb, 0.0f);
    f.open (2);
    EXPECT_EQ (button.getButtonText(), "Learn");
    // The button must not toggle by itself: its text and its active property follow the engine's
    // state, not a click state of its own.
    EXPECT_FALSE (button.getClickingTogglesState());
    EXPECT_TRUE ((bool) button.getProperties()["levelerCompensationAction"]);
    EXPECT_FALSE ((bool) button.getProperties()["levelerCompensationActionActive"]);

    // Learn: learning starts; the field is disabled and shows what the engine learns.
    button.onClick();
    EXPECT_TRUE (e.getBool (b.compensationLearn));
    EXPECT_EQ (button.getButtonText(), "Lock");
    EXPECT_EQ (button.getTooltip(), "Lock and store the current learned Compressor compensation");
    EXPECT_TRUE ((bool) button.getProperties()["levelerCompensationActionActive"]);

    const int channels = f.processor->getTotalNumInputChannels();
    f.processor->setRateAndBufferSizeDetails (48000.0, 480);
    f.processor->prepareToPlay (48000.0, 480);
    // processBlock works in place, so the buffer needs as many channels as the larger of the input
    // and output layouts.
    juce::AudioBuffer<float> block (std::max (channels, f.processor->getTotalNumOutputChannels()), 480);
    juce::MidiBuffer midi;
    // Kept outside the block loop so that the sine runs on without a jump at each block border.
    double phase = 0.0;
    // Each block of 480 samples at 48 kHz is 10 ms, so the engine hears 3 seconds of a 1 kHz tone.
    for (int n = 0; n < 300; ++n)
    {
        // The buffer still holds the output of the previous pass. Clearing it also keeps input
        // channels beyond the first two silent.
        block.clear();
        for (int i = 0; i < 480; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 1000.0 / 48000.0)
            for (int ch = 0; ch < juce::jmin (2, channels); ++ch)
                block.setSample (ch, i, 0.05f * (float) std::sin (phase));
        f.processor->processBlock (block, midi);
    }
    const float learned = e.getCompensationGainDeltaDb();
    // The peak of 0.05 is about -26 dBFS, far from the target of -14, so a clear correction is
    // expected. Without this check the comparisons below could also pass with a value near 0.
    ASSERT_GT (std::abs (learned), 0.5f);

    // Opening the page again brings the field up to date with what was learned during the audio
    // blocks.
    f.open (2);
    EXPECT_FALSE (field->isEnabled());
    EXPECT_EQ (field->getTextFromValue (field->getValue()), LoudnessCompensationAction::formatCorrection (learned) + " dB");

    // Lock: the engine stores what it learned; the button offers to reset it.
    button.onClick();
    EXPECT_FALSE (e.getBool (b.compensationLearn));
    // The value learned so far comes from getCompensationGainDeltaDb, the stored one from the
    // parameter. Locking copies the first into the second, and the tolerance leaves room for
    // rounding to the parameter's steps.
    EXPECT_NEAR (e.getFloat (fl.compensationGainDeltaDb), learned, 0.01f);
    EXPECT_EQ (button.getButtonText(), "Reset");
    f.open (2);
    EXPECT_TRUE (field->isEnabled());

    // Reset: the stored correction goes back to 0.
    button.onClick();
    EXPECT_EQ (e.getFloat (fl.compensationGainDeltaDb), 0.0f);
    EXPECT_EQ (button.getButtonText(), "Learn");
    f.processor->releaseResources();
}

TEST (CompensationAction, TypedTextAndNearZeroValues)
{
    Fixture f;
    auto& e = f.engine();
    auto& button = f.page().getIconButton ("Learn", "compressorCompensationAction");
    const auto& fl = f.cids().floats;
    auto* field = f.slider (fl.compensationGainDeltaDb);
    e.setBool (f.cids().bools.compensationLearn, false);
    f.open (2);

    // Typed into the field as the text box hands it over: "1,5" reads 1.5 dB.
    field->setValue (field->getValueFromText ("1,5"), juce::sendNotificationSync);
    // The synchronous notification writes the parameter before setValue returns, so engine and
    // button can be checked at once.
    EXPECT_FLOAT_EQ (e.getFloat (fl.compensationGainDeltaDb), 1.5f);
    EXPECT_EQ (button.getButtonText(), "Reset");
    field->setValue (field->getValueFromText ("+3.5 dB"), juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (e.getFloat (fl.compensationGainDeltaDb), 3.5f);
    field->setValue (field->getValueFromText ("40"), juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (e.getFloat (fl.compensationGainDeltaDb), 12.0f);  // limited to the range

    // A stored 0.004 dB counts as none.
    e.setFloat (fl.compensationGainDeltaDb, 0.004f);
    // The engine was written directly this time, past the slider, so the page is opened again
    // before its controls are read.
    f.open (2);
    EXPECT_EQ (button.getButtonText(), "Learn");
    EXPECT_EQ (field->getTextFromValue (field->getValue()), "0.00 dB");
}

TEST (CompensationAction, TargetUnitFollowsTheMeasuredLoudness)
{
    Fixture f;
    auto& e = f.engine();
    auto* target = f.slider (f.cids().floats.compensationTargetLoudness);
    const auto& i = f.cids().ints;

    // Mode 1 overrides the type: type 3 shows dBTP in mode 0 but LUFS in mode 1.
    const struct { int mode, type; const char* unit; } cases[] {
        { 1, 3, " LUFS" },   // integrated learning measures LUFS whatever the loudness type
        { 0, 3, " dBTP" },
        { 0, 4, " dBFS" },
        { 0, 6, " LUFS" },
    };
    for (const auto& c : cases)
    {
        e.setInt (i.compensationMode, c.mode);
        e.setInt (i.loudnessTypeV2, c.type);
        f.open (2);
        EXPECT_EQ (target->getTextValueSuffix(), c.unit) << c.mode << "/" << c.type;
        // The unit changes from case to case, but the text box must keep its place and width.
        EXPECT_EQ (target->getTextBoxPosition(), juce::Slider::TextBoxRight);
        EXPECT_EQ (target->getTextBoxWidth(), 92);
    }
}
