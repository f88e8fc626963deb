#pragma once

namespace qel
{

/** A popup-menu item that shows a component the page owns (a label or a slider) for as long as
    the menu is open. The menu owns only this item: when the menu closes, the component goes back
    to its page, parked off-screen, and the page is asked to lay itself out again. */
class LoudnessPopupComponentItem : public juce::PopupMenu::CustomComponent
{
public:
    LoudnessPopupComponentItem (juce::Component& shown, juce::Component& home);
    ~LoudnessPopupComponentItem() override;

    void getIdealSize (int& idealWidth, int& idealHeight) override;
    void resized() override;

private:
    juce::Component::SafePointer<juce::Component> shown, home;
    int width = 0, height = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessPopupComponentItem)
};

} // namespace qel
