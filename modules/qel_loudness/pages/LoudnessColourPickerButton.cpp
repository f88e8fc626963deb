/*
 * Paints a button as a flat swatch of a theme colour on top of the normal button body. The
 * look-and-feel draws the body first, and the swatch is inset so that a rim of that body stays
 * visible around it. The colour is looked up at each paint, so a repaint is enough to show a
 * changed theme.
 */
namespace qel
{

LoudnessColourPickerButton::LoudnessColourPickerButton (const juce::String& name)
    : juce::TextButton (name)
{
}

juce::Colour LoudnessColourPickerButton::getSwatchColour() const
{
    if (auto* lookAndFeel = dynamic_cast<PluginLookAndFeel*> (&getLookAndFeel()))
        return lookAndFeel->getTheme().getColour (lookAndFeel->getLookAndFeelIndex());

    return findColour (juce::TextButton::buttonColourId);
}

juce::Rectangle<float> LoudnessColourPickerButton::getSwatchArea() const
{
    // The rim is 18 % of the shorter side, held between 1 and 4 pixels: a side of 20 gives 3.6,
    // and one of 30 would give 5.4 and is cut to 4.
    const auto inset = juce::jlimit (1.0f, 4.0f, (float) juce::jmin (getWidth(), getHeight()) * 0.18f);
    return getLocalBounds().toFloat().reduced (inset);
}

void LoudnessColourPickerButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto& lookAndFeel = getLookAndFeel();
    lookAndFeel.drawButtonBackground (g, *this, findColour (getToggleState() ? buttonOnColourId : buttonColourId), highlighted, down);

    const auto area = getSwatchArea();
    if (area.isEmpty())
        return;

    const juce::Graphics::ScopedSaveState state (g);
    const auto colour = getSwatchColour();
    g.setColour (isEnabled() ? colour : colour.withMultipliedAlpha (0.55f));
    g.fillRect (area);

    // A hairline that keeps a swatch visible on a body of the same colour.
    const auto contrast = colour.getPerceivedBrightness() > 0.5f ? juce::Colours::black : juce::Colours::white;
    g.setColour (contrast.withAlpha (highlighted || down ? 0.5f : 0.3f));
    g.drawRect (area, 1.0f);
}

} // namespace qel
