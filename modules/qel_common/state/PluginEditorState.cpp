/*
 * Carries the editor size between the processor's atomics and its state tree; a size read from a
 * tree passes the same range check as one set directly.
 */
namespace qel
{

void PluginEditorState::setEditorSize (int width, int height) noexcept
{
    // Each dimension is checked on its own: 1200 x 0 changes the width and keeps the height.
    if (width > 0 && width <= maximumSize)
        editorWidth = width;
    if (height > 0 && height <= maximumSize)
        editorHeight = height;
}

void PluginEditorState::writeEditorSize (juce::ValueTree& tree, juce::ValueTree::Listener* listenerToExclude) const
{
    tree.setPropertyExcludingListener (listenerToExclude, "editorWidth", getEditorWidth(), nullptr);
    tree.setPropertyExcludingListener (listenerToExclude, "editorHeight", getEditorHeight(), nullptr);
}

void PluginEditorState::readEditorSize (const juce::ValueTree& tree)
{
    const auto read = [&tree] (const char* name)
    {
        int value = 0;
        // Zero doubles as the failure value because setEditorSize drops it.
        return PluginStateValues::toInt (tree.getProperty (name), value) ? value : 0;
    };

    setEditorSize (read ("editorWidth"), read ("editorHeight"));
}

} // namespace qel
