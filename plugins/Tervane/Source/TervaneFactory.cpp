// The product's processor factory, called by every plug-in client and the standalone holder.

#include <JuceHeader.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new qel::LoudnessAudioProcessor ("QELTervane");
}
