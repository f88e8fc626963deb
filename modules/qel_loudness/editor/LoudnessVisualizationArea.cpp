/*
 * Keeps the editor informed of where the visualisation lies and drives it from a timer on the
 * message thread. Changes of size, position or view area publish the rectangle at once, and each
 * tick publishes it again. The same tick feeds the meter, decides whether the error text shows and
 * requests the next frame. setEditor links all this to an editor; without one, only the meter is
 * served.
 */
namespace qel
{

//==============================================================================
LoudnessVisualizationArea::LoudnessVisualizationArea (LoudnessInterfaceManager& manager)
    : meter (std::make_unique<PeakGRMeter> (manager))
{
    setName ("LoudnessVisualizationComponent");
    setComponentID ("LoudnessVisualizationComponent");
    setOpaque (false);
    // Only a manager that is itself an editor gets a view, so view can stay null and is tested
    // before each use.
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
    stopTimer();
    view.reset();
    // Takes this renderer off the editor's list. An editor that is still set therefore has to be
    // alive at this point.
    setEditor (nullptr, nullptr, nullptr);
}

void LoudnessVisualizationArea::setEditor (LoudnessAudioProcessorEditor* newEditor, PluginTheme* newTheme, Loudness* newEngine)
{
    // Taken before the early return, so that a call with the same editor can still change the
    // theme or the engine.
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

void LoudnessVisualizationArea::setViewArea (juce::Rectangle<float> area)
{
    if (area == viewArea)
        return;
    viewArea = area;
    if (view != nullptr)
        view->setBounds (getViewBounds());
    publishViewArea();
    if (showingError)
        repaint();
}

void LoudnessVisualizationArea::setViewAreaToBounds()
{
    setViewArea (getLocalBounds().toFloat());
}

void LoudnessVisualizationArea::resized()
{
    if (view != nullptr)
        view->setBounds (getViewBounds());
    publishViewArea();
}

void LoudnessVisualizationArea::moved()
{
    // The component's own bounds keep their size here, but the view's place within the editor
    // shifts.
    publishViewArea();
}

void LoudnessVisualizationArea::publishViewArea()
{
    if (editor == nullptr)
        return;

    // Converted from this component's coordinates to the editor's, after rounding outward to whole
    // pixels: a view from x = 10.4 to 20.2 is published as 10 to 21.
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

    // Repeated on every tick because moved() reports only a change relative to the parent, not a
    // parent that moves within the editor.
    publishViewArea();

    // The error shows once the context has answered, or when none came up at all.
    const bool usable = editor->isOpenGLUsable();
    // The unsigned subtraction stays right when the millisecond counter wraps round. Until a
    // context exists or more than 2000 ms have passed, an unusable OpenGL counts as still starting
    // and no error shows.
    const bool answered = editor->getOpenGLStatus().contextCreated
                       || juce::Time::getMillisecondCounter() - shownSince > 2000;
    const bool error = ! usable && answered;
    // Repaints only when the state flips, not on every 16 ms tick.
    if (error != showingError)
    {
        showingError = error;
        repaint();
    }

    if (usable)
        editor->requestViewFrame();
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
    // Only the hue is red; saturation, brightness and alpha come from the theme's output colour,
    // so the text keeps the theme's strength.
    g.setColour (juce::Colour (juce::Colours::red.getHue(), c3.getSaturation(), c3.getBrightness(), c3.getFloatAlpha()));
    g.setFont (theme != nullptr ? theme->getUiFont (13.0f) : juce::Font (13.0f));
    g.drawText (errorText, view.reduced (8), juce::Justification::centred, true);
}

} // namespace qel
