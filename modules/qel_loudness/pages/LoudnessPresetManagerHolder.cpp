/*
 * Wraps a preset or theme manager in its own always-on-top window, which owns the manager but
 * leaves its own deletion to its owner, reached through the close callback.
 */
namespace qel
{

LoudnessPresetManagerHolder::LoudnessPresetManagerHolder (int modeToUse, LoudnessPresetManager::Target target,
                                                          LoudnessPresetManagerHost& pageSet, juce::LookAndFeel* lookAndFeel,
                                                          std::function<void()> onCloseToUse)
    : juce::DocumentWindow (modeToUse == 1 ? "Theme Manager" : "Preset Manager",
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::closeButton, true),
      mode (modeToUse == 1 ? 1 : 0),
      onClose (std::move (onCloseToUse))
{
    setUsingNativeTitleBar (false);
    setResizable (true, false);

    auto owned = std::make_unique<LoudnessPresetManager> (mode, target, pageSet);
    manager = owned.get();
    manager->setSize (800, 480);

    if (lookAndFeel != nullptr)
        manager->setLookAndFeel (lookAndFeel);

    // Ownership passes to the window here; the raw manager pointer stays usable until
    // clearContentComponent deletes the content in the destructor.
    setContentOwned (owned.release(), true);
    const auto border = getContentComponentBorder();
    const auto width = 800 + border.getLeftAndRight(), height = 480 + border.getTopAndBottom();
    // The limits apply to the whole window, so the border is added: with 4 pixels left and right
    // the minimum width is 808.
    setResizeLimits (width, height, std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
    centreWithSize (width, height);

    if (lookAndFeel != nullptr)
        setLookAndFeel (lookAndFeel);

    setAlwaysOnTop (true);
    setVisible (true);
    tooltipWindow = std::make_unique<juce::TooltipWindow> (this);
}

LoudnessPresetManagerHolder::~LoudnessPresetManagerHolder()
{
    tooltipWindow.reset();

    // Look-and-feels are not owned, so the manager lets go of its one while it still exists.
    if (manager != nullptr)
        manager->setLookAndFeel (nullptr);

    clearContentComponent();
    setLookAndFeel (nullptr);
}

void LoudnessPresetManagerHolder::closeButtonPressed()
{
    // The callback may delete this window, so no member may be touched after it.
    if (onClose)
        onClose();
}

} // namespace qel
