#pragma once

namespace qel
{

/** A file chooser launched asynchronously, owned until the next launch. */
class AsyncFileChooser
{
public:
    using Callback = std::function<void (const juce::FileChooser&)>;

    /** Replaces the stored callback and chooser and opens the new chooser asynchronously. */
    void launch (const juce::String& title, const juce::File& initialFile, const juce::String& patterns,
                 int flags, Callback callback);

private:
    Callback callback;
    std::unique_ptr<juce::FileChooser> chooser;
};

/** Export, import and copy of saved snapshots between series and "*.xml" files, on the message
    thread. Series are MeasurementType values (0 Source, 1 Normal, 2 Target, 3 Output). Snapshot access takes the snapshots mutex; the snapshot-enable parameters are set
    before it is taken, since their change handler takes it too. */
class LoudnessSnapshotTransfer
{
public:
    static constexpr int exportFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                     | juce::FileBrowserComponent::warnAboutOverwriting;
    static constexpr int importFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    /** Bool parameters "snapshotEnableSrc", "snapshotEnableTrg", "snapshotEnableOut". */
    static constexpr int idSnapshotEnableSrc = 22, idSnapshotEnableTrg = 23, idSnapshotEnableOut = 24;
    static int enableParameterOf (int series) noexcept;

    LoudnessSnapshotTransfer (LoudnessSnapshots&, std::mutex& snapshotsMutex, PluginParams&);

    /** Asks for a file (confirming before it replaces one) and writes one series to it; a write
        that fails is reported in a message box over parent. */
    void exportSnapshot (int series, juce::Component* parent);
    /** Asks for a file and reads it into one series. */
    void importSnapshot (int series, juce::Component* parent);
    /** Enables the destination's snapshot and copies the source's saved buckets into it. */
    void copySnapshot (int from, int to);

    /** Writes a "Snapshots" document of one series to a file: the channel count and the series'
        saved channels, none when it holds no snapshot. An error names the file that could not
        be written. */
    juce::Result writeSnapshotFile (int series, const juce::File&);
    /** Enables the series' snapshot and reads the file into it; false when it is not readable XML. */
    bool readSnapshotFile (int series, const juce::File&);

private:
    void enableSnapshot (int series);

    LoudnessSnapshots& snapshots;
    std::mutex& mutex;
    PluginParams& params;
    AsyncFileChooser chooser;
};

} // namespace qel
