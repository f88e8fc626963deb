// Controls bound to the host parameters: combo items, the three attachment modes, and a control
// and its parameter moving each other.

#include <JuceHeader.h>
#include <gtest/gtest.h>

using namespace qel;

namespace
{
    // Owns the processor, the parent and the controls in that order. Members are destroyed in
    // reverse, so the controls and their attachments go before the parent and the parameters they
    // refer to.
    struct Fixture
    {
        PluginParameterHostProcessor processor { "TervaneTest" };
        juce::Component parent;
        PluginGuiParameterComponents components { &parent };

        Fixture()
        {
            // The fixture supplies the sliders itself, because the attachment test dereferences
            // them and expects one for each float index.
            for (int i = 0; i < PluginParams::numFloats; ++i)
                components.floatControls[(size_t) i] = std::make_unique<juce::Slider>();

            components.createIntControls (&processor, &parent);
        }

        // Finds a float that the host can see, as an index may exist without a host parameter.
        // Returns -1 if there is none, which the caller must check before using it as an index.
        static int firstRegisteredFloat (PluginAudioParameterState& p)
        {
            for (int i = 0; i < PluginParams::numFloats; ++i)
                if (p.hasFloatParameter (i))
                    return i;
            return -1;
        }
    };
}

TEST (PluginGuiParameterComponents, ControlsExistForEveryParameter)
{
    Fixture f;

    for (int i = 0; i < PluginParams::numBools; ++i)
    {
        auto& button = *f.components.boolControls[(size_t) i];
        EXPECT_EQ (button.getButtonText(), juce::String::fromUTF8 (getBoolParamShortName (i)));
        EXPECT_EQ (button.getParentComponent(), &f.parent);
    }

    bool sawList = false, sawRange = false;

    // Each int falls into one of three cases: named choices, a numeric range from its host
    // parameter, or neither, in which case the box stays empty.
    for (int j = 0; j < PluginParams::numInts; ++j)
    {
        auto& box = *f.components.intControls[(size_t) j];
        EXPECT_EQ (box.getTooltip(), juce::String::fromUTF8 (getIntParamDescription (j)));
        const auto choices = getIntParamChoices (j);

        if (! choices.choices.isEmpty())
        {
            sawList = true;
            // Item ids are the choice index plus one, because a JUCE combo box reserves id 0 for
            // no selection. Empty choices are skipped in the check.
            for (int k = 0; k < choices.choices.size(); ++k)
                if (choices.choices[k].isNotEmpty())
                    EXPECT_EQ (box.getItemText (box.indexOfItemId (k + 1)), choices.choices[k]) << j;
            EXPECT_EQ ((bool) box.getProperties()["highlight"], choices.highlight);
        }
        else if (f.processor.hasIntParameter (j))
        {
            sawRange = true;
            const auto range = f.processor.getIntParameter (j).getRange();
            // Both ends of the range count, so 1 to 4 would give 4 items. A range whose end lies
            // below its start still gives one item. A mismatch ends the test before item 0 is
            // read.
            ASSERT_EQ (box.getNumItems(), std::max (range.getEnd(), range.getStart()) - range.getStart() + 1) << j;
            EXPECT_EQ (box.getItemText (0), juce::String (range.getStart()));
            EXPECT_EQ (box.getItemId (0), 1);
        }
        else
        {
            EXPECT_EQ (box.getNumItems(), 0) << j;
        }
    }

    // Guards against a pass that tested nothing: at least one parameter must have taken each of
    // these two branches.
    EXPECT_TRUE (sawList);
    EXPECT_TRUE (sawRange);
}

