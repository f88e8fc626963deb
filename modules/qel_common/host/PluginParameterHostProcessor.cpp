/*
 * Keeps a parameter store and the host's parameters in step in both directions. A host change
 * arrives in applyHostParameter and is written to the store; a store change comes back through the
 * listener callbacks and goes on to the host. Saving first copies the current values into the
 * state tree and then writes that tree out as binary XML.
 */
namespace qel
{

PluginParameterHostProcessor::PluginParameterHostProcessor (const juce::Identifier& processorIdentifier)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      PluginAudioParameterState (static_cast<juce::AudioProcessor&> (*this), ParameterCounts {})
{
    params.resetParams (true, true, true);
    createStateTree (processorIdentifier);
    registerParameters (params);
    // Added after the reset and the registration, so nothing those two steps change in the store
    // is sent back to the host.
    params.addListener (this);
    storeParameterValues();
    // Comes last, so whatever the setup steps left in the undo history cannot be undone by the
    // user.
    getUndoManager().clearUndoHistory();
}

PluginParameterHostProcessor::~PluginParameterHostProcessor()
{
    // The store is a member and is destroyed right after this body, so the listener has to come
    // off here.
    params.removeListener (this);
}

void PluginParameterHostProcessor::applyHostParameter (int parameterIndex, float newValue)
{
    juce::ignoreUnused (newValue);

    // The flag passes through the store to the callbacks below, which hand it on to the host side.
    const bool silent = currentSilentWriter == this;
    const auto found = findKindAndId (parameterIndex);

    switch (found.kind)
    {
        case 1: params.setFloat (found.id, getFloatParameter (found.id).get(), silent); break;
        case 0: params.setInt (found.id, getIntParameter (found.id).get(), silent); break;
        // Any kind other than 0 and 1 is treated as a bool; a negative id writes nothing.
        default:
            if (found.id >= 0)
                params.setBool (found.id, getBoolParameter (found.id).get(), silent);
            break;
    }
}

void PluginParameterHostProcessor::floatParameterChanged (int id, float, float newValue, bool silent) { setHostFloat (id, newValue, silent); }
void PluginParameterHostProcessor::intParameterChanged (int id, int, int newValue, bool silent) { setHostInt (id, newValue, silent); }
void PluginParameterHostProcessor::boolParameterChanged (int id, bool, bool newValue, bool silent) { setHostBool (id, newValue, silent); }

void PluginParameterHostProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    storeParameterValues();
    if (auto xml = copyStateTree().createXml())
        copyXmlToBinary (*xml, destData);
}

void PluginParameterHostProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

} // namespace qel
