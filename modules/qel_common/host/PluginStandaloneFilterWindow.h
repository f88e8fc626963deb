#pragma once

// Needs JUCE's standalone window header (juce_StandaloneFilterWindow.h) included before it.

namespace qel
{

/** The standalone's window around the plug-in holder: JUCE's standalone window with an "Options"
    button and menu of its own, a close button that goes through the application's quit request,
    and the reset that also forgets the window position. JUCE's window builds its own holder,
    which creates the processor through the plug-in factory. */
class PluginStandaloneFilterWindow : public juce::StandaloneFilterWindow
{
public:
    PluginStandaloneFilterWindow (const juce::String& title, juce::Colour backgroundColour, juce::PropertySet* settings,
                                  std::function<void()> onResetToUse, std::function<void()> onCloseToUse);

    void resized() override;
    void closeButtonPressed() override;

    /** The "Options" menu, as the button shows it. */
    static juce::PopupMenu createOptionsMenu();
    /** Acts on a menu result; 0 (dismissed) does nothing. */
    void handleOptionsMenuResult (int result);

    /** Stops playback, forgets "filterState", "windowX" and "windowY", makes a fresh processor
        and centres the window. A callback given is called before the processor is replaced and
        its text returned. */
    juce::String resetWindowToDefaults (std::function<juce::String()> beforeReplacing = {});

    /** The title-bar height the "Options" buttons take their height from. */
    int getOptionsTitleBarHeight() const;

    juce::TextButton& getOptionsMenuButton() noexcept { return optionsMenuButton; }

    std::function<void()> onReset;
    std::function<void()> onClose;

private:
    void placeOptionsButtons();

    juce::TextButton optionsMenuButton { "Options" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginStandaloneFilterWindow)
};

} // namespace qel
