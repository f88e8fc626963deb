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

    /** Rebuilds every value from the settings (mutex held by the caller): the stored preset and
        theme lists, the embedded shader set and legacy lists. */
    void load (juce::PropertySet&);

    /** The top-level property of a stored presets or themes document that holds the names of the
        factory list it was written beside. A document with it stores the whole list as the user
        sees it; one without it (written by earlier versions) holds the factory records followed
        by the user's own. */
    static constexpr const char* factoryNamesKey = "factoryNames";

    /** The stored value of key merged with the embedded document text defaultText.
        - A stored list with factoryNames is kept as it is, record for record and in its order;
          factory records that are new since it was written (named neither in its factoryNames nor
          in the list) are added at its end.
        - A stored list without it gives the factory records, then the stored records with "user"
          true whose names no factory record has.
        - Nothing stored, or nothing parseable, gives the factory document. */
    static juce::var mergeStoredDocument (juce::PropertySet&, const juce::String& key, const juce::String& defaultText);

    /** The document as it is written to the settings: the same properties (shared, not copied)
        plus factoryNames, the names of the factory list of factoryText. Void stays void. */
    static juce::var withFactoryNames (const juce::var& document, const juce::String& key, const juce::String& factoryText);

    /** The array under key of a lists document ({key: [...]}, or a bare array); empty when none. */
    static juce::Array<juce::var> getList (const juce::var& document, const juce::String& key);

    /** Merges two edits of one lists document record by record: base is the text both started
        from, mine this process's text, theirs the file's. Records removed here are removed from
        theirs, records added here are added (in place of a removed record of the same name, else
        at the end); everything the other side added stays. Returns mine when a text does not
        parse as a lists document. The result carries the factoryNames of mine. */
    static juce::String mergeListTexts (const juce::String& key, const juce::String& base,
                                        const juce::String& mine, const juce::String& theirs);
};

LoudnessGlobalDocuments& getLoudnessGlobalDocuments();

} // namespace qel
