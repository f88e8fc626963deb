#pragma once

namespace qel
{

/** The "Batch Export" dialog: the export folder ("Browse..."), the file-name pattern ("Reset"
    stores the default at once), "OK" stores both in the user settings and ends the enclosing
    dialog window's modal state with 1, "Cancel" with 0. */
class LoudnessAudioFileExportDialog : public juce::Component,
                                      public juce::Button::Listener
{
public:
    explicit LoudnessAudioFileExportDialog (Loudness* engine);
    ~LoudnessAudioFileExportDialog() override;

    void resized() override;
    void buttonClicked (juce::Button*) override;

    static constexpr const char* defaultPattern = "%filename%-optimized";

    juce::TextEditor& getDirectoryEditor() noexcept { return directoryEditor; }
    juce::TextEditor& getPatternEditor() noexcept { return patternEditor; }
    juce::TextButton& getBrowseButton() noexcept { return browseButton; }
    juce::TextButton& getResetButton() noexcept { return resetButton; }
    juce::TextButton& getOkButton() noexcept { return okButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }

private:
    Loudness* engine = nullptr;
    juce::Label directoryLabel { {}, "Export Directory:" };
    juce::Label patternLabel { {}, "Filename Pattern:" };
    juce::TextEditor directoryEditor, patternEditor;
    juce::Label noteLabel { {}, "Note: Enter %filename% for input filename" };
    juce::TextButton browseButton { "Browse..." }, resetButton { "Reset" }, okButton { "OK" }, cancelButton { "Cancel" };
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessAudioFileExportDialog)
};

/** The nearest parent that is a juce::DialogWindow, or null. */
juce::DialogWindow* findEnclosingDialogWindow (juce::Component* component);

} // namespace qel
