#pragma once

namespace qel
{

/** The editor's page set: the one component that holds every control page. It owns the tab sets,
    one control per parameter, the range sliders, the selectors, the settings buttons and colour
    pickers and the visualisation, keeps the controls in step with the parameter store and lays
    out the page of the current main tab at every relayout. Components the current page does not
    place are parked off-screen.

    Built in two steps: the constructor makes the parameter controls and range sliders; the rest
    needs the interface set and is made by managerAttached. Until then synchronisation and
    relayout do nothing. It also keeps the top bar's light/dark switch and comparison-slot
    buttons, which the top-level GUI places. */
class LoudnessGuiStandard : public LoudnessGuiTab,
                            public LoudnessPresetBrowserHost,
                            public LoudnessPresetManagerHost,
                            public LoudnessListener,
                            public PluginParamsListener,
                            public juce::ChangeListener,
                            public juce::KeyListener
{
public:
    //==============================================================================
    /** A tab set: the tabs carry no content (the page set lays the page out itself); a change of
        tab stores the index and relayouts. */
    class TabSet : public juce::TabbedComponent
    {
    public:
        TabSet (LoudnessGuiStandard& owner, int& selectedIndex, juce::TabbedButtonBar::Orientation, int depth);
        void currentTabChanged (int newIndex, const juce::String&) override;
        void addPlainTab (const juce::String& name);

    private:
        LoudnessGuiStandard& owner;
        int& selectedIndex;
    };

    enum TabSetIndex { mainTabs = 0, limiterTabs, gateTabs, levelerTabs, levelerBallisticsTabs, numTabSets };
    enum SelectorKind { presetSelector = 0, themeSelector, bppSelector, firstRangeSelector };
    static constexpr int numRangeKinds = 5;

    explicit LoudnessGuiStandard (LoudnessAudioProcessor& processor);
    ~LoudnessGuiStandard() override;

    //==============================================================================
    void interfacesChanging() override;
    void interfacesChanged() override;
    void managerAttached (LoudnessInterfaceManager*) override;
    void managerDetached (LoudnessInterfaceManager*) override;

    void optimizationStateChanged (int oldState, int newState) override;

    /** Record which parameter changed; any thread, never waits (the audio thread writes
        "gainReduction" here every block). */
    void floatParameterChanged (int id, float oldValue, float newValue, bool silent) override;
    void intParameterChanged (int id, int oldValue, int newValue, bool silent) override;
    void boolParameterChanged (int id, bool oldValue, bool newValue, bool silent) override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress&, juce::Component* originatingComponent) override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    /** 0 synchronises, 1 relayouts; other commands are the editor's. */
    void handleCommandMessage (int commandId) override;

    //==============================================================================
    // Synchronisation and layout

    /** Refreshes the controls of the parameters changed since the last call, then the selectors. */
    void syncGui();
    void refreshFloatParameter (int id, float value);
    void refreshIntParameter (int id, int value);
    void refreshBoolParameter (int id, bool value);

    void updateLayout();
    void setVisualizationMaximized (bool shouldBeMaximized);
    bool isVisualizationMaximized() const noexcept { return maximized; }
    void layoutPresetBrowser();
    void openPresetManager (int index);

    //==============================================================================
    // Selectors, settings apply, colour pickers

    void fillPresetSelector();
    void fillThemeSelector();
    void reloadGlobalPresetsComboboxes();
    void updatePresets();
    void updateThemes();
    void updatePresetsButton();
    void selectPresetById (int id);
    void stepPreset (int delta);
    void applyThemeByName (const juce::String& name);
    void checkSettingsChanged();
    void applySettings();
    void discardSettings (juce::NotificationType);
    void showColourPicker (juce::Button& picker, int index, const juce::String& name);

    //==============================================================================
    LoudnessGuiComponents& getComponents() noexcept { return components; }
    LoudnessGuiRanges& getRanges() noexcept { return ranges; }
    LoudnessVisualizationArea* getVisualization() noexcept { return visualization.get(); }
    TabSet* getTabSet (int index) const noexcept { return juce::isPositiveAndBelow (index, (int) numTabSets) ? tabSets[(size_t) index].get() : nullptr; }
    bool isInitialised() const noexcept { return initialised; }
    LoudnessAudioProcessor& getProcessor() noexcept { return audioProcessor; }

