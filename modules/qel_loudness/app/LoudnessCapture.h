#pragma once

namespace qel
{

/** The product's capture run (standalone program, "--capture" or "--captureName"): processes the
    input file through a processor of its own with the editor open on the off-screen capture
    window, follows the script, writes the processed audio, the measurements CSV, the videos and
    the screenshot. */
class LoudnessCapture : public LoudnessAudioProcessor,
                        public PluginCapture
{
public:
    explicit LoudnessCapture (const juce::StringArray& arguments);
    ~LoudnessCapture() override;

    /** The whole run; returns the process's exit code (0, or 1 with a reason on standard error). */
    int run();

    bool processCaptureFile();
    bool processParameters (float timeSeconds, bool commandsEnabled);

    void setCaptureSampleRate (double rate) override;

    // Measurements CSV
    bool openMeasurementsFile();
    void writeMeasurementRow();
    bool writeTimelineMeasurements();
    void writeMeasurementLine (int index, const std::array<float, 5>& values);

    /** Switches the editor to a capture view; false (with a message) for an unknown or
        unavailable one. */
    bool selectCaptureView (const std::string& viewText);

    /** The measure of the main and output meters that a loudness type reads. */
    static int meterMeasureForType (int loudnessType) noexcept;

    // What the command line set (tests read them).
    const std::array<bool, numCaptureTypes>& getCaptureTypes() const noexcept { return options.captureTypes; }

private:
    bool handleProductCommand (PluginCaptureParameters::Range& event, float time);
    juce::String getProductOption (const char* option) const;
    /** What the editor's capture frames follow: the recorded types, the background and the frame count. */
    LoudnessAudioProcessorEditor::CaptureSettings makeCaptureSettings();

    std::string referencePath;
    std::string measurementsPath;
    FILE* measurementsFile = nullptr;
    int measurementRowCount = 0;
    bool measurementsCurrent = false;
    bool stoppedByView = false;
    /** Why the run failed (said once, on standard error, when the run ends). */
    juce::String failure;
    /** The export's progress statuses: a capture run has no window to show its error in. */
    PluginProgressWindow::StatusSink exportStatus;
    juce::String lastExportError;

    /** Refuses outputs (audio, measurements, export) that are inputs, and a measurements file in
        a folder that does not exist; the reason goes to failure. */
    bool checkOutputPaths();
    LoudnessAudioProcessorEditor* captureEditor = nullptr;

    JUCE_DECLARE_NON_COPYABLE (LoudnessCapture)
};

} // namespace qel
