#pragma once

namespace qel
{

/** One comparison slot: the values of every host-visible parameter, by id. Entries of ids without
    a host parameter, and of the output parameters "gainReduction" and "gainChangeWrite", stay 0. */
struct ABSlotRecord
{
    std::array<float, PluginParams::numFloats> floats {};
    std::array<juce::int32, PluginParams::numInts> ints {};
    std::array<bool, PluginParams::numBools> bools {};
    bool valid = false;
};

using ABSlotRecords = std::array<ABSlotRecord, 3>;

/** Fills a slot from the store: 0 everywhere, then every host-visible value; marks it valid. */
void captureABSlot (ABSlotRecords& slots, int index, const PluginParams& store, const PluginAudioParameterState& parameterState);

/** Adds the "f_", "i_" and "b_" attributes of a valid slot to an "ABSlot" tree. */
void writeABSlotAttributes (const ABSlotRecord& slot, juce::ValueTree& slotTree, const PluginAudioParameterState& parameterState);
/** Reads the attributes of an "ABSlot" tree into a slot; absent or unusable values leave 0. */
void readABSlotAttributes (ABSlotRecord& slot, const juce::ValueTree& slotTree, const PluginAudioParameterState& parameterState);

/** Captures the active slot, then replaces the state tree's "ABSlotsStringIDs" child. */
void writeABSlots (ABSlotRecords& slots, int activeSlot, juce::ValueTree& stateTree,
                   const PluginParams& store, const PluginAudioParameterState& parameterState);
/** Reads the slots and the active index from the state tree's "ABSlotsStringIDs" child; without
    the child nothing changes. Applies no parameter. */
void readABSlots (ABSlotRecords& slots, int& activeSlot, const juce::ValueTree& stateTree,
                  const PluginAudioParameterState& parameterState);

//==============================================================================
/** A processor's three comparison slots (A, B, C) and the active index. State saves and restores
    run on host threads while the GUI switches slots on the message thread, so every access goes
    through one mutex; no parameter is written while it is held. */
class LoudnessABSlots
{
public:
    static constexpr int numSlots = 3;

    LoudnessABSlots() = default;

    int getActiveSlot() const;
    void setActiveSlot (int index);
    ABSlotRecord getSlot (int index) const;

    /** captureABSlot for one slot. */
    void store (int index, const PluginParams& store, const PluginAudioParameterState& parameterState);
    /** Copies a whole record, valid flag included. */
    void copy (int destination, int source);
    /** Writes a valid slot's values through the store setters (change source clear), floats,
        ints, bools in ascending id order. False, writing nothing, for an invalid slot. */
    bool recall (int index, PluginParams& store, const PluginAudioParameterState& parameterState) const;

    /** The GUI's slot switch: captures the active slot, recalls k and makes it active. False when
        k is already active or out of range. */
    bool select (int k, PluginParams& store, const PluginAudioParameterState& parameterState);
    /** The GUI's copy: A into B with A active, B into A with B active, nothing with C active. */
    bool copyActive (const PluginParams& store, const PluginAudioParameterState& parameterState);
    /** After a parameter reset: A active, every slot captured. */
    void captureAll (const PluginParams& store, const PluginAudioParameterState& parameterState);

    void write (juce::ValueTree& stateTree, const PluginParams& store, const PluginAudioParameterState& parameterState);
    void read (const juce::ValueTree& stateTree, const PluginAudioParameterState& parameterState);

private:
    static bool isIndex (int index) noexcept { return index >= 0 && index < numSlots; }

    mutable std::mutex mutex;
    ABSlotRecords slots;
    int activeSlot = 0;

    JUCE_DECLARE_NON_COPYABLE (LoudnessABSlots)
};

} // namespace qel
