// The standalone program's application factory, called by JUCE's standalone entry point.

#include <JuceHeader.h>

juce::JUCEApplicationBase* juce_CreateApplication();

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new qel::LoudnessStandaloneFilterApp();
}
