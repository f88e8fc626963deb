/*
 * Supplies the processor that the state tests save and restore, and the helpers that turn its
 * state blocks into XML and back. A change in the engine reaches the host parameters through the
 * listener callbacks, and a host change returns through applyHostParameter; both carry a silent
 * flag. Saving and restoring run through LoudnessProcessorState, which gets the mutex, store,
 * editor, slots and presets from the processor as its Owner. A typical test saves a block, edits
 * it as XML, packs it again and restores it into a second processor.
 */
#pragma once

#include <JuceHeader.h>
#include <gtest/gtest.h>
#include "TestTempFolder.h"

namespace statetest
{

/** A processor around the real engine, wired the way the product processor wires its state:
    store and host parameters kept in step, the state tree, the slots, the preset hints. Counts
    what a restore asks of it. */
struct StateProcessor : juce::AudioProcessor,
                        qel::PluginAudioParameterState,
                        qel::PluginParamsListener,
                        qel::LoudnessProcessorState::Owner
{
    // AudioProcessor is the first base, so it is already built when PluginAudioParameterState
    // receives a reference to it. The body then goes from tree to parameters to listener to slots,
    // and each step uses what came before.
    explicit StateProcessor (const char* identifier = "QELTervane")
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                    .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
          qel::PluginAudioParameterState (static_cast<juce::AudioProcessor&> (*this), qel::ParameterCounts {}),
          storage (juce::File(), "QEL-settings-state-test", true),
          presetEngine (engine, &storage)
    {
        createStateTree (identifier);
        registerParameters (engine);
        // Added after registration, because the callbacks write to host parameters that must exist
        // by then.
        engine.addListener (this);
        // Fills the slots from the defaults, which is why a fresh save shows three slots with
        // state.
        slots.captureAll (engine, *this);

        {
            // Held for the whole write, and released before the undo history is touched.
            const juce::ScopedLock lock (getTreeLock());
            auto tree = getStateTree();
            qel::LoudnessStateSerializationBase<0> (engine, *this).writeParameters (tree, getTreeListener(), nullptr);
        }
        // Comes last so that setting up the processor leaves no step to undo.
        getUndoManager().clearUndoHistory();
    }

    // Runs while engine still exists, since members are destroyed after this body.
    ~StateProcessor() override { engine.removeListener (this); }

    //==============================================================================
    bool isTransientParameter (int kind, int id) const override { return kind == 1 && qel::Loudness::isTransientParamFloat (id); }

    // Host to store. The float argument is ignored; the value is read back from the parameter
    // itself, in its own type.
    void applyHostParameter (int index, float) override
    {
        // A change made by this object as the current silent writer is passed on as silent.
        const bool silent = currentSilentWriter == this;
        const auto found = findKindAndId (index);
        switch (found.kind)
        {
            case 1: engine.setFloat (found.id, getFloatParameter (found.id).get(), silent); break;
            case 0: engine.setInt (found.id, getIntParameter (found.id).get(), silent); break;
            // Takes bools as well as a failed lookup, which the id check filters out.
            default: if (found.id >= 0) engine.setBool (found.id, getBoolParameter (found.id).get(), silent); break;
        }
    }

    // Store to host, the opposite way to applyHostParameter. The old value is not needed, and
    // silent is handed on unchanged.
    void floatParameterChanged (int id, float, float v, bool silent) override { setHostFloat (id, v, silent); }
    void intParameterChanged (int id, int, int v, bool silent) override { setHostInt (id, v, silent); }
    void boolParameterChanged (int id, bool, bool v, bool silent) override { setHostBool (id, v, silent); }

    //==============================================================================
    std::recursive_mutex& getStateMutex() override { return stateMutex; }
    qel::PluginParams& getStateParams() override { return engine; }
    qel::PluginAudioParameterState& getStateParameterState() override { return *this; }
    qel::PluginEditorState& getStateEditor() override { return editor; }
    qel::LoudnessABSlots& getStateSlots() override { return slots; }
    qel::LoudnessPresets<0>* getStatePresets() override { return &presetEngine.presets; }

    // Brings the host parameters in line with the whole store. The writes are silent, and the
    // loops pass each id whether or not it is registered.
    void pushParametersToHost() override
    {
        ++pushes;
        for (int id = 0; id < qel::PluginParams::numFloats; ++id) setHostFloat (id, engine.getFloat (id), true);
        for (int id = 0; id < qel::PluginParams::numInts; ++id) setHostInt (id, engine.getInt (id), true);
        for (int id = 0; id < qel::PluginParams::numBools; ++id) setHostBool (id, engine.getBool (id), true);
    }
    void reconfigureAfterStateRestore() override { ++reconfigures; }
    // Clears the value through the store, so the listener callback carries the 0 to the host
    // parameter too.
    void resetGainChangeWriter() override { ++gainWriterResets; engine.setFloat (196, 0.0f, true); }

    //==============================================================================
    void getStateInformation (juce::MemoryBlock& block) override { qel::LoudnessProcessorState::save (*this, block); }
    void setStateInformation (const void* data, int size) override { qel::LoudnessProcessorState::restore (*this, data, size); }

    juce::MemoryBlock save() { juce::MemoryBlock b; getStateInformation (b); return b; }
    // Uses the same entry point as a host, whose interface takes the size as an int.
    void restore (const juce::MemoryBlock& b) { setStateInformation (b.getData(), (int) b.getSize()); }

    const juce::String getName() const override { return "QELTervane"; }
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

    // The order of declaration matters: presetEngine is built from engine and the address of
    // storage, so both must come first, and they are destroyed after it.
    qel::Loudness engine;
    qel::PluginGlobalsStorage storage;
    qel::LoudnessPresetEngine presetEngine;
    qel::PluginEditorState editor;
    qel::LoudnessABSlots slots;
    std::recursive_mutex stateMutex;
    // Raised by the three hooks above and never reset, so a test reads totals since construction.
    int pushes = 0, reconfigures = 0, gainWriterResets = 0;
};

// Looks ids up by name so that tests need no numbers. The kinds match applyHostParameter: 0 for
// int, 1 for float, 2 for bool.
inline int floatId (const char* identifier) { return qel::LoudnessPresetParams::findId (1, identifier); }
inline int intId (const char* identifier)   { return qel::LoudnessPresetParams::findId (0, identifier); }
inline int boolId (const char* identifier)  { return qel::LoudnessPresetParams::findId (2, identifier); }

/** The XML of a state block (null when it does not parse). */
inline std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

/** A state block of XML. */
inline juce::MemoryBlock blockOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

/** A state block whose XML text is given as it is. */
inline juce::MemoryBlock blockOfText (const juce::String& text)
{
    // Writes the layout by hand, so the text need not be valid XML: "<a/>" gives 4 + 4 + 4 + 1 =
    // 13 bytes.
    juce::MemoryOutputStream out;
    out.writeInt ((int) qel::PluginStateBlock::magic);
    // Counts UTF-8 bytes, not characters; the two differ as soon as the text leaves ASCII.
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out << text;
    out.writeByte (0);
    return out.getMemoryBlock();
}

// Fixes the name prefix, so that the state tests can create a folder without arguments.
struct TempFolder : testsupport::TempFolder
{
    TempFolder() : testsupport::TempFolder ("qel-state-test-") {}
};

} // namespace statetest
