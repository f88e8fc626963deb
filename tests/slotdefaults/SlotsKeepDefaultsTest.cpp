// A new processor's comparison slots hold the parameter defaults, also when the user has stored a
// default preset that the processor applies. This binary points the global settings at a folder
// of its own first, so the stored preset reaches no other test.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <stdlib.h>


TEST (ProcessorConstruction, SlotsKeepTheDefaultsUnderAStoredDefaultPreset)
{
    auto home = juce::File::createTempFile ("slot-defaults");
    ASSERT_TRUE (home.createDirectory());
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    const auto attack = qel::LoudnessPresetParams::findId (1, "attackMs");

    {
        qel::LoudnessAudioProcessor first ("QELTervane");
        const auto defaultAttack = first.getLoudness().getFloat (attack);
        first.getLoudness().setDefaultPreset (juce::JSON::parse (R"({"name": "default", "parametersFloat": {"attackMs": 61.5}})"));

        qel::LoudnessAudioProcessor second ("QELTervane");
        EXPECT_EQ (second.getLoudness().getFloat (attack), 61.5f) << "the stored default preset is applied";

        for (int slot = 0; slot < 3; ++slot)
            EXPECT_EQ (second.getABSlots().getSlot (slot).floats[(size_t) attack], defaultAttack) << "slot " << slot;

        EXPECT_EQ (second.getActiveState(), 0);
        first.getLoudness().clearDefaultPreset();
    }

    home.deleteRecursively();
}
