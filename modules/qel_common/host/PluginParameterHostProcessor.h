#pragma once

namespace qel
{

/** A minimal processor that owns a parameter store and bridges it to the host: it registers the
    host parameters, writes host changes into the store and forwards store changes to the host.
    It processes no audio (a stereo pass-through). The standalone's parameter-traits dump and the
    bridge's tests use it. */
class PluginParameterHostProcessor : public juce::AudioProcessor,
                                     public PluginAudioParameterState,
                                     private PluginParamsListener
{
public:
    /** Builds the store with its defaults, the state tree of the given type, the host parameters
        and the initial state tree, and clears the undo history. */
    explicit PluginParameterHostProcessor (const juce::Identifier& processorIdentifier);
    ~PluginParameterHostProcessor() override;

    PluginParams& getParams() noexcept { return params; }

    //==============================================================================
    void applyHostParameter (int parameterIndex, float newValue) override;

    //==============================================================================
    const juce::String getName() const override { return "QEL Tervane"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

private:
    void floatParameterChanged (int id, float oldValue, float newValue, bool silent) override;
    void intParameterChanged (int id, int oldValue, int newValue, bool silent) override;
    void boolParameterChanged (int id, bool oldValue, bool newValue, bool silent) override;

    PluginParams params;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginParameterHostProcessor)
};

} // namespace qel
