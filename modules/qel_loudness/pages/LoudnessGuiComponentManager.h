#pragma once

namespace qel
{

/** The product's component manager: labels in the theme's UI font, and new children styled with
    the theme's look-and-feels. The editor's tab pages and the preset manager derive from it. */
class LoudnessGuiComponentManager : public LoudnessInterfaceObserver,
                                    public GuiComponentManager
{
public:
    LoudnessGuiComponentManager() : LoudnessInterfaceObserver ("LoudnessGuiComponentManager") {}

    juce::Font getFont() override;

    /** Kinds 0 and 1: look-and-feel 1; kind 2: look-and-feel 3; kind 3: a list box in the output
        colour over the normal colour, then as kind 2. */
    void applyStyle (juce::Component& component, int kind) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessGuiComponentManager)
};

} // namespace qel
