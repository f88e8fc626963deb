/*
 * Keeps snapshots of the parameter store in numbered comparison slots and moves them to and from
 * the saved state tree. The free functions copy values and build or read the tree without locking;
 * LoudnessABSlots wraps them and guards its slots and active index with one mutex. Values enter a
 * slot through captureABSlot and return to the store through recall. The active slot's record lags
 * behind the store until the next capture, so select, copyActive and write refresh it first.
 */
namespace qel
{

namespace
{
    // These names go into the saved state and are looked up again on reading, so changing one cuts
    // off that part of existing states.
    const juce::Identifier slotsType ("ABSlotsStringIDs");
    const juce::Identifier slotType ("ABSlot");
    const juce::Identifier activeSlotProperty ("activeSlot");
    const juce::Identifier slotProperty ("slot");
    const juce::Identifier hasStateProperty ("hasState");

    // The prefix keeps a float, an int and a bool with the same identifier apart: "gain" would
    // become f_gain, i_gain or b_gain.
    juce::Identifier slotAttribute (const char* prefix, const char* identifier)
    {
        return juce::Identifier (juce::String (prefix) + juce::String::fromUTF8 (identifier));
    }
} // namespace

void captureABSlot (ABSlotRecords& slots, int index, const PluginParams& store, const PluginAudioParameterState& parameterState)
{
    if (index < 0 || index >= (int) slots.size())
        return;

    auto& slot = slots[(size_t) index];
    // Starting from a fresh record leaves the skipped ids at their defaults instead of at values
    // from an earlier capture.
    slot = ABSlotRecord();
    slot.valid = true;

    for (int id = 0; id < PluginParams::numFloats; ++id)
        if (parameterState.hasFloatParameter (id) && ! Loudness::isTransientParamFloat (id))
            slot.floats[(size_t) id] = store.getFloat (id);

    for (int id = 0; id < PluginParams::numInts; ++id)
        if (parameterState.hasIntParameter (id))
            slot.ints[(size_t) id] = store.getInt (id);

    for (int id = 0; id < PluginParams::numBools; ++id)
        if (parameterState.hasBoolParameter (id))
            slot.bools[(size_t) id] = store.getBool (id);
}

void writeABSlotAttributes (const ABSlotRecord& slot, juce::ValueTree& slotTree, const PluginAudioParameterState& parameterState)
{
    for (int id = 0; id < PluginParams::numFloats; ++id)
        if (parameterState.hasFloatParameter (id) && ! Loudness::isTransientParamFloat (id))
            slotTree.setProperty (slotAttribute ("f_", getFloatParamId (id)), (double) slot.floats[(size_t) id], nullptr);

    for (int id = 0; id < PluginParams::numInts; ++id)
        if (parameterState.hasIntParameter (id))
            slotTree.setProperty (slotAttribute ("i_", getIntParamId (id)), (int) slot.ints[(size_t) id], nullptr);

    for (int id = 0; id < PluginParams::numBools; ++id)
        if (parameterState.hasBoolParameter (id))
            slotTree.setProperty (slotAttribute ("b_", getBoolParamId (id)), slot.bools[(size_t) id], nullptr);
}

// A float or int whose conversion fails keeps the value already in the slot, so the caller passes
// a fresh record and gets its default there.
void readABSlotAttributes (ABSlotRecord& slot, const juce::ValueTree& slotTree, const PluginAudioParameterState& parameterState)
{
    for (int id = 0; id < PluginParams::numFloats; ++id)
    {
        if (! parameterState.hasFloatParameter (id) || Loudness::isTransientParamFloat (id))
            continue;

        float value = 0.0f;
        if (PluginStateValues::toFloat (slotTree.getProperty (slotAttribute ("f_", getFloatParamId (id))), value))
            slot.floats[(size_t) id] = value;
    }

    for (int id = 0; id < PluginParams::numInts; ++id)
    {
        if (! parameterState.hasIntParameter (id))
            continue;

        int value = 0;
        if (PluginStateValues::toInt (slotTree.getProperty (slotAttribute ("i_", getIntParamId (id))), value))
            slot.ints[(size_t) id] = value;
    }

    // A bool has no such fallback: the result of toBool is assigned even when the attribute is
    // absent and getProperty returns a void var.
    for (int id = 0; id < PluginParams::numBools; ++id)
        if (parameterState.hasBoolParameter (id))
            slot.bools[(size_t) id] = PluginStateValues::toBool (slotTree.getProperty (slotAttribute ("b_", getBoolParamId (id))));
}

void writeABSlots (ABSlotRecords& slots, int activeSlot, juce::ValueTree& stateTree,
                   const PluginParams& store, const PluginAudioParameterState& parameterState)
{
    captureABSlot (slots, activeSlot, store, parameterState);

    // An earlier slots node is taken out first, so saving twice into one tree leaves one node.
    // Otherwise getChildWithName would find the older one on reading.
    stateTree.removeChild (stateTree.getChildWithName (slotsType), nullptr);

    juce::ValueTree slotsTree (slotsType);
    slotsTree.setProperty (activeSlotProperty, activeSlot, nullptr);

    for (int i = 0; i < (int) slots.size(); ++i)
    {
        const auto& slot = slots[(size_t) i];
        juce::ValueTree slotTree (slotType);
        slotTree.setProperty (slotProperty, i, nullptr);
        slotTree.setProperty (hasStateProperty, slot.valid, nullptr);

        if (slot.valid)
            writeABSlotAttributes (slot, slotTree, parameterState);

        slotsTree.appendChild (slotTree, nullptr);
    }

    stateTree.appendChild (slotsTree, nullptr);
}

void readABSlots (ABSlotRecords& slots, int& activeSlot, const juce::ValueTree& stateTree,
                  const PluginAudioParameterState& parameterState)
{
    const auto slotsTree = stateTree.getChildWithName (slotsType);
    // A tree without the slots node leaves the slots and the active index as they were.
    if (! slotsTree.isValid())
        return;

    for (auto& slot : slots)
        slot.valid = false;

    // A missing, unreadable or out-of-range index falls back to 0; with n slots, both -1 and n do.
    int active = 0;
    if (! PluginStateValues::toInt (slotsTree.getProperty (activeSlotProperty), active) || active < 0 || active >= (int) slots.size())
        active = 0;
    activeSlot = active;

    for (const auto& child : slotsTree)
    {
        int index = -1;
        if (! PluginStateValues::toInt (child.getProperty (slotProperty), index) || index < 0 || index >= (int) slots.size())
            continue;

        if (! PluginStateValues::toBool (child.getProperty (hasStateProperty)))
            continue;

        auto& slot = slots[(size_t) index];
        // The record is replaced whole, so when two children with state name the same index, the
        // later one wins.
        slot = ABSlotRecord();
        slot.valid = true;
        readABSlotAttributes (slot, child, parameterState);
    }
}

//==============================================================================
int LoudnessABSlots::getActiveSlot() const
{
    const std::lock_guard lock (mutex);
    return activeSlot;
}

void LoudnessABSlots::setActiveSlot (int index)
{
    const std::lock_guard lock (mutex);
    if (isIndex (index))
        activeSlot = index;
}

ABSlotRecord LoudnessABSlots::getSlot (int index) const
{
    const std::lock_guard lock (mutex);
    return isIndex (index) ? slots[(size_t) index] : ABSlotRecord();
}

void LoudnessABSlots::store (int index, const PluginParams& params, const PluginAudioParameterState& parameterState)
{
    const std::lock_guard lock (mutex);
    captureABSlot (slots, index, params, parameterState);
}

void LoudnessABSlots::copy (int destination, int source)
{
    const std::lock_guard lock (mutex);
    if (isIndex (destination) && isIndex (source))
        slots[(size_t) destination] = slots[(size_t) source];
}

bool LoudnessABSlots::recall (int index, PluginParams& params, const PluginAudioParameterState& parameterState) const
{
    const auto slot = getSlot (index); // applied from a copy: no lock while the store notifies

    if (! slot.valid)
        return false;

    for (int id = 0; id < PluginParams::numFloats; ++id)
        if (parameterState.hasFloatParameter (id) && ! Loudness::isTransientParamFloat (id))
            params.setFloat (id, slot.floats[(size_t) id], false);

    for (int id = 0; id < PluginParams::numInts; ++id)
        if (parameterState.hasIntParameter (id))
            params.setInt (id, slot.ints[(size_t) id], false);

    for (int id = 0; id < PluginParams::numBools; ++id)
        if (parameterState.hasBoolParameter (id))
            params.setBool (id, slot.bools[(size_t) id], false);

    return true;
}

// The slot being left is captured before recall overwrites the store. With slot 0 active, select
// (1) saves the store to slot 0, loads slot 1 and then makes 1 active. A bad index or the slot
// already active changes nothing and gives false.
bool LoudnessABSlots::select (int k, PluginParams& params, const PluginAudioParameterState& parameterState)
{
    {
        // The lock ends with this block, before recall makes the store notify and takes the mutex
        // again through getSlot.
        const std::lock_guard lock (mutex);
        if (! isIndex (k) || k == activeSlot)
            return false;

        captureABSlot (slots, activeSlot, params, parameterState);
    }

    // If the slot holds no state, recall changes nothing: the slot becomes active with the present
    // values, which are captured into it on the next switch away.
    recall (k, params, parameterState);
    setActiveSlot (k);
    return true;
}

bool LoudnessABSlots::copyActive (const PluginParams& params, const PluginAudioParameterState& parameterState)
{
    const std::lock_guard lock (mutex);

    if (activeSlot == 2)
        return false;

    // Slots 0 and 1 copy to each other; slot 2 has no partner and has returned above.
    const int destination = activeSlot == 0 ? 1 : 0;
    // Captured first so that the partner receives the current values, not those of the last
    // switch. The copy also makes the partner valid.
    captureABSlot (slots, activeSlot, params, parameterState);
    slots[(size_t) destination] = slots[(size_t) activeSlot];
    return true;
}

// Gives the slots identical contents with slot 0 active, so a switch changes no stored value until
// a parameter is edited.
void LoudnessABSlots::captureAll (const PluginParams& params, const PluginAudioParameterState& parameterState)
{
    const std::lock_guard lock (mutex);
    activeSlot = 0;
    for (int i = 0; i < numSlots; ++i)
        captureABSlot (slots, i, params, parameterState);
}

void LoudnessABSlots::write (juce::ValueTree& stateTree, const PluginParams& params, const PluginAudioParameterState& parameterState)
{
    const std::lock_guard lock (mutex);
    writeABSlots (slots, activeSlot, stateTree, params, parameterState);
}

// Fills the records only; the store keeps its values until recall is called.
void LoudnessABSlots::read (const juce::ValueTree& stateTree, const PluginAudioParameterState& parameterState)
{
    const std::lock_guard lock (mutex);
    readABSlots (slots, activeSlot, stateTree, parameterState);
}

} // namespace qel
