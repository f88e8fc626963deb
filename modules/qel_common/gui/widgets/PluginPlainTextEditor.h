#pragma once

namespace qel
{

/** A text editor whose whole text always has the current text colour. JUCE keeps, for each piece
    of text, the colour it was typed in; after a theme change that would leave old text in the old
    colour. */
class PluginPlainTextEditor : public juce::TextEditor
{
public:
    /** Types in the embedded UI font (a text editor's own default is a system font). */
    PluginPlainTextEditor() : juce::TextEditor ({}, 0) { setFont (createUiFont (15.0f)); }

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
