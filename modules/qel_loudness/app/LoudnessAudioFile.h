#pragma once

namespace qel
{

/** An audio file brought into a running processor: read whole into memory, analysed by the
    engine (timeline, histories, histograms of every loudness type), optimised, rendered through
    the processor and exported as a 32-bit float WAV file, singly or in batches.

    Entry point for dropped files and scripted loads: LoudnessAudioProcessor::openAudioFiles
    (paths), which holds the processor's audio-file mutex and calls loadFiles (playback, paths,
    true). Every call comes from the message thread; the long work runs behind a
    PluginProgressWindow (on its thread, or on the caller's thread in capture runs, under
    "--test" and with a status sink).

    The engine settings a load overrides ("histogramHold", "showStats", "liveMonitoring",
    "rasterType") are saved at load time and restored by unload. */
class LoudnessAudioFile : public PluginAudioFileState,
                         public PluginAudioFileData
{
public:
    explicit LoudnessAudioFile (LoudnessAudioProcessor& processor);
    ~LoudnessAudioFile() override;

    //==============================================================================
    /** Loads the first of the paths (all of them kept for batch export) with replaceList set;
        with replaceList cleared the list is kept and the first path is loaded. With replaceList
        set and no paths a file chooser asks. True when the file was read and analysed. */
    bool loadFiles (LoudnessAudioFilePlaybackState* playback, const juce::StringArray& paths, bool replaceList);
    /** Drops the file and restores the saved engine settings; nothing when empty. */
    void unload (LoudnessAudioFilePlaybackState* playback);

    /** Takes rate, length, channels and layout from a reader and prepares the engine for them;
        the playback stream's length becomes the file length plus the engine's latency. */
    void setFormatFromReader (LoudnessAudioFilePlaybackState* playback, juce::AudioFormatReader& reader);
    void attachPlayback (LoudnessAudioFilePlaybackState* playback, std::optional<juce::AudioChannelSet> playbackLayout);
    void detachPlayback (LoudnessAudioFilePlaybackState* playback);

    /** Analyses the loaded file when the engine no longer holds its analysis, then runs the
        engine's optimisation over it; true when the optimisation completed. */
    bool optimize (LoudnessAudioFilePlaybackState* playback);

    /** With a path, exports the loaded file there (not interactive). Interactive without a path:
        one listed file asks for the output file, several run the batch export with the
        "Batch Export" dialog. True when every requested file was written. */
    bool exportFile (LoudnessAudioFilePlaybackState* playback, const juce::String& path, bool interactive);
    /** The batch export after the dialog: every listed file to directory / pattern + ".wav". */
    bool exportBatch (LoudnessAudioFilePlaybackState* playback, const juce::String& directory, const juce::String& pattern);

    void updateWindowTitle (const juce::String& name);
    static juce::String makeWindowTitle (const juce::String& name);

    bool isLoaded() const noexcept { return getState() >= AudioFileState::ready; }

    //==============================================================================
    /** Export naming: the base name of a path (its file name up to the last dot when that dot is
        after the first character), and the checked output file of a batch item. */
    static juce::String getBaseName (const juce::String& path);
    /** A pattern names a file, not a path: "/", "\", ".." and a leading "~" are refused; several
        files need "%filename%". */
    static juce::Result checkExportPattern (const juce::String& pattern, int fileCount);
    /** The export folder must be an absolute path that exists or can be made. */
    static juce::Result checkExportDirectory (const juce::String& directory);
    /** directory / (pattern with "%filename%" replaced) + ".wav", checked to lie in the folder. */
    static juce::Result makeBatchOutput (const juce::File& directory, const juce::String& pattern,
                                         const juce::String& inputPath, juce::File& output);

    //==============================================================================
    struct SavedEngineSettings
    {
        bool histogramHold = false, showStats = false, liveMonitoring = false;
        int rasterType = 0;
    };
    const SavedEngineSettings& getSavedEngineSettings() const noexcept { return savedEngineSettings; }

    const bool fadesEnabled = true;
    std::mutex renderedLock;
    juce::AudioBuffer<float> renderedSamples;

    /** Where the progress windows of this file send their statuses instead of a window. Null
        (windows) unless a caller without a screen sets it. */
    PluginProgressWindow::StatusSink* statusSink = nullptr;

    static constexpr const char* unreadableText = "Failed to read file (unsupported file type?)";
    static constexpr const char* noFileText = "No audio file loaded";

private:
    bool runLoadJob (PluginProgressWindow&, LoudnessAudioFilePlaybackState*, const juce::String& path, bool interactive);
    bool analyzeLoadedAudio (LoudnessAudioFilePlaybackState*, const std::function<bool (double)>& progress, bool interactive);
    void prepareEngineForFile (LoudnessAudioFilePlaybackState*);
    void saveEngineSettings();
    void restoreEngineSettings();

    bool exportSingle (LoudnessAudioFilePlaybackState*, const juce::File& target);
    bool runExportJob (PluginProgressWindow&, LoudnessAudioFilePlaybackState*, const juce::File& target);
    /** The file through the processor, block by block at its stream positions (silence past its
        end); every processed block goes to consume with its start. False when cancelled or when
        consume answered false. */
    bool renderPass (PluginProgressWindow&, LoudnessAudioFilePlaybackState*, int blockSize, juce::int64 renderedLength,
                     double passIndex, double passCount, bool measuring,
                     const std::function<bool (const juce::AudioBuffer<float>&, juce::int64)>& consume);
    /** Shows an error through a progress window of its own. */
    void reportBatchError (const juce::String& message);

    LoudnessAudioProcessor& processor;
    Loudness& engine;
    SavedEngineSettings savedEngineSettings;

    JUCE_DECLARE_NON_COPYABLE (LoudnessAudioFile)
};

} // namespace qel
