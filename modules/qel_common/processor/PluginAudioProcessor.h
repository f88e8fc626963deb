#pragma once

namespace qel
{

/** The product's name and version, "QEL Tervane v6.1.6"; built once, valid until the process ends. */
const char* getProductTitle();

/** The framework's audio processor: the answers every product shares (name, precision, MIDI,
    programs), the host-parameter bridge over a parameter store and a simple saved state (the
    parameter state tree as JUCE's XML block).

    Used on its own (stereo "Input" and "Output", its own store with host parameters) by the
    parameter-traits dump and the self-tests; products derive from it through the protected
    constructor, register their own store and override getParams(). */
class PluginAudioProcessor : public juce::AudioProcessor,
                             public juce::VST3ClientExtensions,
                             public PluginAudioParameterState,
                             public PluginParamsListener
{
public:
    /** The plain processor: stereo in and out, its own store reset to the defaults and
        registered with the host, the state tree of the given type. */
    explicit PluginAudioProcessor (const char* processorIdentifier);
    ~PluginAudioProcessor() override;

    /** The store the processor works on; the plain processor's own store. */
    virtual PluginParams& getParams() { return ownParams; }
    virtual const PluginParams& getParams() const { return ownParams; }

    /** Stereo "Input" and "Output", plus a stereo "Sidechain" input when the process is not a
        JUCE application (that is, inside a plug-in). */
    static BusesProperties makeBusesWithSidechain();
    /** Stereo "Input" and "Output" only. */
    static BusesProperties makeMainBuses();

    /** True when the process runs a JUCE application (the standalone program). */
    static bool isRunningAsApplication();

    /** The channel count of input bus 0, 0 when there is none. */
    int getMainBusChannelCount() const;

    /** The identifier text, which becomes the state tree's type; empty for null. */
    static juce::Identifier makeIdentifier (const char* processorIdentifier);

    //==============================================================================
    const juce::String getName() const override { return "QELTervane"; }
    bool supportsDoublePrecisionProcessing() const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override {}
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** The host's bypass switch is the product's "bypass" parameter, when registered. */
    juce::AudioProcessorParameter* getBypassParameter() const override;

    //==============================================================================
    /** The latency the host reads, by the rules of the wrapper the processor runs in.

        Outside VST3 this is setLatencySamples(). Inside the VST3 plug-in the value is set
        without telling JUCE's wrapper, which would otherwise send IComponentHandler::
        restartComponent (kLatencyChanged) from its own message thread (see
        PluginHostComponentHandler). The host learns a latency
          - set while the processor is inactive or being activated: from getLatencySamples
            when it activates the processor, which is what VST3 hosts ask then;
          - changed while active: from a restart request the processor sends itself on a thread
            of the host's: inside a host call (a state save or restore) or on the message thread
            when that is the host's (its run loop, while an editor is open). Otherwise the
            request waits for the next such moment, and an activation answers it. */
    void reportLatency (int samples);

    /** Sends a waiting latency change to the host when the calling thread may call the host. */
    void deliverPendingLatencyChange();

    /** True when the host has not yet been told the latency it should read. */
    bool isLatencyChangePending() const noexcept { return latencyChangePending.load(); }

    /** Between prepareToPlay and releaseResources. */
    bool isProcessingActive() const noexcept { return processingActive.load(); }

    /** The host's component handler, handed over by JUCE's VST3 wrapper. */
    void setIComponentHandler (Steinberg::FUnknown* handler) override;

    /** Marks, for its lifetime, the calling thread as inside a call the host made into this
        processor on a thread of its own: an activation (prepareToPlay, releaseResources; the
        host reads the latency itself afterwards) or another call (state save and restore),
        during which the processor may call the host back. Nests. */
    class ScopedHostCall
    {
    public:
        enum class Kind { activation, call };

        ScopedHostCall (PluginAudioProcessor& owner, Kind kind) noexcept;
        ~ScopedHostCall();

    private:
        PluginAudioProcessor& owner;
        const ScopedHostCall* const previous;
        const Kind kind;

        friend class PluginAudioProcessor;
        JUCE_DECLARE_NON_COPYABLE (ScopedHostCall)
    };

    //==============================================================================
    /** Host → store: the host parameter's plain value (ints rounded half to even, bools at 0.5). */
    void applyHostParameter (int parameterIndex, float newValue) override;

    /** Store → host. */
    void floatParameterChanged (int id, float oldValue, float newValue, bool silent) override;
    void intParameterChanged (int id, int oldValue, int newValue, bool silent) override;
    void boolParameterChanged (int id, bool oldValue, bool newValue, bool silent) override;

    /** Writes a host parameter's current value into the store, as applyHostParameter does;
        normalisedValue is the value the host set (ints round it half to even). */
    void writeHostValueToStore (int kind, int id, float normalisedValue, bool silent);

    /** The normalised host value rounded to the nearest whole step, ties to even. */
    static int roundHostIntValue (const juce::AudioParameterInt& parameter, float normalisedValue) noexcept;

protected:
    /** For products: the given buses and counts; nothing registered yet (the product registers its
        own store). The state tree gets the type "QELTervane". */
    PluginAudioProcessor (const BusesProperties& buses, ParameterCounts counts);

    /** The editor's design size. */
    int editorWidth = 1024;
    int editorHeight = 576;

    /** The activation has ended (prepareToPlay) or the processor was released. */
    void setProcessingActive (bool active) noexcept;

private:
    /** True when a call into the host made now is made on a thread the host gave the plug-in. */
    bool mayCallHostHere() const;
    /** The latency field the host reads, written without notifying anybody. */
    void setLatencySamplesQuietly (int samples);

    PluginHostComponentHandler hostComponentHandler;
    std::atomic<bool> processingActive { false };
    std::atomic<bool> latencyChangePending { false };

    static inline thread_local const ScopedHostCall* currentHostCall = nullptr;

    PluginParams ownParams;
    bool listensToOwnParams = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginAudioProcessor)
};

} // namespace qel
