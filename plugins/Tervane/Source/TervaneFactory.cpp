// The product's processor factory, called by every plug-in client and the standalone holder.

#include <JuceHeader.h>

// Until the product's audio processor lands, the deliverables run the parameter bridge: the
// product's parameters registered with the host over a stereo pass-through.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new qel::PluginParameterHostProcessor ("QELTervane");
}
