#pragma once

namespace qel
{

class LoudnessGuiStandard;

/** What every control page stands on: the page component with its registry of named components,
    the pooled FlexBox layout with the row margins, the code of the page being laid out, the
    controls that several pages share (loudness-type selector, channel-link button, output-type
    toggles, threshold-link and theme edit buttons), the shared page top and the visualisation
    group, and the table model of the Update page.

    Page functions address the page set (guiStandard of the interface row): the components they
    create or look up live in its registry and are children of its page component. */
class LoudnessGuiTab : public LoudnessGuiComponentManager,
                       public juce::TableListBoxModel
{
public:
    enum PageCode
    {
        pageNone = 0,
        pageCompression = 1,
        pageLoudness = 10,
        pageLimiter = 11,
        pageVisualization = 12,
        pageTheme = 13,
        pageSettings = 14,
        pageUpdate = 15,
        pageAbout = 16
    };

    static constexpr int numBoxes = 1024;

    LoudnessGuiTab();
    ~LoudnessGuiTab() override;

    /** Creates the shared controls; once per page set, after the interface set is in place. */
    void setup();

    /** "Normal", "Bypass" and "Delta" show the output type; nothing before setup. */
    void syncOutputTypeButtons (int outputType);

    juce::Rectangle<float> getGroupContentArea (const juce::Component& frame, int style) const;
    void layoutInGroup (juce::FlexBox& box, const juce::String& groupName, int style);
    void layoutOverGroup (juce::FlexBox& box, const juce::String& groupName, float dy);
    static void setIconText (juce::Button& button, const juce::String& iconName);

    /** The options the pages' popup menus are shown with: at the target (or at the mouse), inside
        the enclosing page so that the menu stays in the editor. */
    juce::PopupMenu::Options getPopupMenuOptions (juce::Component* target);

    //==============================================================================
    // Shared groups and rows

    /** The common top of a page: the main tab bar, and with the group row the "Presets",
        "Loudness type" and "Output type" frames. */
    juce::FlexBox& getPageTop (bool withGroupRow);

    /** Lays out the "Visualization" group and returns the visualisation's view area. */
    juce::Rectangle<float> layoutVisualizationGroup();
    void setupVisualizerButtons (const juce::String& groupName);
    void getRowVisualizationRange (juce::Rectangle<float>& area);
    void getColumnThreshold (juce::Rectangle<float>& area);
    void getColumnRatioMaxRange (juce::Rectangle<float>& area);

    //==============================================================================
    // Page builders, one per main tab

    void layoutPageCompression();
    void layoutPageLoudness();
    void layoutPageLimiter();
    void layoutPageVisualization();
    void layoutPageTheme();
    void layoutPageSettings();
    void layoutPageUpdate();
    void layoutPageAbout();

    //==============================================================================
    // Compression, Loudness and Limiter pages

    juce::FlexBox& getGroupPresets();
    juce::FlexBox& getRowPresets();
    juce::FlexBox& getGroupLoudnessType();
    /** The loudness-type row: selector, weighting selector (when asked for and it applies), channel
        link, and the window-duration or integrated-reset button of the kind. */
    juce::FlexBox& getRowLoudnessType (bool withWeighting);
    juce::FlexBox& getGroupOutputType();
    /** Places the "Dynamics" header controls on the group's title line, right-aligned. */
    void setupDynamicsButtons();
    juce::FlexBox& getGroupDynamics();
    /** A two-slider range row labelled with the short name of the lower parameter. */
    juce::FlexBox& getRowRange (int lowerId, juce::Slider* lower, juce::Slider* range, juce::Slider* upper,
                                juce::Component* learnToggle, juce::Component* extra, const juce::String& unit);
    juce::FlexBox& getRowTargetRange();
    juce::FlexBox& getColumnAttackRelease (bool isAttack, bool gateView);
    juce::FlexBox& getColumnRate();
    juce::FlexBox& getColumnLookahead();
    juce::FlexBox& getColumnKnee();
    juce::FlexBox& getColumnDryWet();
    juce::FlexBox& getColumnGain (int floatId);

    /** The "lookaheadMsV2" slider takes its host range, and is enabled while there is a look-ahead
        budget and a look-ahead mode. */
    void refreshLookaheadSlider();
    /** Appends the window-duration button of a kind (momentary, short term, RMS) to a row. */
    void setupWindowDuration (juce::FlexBox& row, int kind);
    /** Appends the integrated-loudness reset button to a row. */
    void setupIntegratedResetButton (juce::FlexBox& row);
    /** A popup menu holding the page's label and slider; they come back to the page when it closes. */
    void showParameterPopup (juce::Slider& slider, juce::Label& label, const juce::String& suffix, juce::Component* target);

    juce::FlexBox& getGroupDetectorEQ();
    juce::FlexBox& getRowDetectorEQMonitor();
    juce::FlexBox& getRowDetectorEQTrimMix();
    juce::FlexBox& getRowDetectorEQLowPass();
    juce::FlexBox& getRowDetectorEQMidBand();
    juce::FlexBox& getRowDetectorEQHighPass();
    juce::FlexBox& getRowAdaptiveGeneral();
    juce::FlexBox& getRowAdaptiveThreshold();

    juce::FlexBox& getGroupLimiter();
    juce::FlexBox& getRowLimiterThreshold();
    juce::FlexBox& getRowLimiterCeiling();
    juce::FlexBox& getRowLimiterLookahead();
    /** The "Gain compensation" group's column; (re)configures its controls. */
    juce::FlexBox& getGroupCompressorCompensation();
    void setupCompensationSlider (juce::Slider& slider, const juce::String& unit);
    void syncCompensationActionButton (juce::TextButton& button);
    /** The unit of the loudness that compensation learning measures. */
    juce::String getCompensationUnit() const;
    /** Suffixes, tooltips and link buttons of the six per-kind limiters; once per page set. */
    void setupPageLimiting();

    //==============================================================================
    // Visualization and Settings pages, popup menus

    /** Shows a menu asynchronously with the theme's look-and-feel 1, next to the target (at the
        mouse position without one), inside the enclosing page; the menu's result is ignored, its
        items act by themselves. A page set going away dismisses the menus it still shows. */
    void showPopupMenu (juce::PopupMenu& menu, juce::Component* target);

    /** The visualiser and snapshots menus open at the mouse position; the argument is not used. */
    void triggerVisualizerPopupMenu (juce::Component* unused = nullptr);
    void triggerSnapshotsPopupMenu (juce::Component* unused = nullptr);
    /** The dynamics menu opens next to anchor (at the mouse position when it is null). */
    void triggerDynamicsPopupMenu (juce::Component* anchor);

    /** One-time wiring of the bits-per-pixel selector and the visualisation group's menu buttons. */
    void setupPageVisualization();
    /** One-time wiring of the velocity toggle and the two scale selectors. */
    void setupPageSettings();

    juce::FlexBox& getGroupVisualizer();
    juce::FlexBox& getRowVisualizerGeneral();
    juce::FlexBox& getRowDeltaField();
    juce::FlexBox& getRowShaderParams();
    juce::FlexBox& getRowPanelParams();
    juce::FlexBox& getRowVisualizerOptions();
    juce::FlexBox& getRowHistoryTime();

    juce::FlexBox& getGroupSettingsGeneral();
    juce::FlexBox& getGroupSettingsLatency();
    juce::FlexBox& getRowBpm();
    juce::FlexBox& getRowDither();
    juce::FlexBox& getRowInterfaceOptions();
    juce::FlexBox& getRowBlockSize();
    juce::FlexBox& getRowLookaheadBudget();
    juce::FlexBox& getRowDelayCompensation();
    juce::FlexBox& getRowSettingsButtons();

    /** Closes the menus this page still shows (none: nothing happens). */
    void dismissOpenMenus();

    //==============================================================================
    // Theme, Update and About pages

    /** The theme's four texture slots, in the order of the Theme page's rows. */
    enum TextureSlot { texturePanel = 0, textureMeter, textureSlider, textureBackground, numTextureSlots };

    juce::FlexBox& getGroupThemeColors();
    juce::FlexBox& getRowThemeColor (juce::Button& colourButton, int redId, int greenId, int blueId);
    juce::FlexBox& getGroupThemeTextures();
    juce::FlexBox& getRowTexturesPanel();
    juce::FlexBox& getRowTexturesMeter();
    juce::FlexBox& getRowTexturesSlider();
    juce::FlexBox& getRowTexturesBackground();
    /** "Browse ...": a chosen image file becomes the slot's texture; cancelling changes nothing. */
    void browseTexture (int slot);
    /** "Close": the slot goes back to its built-in texture. */
    void closeTexture (int slot);
    /** The name a texture row shows for a stored path: its last component, read with either slash. */
    static juce::String getTextureFileName (const juce::String& path);
    /** Asks for a texture file; empty optional when cancelled. Null: the native file chooser. */
    std::function<std::optional<juce::File>()> chooseTextureFile;

    /** A table without behaviour of its own: the tab is its model. */
    class UpdateTable : public juce::TableListBox
    {
    public:
        using juce::TableListBox::TableListBox;
    };

    juce::FlexBox& getRowUpdateButtons();
    /** The web-site and documentation links (Update and About pages). */
    juce::FlexBox& getRowLinks();
    void checkForUpdates();
    /** The fetch a check runs; null: the update service. */
    LoudnessUpdateChecker::Fetch updateFetch;
    static juce::String getUpdateCellText (const UpdateFeedEntry& entry, int columnId);
    UpdateTable* getUpdateTable() noexcept { return updateTable.get(); }

    void setupAboutImages();
    void reloadLogoImage();
    juce::FlexBox& getGroupAbout();
    juce::FlexBox& getRowAboutDescription();
    juce::FlexBox& getRowAboutCopyright();
    juce::FlexBox& getRowAboutImages();
    juce::ImageComponent* getLogoComponent() noexcept { return logoComponent.get(); }
    juce::ImageComponent* getVstBadgeComponent() noexcept { return vstBadgeComponent.get(); }
    juce::ImageComponent* getAsioBadgeComponent() noexcept { return asioBadgeComponent.get(); }

    //==============================================================================
    int getNumRows() override { return (int) updateEntries.size(); }
    void paintRowBackground (juce::Graphics&, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics&, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    juce::Component* refreshComponentForCell (int rowNumber, int columnId, bool isRowSelected, juce::Component* existing) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    int getColumnAutoSizeWidth (int columnId) override;

    //==============================================================================
    const juce::FlexItem::Margin groupMargin { 2.0f, 2.0f, 2.0f, 2.0f };
    const juce::FlexItem::Margin controlMargin { 2.0f, 2.0f, 0.0f, 2.0f };
    const juce::FlexItem::Margin lowerValueMargin { 2.0f, 0.0f, 0.0f, 2.0f };
    const juce::FlexItem::Margin rangeMargin { 2.0f, 3.0f, 0.0f, 0.0f };
    const juce::FlexItem::Margin upperValueMargin { 2.0f, 0.0f, 0.0f, 0.0f };

    FlexBoxPool flexBoxPool { (size_t) numBoxes };

    std::unique_ptr<juce::ToggleButton> outputNormalButton, outputBypassButton, outputDeltaButton;
    std::unique_ptr<juce::ComboBox> loudnessTypeSelector;
    juce::TextButton* channelLinkButton = nullptr;
    juce::TextButton* thresholdLinkButton = nullptr;
    juce::TextButton* themeEditButton = nullptr;
    std::vector<UpdateFeedEntry> updateEntries;
    int pageCode = pageNone;

protected:
    /** The page set whose components the page functions place. */
    LoudnessGuiStandard& getPageSet();

private:
    /** A page of the first six tabs: page top, the "Visualization" group over the rest. */
    void layoutPageWithVisualization (int code, bool withGroupRow);
    void layoutPageWithoutVisualization (int code);
    int getCurrentKind() const;

    //==============================================================================
    // Compression, Loudness and Limiter pages

    /** A label item of the given width, centred text, for a column's top. */
    juce::FlexBox& getColumnWithLabel (const juce::String& text, juce::Slider* slider, const juce::String& suffix);
    juce::FlexBox& getColumnWithSelector (int intId, std::initializer_list<int> sliderIds, const juce::String& suffix);

    //==============================================================================
    // Visualization and Settings pages, popup menus

    /** makeLabelItem of the page set, the label showing its text. */
    juce::FlexItem makeTextLabelItem (const juce::String& text, float width, const juce::String& extraName);
    /** A label, a slider per float id and a control margin each: the rows of three sliders. */
    juce::FlexBox& makeSliderRow (const juce::String& label, std::initializer_list<int> floatIds);
    /** The block-size and look-ahead rows: the slider of the selected unit, then the unit selector. */
    juce::FlexBox& makeUnitRow (const juce::String& label, const juce::String& extraName, int unitsId,
                                std::array<int, 4> floatIds);
    /** Lays a box out inside a group frame: x + 8, y + 16, width w - 16, height h. */
    void layoutInGroupFrame (juce::FlexBox& box, const juce::String& groupName);

    int openMenuCount = 0;

    //==============================================================================
    // Theme, Update and About pages

    juce::FlexBox& getTextureRow (int slot);
    juce::Colour getUpdateOddRowColour();
    juce::Font getUpdateFont();

    std::unique_ptr<UpdateTable> updateTable;
    std::unique_ptr<juce::ImageComponent> logoComponent, vstBadgeComponent, asioBadgeComponent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessGuiTab)
};

} // namespace qel
