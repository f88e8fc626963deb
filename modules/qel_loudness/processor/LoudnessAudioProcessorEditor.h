#pragma once

namespace qel
{

class LoudnessAudioProcessor;

/** The processor's editor. Until the product's own GUI is in place it shows JUCE's generic
    parameter view. What the processor relies on is here already: the editor enters the
    processor's editor set when created and leaves it when destroyed, and it keeps the two
    pending flags that coalesce the processor's commands 0 (refresh the controls) and 1
    (relayout): the processor posts a command only when its flag was clear, the editor clears the
    flag when it handles the command. */
class LoudnessAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    enum Command
    {
        refreshCommand = 0,
        relayoutCommand = 1,
        slotsCommand = 3,
        openFilesCommand = 4
    };

    LoudnessAudioProcessorEditor (LoudnessAudioProcessor& processor, int width, int height);
    ~LoudnessAudioProcessorEditor() override;

    void resized() override;
    void paint (juce::Graphics&) override;

    /** Clears the pending flag of the command, then handleEditorCommand. */
    void handleCommandMessage (int commandId) final;

    /** What a command does; the generic view needs nothing. */
    virtual void handleEditorCommand (int commandId) { juce::ignoreUnused (commandId); }

    std::atomic<bool> refreshPending { false };
    std::atomic<bool> relayoutPending { false };

protected:
    LoudnessAudioProcessor& loudnessProcessor;

private:
    juce::GenericAudioProcessorEditor genericView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessAudioProcessorEditor)
};

} // namespace qel
