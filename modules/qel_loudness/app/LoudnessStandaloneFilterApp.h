#pragma once

namespace qel
{

/** The product's standalone application. */
class LoudnessStandaloneFilterApp : public PluginStandaloneFilterApp
{
public:
    LoudnessStandaloneFilterApp() = default;

    juce::String getUsageText() override;
    bool dumpParameterTraits (const juce::ArgumentList& arguments, int& exitCode) override;
    /** The capture run ("--capture" or "--captureName"). */
    bool runCapture (const juce::ArgumentList& arguments, int& exitCode) override;
    /** "--resetParams", then "--loadPreset", then "--savePreset", on the window's processor. */
    juce::String applyPresetCommandLine (const StandaloneCommandLine& commandLine) override;
    /** "--test" runs show the window without audio and without "Options". */
    void styleWindow (const juce::ArgumentList& arguments) override;
};

} // namespace qel
