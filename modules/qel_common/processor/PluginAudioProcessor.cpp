namespace qel
{

const char* getProductTitle()
{
   #if defined (JucePlugin_Name) && defined (JucePlugin_VersionString)
    static const std::string title = std::string (JucePlugin_Name) + " v" + JucePlugin_VersionString;
   #else
    static const std::string title = "QEL Tervane v6.1.6";
   #endif
    return title.c_str();
}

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
    return hasBoolParameter (paramIds::bools::bypass) ? &getBoolParameter (paramIds::bools::bypass) : nullptr;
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
// Latency and the host
namespace
{
    // The latency a host reads is juce::AudioProcessor's private field. Its only setter,
    // setLatencySamples(), always tells the wrapper, and JUCE 7.0.5's VST3 wrapper answers every
    // change with a restart request from its own message thread. An explicit instantiation may
    // name a private member: the friend function below is this file's one way to the field.
    int& latencyField (juce::AudioProcessor& processor) noexcept;

    template <int juce::AudioProcessor::* field>
    struct LatencyFieldAccess
    {
        friend int& latencyField (juce::AudioProcessor& processor) noexcept { return processor.*field; }
    };

    template struct LatencyFieldAccess<&juce::AudioProcessor::latencySamples>;
} // namespace

PluginAudioProcessor::ScopedHostCall::ScopedHostCall (PluginAudioProcessor& o, Kind k) noexcept
    : owner (o), previous (currentHostCall), kind (k)
{
    currentHostCall = this;
}

PluginAudioProcessor::ScopedHostCall::~ScopedHostCall()
{
    // Still inside the host's call: a latency change that waited for its thread goes out now.
    if (kind == Kind::call && owner.latencyChangePending.load())
        owner.deliverPendingLatencyChange();

    currentHostCall = previous;
}

void PluginAudioProcessor::setLatencySamplesQuietly (int samples)
{
    std::atomic_ref<int> (latencyField (*this)).store (samples);
}

void PluginAudioProcessor::setIComponentHandler (Steinberg::FUnknown* handler)
{
    hostComponentHandler.set (handler);
}

void PluginAudioProcessor::setProcessingActive (bool active) noexcept
{
    processingActive.store (active);

    // The host reads the latency when it activates the processor.
    if (active)
        latencyChangePending.store (false);
}

bool PluginAudioProcessor::mayCallHostHere() const
{
    // An activation may come on the host's audio thread: only other host calls count.
    for (auto* call = currentHostCall; call != nullptr; call = call->previous)
        if (&call->owner == this && call->kind == ScopedHostCall::Kind::call)
            return true;

    // The message thread is the host's when the host runs it (its run loop); JUCE's own thread
    // inside a plug-in is not.
    return juce::MessageManager::existsAndIsCurrentThread() && ! isPluginOwnMessageThread();
}

void PluginAudioProcessor::reportLatency (int samples)
{
    if (wrapperType != wrapperType_VST3)
    {
        setLatencySamples (samples); // tells the host only when it differs
        return;
    }

    if (getLatencySamples() == samples)
        return;

    setLatencySamplesQuietly (samples);

    bool activating = false;
    for (auto* call = currentHostCall; call != nullptr; call = call->previous)
        if (&call->owner == this && call->kind == ScopedHostCall::Kind::activation)
            activating = true;

    if (activating || ! processingActive.load())
        return; // read by the host when it activates the processor

    latencyChangePending.store (true);
    deliverPendingLatencyChange();
}

void PluginAudioProcessor::deliverPendingLatencyChange()
{
    if (! latencyChangePending.load() || ! mayCallHostHere())
        return;

    latencyChangePending.store (false);

    if (hostComponentHandler.restartForLatencyChange())
        return;

    // No handler of the host's: the wrapper's own notice, which on the host's message thread
    // reaches the host on that thread.
    if (juce::MessageManager::existsAndIsCurrentThread() && ! isPluginOwnMessageThread())
        updateHostDisplay (ChangeDetails().withLatencyChanged (true));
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
