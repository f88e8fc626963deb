#pragma once

namespace qel
{

/** The user preferences shared by every instance of the process. Hold mutex for every access. */
struct LoudnessUserSettings
{
    std::mutex mutex;
    int renderBPP = 0;
    bool velocitySensitiveKnobs = false;
    bool resetOnPresetLoad = false;
    bool loadPresetVisuals = false;
    bool loadPresetRanges = false;
    juce::String scaleFactorAxis { "100%" };
    juce::String meterFilename, panelFilename, sliderFilename, backgroundFilename;
    bool meterExternal = false, panelExternal = false, sliderExternal = false, backgroundExternal = false;
    juce::String exportDirectory;
    juce::String exportPattern { "%filename%-optimized" };
};

LoudnessUserSettings& getLoudnessUserSettings();

/** The product's part of the global settings file: the preferences, the user presets, themes and
    default preset, and the range-preset lists of one engine.

    The engine passes its parameter store; range presets read and write it. The percentile range
    entries need the engine's loudness histograms: the engine overrides learnPercentileRange and
    percentileRangeMatches. */
class LoudnessGlobals : public PluginGlobals,
                        public LoudnessInterfaceObserver
{
public:
    enum RangeKind
    {
        rangeSource = 0,
        rangeTarget = 1,
        rangeVisual = 2,
        rangeReferenceSpl = 3,
        rangeTargetSpl = 4
    };

    explicit LoudnessGlobals (PluginParams& owner, PluginGlobalsStorage* storage = nullptr);
    ~LoudnessGlobals() override;

    void readSettings (juce::PropertySet&) override;
    void writeSettings (juce::PropertySet&) override;
    /** "presets" and "themes" are merged record by record; every other key keeps this process's value. */
    juce::String mergeChangedSetting (const juce::String& key, const juce::String& base,
                                      const juce::String& mine, const juce::String& theirs) override;

    /** Stores the user default preset record and synchronises (mode 0). */
    void setDefaultPreset (const juce::var& record);
    void clearDefaultPreset();

    static void readUserSettings (juce::PropertySet&);
    static void writeUserSettings (juce::PropertySet&);
    static void setExportPattern (const juce::String&);
    /** A void value is written as an empty text, any other as its multi-line JSON text. */
    static void writeJsonSetting (juce::PropertySet&, const juce::String& key, const juce::var& value);

    //==============================================================================
    /** The entry at index of a kind's list, void when there is none. */
    juce::var getRangePreset (int index, int kind) const;
    /** Writes the kind's parameters from an entry (change source 0). */
    void applyRangePreset (const juce::var& entry, int kind);
    /** 1-based index of the first entry matching the current parameters, 0 for none. */
    int findMatchingRangePreset (int kind);
    /** The entry's "spl", 83 when absent. */
    static double getPresetSpl (const juce::var& entry);
    bool isManualRange() const noexcept { return manualRange; }
    /** Forgets that the visual range is user-defined (a main parameter reset does this). */
    void clearManualRange() noexcept { manualRange = false; }

    PluginParams& getOwner() const noexcept { return owner; }

protected:
    /** Sets the engine's range table from the Source histograms at the percentiles lo and hi (0..1). */
    virtual void learnPercentileRange (double lo, double hi) { juce::ignoreUnused (lo, hi); }
    /** Whether, for some channel, the loudness at lo and hi lies within 0.01 of the source range. */
    virtual bool percentileRangeMatches (double lo, double hi, float sourceMin, float sourceMax)
    {
        juce::ignoreUnused (lo, hi, sourceMin, sourceMax);
        return false;
    }

private:
    struct RangeEntry
    {
        juce::String key;
        juce::String embeddedText;
        juce::var value;
    };

    PluginParams& owner;
    mutable std::mutex rangeMutex;
    std::array<RangeEntry, 5> ranges;
    bool manualRange = false;

    juce::var getRangeList (int kind) const;
};

} // namespace qel