    // The top bar's controls (the top-level GUI places them).
    juce::Button& getSlotButton (int index) { return *slotButtons[(size_t) juce::jlimit (0, 2, index)]; }
    juce::Button& getCopyButton() { return copyButton; }
    juce::Button& getLightDarkSwitch() { return lightDarkSwitch; }

    /** The commands the page set received (0 or 1), oldest first. */
    const std::vector<int>& getCommandLog() const noexcept { return commandLog; }

    //==============================================================================
    // The preset browser and the preset and theme manager windows

    /** Lays the preset browser out under the "Presets ..." button and shows it. */
    void openPresetBrowser();
    LoudnessPresetBrowser* getPresetBrowser() noexcept { return presetBrowser.get(); }
    /** The open manager window of a mode (0 presets, 1 themes), null when none is open. */
    LoudnessPresetManagerHolder* getManagerWindow (int mode) const noexcept;

    // The preset browser's and the managers' view of the page set.
    bool hasPresetSelector() const override { return presetSelectorBox != nullptr; }
    int getSelectedPresetId() const override;
    int getNumPresetSelectorItems() const override;
    juce::Component* getPresetsButton() override { return presetsButton; }
    juce::Component& getPageSetComponent() override { return *this; }
    PluginGlobals* getGlobalSettings() override;
    void selectThemeByIndex (int index) override;
    void fillSelector (int mode) override;
    void syncAfterDefaultChange (int mode) override;

    //==============================================================================
    /** Selected tab of each tab set: main, limiter, gate, leveler, leveler ballistics. */
    std::array<int, numTabSets> selectedTabs {};

    std::unique_ptr<juce::ComboBox> presetSelectorBox, themeSelectorBox, bppSelectorBox, uiScaleSelector, axisScaleSelector;
    std::array<std::unique_ptr<juce::ComboBox>, numRangeKinds> rangeSelectors;
    std::unique_ptr<juce::ToggleButton> velocityToggle;
    std::unique_ptr<juce::TextButton> applyButton, discardButton;
    std::array<std::unique_ptr<juce::TextButton>, 4> colourPickers;

    bool pendingPreset = false, pendingTheme = false;
    std::array<bool, numRangeKinds> pendingRangePresets {};
    int lastPresetId = 0, lastThemeId = 0;
    std::array<int, numRangeKinds> lastRangePresetIds {};

    juce::TextButton* presetsButton = nullptr;
    juce::TextButton* presetManagerButton = nullptr;
    juce::TextButton* analyzeAllButton = nullptr;

private:
    bool isVisualizationView (const juce::Component*) const;
    void recordChange();
    void requestCommand (int command);
    void createSelectors();
    void createSettingsButtons();
    void createTabSets();
    void refreshTopBarControls();
    void parkComponents();
    void colourAnalyzeAllButton();
    int getSelectedItemPosition (const juce::ComboBox&) const;
    std::unique_ptr<juce::ComboBox> makeSelector (const juce::String& name, const juce::String& nothingSelected, const juce::String& tooltip);

    LoudnessAudioProcessor& audioProcessor;
    LoudnessGuiComponents components;
    LoudnessGuiRanges ranges;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    std::unique_ptr<LoudnessVisualizationArea> visualization;

    bool initialised = false;
    bool maximized = false;
    std::array<std::unique_ptr<TabSet>, numTabSets> tabSets;

    LoudnessDirtyBits<PluginParams::numFloats> dirtyFloats;
    LoudnessDirtyBits<PluginParams::numInts> dirtyInts;
    LoudnessDirtyBits<PluginParams::numBools> dirtyBools;
    std::atomic<bool> discardRequested { false };

    LoudnessInterfaceManager* attachedManager = nullptr;
    juce::Component* mouseSource = nullptr;

    std::array<std::unique_ptr<juce::TextButton>, 3> slotButtons;
    juce::TextButton copyButton;
    juce::ToggleButton lightDarkSwitch;
    std::vector<int> commandLog;

    //==============================================================================
    // The preset browser and the preset and theme manager windows

    std::unique_ptr<LoudnessPresetBrowser> presetBrowser;
    std::array<std::unique_ptr<LoudnessPresetManagerHolder>, 2> managerWindows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessGuiStandard)
};

} // namespace qel
