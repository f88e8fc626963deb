/*
 * Turns a processor's live state into a binary block and back, using the tree held by the
 * parameter state as the meeting point. Saving refreshes that tree from parameters, editor, slots,
 * snapshots and hints, then encodes a copy. Restoring replaces the tree, feeds its values to the
 * store, host and engine, and writes the resulting parameters back. Both hold the owner's state
 * mutex throughout and take the tree lock inside it, for short stretches.
 */
namespace qel
{

juce::ValueTree LoudnessProcessorState::parseStateBlock (const void* data, size_t sizeInBytes, const juce::Identifier& type)
{
    const auto xml = PluginStateBlock::parse (data, sizeInBytes);
    if (xml == nullptr || xml->getTagName() != type.toString())
        return {};

    return PluginStateBlock::treeFromXml (*xml, [] (const juce::XmlElement& child)
    {
        // Snapshot data carries large binary attributes: only its own reader may decode them.
        return child.hasTagName (LoudnessSnapshots::typeSnapshots.toString()) ? LoudnessSnapshots::treeFromXml (child)
                                                                             : juce::ValueTree();
    });
}

void LoudnessProcessorState::save (Owner& owner, juce::MemoryBlock& destination)
{
    const std::lock_guard stateLock (owner.getStateMutex());

    auto& parameterState = owner.getStateParameterState();
    auto& params = owner.getStateParams();
    const PluginAudioParameterState::ScopedStateOperation operation (parameterState);

    // Made before the tree lock is taken: the engine's snapshots mutex is never taken inside it.
    const auto snapshots = owner.createSnapshotsTree();

    // Declared outside the locked scope so that the binary encoding can run after the tree lock is
    // released.
    std::unique_ptr<juce::XmlElement> xml;

    {
        const juce::ScopedLock treeLock (parameterState.getTreeLock());
        auto tree = parameterState.getStateTree();
        auto* listener = parameterState.getTreeListener();

        LoudnessStateSerializationBase<0> (params, parameterState).writeParameters (tree, listener, nullptr);
        owner.getStateEditor().writeEditorSize (tree, listener);

        // The previous child goes first, so repeated saves do not pile up copies and a save
        // without snapshots leaves no stale ones behind.
        tree.removeChild (tree.getChildWithName (LoudnessSnapshots::typeSnapshots), nullptr);
        if (snapshots.isValid() && snapshots.getNumChildren() > 0)
            tree.appendChild (snapshots.createCopy(), nullptr);

        owner.getStateSlots().write (tree, params, parameterState);
        writePresetHints (tree, owner.getStatePresets(), listener);

        xml = tree.createCopy().createXml();
    }

    if (xml != nullptr)
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

bool LoudnessProcessorState::restore (Owner& owner, const void* data, int sizeInBytes)
{
    const std::lock_guard stateLock (owner.getStateMutex());

    auto& parameterState = owner.getStateParameterState();
    auto& params = owner.getStateParams();
    const PluginAudioParameterState::ScopedStateOperation operation (parameterState);

    if (data == nullptr || sizeInBytes <= 0)
        return false;

    auto restored = parseStateBlock (data, (size_t) sizeInBytes, parameterState.getStateTree().getType());
    // Everything that can refuse the block happens before the first change to slots, hints or
    // parameters.
    if (! restored.isValid() || ! parameterState.replaceStateTree (restored))
        return false;

    // A deep copy lets the calls into the owner below run without the tree lock, unaffected by
    // later edits to the live tree.
    juce::ValueTree values;
    {
        const juce::ScopedLock treeLock (parameterState.getTreeLock());
        auto tree = parameterState.getStateTree();
        owner.getStateSlots().read (tree, parameterState);
        readStateHints (tree, params, owner.getStatePresets());
        values = tree.createCopy();
    }

    // The store must be filled before the host push, which takes its values from there.
    LoudnessStateSerializationBase<0> (params, parameterState).readParameters (values);
    owner.pushParametersToHost();
    owner.getStateEditor().readEditorSize (values);
    owner.notifyStateParametersChanged();
    owner.reconfigureAfterStateRestore();

    const auto snapshots = values.getChildWithName (LoudnessSnapshots::typeSnapshots);
    if (snapshots.isValid())
        owner.restoreSnapshots (snapshots);

    {
        const juce::ScopedLock treeLock (parameterState.getTreeLock());
        auto tree = parameterState.getStateTree();
        // Puts migrated values under their current keys and refreshes entries the block lacked, so
        // the live tree matches the parameters again.
        LoudnessStateSerializationBase<0> (params, parameterState).writeParameters (tree, parameterState.getTreeListener(), nullptr);
    }

    owner.resetGainChangeWriter();

    {
        const juce::ScopedLock treeLock (parameterState.getTreeLock());
        // Cleared after the last tree write, so undo cannot step back into the state from before
        // the restore.
        parameterState.getUndoManager().clearUndoHistory();
        parameterState.resetUndoTransactionTime();
    }

    return true;
}

} // namespace qel
