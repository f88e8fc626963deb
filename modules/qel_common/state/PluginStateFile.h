#pragma once

namespace qel
{

/** State files: exactly the bytes of a processor's getStateInformation, nothing before or after.
    The standalone's preset switches and the test suites use them. */
struct PluginStateFile
{
    /** Reads a whole state file. Fails with "State file does not exist: ", "Failed to read state
        file: " or "State file is empty: " followed by the full path. */
    static juce::Result readStateFile (const juce::File& file, juce::MemoryBlock& destination);

    /** Reads a state file and hands its bytes to the processor's setStateInformation. */
    static juce::Result loadProcessorState (juce::AudioProcessor& processor, const juce::File& file);

    /** Writes the processor's getStateInformation bytes to a file, replacing it through a
        temporary file. The folder must exist: it is not created. */
    static juce::Result saveProcessorState (juce::AudioProcessor& processor, const juce::File& file);

    /** A command-line path: absolute paths as they are, others from the working directory. */
    static juce::File resolvePath (const juce::String& path);

    /** A state file larger than this is not read. */
    static constexpr juce::int64 maximumFileSize = (juce::int64) PluginStateBlock::maximumTextSize + 9;
};

/** The handler of "--loadPreset=<path>": empty on success, else the error text with a line break.
    The file is read once; the bytes checked are the bytes loaded. */
juce::String loadPresetOption (juce::AudioProcessor* processor, const juce::String& path);

/** The handler of "--savePreset=<path>": empty on success, else the error text with a line break. */
juce::String savePresetOption (juce::AudioProcessor* processor, const juce::String& path);

} // namespace qel
