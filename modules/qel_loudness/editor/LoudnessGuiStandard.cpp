/*
 * Holds a page with the slot, copy and light/dark buttons and an area where the editor's OpenGL
 * picture shows through. The area exists only while a manager is attached, and interfacesChanged
 * hands it the current editor, theme and engine. With an editor it joins the renderer list and
 * publishes the view rectangle; its timer feeds the meter from the engine and asks for new frames.
 * Maximising only sets a flag and posts a command, and the layout follows when that command
 * arrives.
 */
namespace qel
{

namespace
{
    constexpr int meterWidth = 20;
    constexpr int meterGap = 6;
    constexpr int topBarDepth = 27;
    constexpr int margin = 8;
}

//==============================================================================
LoudnessVisualizationArea::LoudnessVisualizationArea (LoudnessInterfaceManager& manager)
    : meter (std::make_unique<PeakGRMeter> (manager))
{
    setName ("LoudnessVisualizationComponent");
    setComponentID ("LoudnessVisualizationComponent");
    setOpaque (false);
    addAndMakeVisible (*meter);
    // The view needs an editor to draw into; under any other manager the area has just the meter.
    if (auto* owningEditor = dynamic_cast<LoudnessAudioProcessorEditor*> (&manager))
    {
        view = std::make_unique<LoudnessVisualizationComponent> (owningEditor);
        addAndMakeVisible (*view);
    }
    shownSince = juce::Time::getMillisecondCounter();
    startTimer (16);
}

LoudnessVisualizationArea::~LoudnessVisualizationArea()
{
    // The timer stops first so that no tick meets a half-dismantled area; setEditor with nulls
    // then takes this renderer off the editor's list before the object goes.
    stopTimer();
    view.reset();
    setEditor (nullptr, nullptr, nullptr);
}

void LoudnessVisualizationArea::setEditor (LoudnessAudioProcessorEditor* newEditor, PluginTheme* newTheme, Loudness* newEngine)
{
    // Taken over even when the editor stays the same, so a new theme or engine is not lost to the
    // early return.
    theme = newTheme;
    engine = newEngine;

    if (newEditor == editor)
        return;

    if (editor != nullptr)
        editor->removeRenderer (this);

    editor = newEditor;

    if (editor != nullptr)
    {
        editor->addRenderer (this);
        publishViewArea();
    }
}

juce::Rectangle<int> LoudnessVisualizationArea::getViewBounds() const
{
    return getLocalBounds().withTrimmedRight (meterWidth + meterGap);
}

void LoudnessVisualizationArea::resized()
{
    meter->setBounds (getLocalBounds().removeFromRight (meterWidth).withHeight (std::min (getHeight(), 172)));
    if (view != nullptr)
        view->setBounds (getViewBounds());
    publishViewArea();
}

void LoudnessVisualizationArea::moved()
{
    publishViewArea();
}

void LoudnessVisualizationArea::publishViewArea()
{
    if (editor == nullptr)
        return;

    // In the editor's coordinates, so the result depends on where the parents sit as well as on
    // this component's bounds.
    const auto area = editor->getLocalArea (this, getViewBounds()).toFloat();
    editor->setViewArea (area);
}

void LoudnessVisualizationArea::timerCallback()
{
    if (engine != nullptr)
    {
        // The limiter's share of the gain change is its reduction; the rest is the other processing's.
        const float limiterReduction = engine->getPublishedLimiterReduction();
        meter->pushReadings ({ engine->getOutputPeak(), engine->getOutputPeakHold(),
                               engine->getPublishedLimiterCeiling(), engine->getLatestGain(), limiterReduction });
        meter->refresh();
    }

    if (editor == nullptr)
        return;

    // Repeated on each tick because a parent that moves calls neither resized nor moved here.
    publishViewArea();

    // The error shows once the context has answered, or when none came up at all.
    const bool usable = editor->isOpenGLUsable();
    // A context that was created but is unusable shows the error at once; if none is created, it
    // shows after 2000 ms. The unsigned difference stays right when the millisecond counter wraps.
    const bool answered = editor->getOpenGLStatus().contextCreated
                       || juce::Time::getMillisecondCounter() - shownSince > 2000;
    const bool error = ! usable && answered;
    if (error != showingError)
    {
        showingError = error;
        repaint();
    }

    if (usable)
        editor->getOpenGLContext().triggerRepaint();
}

void LoudnessVisualizationArea::paint (juce::Graphics& g)
{
    if (! showingError)
        return;

    const auto view = getViewBounds();
    const auto background = LoudnessAudioProcessorEditor::getBackgroundColour (theme);
    g.setColour (background);
    g.fillRect (view);

    const auto c3 = theme != nullptr ? theme->getColour (PluginTheme::output) : juce::Colours::white;
    // Red hue with the saturation, brightness and alpha of the output colour. Without a theme that
    // colour is white, whose saturation is 0, so the text is white too.
    g.setColour (juce::Colour (juce::Colours::red.getHue(), c3.getSaturation(), c3.getBrightness(), c3.getFloatAlpha()));
    g.setFont (theme != nullptr ? theme->getUiFont (13.0f) : juce::Font (13.0f));
    g.drawText (errorText, view.reduced (8), juce::Justification::centred, true);
}

//==============================================================================
LoudnessGuiStandard::LoudnessGuiStandard (LoudnessAudioProcessor& p)
    : LoudnessInterfaceObserver ("LoudnessGuiStandard"),
      audioProcessor (p)
{
    for (size_t i = 0; i < slotButtons.size(); ++i)
    {
        slotButtons[i] = std::make_unique<juce::TextButton> (juce::String::charToString ((juce::juce_wchar) ('A' + i)));
        slotButtons[i]->setComponentID ("slot" + juce::String::charToString ((juce::juce_wchar) ('A' + i)));
    }

    copyButton.setButtonText (juce::String::fromUTF8 ("A \xe2\x80\xba B"));
    copyButton.setComponentID ("slotCopy");

    lightDarkSwitch.setButtonText (getBoolParamShortName (paramIds::bools::preferDark));
    lightDarkSwitch.setComponentID ("preferDark");
    lightDarkSwitch.onClick = [this]
    {
        // The click has already flipped the toggle, so this stores the new state. refreshControls
        // shows the parameter without a notification, so the two cannot loop.
        audioProcessor.getLoudness().setBool (paramIds::bools::preferDark, lightDarkSwitch.getToggleState());
    };
    refreshControls();
}

LoudnessGuiStandard::~LoudnessGuiStandard()
{
    // Goes first, so it leaves the editor while the page's other members still exist.
    visualization.reset();
}

void LoudnessGuiStandard::managerAttached (LoudnessInterfaceManager* manager)
{
    attachedManager = manager;
    visualization = std::make_unique<LoudnessVisualizationArea> (*manager);
    addAndMakeVisible (*visualization);
    visualization->setEditor (editor, theme, engine);
    resized();
}

void LoudnessGuiStandard::managerDetached (LoudnessInterfaceManager*)
{
    visualization.reset();
    attachedManager = nullptr;
}

void LoudnessGuiStandard::interfacesChanged()
{
    if (visualization != nullptr)
        visualization->setEditor (editor, theme, engine);
    refreshControls();
    repaint();
}

void LoudnessGuiStandard::refreshControls()
{
    lightDarkSwitch.setToggleState (audioProcessor.getLoudness().getBool (paramIds::bools::preferDark), juce::dontSendNotification);
}

void LoudnessGuiStandard::paint (juce::Graphics& g)
{
    // The window background; the frame shows through the visualisation's view.
    const juce::Graphics::ScopedSaveState save (g);
    // Only the view is left clear for the frame; the right 26 pixels, the meter and its gap, are
    // still filled.
    if (visualization != nullptr && visualization->isVisible())
        g.excludeClipRegion (visualization->getBounds().withTrimmedRight (meterWidth + meterGap));
    g.fillAll (LoudnessAudioProcessorEditor::getBackgroundColour (theme));
}

void LoudnessGuiStandard::resized()
{
    if (visualization != nullptr)
    {
        // An 800 by 420 page gives an area at (8, 35), 784 wide and 377 high: 27 + 8 off the top,
        // 8 off each side and the bottom. The view in it is 784 - 26 = 758 wide.
        const auto area = maximized ? getLocalBounds()
                                    : getLocalBounds().withTrimmedTop (topBarDepth + margin).reduced (margin, 0).withTrimmedBottom (margin);
        visualization->setBounds (area);
    }
}

void LoudnessGuiStandard::updateLayout()
{
    resized();
    repaint();
}

void LoudnessGuiStandard::setVisualizationMaximized (bool shouldBeMaximized)
{
    if (maximized == shouldBeMaximized)
        return;
    maximized = shouldBeMaximized;
    // Without an editor only the flag changes, and the next layout picks it up.
    if (editor != nullptr)
        editor->postCoalescedCommand (LoudnessAudioProcessorEditor::relayoutCommand);
}

void LoudnessGuiStandard::handleCommandMessage (int commandId)
{
    commandLog.push_back (commandId);
    refreshControls();
    if (commandId == LoudnessAudioProcessorEditor::relayoutCommand)
        updateLayout();
    else
        repaint();
}

} // namespace qel
