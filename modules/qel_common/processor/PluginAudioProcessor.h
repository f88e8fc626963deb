#pragma once

namespace qel
{

/** The framework's audio processor: the answers every product shares (name, precision, MIDI,
    programs), the host-parameter bridge over a parameter store and a simple saved state (the
    parameter state tree as JUCE's XML block).

    Used on its own (stereo "Input" and "Output", its own store with host parameters) by the
    parameter-traits dump and the self-tests; products derive from it through the protected
    constructor, register their own store and override getParams(). */
class PluginAudioProcessor : public juce::AudioProcessor,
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

private:
    PluginParams ownParams;
    bool listensToOwnParams = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginAudioProcessor)
};

} // namespace qel