TEST (PluginGuiParameterComponents, AttachmentModes)
{
    Fixture f;
    const auto id = Fixture::firstRegisteredFloat (f.processor);
    ASSERT_GE (id, 0);
    auto& parameter = f.processor.getFloatParameter (id);
    auto& slider = *f.components.floatControls[(size_t) id];
    const auto range = parameter.getNormalisableRange();
    // Converts a position from 0 to 1 into the parameter's own units, which is what the slider
    // shows.
    const auto valueAt = [&] (float normalised) { return (double) range.convertFrom0to1 (normalised); };

    // Set before any attachment, so that each mode below can be judged by whether the slider picks
    // this value up.
    parameter.setValueNotifyingHost (0.25f);

    using Mode = PluginGuiParameterComponents::AttachmentMode;
    // Builds a chooser that gives the mode to the parameter under test and none to the others.
    const auto only = [id] (Mode mode) { return [id, mode] (int i) { return i == id ? mode : Mode::none; }; };

    // none: nothing bound, the control keeps its own range.
    f.components.attachSliders (&f.processor, only (Mode::none));
    EXPECT_EQ (f.components.floatAttachments[(size_t) id], nullptr);
    EXPECT_NE (slider.getValue(), valueAt (0.25f));

    // once: the control shows the value and range, and is then left unbound.
    f.components.attachSliders (&f.processor, only (Mode::once));
    EXPECT_EQ (f.components.floatAttachments[(size_t) id], nullptr);
    EXPECT_NEAR (slider.getValue(), valueAt (0.25f), 1e-4);
    EXPECT_NEAR (slider.getMinimum(), range.start, 1e-6);
    EXPECT_NEAR (slider.getMaximum(), range.end, 1e-6);
    // Moves the slider after a one-time attachment. The parameter must stay at 0.25, which proves
    // that no link was left behind.
    slider.setValue (valueAt (0.75f), juce::sendNotificationSync);
    // The cast reads the normalised value through the base class, where getValue is public.
    EXPECT_NEAR (static_cast<juce::AudioProcessorParameter&> (parameter).getValue(), 0.25f, 1e-6);

    // attached: both ways.
    f.components.attachSliders (&f.processor, {});
    ASSERT_NE (f.components.floatAttachments[(size_t) id], nullptr);
    EXPECT_NEAR (slider.getValue(), valueAt (0.25f), 1e-4);

    slider.setValue (valueAt (0.5f), juce::sendNotificationSync);
    EXPECT_NEAR (static_cast<juce::AudioProcessorParameter&> (parameter).getValue(), 0.5f, 1e-3);
    // Moving the slider must also reach the parameter store, which holds the value in real units,
    // hence the conversion.
    EXPECT_NEAR (f.processor.getParams().getFloat (id), range.convertFrom0to1 (static_cast<juce::AudioProcessorParameter&> (parameter).getValue()), 1e-3);

    // A store change reaches the control through the host parameter.
    const auto target = range.snapToLegalValue (range.convertFrom0to1 (0.8f));
    f.processor.getParams().setFloat (id, target, false);
    EXPECT_NEAR (slider.getValue(), target, 1e-3);

    f.components.detachAll();
    EXPECT_EQ (f.components.floatAttachments[(size_t) id], nullptr);
}

TEST (PluginGuiParameterComponents, ButtonsAndCombosBindToTheirParameters)
{
    Fixture f;
    f.components.attachButtons (&f.processor, {});
    f.components.attachComboBoxes (&f.processor, {});

    int boolId = -1;
    // Stops at the first bool with a host parameter, since some indexes may have none.
    for (int i = 0; i < PluginParams::numBools && boolId < 0; ++i)
        if (f.processor.hasBoolParameter (i))
            boolId = i;
    ASSERT_GE (boolId, 0);

    auto& button = *f.components.boolControls[(size_t) boolId];
    const auto before = f.processor.getParams().getBool (boolId);
    EXPECT_EQ (button.getToggleState(), before);
    // The synchronous notification lets the attachment run before the next line reads the store.
    button.setToggleState (! before, juce::sendNotificationSync);
    EXPECT_EQ (f.processor.getParams().getBool (boolId), ! before);

    // Attaching must skip ints without a host parameter and leave their attachment null.
    for (int j = 0; j < PluginParams::numInts; ++j)
        if (! f.processor.hasIntParameter (j))
            EXPECT_EQ (f.components.intAttachments[(size_t) j], nullptr) << j;
}
