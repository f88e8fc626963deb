#pragma once

namespace qel
{

template <int Kind>
class LoudnessPresets;

/** What a preset or theme collection needs of the engine it belongs to. The engine implements it;
    LoudnessPresetEngine implements it for a plain parameter store. */
class LoudnessPresetOwner
{
public:
    virtual ~LoudnessPresetOwner() = default;

    virtual PluginParams& getPresetParams() = 0;
    /** The engine's presets collection ("Full Reset" applies its default preset). */
    virtual LoudnessPresets<0>& getPresetCollection() = 0;

    /** Resets main and structural parameters (change source 0), keeping those the exclusion names. */
    virtual void resetPresetParams (ResetExclusion exclusion);
    /** The engine's re-entrant processing lock, held while a preset is written. */
    virtual void enterPresetProcessingLock() {}
    virtual void exitPresetProcessingLock() {}
};

/** Kind 0: the presets list, kind 1: the themes list of the process's documents. The lists are not
    members: they live in LoudnessGlobalDocuments, shared by every engine. */
template <int Kind>
class LoudnessPresets
{
public:
    static_assert (Kind == 0 || Kind == 1);
    static constexpr bool isPresets = Kind == 0;

    explicit LoudnessPresets (LoudnessPresetOwner& owner);
    virtual ~LoudnessPresets();

    /** "presets" or "themes". */
    static const char* getListKey() noexcept { return isPresets ? "presets" : "themes"; }

    /** The first record named exactly name, else void. */
    juce::var findByName (const juce::String& name) const;
    /** Presets: resets the store before a record is loaded, when the user asks for it. */
    void resetBeforeLoad (const juce::var& record);
    /** Writes a record's parameters (themes: only the colours). */
    void apply (const juce::var& record, bool respectUserSettings);
    /** Presets: applies the user default preset, if any. */
    void applyDefaultPreset();
    /** 1-based index of the record matching the current values, 0 for none. */
    int findMatchingIndex();
    int getCount() const;

    /** Replace the list; the caller holds the documents mutex. */
    void setList (const juce::var& newList);
    void restoreFactoryList (LoudnessGlobalDocuments&);

    static bool presetForcesLoadPresetRanges (const juce::var& record);
    /** The parameter id of a record key for a record version and a kind (0 int, 1 float, 2 bool); -1 for none. */
    static int findParameterIdForKey (const juce::String& key, int version, int kind);
    static bool shouldSkipPresetIntParameter (int id, bool force);

    //==============================================================================
    /** A copy of the current list (its records are shared). */
    juce::Array<juce::var> getList() const;
    /** The record at a 0-based index, void when out of range. */
    juce::var getRecord (int index) const;

    /** A record of the current values of every host-visible parameter ("gainReduction" and
        "gainChangeWrite" excluded) in id order, marked "user". */
    juce::var createUserRecord (const juce::String& name) const;
    /** The record "Save as Default" stores: named "default", no "user"; themes: colours only. */
    juce::var createDefaultRecord() const;

    /** Appends a user record of the current values and synchronises the settings (modes 0 and 1). */
    void saveUserRecord (const juce::String& name, PluginGlobals& globals);
    /** Removes the record at index; false when out of range. Synchronises like saveUserRecord. */
    bool deleteRecord (int index, PluginGlobals& globals);
    /** Moves the record at from to position to; false when either is out of range. */
    bool moveRecord (int from, int to, PluginGlobals& globals);
    /** Renames the record at index in memory (nothing is saved); false when out of range. */
    bool renameRecord (int index, const juce::String& newName);

    //==============================================================================
    /** Writes records as one JSON array to an exchange file. Nothing is written for no records.
        Returns an error when the file cannot be written. */
    static juce::Result exportRecords (const juce::File& file, const juce::Array<juce::var>& records);
    /** Appends every element of an exchange file to the list and synchronises (modes 0 and 1).
        A file that does not parse or is no array logs "Failed to parse JSON data" and changes
        nothing; so does a file over the size or nesting limits. */
    juce::Result importRecords (const juce::File& file, PluginGlobals& globals);

    //==============================================================================
    int lastMatchIndex = 0;
    bool lastForcesRanges = false;
    juce::String lastName;

private:
    /** The values the last "Full Reset" left, which that record matches while it is the last one
        applied; void when it was not. */
    juce::var fullResetValues;

    LoudnessPresetOwner& owner;

    juce::var getDocumentList() const;
    void replaceRecordInList (const juce::var& original, const juce::var& replacement);
    void writeParameters (const juce::var& record, int version, bool scaleLookahead, bool respectUserSettings, bool priorityPass);
    bool matches (const juce::var& record, double window);
    bool matchesParameters (const juce::var& record, double window);
    void editList (const std::function<bool (juce::Array<juce::var>&)>& edit, PluginGlobals& globals, bool& result);
};

/** The host programs of a processor: the records of the presets list. */
struct LoudnessPresetPrograms
{
    static int getNumPrograms (const LoudnessPresets<0>&);
    static int getCurrentProgram (const LoudnessPresets<0>&);
    static juce::String getProgramName (const LoudnessPresets<0>&, int index);
    /** Loads program index (nothing for an index outside the list): reset, theme hint, apply, match. */
    static void setCurrentProgram (LoudnessPresets<0>&, LoudnessPresets<1>&, int index);
    static void changeProgramName (LoudnessPresets<0>&, int index, const juce::String& newName);
};

/** A parameter store's settings and collections, as an engine carries them: synchronises the
    settings (mode 2) and applies the default preset when constructed, flushes when destroyed. */
class LoudnessPresetEngine : public LoudnessPresetOwner
{
public:
    explicit LoudnessPresetEngine (PluginParams& params, PluginGlobalsStorage* storage = nullptr);
    ~LoudnessPresetEngine() override;

    PluginParams& getPresetParams() override { return params; }
    LoudnessPresets<0>& getPresetCollection() override { return presets; }

    PluginParams& params;
    LoudnessGlobals globals;
    LoudnessPresets<0> presets;
    LoudnessPresets<1> themes;
};

} // namespace qel
