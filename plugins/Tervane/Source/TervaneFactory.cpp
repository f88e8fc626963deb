// The product's processor factory, called by every plug-in client and the standalone holder.

#include <JuceHeader.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new qel::LoudnessAudioProcessor ("QELTervane");
}

// For test hosts, which look it up by name in the loaded module: the engine preparations made in
// this process so far (a host that sets the plug-in up should cause one per activation). Hosts
// never call it.
extern "C" __attribute__ ((visibility ("default"))) unsigned long long qelTervaneEnginePrepares()
{
    return qel::Loudness::getPreparesInProcess();
}
