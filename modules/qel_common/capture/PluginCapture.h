#pragma once

namespace qel
{

/** The framework's part of a capture run: the off-screen window that holds the editor, the
    options of the command line, the input and output audio and the script of parameter glides
    and commands. The product derives from it and runs the capture. */
class PluginCapture : public juce::DocumentWindow
{
public:
    PluginCapture (const juce::String& windowName, const juce::StringArray& arguments);
    ~PluginCapture() override;

    void activeWindowStatusChanged() override { juce::ResizableWindow::activeWindowStatusChanged(); }

    /** The script sets the sample rate; the product passes it to its engine. */
    virtual void setCaptureSampleRate (double rate) { juce::ignoreUnused (rate); }

    /** Builds the script's parameters (the host-visible ones) and its events from the command
        line; arguments that are no command go to other (when given). */
    void addAutomationParameters (PluginAudioProcessor& processor, const std::function<void (const juce::String&)>& other = {});

    /** One script step at a time (seconds) on the processor's store. False asks to stop. */
    bool processAutomation (PluginAudioProcessor& processor, float time, bool commandsEnabled,
                            const PluginCaptureParameters::CommandHandler& productCommands);

    /** Carries out the "loop" commands that start at 0 before the inputs are read, so that the
        run they are given in loops its input. */
    void applyLoopCommandsBeforeLoading();

    const juce::StringArray& getArguments() const noexcept { return arguments; }

protected:
    juce::StringArray arguments;

public:
    PluginCaptureOptions options;
    PluginCaptureAudioFile audio;
    PluginCaptureParameters automation;
    float captureSampleRate = 44100.0f;
    int loopCount = 1;
};

} // namespace qel
