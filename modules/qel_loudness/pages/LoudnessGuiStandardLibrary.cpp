/*
 * Places the preset browser next to the button that opens it and keeps at most one manager window
 * per mode, 0 for presets and 1 for themes. The browser and the managers reach back into the page
 * set through the small methods here, to read the preset selector, refill a selector or pick a
 * theme. Choices that must be applied are marked with a pending flag first, and syncGui is called
 * afterwards to carry them out.
 */
namespace qel
{

// The page set's side of the preset library: the preset browser it owns and places under its
// "Presets ..." button, and the preset and theme manager windows it keeps, one per mode.

void LoudnessGuiStandard::layoutPresetBrowser()
{
    if (presetBrowser == nullptr || presetsButton == nullptr)
        return;

    const int w = getWidth(), h = getHeight();
    const auto button = presetsButton->getBounds();
    const int panelWidth = std::min (620, w - 16), panelHeight = std::min (390, h - 16);

    // The panel starts at the button's left edge and shifts left to keep 8 pixels free on the
    // right: with a width of 1000 and a button at 500, a 620 wide panel would end at 1120, so x
    // becomes 372.
    int x = button.getX();
    if (x + panelWidth > w - 8)
        x = w - panelWidth - 8;

    // Below the button by preference, above it when the bottom margin would be crossed. The clamp
    // to 8 further down wins over both, so in a low window the panel may cover the button.
    int y = button.getBottom() + 4;
    if (y + panelHeight > h - 8)
        y = button.getY() - panelHeight - 4;

    presetBrowser->setBounds (0, 0, w, h);
    presetBrowser->setPanelBounds ({ std::max (x, 8), std::max (y, 8), std::max (0, panelWidth), std::max (0, panelHeight) });
    presetBrowser->toFront (false);
}

void LoudnessGuiStandard::openPresetBrowser()
{
    if (presetBrowser == nullptr)
        return;
    layoutPresetBrowser();
    presetBrowser->showBrowser();
}

void LoudnessGuiStandard::openPresetManager (int index)
{
    const int mode = index == 1 ? 1 : 0;
    auto& loudness = audioProcessor.getLoudness();
    const LoudnessPresetManager::Target target { static_cast<PluginParams&> (loudness), loudness, loudness, loudness };
    auto* lookAndFeel = theme != nullptr ? theme->getLookAndFeel (1) : nullptr;

    // The window cannot delete itself inside its own close callback: it is hidden at once and
    // deleted from the message loop, unless a newer window has taken its place by then.
    auto closing = std::make_shared<juce::Component::SafePointer<LoudnessPresetManagerHolder>>();
    auto onClose = [safeThis = juce::Component::SafePointer<LoudnessGuiStandard> (this), closing, mode]
    {
        if (auto* window = closing->getComponent())
            window->setVisible (false);

        juce::MessageManager::callAsync ([safeThis, closing, mode]
        {
            if (safeThis != nullptr && closing->getComponent() != nullptr
                && safeThis->managerWindows[(size_t) mode].get() == closing->getComponent())
                safeThis->managerWindows[(size_t) mode].reset();
        });
    };

    // The callback is built before the window exists, so it finds the window through the shared
    // pointer, which is filled in right after construction.
    auto window = std::make_unique<LoudnessPresetManagerHolder> (mode, target, *this, lookAndFeel, std::move (onClose));
    *closing = window.get();
    // Destroys the window of this mode that was open before, if there was one.
    managerWindows[(size_t) mode] = std::move (window);
}

LoudnessPresetManagerHolder* LoudnessGuiStandard::getManagerWindow (int mode) const noexcept
{
    return juce::isPositiveAndBelow (mode, 2) ? managerWindows[(size_t) mode].get() : nullptr;
}

int LoudnessGuiStandard::getSelectedPresetId() const
{
    return presetSelectorBox != nullptr ? std::max (0, presetSelectorBox->getSelectedId()) : 0;
}

int LoudnessGuiStandard::getNumPresetSelectorItems() const
{
    return presetSelectorBox != nullptr ? presetSelectorBox->getNumItems() : 0;
}

PluginGlobals* LoudnessGuiStandard::getGlobalSettings()
{
    return engine != nullptr ? static_cast<LoudnessGlobals*> (engine) : nullptr;
}

void LoudnessGuiStandard::selectThemeByIndex (int index)
{
    if (themeSelectorBox == nullptr || ! juce::isPositiveAndBelow (index, themeSelectorBox->getNumItems()))
        return;
    themeSelectorBox->setSelectedItemIndex (index, juce::dontSendNotification);
    // The silent selection triggers no callback; the flag makes updateThemes apply it instead of
    // replacing it with the matching theme.
    pendingTheme = true;
    syncGui();
}

void LoudnessGuiStandard::fillSelector (int mode)
{
    if (mode == 1)
        fillThemeSelector();
    else
        fillPresetSelector();
}

void LoudnessGuiStandard::syncAfterDefaultChange (int mode)
{
    if (mode == 1)
        pendingTheme = true;
    else
        pendingPreset = true;
    syncGui();
}

} // namespace qel
