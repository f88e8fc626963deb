/*
 * Base editor window that fills itself with a generic parameter view and turns posted command
 * messages into editor commands.
 */
namespace qel
{

LoudnessAudioProcessorEditor::LoudnessAudioProcessorEditor (LoudnessAudioProcessor& p, int width, int height)
    : juce::AudioProcessorEditor (p),
      loudnessProcessor (p),
      genericView (p)
{
    addAndMakeVisible (genericView);
    setResizable (true, true);
    setResizeLimits (1024, 576, 8192, 8192);
    // Comes last because it triggers resized(), which lays out the view; a requested 800 x 600
    // opens at 1024 x 600.
    setSize (std::max (width, 1024), std::max (height, 576));
}

LoudnessAudioProcessorEditor::~LoudnessAudioProcessorEditor()
{
    loudnessProcessor.removeEditor (this);
}

void LoudnessAudioProcessorEditor::resized()
{
    genericView.setBounds (getLocalBounds());
}

void LoudnessAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void LoudnessAudioProcessorEditor::handleCommandMessage (int commandId)
{
    // The flag is cleared before the command runs, so a request arriving meanwhile can be posted
    // again instead of being merged into this one.
    if (commandId == refreshCommand)
        refreshPending.exchange (false);
    else if (commandId == relayoutCommand)
        relayoutPending.exchange (false);

    handleEditorCommand (commandId);
}

} // namespace qel
