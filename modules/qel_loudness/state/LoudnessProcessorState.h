#pragma once

namespace qel
{

/** Saving and restoring a processor's state block: the steps of getStateInformation and
    setStateInformation, in their order, over what the processor provides through Owner.

    A block that is refused (see PluginStateBlock) or whose root is not the state tree's type
    changes nothing at all. The state tree is changed only under the parameter state's tree
    lock; values are read from a private copy. */
class LoudnessProcessorState
{
public:
    /** What a processor provides for its state. */
    class Owner
    {
    public:
        virtual ~Owner() = default;

        /** Held for a whole save or restore. */
        virtual std::recursive_mutex& getStateMutex() = 0;
        /** The engine's parameter store. */
        virtual PluginParams& getStateParams() = 0;
        virtual PluginAudioParameterState& getStateParameterState() = 0;
        virtual PluginEditorState& getStateEditor() = 0;
        virtual LoudnessABSlots& getStateSlots() = 0;
        /** The engine's preset collection (its hints travel with the state); null when none. */
        virtual LoudnessPresets<0>* getStatePresets() = 0;

        /** A "Snapshots" tree of the engine's snapshot data, made under the engine's snapshots
            mutex; an invalid or empty tree when there is none. */
        virtual juce::ValueTree createSnapshotsTree() { return {}; }
        /** Hands a restored "Snapshots" tree to the engine, under its snapshots mutex. */
        virtual void restoreSnapshots (const juce::ValueTree& snapshots) { juce::ignoreUnused (snapshots); }

        /** Every registered host parameter takes the store's value, the latency parameters first. */
        virtual void pushParametersToHost() = 0;
        /** The engine tells its listeners that parameters changed. */
        virtual void notifyStateParametersChanged() {}
        /** The engine reconfigures for its current channel counts and sample rate, forced. */
        virtual void reconfigureAfterStateRestore() {}
        /** The gain-change writer is reset and "gainChangeWrite" written as 0. */
        virtual void resetGainChangeWriter() {}
    };

    /** getStateInformation. */
    static void save (Owner& owner, juce::MemoryBlock& destination);

    /** setStateInformation. Returns false, having changed nothing, when the block was refused. */
    static bool restore (Owner& owner, const void* data, int sizeInBytes);

    /** The restored tree of a block for a state tree type, or an invalid tree when the block is
        refused or belongs to another type. */
    static juce::ValueTree parseStateBlock (const void* data, size_t sizeInBytes, const juce::Identifier& type);
};

} // namespace qel
