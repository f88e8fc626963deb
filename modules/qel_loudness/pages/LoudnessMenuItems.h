#pragma once

namespace qel
{

class LoudnessGuiStandard;

/** The items the page set's popup menus are made of. Every item carries its own action, which
    reaches the page set through a safe pointer: an action that runs after the page set is gone
    does nothing. Ticks and enabled states are read when an item is made. */
class LoudnessMenuItems
{
public:
    /** A submenu with one item per value of an integer parameter, in value order, texts from the
        parameter's value labels; the current value is ticked; choosing an item writes its value. */
    static juce::PopupMenu makeChoiceMenu (LoudnessGuiStandard& pageSet, int intId, bool enabled);

    /** A switch of a boolean parameter, ticked while it is on. Choosing it writes the opposite of
        the value at the moment of the click, then runs after (when given). */
    static juce::PopupMenu::Item makeSwitch (LoudnessGuiStandard& pageSet, const juce::String& text, int boolId,
                                             std::function<void (LoudnessGuiStandard&)> after = {});

    /** An item whose action runs on the page set, when it still exists and has an engine. */
    static juce::PopupMenu::Item makeCommand (LoudnessGuiStandard& pageSet, const juce::String& text,
                                              std::function<void (LoudnessGuiStandard&)> action);
};

} // namespace qel
