// The parameter-traits writer in a plug-in process, and the per-thread bridge markers.

#include "HostBridgeFixtures.h"

using namespace qel;
using namespace hostbridge;

// Works outward from single values to a whole dump read back from disk, and ends with a path that
// cannot exist. JSON has no literal for NaN or infinity, so those must come back as strings, while
// a finite value such as 0.25 stays a number.
TEST (ParameterTraits, PluginDumpCountsAndNonFiniteValues)
{
    EXPECT_EQ (toJsonNumber (std::numeric_limits<double>::quiet_NaN()), juce::var ("nan"));
    EXPECT_EQ (toJsonNumber (std::numeric_limits<double>::infinity()), juce::var ("inf"));
    EXPECT_EQ (toJsonNumber (-std::numeric_limits<double>::infinity()), juce::var ("-inf"));
    EXPECT_EQ ((double) toJsonNumber (0.25), 0.25);
    EXPECT_EQ (getParameterCategoryName ((juce::AudioProcessorParameter::Category) 0x20004), "analysisMeter");
    // No category has this value, so the cast must end in the fallback name.
    EXPECT_EQ (getParameterCategoryName ((juce::AudioProcessorParameter::Category) 0x30000), "unknown");

    TestProcessor processor;
    processor.getParams().setFloat (80, -std::numeric_limits<float>::infinity()); // not a host parameter: unranged

    // This only picks an unused name and creates nothing, so the writer has to make both this
    // folder and "nested" below it.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("qel-traits", {}, false);
    const auto target = folder.getChildFile ("nested/traits.json");
    ASSERT_TRUE (writeParameterTraits (processor, processor.getParams(), target.getFullPathName()));

    const auto doc = juce::JSON::parse (target.loadFileAsString());
    EXPECT_EQ ((int) doc["floatSupportedCount"], 109);
    EXPECT_EQ ((int) doc["intSupportedCount"], 34);
    EXPECT_EQ ((int) doc["boolSupportedCount"], 40);
    // Entry 80 is the parameter set to minus infinity above, so the text must survive the trip
    // through the file.
    EXPECT_EQ (doc["floatParams"][80]["cachedValue"], juce::var ("-inf"));
    EXPECT_TRUE ((bool) doc["floatParams"][196]["supported"]);
    EXPECT_EQ (doc["floatParams"][196]["parameterCategoryName"], juce::var ("genericParameter"));
    EXPECT_TRUE ((bool) doc["floatParams"][196]["parameterAutomatable"]);
    EXPECT_TRUE ((bool) doc["boolParams"][33]["defaultValue"]); // hostBPM is on in a plug-in
    EXPECT_EQ ((int) doc["intParams"][46]["parameterMax"], 2);

    // A path below a regular file cannot be created.
    const auto blocker = folder.getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    EXPECT_FALSE (writeParameterTraits (processor, processor.getParams(), blocker.getChildFile ("sub/t.json").getFullPathName()));
    EXPECT_FALSE (blocker.getChildFile ("sub").exists());
    folder.deleteRecursively();
}

// Restoring a state reaches applyHostParameter on the restoring thread, so the override can look
// at the marker while the tree is still being applied.
TEST (ParameterTraits, ApplyingTheTreeIsVisibleOnlyToTheApplyingThread)
{
    struct Watcher : TestProcessor
    {
        void applyHostParameter (int index, float value) override
        {
            if (isApplyingTree())
            {
                seenOnThisThread = true;
                std::thread other ([this] { seenOnOtherThread = isApplyingTree(); });
                // Joining at once keeps the query inside the apply and finishes the write to the
                // flag before the test reads it.
                other.join();
            }
            TestProcessor::applyHostParameter (index, value);
        }

        bool seenOnThisThread = false;
        // The two flags start at the opposite of what is expected, so the test fails if the
        // override is not reached during a restore.
        bool seenOnOtherThread = true;
    } processor;

    processor.getParams().setFloat (18, 400.0f);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    // Moves the value away from the saved one, so 400 afterwards can only come from the restored
    // state.
    processor.getParams().setFloat (18, 10.0f);

    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (processor.getParams().getFloat (18), 400.0f);
    EXPECT_TRUE (processor.seenOnThisThread);
    EXPECT_FALSE (processor.seenOnOtherThread);
    EXPECT_FALSE (processor.isApplyingTree());
}
