/*
 * Checks that a processor's saved state brings its parameters back, first from memory and then
 * through a file. The state and the parameter values are captured together, the parameters are
 * pushed away from those values, and the restored values are compared by position. The file round
 * trip saves the processor that has just been restored and loads the file into a second one, so it
 * depends on the memory check before it.
 */
namespace qel
{

void PluginTest::queueAudioProcessorStateTests (PluginTests* runner)
{
    runner->queueTest (commonCategory, "Common audio processor state", [] { runCommonAudioProcessorStateTest(); }, false);
}

void PluginTest::runCommonAudioProcessorStateTest()
{
    PluginAudioProcessor processor ("QELTest");

    juce::MemoryBlock memoryState;
    processor.getStateInformation (memoryState);

    const auto& parameters = processor.getParameters();
    std::vector<float> expectedValues;
    expectedValues.reserve ((size_t) parameters.size());

    for (auto* parameter : parameters)
        expectedValues.push_back (parameter->getValue());

    // Every parameter to the other end of its range, as a host would set it.
    int probedCount = 0;

    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = parameters[i];
        // getValue is normalised to 0 to 1, so this moves a value by at least one half: 0.3 goes
        // to 1, 0.5 goes to 0.
        parameter->setValueNotifyingHost (expectedValues[(size_t) i] < 0.5f ? 1.0f : 0.0f);

        if (std::abs (parameter->getValue() - expectedValues[(size_t) i]) > 0.000001f)
            ++probedCount;
    }

    checkOrThrow (probedCount > 0, "expected generic processor parameters to accept probe values");

    // Indexes expectedValues by position, so the list passed in must not be longer; the size check
    // on the reloaded processor comes first for that reason. The negated comparison makes a NaN
    // count as not restored.
    const auto restoresEveryValue = [&expectedValues] (const juce::Array<juce::AudioProcessorParameter*>& restored)
    {
        for (int i = 0; i < restored.size(); ++i)
            if (! (std::abs (restored[i]->getValue() - expectedValues[(size_t) i]) < 0.00001f))
                return false;

        return true;
    };

    // The block was filled before the probing, so matching values mean that the probes were
    // undone.
    processor.setStateInformation (memoryState.getData(), (int) memoryState.getSize());
    checkOrThrow (restoresEveryValue (parameters), "expected in-memory processor state to restore every registered parameter");

    // Through a state file, in a folder of this run alone that goes with everything in it.
    const PluginTestTempFolder folder ("qel-common-audio-processor-state");
    const auto stateFile = folder.getFolder().getNonexistentChildFile ("qel-common-audio-processor-state", ".preset", true);

    checkOrThrow (PluginStateFile::saveProcessorState (processor, stateFile).wasOk(), "expected processor state file save to succeed");

    juce::MemoryBlock fileState;
    checkOrThrow (PluginStateFile::readStateFile (stateFile, fileState).wasOk(), "expected processor state file read to succeed");
    checkOrThrow (fileState.getSize() > 0, "expected processor state file to contain a state blob");

    PluginAudioProcessor reloadedProcessor ("QELTest");
    checkOrThrow (PluginStateFile::loadProcessorState (reloadedProcessor, stateFile).wasOk(), "expected processor state file load to succeed");

    const auto& reloadedParameters = reloadedProcessor.getParameters();
    checkOrThrow (reloadedParameters.size() == parameters.size(), "expected reloaded processor to register the same parameter count");
    checkOrThrow (restoresEveryValue (reloadedParameters), "expected file-backed processor state to restore every registered parameter");
}

} // namespace qel
