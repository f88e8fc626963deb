#pragma once

namespace qel
{

/** What the preset browser needs from the page set that owns it: the hidden preset selector
    (item ids are the 1-based positions in the "presets" list), loading by id, the "Presets ..."
    button that takes the focus back, and the global settings file. */
class LoudnessPresetBrowserHost
{
public:
    virtual ~LoudnessPresetBrowserHost() = default;

    /** False when the page set has no preset selector. */
    virtual bool hasPresetSelector() const = 0;
    /** The selector's selected id, 0 when nothing is selected. */
    virtual int getSelectedPresetId() const = 0;
    virtual int getNumPresetSelectorItems() const = 0;
    /** Selects and loads a preset; ids outside the selector's range load nothing. */
    virtual void selectPresetById (int id) = 0;
    /** The "Presets ..." button, null when there is none. */
    virtual juce::Component* getPresetsButton() = 0;
    /** Takes the focus when there is no "Presets ..." button. */
    virtual juce::Component& getPageSetComponent() = 0;
    /** The engine's global settings, synchronised after a preference changes; may be null. */
    virtual PluginGlobals* getGlobalSettings() = 0;
};

/** The searchable catalogue of every preset, opened over the editor by the "Presets ..." button:
    previous, next and Full Reset buttons in the header, and the three preset-loading preferences
    in a strip at the bottom. */
class LoudnessPresetBrowser : public PluginCatalogBrowser
{
public:
    explicit LoudnessPresetBrowser (LoudnessPresetBrowserHost& pageSet);
    ~LoudnessPresetBrowser() override;

    /** Refreshes the toggles and the items and shows the catalogue. */
    void showBrowser();

    /** The items of the current "presets" list with the selected preset marked. */
    std::vector<Item> buildItems() const;

    /** One item per record of list, in list order; selectedId is the 1-based id of the current
        preset, 0 for none. */
    static std::vector<Item> buildItems (const juce::Array<juce::var>& list, int selectedId);

    /** A preset id or "categoryOrder" text as an integer: leading blanks skipped, an optional
        sign, the digits up to the first other character; 0 when there are none. */
    static int readDecimal (const juce::String& text);

    /** Re-reads the current preset, marks and selects it. */
    void markCurrentPreset();

    void resized() override;

    juce::TextButton& getPreviousButton() noexcept { return previousButton; }
    juce::TextButton& getNextButton() noexcept { return nextButton; }
    juce::TextButton& getFullResetButton() noexcept { return fullResetButton; }
    juce::ToggleButton& getResetToggle() noexcept { return resetToggle; }
    juce::ToggleButton& getVisualsToggle() noexcept { return visualsToggle; }
    juce::ToggleButton& getRangesToggle() noexcept { return rangesToggle; }

private:
    enum class Setting { resetOnPresetLoad, loadPresetVisuals, loadPresetRanges };

    void storeToggleSetting (Setting setting, juce::ToggleButton& toggle);
    void refreshToggles();
    void stepPreset (int delta);
    void loadFullReset();
    juce::String getCurrentId() const;

    LoudnessPresetBrowserHost& pageSet;
    juce::TextButton previousButton, nextButton, fullResetButton;
    juce::ToggleButton resetToggle { "Reset on preset load" },
                       visualsToggle { "Load preset visuals" },
                       rangesToggle { "Load preset ranges" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessPresetBrowser)
};

} // namespace qel
