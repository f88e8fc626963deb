namespace qel
{

PluginAudioProcessor::PluginAudioProcessor (const BusesProperties& buses, ParameterCounts counts)
    : juce::AudioProcessor (buses),
      PluginAudioParameterState (static_cast<juce::AudioProcessor&> (*this), counts)
{
    createStateTree (juce::Identifier ("QELTervane"));
}

PluginAudioProcessor::PluginAudioProcessor (const char* processorIdentifier)
    : PluginAudioProcessor (makeMainBuses(), ParameterCounts {})
{
    ownParams.resetParams (true, true, true);
    createStateTree (makeIdentifier (processorIdentifier));
    registerParameters (ownParams);
    ownParams.addListener (this);
    listensToOwnParams = true;
    storeParameterValues();
    getUndoManager().clearUndoHistory();
}

PluginAudioProcessor::~PluginAudioProcessor()
{
    if (listensToOwnParams)
        ownParams.removeListener (this);
}

juce::Identifier PluginAudioProcessor::makeIdentifier (const char* processorIdentifier)
{
    // An empty identifier is not allowed by juce::Identifier; a null or empty text gives the
    // "empty" type, which no saved state carries.
    if (processorIdentifier == nullptr || *processorIdentifier == 0)
        return juce::Identifier ("_");
    return juce::Identifier (juce::String::fromUTF8 (processorIdentifier));
}

//==============================================================================
bool PluginAudioProcessor::isRunningAsApplication()
{
    return juce::JUCEApplicationBase::createInstance != nullptr;
}

juce::AudioProcessor::BusesProperties PluginAudioProcessor::makeMainBuses()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

juce::AudioProcessor::BusesProperties PluginAudioProcessor::makeBusesWithSidechain()
{
    auto buses = makeMainBuses();
    if (! isRunningAsApplication())
        buses = buses.withInput ("Sidechain", juce::AudioChannelSet::stereo(), true);
    return buses;
}

int PluginAudioProcessor::getMainBusChannelCount() const
{
    if (auto* bus = getBus (true, 0))
        return bus->getNumberOfChannels();
    return 0;
}

bool PluginAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    return in == layouts.getMainOutputChannelSet() && in.size() > 0;
}

juce::AudioProcessorParameter* PluginAudioProcessor::getBypassParameter() const
{
    return hasBoolParameter (1) ? &getBoolParameter (1) : nullptr;
}

juce::AudioProcessorEditor* PluginAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

void PluginAudioProcessor::prepareToPlay (double sampleRate, int)
{
    getParams().setSampleRate ((float) sampleRate);
}

//==============================================================================
void PluginAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    storeParameterValues();
    if (auto xml = copyStateTree().createXml())
        copyXmlToBinary (*xml, destData);
}

void PluginAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

//==============================================================================
int PluginAudioProcessor::roundHostIntValue (const juce::AudioParameterInt& parameter, float normalisedValue) noexcept
{
    const auto& range = parameter.getNormalisableRange();
    const float plain = juce::jlimit (range.start, range.end,
                                      range.start + (range.end - range.start) * juce::jlimit (0.0f, 1.0f, normalisedValue));
    return (int) std::nearbyint (plain);
}

void PluginAudioProcessor::writeHostValueToStore (int kind, int id, float normalisedValue, bool silent)
{
    auto& params = getParams();

    switch (kind)
    {
        case 1:
            if (hasFloatParameter (id))
                params.setFloat (id, getFloatParameter (id).get(), silent);
            break;

        case 0:
            if (hasIntParameter (id))
            {
                auto& parameter = getIntParameter (id);
                const int value = std::isfinite (normalisedValue) ? roundHostIntValue (parameter, normalisedValue) : parameter.get();
                params.setInt (id, value, silent);
            }
            break;

        case 2:
            if (hasBoolParameter (id))
                params.setBool (id, static_cast<juce::AudioProcessorParameter&> (getBoolParameter (id)).getValue() >= 0.5f, silent);
            break;

        default:
            break;
    }
}

void PluginAudioProcessor::applyHostParameter (int parameterIndex, float newValue)
{
    const auto found = findKindAndId (parameterIndex);
    if (found.id < 0)
        return;

    writeHostValueToStore (found.kind, found.id, newValue, currentSilentWriter == this);
}

void PluginAudioProcessor::floatParameterChanged (int id, float, float newValue, bool silent) { setHostFloat (id, newValue, silent); }
void PluginAudioProcessor::intParameterChanged (int id, int, int newValue, bool silent) { setHostInt (id, newValue, silent); }
void PluginAudioProcessor::boolParameterChanged (int id, bool, bool newValue, bool silent) { setHostBool (id, newValue, silent); }

} // namespace qel
