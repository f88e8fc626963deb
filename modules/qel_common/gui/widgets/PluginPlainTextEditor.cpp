namespace qel
{

void PluginPlainTextEditor::refreshTextColour()
{
    const auto colour = findColour (juce::TextEditor::textColourId);

    if (applied && colour == appliedColour)
        return;

    appliedColour = colour;
    applied = true;

    // Only the existing text: setting the colour on the component would pin it against the next
    // look-and-feel change. New text takes the resolved colour anyway.
    applyColourToAllText (colour, false);
    repaint();
}

void PluginPlainTextEditor::lookAndFeelChanged()
{
    juce::TextEditor::lookAndFeelChanged();
    refreshTextColour();
}

void PluginPlainTextEditor::colourChanged()
{
    juce::TextEditor::colourChanged();
    refreshTextColour();
}

} // namespace qel
