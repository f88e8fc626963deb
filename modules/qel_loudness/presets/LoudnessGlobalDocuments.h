#pragma once

namespace qel
{

/** The JSON documents compiled into the program, each parsed once per process. */
struct LoudnessEmbeddedDocuments
{
    enum class Id
    {
        presets,
        themes,
        shaders,
        paramsMigration,
        rangesSource,
        rangesTarget,
        rangesVisual,
        rangesSpl
    };

    /** The document's text as compiled in. */
    static juce::String getText (Id);
    /** The parsed document (shared, parsed on first use; never change it: clone it first). */
    static const juce::var& getParsed (Id);
};

/** The process-wide JSON documents every engine, editor and page uses: the presets and themes
    lists, the user default preset, the shader set and the legacy parameter lists. Every field is
    guarded by mutex; hold it only to copy or assign a value. */
struct LoudnessGlobalDocuments
{
    LoudnessGlobalDocuments();

    std::mutex mutex;
    juce::String presetsText, themesText, shadersText, migrationText;
    juce::String factoryDefaultPresetName;
    juce::var defaultPreset, presets, themes, shaders, paramsMigration;
    juce::StringArray legacyIntIds, legacyFloatIds, legacyBoolIds;

    /** Rebuilds every value from the settings (mutex held by the caller): stored user records
        after the factory records, the embedded shader set and legacy lists. */
    void load (juce::PropertySet&);

    /** The stored value of key merged with the embedded document text defaultText (see load). */
    static juce::var mergeStoredDocument (juce::PropertySet&, const juce::String& key, const juce::String& defaultText);

    /** The array under key of a lists document ({key: [...]}, or a bare array); empty when none. */
    static juce::Array<juce::var> getList (const juce::var& document, const juce::String& key);

    /** Merges two edits of one lists document record by record: base is the text both started
        from, mine this process's text, theirs the file's. Records removed here are removed from
        theirs, records added here are added (in place of a removed record of the same name, else
        at the end); everything the other side added stays. Returns mine when a text does not
        parse as a lists document. */
    static juce::String mergeListTexts (const juce::String& key, const juce::String& base,
                                        const juce::String& mine, const juce::String& theirs);
};

LoudnessGlobalDocuments& getLoudnessGlobalDocuments();

} // namespace qel
