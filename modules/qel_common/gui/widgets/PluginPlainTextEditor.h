#pragma once

namespace qel
{

/** A text editor whose whole text always has the current text colour. JUCE keeps, for each piece
    of text, the colour it was typed in; after a theme change that would leave old text in the old
    colour. */
class PluginPlainTextEditor : public juce::TextEditor
{
public:
    PluginPlainTextEditor() : juce::TextEditor ({}, 0) {}

    /** Re-colours all text when the resolved text colour differs from the one last applied. */
    void refreshTextColour();

    void lookAndFeelChanged() override;
    void colourChanged() override;

private:
    juce::Colour appliedColour;
    bool applied = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginPlainTextEditor)
};

} // namespace qel
