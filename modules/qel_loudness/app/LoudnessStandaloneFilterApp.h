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
};

} // namespace qel
