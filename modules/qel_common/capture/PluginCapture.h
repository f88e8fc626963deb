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
        run they are given in loops its input. False (with getScriptError()) for a count that is
        not a whole number of at least 1 that an int holds. */
    bool applyLoopCommandsBeforeLoading();

    /** The loop count of a script value: false for NaN, infinities, values below 1 and values
        an int cannot hold (checked before the value is converted). */
    static bool loopCountOf (float value, int& count) noexcept;

    /** Why the script stopped the run (a value out of range), else empty. */
    const juce::String& getScriptError() const noexcept { return scriptError; }

    const juce::StringArray& getArguments() const noexcept { return arguments; }

protected:
    juce::StringArray arguments;
    juce::String scriptError;

public:
    PluginCaptureOptions options;
    PluginCaptureAudioFile audio;
    PluginCaptureParameters automation;
    float captureSampleRate = 44100.0f;
    int loopCount = 1;
};

} // namespace qel
