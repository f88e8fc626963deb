/*
 * Supplies the font and the component styling from the theme. Both depend on the theme pointer:
 * without one the font comes from the base class and applyStyle() leaves the component untouched.
 */
namespace qel
{

juce::Font LoudnessGuiComponentManager::getFont()
{
    return theme != nullptr ? theme->getUiFont (13.0f) : GuiComponentManager::getFont();
}

void LoudnessGuiComponentManager::applyStyle (juce::Component& component, int kind)
{
    if (theme == nullptr)
        return;

    switch (kind)
    {
        case 0:
        case 1:
            theme->applyLookAndFeel (1, &component);
            break;

        case 3:
            component.setColour (juce::ListBox::outlineColourId, theme->getColour (PluginTheme::output));
            component.setColour (juce::ListBox::textColourId, theme->getColour (PluginTheme::output));
            // Alpha 0x99 is 153 of 255, so the list background is 60 % opaque.
            component.setColour (juce::ListBox::backgroundColourId, theme->getColour (PluginTheme::normal).withAlpha ((juce::uint8) 0x99));
            theme->applyLookAndFeel (3, &component);
            break;

        case 2:
            theme->applyLookAndFeel (3, &component);
            break;

        // Other kinds keep the look they have.
        default:
            break;
    }
}

} // namespace qel
