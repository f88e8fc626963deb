#pragma once

namespace qel
{

/** A component that owns its children in registries keyed by text: asking for a name returns the
    existing child, or creates, styles and adds it on the first request. Pages are laid out again
    on every relayout from code that asks for components by name. Children live in map nodes, so
    their addresses never change, and stay until the manager dies. Message thread only. */
class GuiComponentManager : public juce::Component
{
public:
    GuiComponentManager() = default;
    ~GuiComponentManager() override;

    /** The font of new labels. */
    virtual juce::Font getFont();

    /** Styles a new child. Kinds: 0 and 1 plain controls, 2 links and panels, 3 list boxes. */
    virtual void applyStyle (juce::Component& component, int kind);

    juce::Label& getLabel (const juce::String& text, const juce::String& suffix);

    /** A flex item for the label of text + suffix. A width of exactly 0 becomes the text width in
        the label's font plus 4; the label's width is set to the width truncated. */
    juce::FlexItem makeLabelItem (const juce::String& text, float width, const juce::String& suffix);

    juce::GroupComponent& getGroup (const juce::String& title, const juce::String& suffix);

    /** A button keyed by key (its tooltip) showing text; an existing button is returned unchanged. */
    juce::TextButton& getTextButton (const juce::String& key, const juce::String& text, bool symbolic);

    /** A button keyed by text + suffix; a text starting with "<" shows its icon glyph. */
    juce::TextButton& getIconButton (const juce::String& text, const juce::String& suffix);

    /** A symbolic button keyed by key + suffix (also its tooltip) showing the icon of iconText. */
    juce::TextButton& getKeyedIconButton (const juce::String& key, const juce::String& iconText, const juce::String& suffix);

    PluginHyperlinkButton& getHyperlink (const juce::String& linkText, const juce::String& urlText);

    juce::ListBox& getListBox (const juce::String& key, juce::ListBoxModel* model);

    /** Marks each titled, visible group that has a titled, visible group directly to its left (at
        most 12 px away, overlapping by more than half the smaller height) with "groupDivider". */
    void updateGroupDividers();

    /** The groups in key order (tests and layouts walk them). */
    const std::map<std::string, juce::GroupComponent>& getGroups() const noexcept { return groups; }

private:
    template <typename Map, typename... Args>
    auto& findOrCreate (Map& map, const juce::String& key, bool& created, Args&&... args);

    std::map<std::string, juce::Label> labels;
    std::map<std::string, juce::GroupComponent> groups;
    std::map<std::string, juce::TextEditor> textEditors;
    std::map<std::string, juce::TextButton> buttons;
    std::map<std::string, PluginHyperlinkButton> hyperlinks;
    std::map<std::string, juce::ListBox> listBoxes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GuiComponentManager)
};

} // namespace qel
