#pragma once

namespace qel
{

/** The editor size a processor remembers between editors and saves with its state. */
class PluginEditorState
{
public:
    static constexpr int defaultWidth = 1024;
    static constexpr int defaultHeight = 576;
    /** Larger sizes in a state are taken as damage and ignored. */
    static constexpr int maximumSize = 16384;

    PluginEditorState() = default;
    virtual ~PluginEditorState() = default;

    int getEditorWidth() const noexcept { return editorWidth.load(); }
    int getEditorHeight() const noexcept { return editorHeight.load(); }
    /** Remembers a size; sizes outside 1 .. maximumSize are ignored. */
    void setEditorSize (int width, int height) noexcept;

    /** Writes "editorWidth" and "editorHeight" as ints, notifying every tree listener but the given one. */
    void writeEditorSize (juce::ValueTree& tree, juce::ValueTree::Listener* listenerToExclude) const;
    /** Reads "editorWidth" and "editorHeight"; an absent, zero or unusable value keeps the current one. */
    void readEditorSize (const juce::ValueTree& tree);

private:
    std::atomic<int> editorWidth { defaultWidth };
    std::atomic<int> editorHeight { defaultHeight };
};

} // namespace qel
