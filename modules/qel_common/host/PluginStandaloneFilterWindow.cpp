/*
 * Puts a working "Options" button over JUCE's standalone window and routes close and reset through
 * callbacks given at construction. A press opens the menu asynchronously; the chosen item number
 * comes back to handleOptionsMenuResult, which calls the plug-in holder or onReset. JUCE's own
 * button stays a child, hidden but kept at the same bounds. A reset runs in a fixed order, because
 * beforeReplacing has to run while the old processor still exists.
 */
namespace qel
{

namespace
{
    /** JUCE's own "Options" buttons among the window's children (not ours). */
    template <typename Function>
    void forEachJuceOptionsButton (juce::Component& window, const juce::TextButton& ours, Function&& function)
    {
        // Both buttons carry the same caption, so ours is told apart by its address.
        for (auto* child : window.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                if (button != &ours && button->getButtonText() == "Options")
                    function (*button);
    }
}

PluginStandaloneFilterWindow::PluginStandaloneFilterWindow (const juce::String& title, juce::Colour backgroundColour, juce::PropertySet* settings,
                                                            std::function<void()> onResetToUse, std::function<void()> onCloseToUse)
    : juce::StandaloneFilterWindow (title, backgroundColour, settings, false, {}, nullptr, {}, false),
      onReset (std::move (onResetToUse)),
      onClose (std::move (onCloseToUse))
{
    forEachJuceOptionsButton (*this, optionsMenuButton, [] (juce::TextButton& button)
    {
        button.setVisible (false);
        button.setInterceptsMouseClicks (false, false);
    });

    // The qualified call adds the button to the window itself; ResizableWindow's own version warns
    // in debug builds about children that bypass the content component.
    juce::Component::addAndMakeVisible (optionsMenuButton);
    optionsMenuButton.setTriggeredOnMouseDown (true);
    optionsMenuButton.onClick = [this]
    {
        // The window may be deleted while the menu is open, so the callback holds a safe pointer
        // instead of a bare this.
        juce::Component::SafePointer<PluginStandaloneFilterWindow> safe (this);
        createOptionsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&optionsMenuButton),
                                           [safe] (int result)
                                           {
                                               if (safe != nullptr)
                                                   safe->handleOptionsMenuResult (result);
                                           });
    };

    placeOptionsButtons();
}

juce::PopupMenu PluginStandaloneFilterWindow::createOptionsMenu()
{
    juce::PopupMenu menu;
    menu.addItem (1, "Audio/MIDI Settings...");
    menu.addSeparator();
    menu.addItem (2, "Save current state...");
    menu.addItem (3, "Load a saved state...");
    menu.addSeparator();
    menu.addItem (4, "Reset to defaults...");
    return menu;
}

void PluginStandaloneFilterWindow::handleOptionsMenuResult (int result)
{
    switch (result)
    {
        case 1: pluginHolder->showAudioSettingsDialog(); break;
        case 2: pluginHolder->askUserToSaveState(); break;
        case 3: pluginHolder->askUserToLoadState(); break;
        case 4: if (onReset) onReset(); break;
        default: break;
    }
}

int PluginStandaloneFilterWindow::getOptionsTitleBarHeight() const
{
    if (isUsingNativeTitleBar())
        return 0;

    return std::min (getTitleBarHeight(), getHeight() - 4);
}

void PluginStandaloneFilterWindow::placeOptionsButtons()
{
    // A 26-pixel title bar gives a button 18 pixels high, from y = 6 to y = 24.
    const juce::Rectangle<int> bounds (8, 6, 60, getOptionsTitleBarHeight() - 8);
    optionsMenuButton.setBounds (bounds);
    forEachJuceOptionsButton (*this, optionsMenuButton, [bounds] (juce::TextButton& button) { button.setBounds (bounds); });
}

void PluginStandaloneFilterWindow::resized()
{
    // The base class lays out its own children first, so our bounds are the ones that last.
    juce::StandaloneFilterWindow::resized();
    placeOptionsButtons();
}

void PluginStandaloneFilterWindow::closeButtonPressed()
{
    if (onClose)
        onClose();
}

juce::String PluginStandaloneFilterWindow::resetWindowToDefaults (std::function<juce::String()> beforeReplacing)
{
    // Playback stops and the content goes before the processor is deleted, so neither the audio
    // callback nor the editor is left using it.
    pluginHolder->stopPlaying();
    clearContentComponent();

    juce::String text;

    if (beforeReplacing)
        text = beforeReplacing();

    // JUCE's reset: delete the processor, forget "filterState", create and show a fresh one.
    resetToDefaultState();

    if (auto* props = pluginHolder->settings.get())
    {
        props->removeValue ("windowX");
        props->removeValue ("windowY");
    }

    centreWithSize (getWidth(), getHeight());
    return text;
}

} // namespace qel
