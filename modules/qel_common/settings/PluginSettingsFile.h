#pragma once

namespace qel
{

/** A settings file in the framework's properties form (a "PROPERTIES" element holding one
    "VALUE" element per key, with the text in "val" or as the value's XML content), held in memory
    as a property set.

    Unlike juce::PropertiesFile it never reads the file with JUCE's recursive XML parser: the file
    is read through PluginXmlReader with a size limit, so a damaged or hostile file (invalid UTF-8,
    deep nesting, binary data) is reported as corrupt instead of hanging or crashing the program.
    It writes only when asked (save), through a temporary file, every value as a "val" attribute. */
class PluginSettingsFile : public juce::PropertySet
{
public:
    enum class ReadResult
    {
        missing,    ///< no file (or no path)
        loaded,
        corrupt,    ///< a regular file that opens but is refused by the reader
        unreadable  ///< something that cannot be opened as a file (a folder, no permission)
    };

    explicit PluginSettingsFile (juce::File file, bool ignoreCaseOfKeyNames = false);

    const juce::File& getFile() const noexcept { return file; }

    /** Re-reads the file: on success every key and value is replaced (a missing file clears
        them); otherwise the values in memory stay. Changes nothing on disk. */
    ReadResult reload();

    /** Whether the last reload found a missing or readable file. */
    bool isValidFile() const noexcept { return validFile; }

    /** Writes all values (creating the folder); false when there is no path or the write fails. */
    bool save();

    bool needsToBeSaved() const noexcept { return needsWriting; }
    void setNeedsToBeSaved (bool needs) noexcept { needsWriting = needs; }

    /** Reads a file of this form into values (keys compared as values was made to compare them). */
    static ReadResult read (const juce::File& file, juce::StringPairArray& values);

    /** For files that juce::PropertiesFile will open: a regular file that the reader refuses is
        moved aside to "<name>.corrupt-<time>" before JUCE reads it, so that the program starts
        with fresh settings. Returns the backup, or an empty file when nothing was moved. */
    static juce::File setAsideIfUnsafe (const juce::File& file);

    /** The reader's bounds for settings files. */
    static PluginXmlReader::Limits getLimits();

protected:
    void propertyChanged() override;

private:
    const juce::File file;
    const bool ignoreCase;
    bool validFile = true;
    bool needsWriting = false;
};

} // namespace qel
