/*
 * Builds the controls that several pages share and places the page top and the visualisation group
 * through pooled FlexBoxes. Components come from the page set, and values are read from and
 * written to the engine. A layout call records the page code, gives the group frames their bounds
 * through one outer column, then reads the visualisation frame's bounds back. From that rectangle
 * the columns, range row and peak meter are cut one after another, and what is left becomes the
 * view area. Setup must run before the shared buttons are used, and the frames must have bounds
 * before anything is placed inside or over them.
 */
namespace qel
{

namespace
{
    constexpr float rowHeight = 22.0f;
    constexpr float iconButtonWidth = 60.0f;

    // The two raster tests overlap: 2 and 6 are histogram and delta at once, 1 and 5 only
    // histogram, 4 only delta. Callers therefore test them separately.
    bool isHistogramRaster (int raster) noexcept { return raster == 1 || raster == 2 || raster == 5 || raster == 6; }
    bool isDeltaRaster (int raster) noexcept { return raster == 2 || raster == 4 || raster == 6; }

    // An empty item acts as a fixed spacer; it has the row height so that it lines up with the
    // controls beside it.
    void addGap (juce::FlexBox& row, float width)
    {
        row.items.add (juce::FlexItem().withWidth (width).withHeight (rowHeight));
    }
}

//==============================================================================
LoudnessGuiTab::LoudnessGuiTab() = default;

// The selector and toggles are owned here and detach from their parent component when destroyed.
// The channel-link, threshold-link and theme buttons are pointers borrowed from the page set's
// registry, so they must not be deleted here.
LoudnessGuiTab::~LoudnessGuiTab()
{
    updateEntries.clear();
    loudnessTypeSelector.reset();
    outputNormalButton.reset();
    outputBypassButton.reset();
    outputDeltaButton.reset();
}

// Prefers the explicitly assigned page set; without one, this object must itself be the page set,
// which the cast finds out. Callers may rely on a valid reference only once one of the two holds.
LoudnessGuiStandard& LoudnessGuiTab::getPageSet()
{
    if (guiStandard != nullptr)
        return *guiStandard;
    auto* self = dynamic_cast<LoudnessGuiStandard*> (this);
    jassert (self != nullptr); // a tab other than the page set needs the interface set first
    return *self;
}

// The selector wins over the stored parameter. With no selector, or nothing selected (id 0), the
// helper is expected to give a negative kind and the engine's loudness type decides; without an
// engine that type is 0.
int LoudnessGuiTab::getCurrentKind() const
{
    const int type = engine != nullptr ? engine->getInt (pageParams().ints.loudnessTypeV2) : 0;
    const int selected = loudnessTypeSelector != nullptr ? loudnessTypeSelector->getSelectedId() : 0;
    const int kind = pagemaths::getKindOfSelectorId (selected);
    return kind >= 0 ? kind : (int) LoudnessParams::getLoudnessTypeKind ((LoudnessWindowType) type);
}

//==============================================================================
void LoudnessGuiTab::setup()
{
    auto& page = getPageSet();
    // The callbacks below keep this reference after setup returns, so the parameter ids must
    // outlive the controls.
    const auto& ids = pageParams();

    // Loudness-type selector: items by kind, id = kind + 1.
    loudnessTypeSelector = PluginGuiParameterComponents::createComboBox();
    loudnessTypeSelector->setTooltip ("Loudness type used to calculate gain envelope. Channel linked types integrate the input signal "
                                      "across all channels. Split processes each channel independently.");
    // The array order is the menu order, not the kind order: "LUFS Integrated" is third but has
    // kind 5, hence id 6. The offset of one is needed because a ComboBox reserves id 0 for
    // "nothing selected".
    const std::pair<const char*, int> kinds[] { { "LUFS Momentary", 0 }, { "LUFS Short-Term", 1 }, { "LUFS Integrated", 5 },
                                                { "RMS", 2 }, { "Peak", 4 }, { "True Peak", 3 } };
    for (const auto& [text, kind] : kinds)
        loudnessTypeSelector->addItem (text, kind + 1);
    loudnessTypeSelector->addSeparator();
    page.addAndMakeVisible (*loudnessTypeSelector);
    // The engine is tested when the callback runs, not when it is installed, so a selection made
    // without an engine changes no parameter. The current type goes into the calculation along
    // with the selected id.
    loudnessTypeSelector->onChange = [this, &ids]
    {
        if (engine == nullptr)
            return;
        const int current = engine->getInt (ids.ints.loudnessTypeV2);
        engine->setInt (ids.ints.loudnessTypeV2, pagemaths::getLoudnessTypeForSelection (loudnessTypeSelector->getSelectedId(), current));
    };

    // Channel link: keeps the kind, flips the linked flag.
    channelLinkButton = &page.getIconButton ("<link_off>", "channelLink");
    channelLinkButton->setTooltip ("Enable/disable channel-link");
    channelLinkButton->onClick = [this, &ids]
    {
        if (engine == nullptr)
            return;
        const int current = engine->getInt (ids.ints.loudnessTypeV2);
        const int selected = loudnessTypeSelector != nullptr ? loudnessTypeSelector->getSelectedId() : 0;
        engine->setInt (ids.ints.loudnessTypeV2, pagemaths::getLoudnessTypeWithLinkToggled (selected, current));
    };

    // Output-type toggles.
    const auto makeToggle = [&page] (const char* text)
    {
        auto b = std::make_unique<juce::ToggleButton> (text);
        b->setTooltip ("Output type. Determines the type of output signal.");
        b->changeWidthToFitText();
        // A shared radio group makes JUCE switch off the sibling toggles when one is switched on.
        // This works only among children of the same parent, which is why all three are added to
        // the page.
        b->setRadioGroupId (2);
        page.addAndMakeVisible (*b);
        return b;
    };
    outputNormalButton = makeToggle ("Normal");
    outputBypassButton = makeToggle ("Bypass");
    outputDeltaButton = makeToggle ("Delta");

    // The new type depends on both the clicked button and the current type. The toggles are then
    // set from the value read back from the engine, so they show what it holds even where that
    // differs from the button clicked.
    const auto onOutputClick = [this, &ids] (int button)
    {
        if (engine == nullptr)
            return;
        const int current = engine->getInt (ids.ints.outputType);
        engine->setInt (ids.ints.outputType, pagemaths::getOutputTypeAfterClick (button, current));
        syncOutputTypeButtons (engine->getInt (ids.ints.outputType));
    };
    // Each handler stores its own copy of the lambda, because the local one is gone when setup
    // returns.
    outputNormalButton->onClick = [onOutputClick] { onOutputClick (0); };
    outputBypassButton->onClick = [onOutputClick] { onOutputClick (1); };
    outputDeltaButton->onClick = [onOutputClick] { onOutputClick (2); };

    setupPageLimiting();

    // Threshold link of the limiter.
    thresholdLinkButton = &page.getKeyedIconButton ("Threshold link", "<sync_disabled>", "");
    thresholdLinkButton->setTooltip ("Threshold-link. If enabled, limiter threshold+ceiling will be linked.");
    thresholdLinkButton->onClick = [this, &ids]
    {
        if (engine != nullptr)
            engine->setBool (ids.bools.thresholdLink, ! engine->getBool (ids.bools.thresholdLink));
    };
    // The button was created with the unlinked icon, so a link that is already on has to be shown
    // here.
    if (engine != nullptr)
        setIconText (*thresholdLinkButton, engine->getBool (ids.bools.thresholdLink) ? "<sync>" : "<sync_disabled>");

    setupPageVisualization();

    // The theme page's button to the theme manager.
    themeEditButton = &page.getIconButton ("<edit>", "theme");
    themeEditButton->setTooltip ("Open Preset Manager");
    themeEditButton->onClick = [this] { getPageSet().openPresetManager (1); };

    setupAboutImages();
    setupPageSettings();
}

// Setting the states without notification keeps this from triggering the click handlers, which
// would write to the engine again. A value outside 0 to 2 leaves all three toggles off.
void LoudnessGuiTab::syncOutputTypeButtons (int outputType)
{
    if (outputNormalButton == nullptr || outputBypassButton == nullptr || outputDeltaButton == nullptr)
        return;
    outputNormalButton->setToggleState (outputType == 0, juce::dontSendNotification);
    outputBypassButton->setToggleState (outputType == 1, juce::dontSendNotification);
    outputDeltaButton->setToggleState (outputType == 2, juce::dontSendNotification);
}

juce::Rectangle<float> LoudnessGuiTab::getGroupContentArea (const juce::Component& frame, int style) const
{
    return pagemaths::getGroupContentArea (frame.getBounds(), style);
}

// Reads the frame's current bounds, so the page column that positions the frame must have been
// laid out first; otherwise the box is fitted to an outdated rectangle.
void LoudnessGuiTab::layoutInGroup (juce::FlexBox& box, const juce::String& groupName, int style)
{
    box.performLayout (getGroupContentArea (getPageSet().getGroup (groupName, ""), style));
}

// Works like layoutInGroup but uses the strip over the frame, with dy passed on as the vertical
// offset.
void LoudnessGuiTab::layoutOverGroup (juce::FlexBox& box, const juce::String& groupName, float dy)
{
    box.performLayout (pagemaths::getOverGroupArea (getPageSet().getGroup (groupName, "").getBounds(), dy));
}

void LoudnessGuiTab::setIconText (juce::Button& button, const juce::String& iconName)
{
    button.setButtonText (getIconGlyph (iconName));
}

juce::PopupMenu::Options LoudnessGuiTab::getPopupMenuOptions (juce::Component* target)
{
    auto options = juce::PopupMenu::Options();
    if (target != nullptr)
    {
        options = options.withTargetComponent (target);
    }
    else
    {
        // Without a target, a zero-sized rectangle at the pointer makes the menu open right there.
        const auto mouse = juce::Desktop::getMousePosition();
        options = options.withTargetScreenArea ({ mouse.x, mouse.y, 0, 0 });
    }

    juce::Component* parent = nullptr;
    if (target != nullptr)
    {
        // Climbs from the target's parent to the nearest enclosing page and stops at the first
        // match. The target itself is not considered. If no ancestor is a page, its direct parent
        // serves, and as a last resort this tab.
        for (auto* c = target->getParentComponent(); c != nullptr && parent == nullptr; c = c->getParentComponent())
            if (dynamic_cast<LoudnessGuiComponentManager*> (c) != nullptr)
                parent = c;
        if (parent == nullptr)
            parent = target->getParentComponent();
    }
    if (parent == nullptr)
        parent = this;

    return options.withParentComponent (parent);
}

//==============================================================================
juce::FlexBox& LoudnessGuiTab::getPageTop (bool withGroupRow)
{
    // Returns the column without laying it out, so that callers can append their own content
    // first. Nested boxes come from the pool because a FlexItem only points to its box, which must
    // still exist when performLayout runs. With tabs the top needs 27 + 8 = 35 pixels; the group
    // row adds 52 + 4 of margin + 8, giving 99.
    auto& page = getPageSet();
    auto& column = flexBoxPool.acquire (juce::FlexBox::Direction::column);

    if (auto* tabs = page.getTabSet (LoudnessGuiStandard::mainTabs))
        column.items.add (juce::FlexItem (flexBoxPool.acquireWithItem (*tabs)).withHeight (27.0f));
    column.items.add (juce::FlexItem().withHeight (8.0f));

    if (withGroupRow)
    {
        auto& row = flexBoxPool.acquire (juce::FlexBox::Direction::row);
        // The second number is the share of the width: in a row 700 wide, 1.5 : 1 : 1 gives 300,
        // 200 and 200.
        const std::pair<const char*, float> groups[] { { "Presets", 1.5f }, { "Loudness type", 1.0f }, { "Output type", 1.0f } };
        for (const auto& [name, grow] : groups)
            row.items.add (juce::FlexItem (page.getGroup (name, "")).withMinHeight (52.0f).withFlex (grow));
        column.items.add (juce::FlexItem (row).withMinHeight (52.0f).withMargin (groupMargin));
        column.items.add (juce::FlexItem().withHeight (8.0f));
    }

    return column;
}

// Each step below shortens the same rectangle, so their order fixes the geometry: the columns go
// first, the range row gets what they leave, then the meter. Without an engine it returns early,
// before the helpers that use the engine unchecked, and the visualisation keeps its previous view
// area.
juce::Rectangle<float> LoudnessGuiTab::layoutVisualizationGroup()
{
    auto& page = getPageSet();
    const auto& ids = pageParams();

    auto& frame = page.getGroup ("Visualization", "");
    setupVisualizerButtons ("Visualization");

    auto area = pagemaths::getVisualizationGroupArea (frame.getBounds().toFloat());
    if (engine == nullptr)
        return area;

    const int dynamics = engine->getInt (ids.ints.dynamicsType);
    // Only the Compression page shows these columns. Dynamics type 0 shows none, 5 the threshold
    // alone, and 1 to 4 both.
    if (dynamics != 0 && pageCode == pageCompression)
    {
        getColumnThreshold (area);
        if (dynamics != 5)
            getColumnRatioMaxRange (area);
    }

    getRowVisualizationRange (area);

    if (page.analyzeAllButton != nullptr)
        setIconText (*page.analyzeAllButton, engine->getBool (ids.bools.analyzeAll) ? "<layers>" : "<layers_clear>");

    // The meter must take its strip before the view area is set, or the two would overlap. With
    // the meter hidden, the view keeps that space.
    auto* visualization = page.getVisualization();
    if (engine->getBool (ids.bools.showPeakMeter) && visualization != nullptr)
        flexBoxPool.acquireWithItem (visualization->getMeter()).performLayout (pagemaths::takePeakMeter (area));

    if (visualization != nullptr)
        visualization->setViewArea (area);
    return area;
}

void LoudnessGuiTab::setupVisualizerButtons (const juce::String& groupName)
{
    auto& page = getPageSet();
    auto& controls = page.getComponents();
    const auto& ids = pageParams();
    // Without an engine the raster counts as 0, neither histogram nor delta, so the row holds just
    // the range selector, if there is one, and the settings button. Raster 2 on the Compression
    // page instead gives histogram hold, the two range toggles, snapshots and settings.
    const int raster = engine != nullptr ? engine->getInt (ids.ints.rasterType) : 0;

    auto& row = flexBoxPool.acquire (juce::FlexBox::Direction::row);
    row.justifyContent = juce::FlexBox::JustifyContent::flexEnd;
    // This stretching item takes up the spare width and pushes the buttons to the right edge.
    row.items.add (juce::FlexItem().withFlex (1.0f).withHeight (rowHeight));

    const auto addToggle = [&] (int boolId)
    {
        if (auto* t = controls.getToggle (boolId))
        {
            row.items.add (juce::FlexItem (*t).withWidth ((float) getPreferredButtonWidth (*t)).withHeight (rowHeight));
            addGap (row, 8.0f);
        }
    };

    if (pageCode != pageVisualization && isHistogramRaster (raster))
        addToggle (ids.bools.histogramHold);

    if (isDeltaRaster (raster))
    {
        addToggle (ids.bools.rangeAuto);
        addToggle (ids.bools.rangePerPanel);
    }
    else if (auto& visual = page.rangeSelectors[(size_t) LoudnessGlobals::rangeVisual]; visual != nullptr)
    {
        row.items.add (juce::FlexItem (*visual).withWidth ((float) getPreferredComboBoxWidth (*visual)).withHeight (rowHeight));
        addGap (row, 8.0f);
    }

    if (isHistogramRaster (raster))
    {
        auto& snapshots = page.getIconButton ("<layers>", "viz");
        snapshots.setTooltip ("Snapshot settings");
        row.items.add (juce::FlexItem (snapshots).withWidth (iconButtonWidth).withHeight (rowHeight));
        addGap (row, 8.0f);
    }

    auto& settings = page.getIconButton ("<settings>", "viz");
    settings.setTooltip ("Visualization settings");
    row.items.add (juce::FlexItem (settings).withWidth (iconButtonWidth).withHeight (rowHeight));
    addGap (row, 8.0f);

    // The frame goes behind its siblings so that it does not cover the buttons laid over it.
    page.getGroup (groupName, "").toBack();
    layoutOverGroup (row, groupName, -6.0f);
}

// Needs a non-null engine. Peak types use the dBFS threshold and the others the LUFS one; these
// are separate parameters, so the slider and its unit are chosen anew at each layout.
void LoudnessGuiTab::getColumnThreshold (juce::Rectangle<float>& area)
{
    auto& page = getPageSet();
    const auto& ids = pageParams();
    const int type = engine->getInt (ids.ints.loudnessTypeV2);

    auto& label = page.getLabel ("Threshold", "");
    label.setJustificationType (juce::Justification::centred);

    auto& column = flexBoxPool.acquire (juce::FlexBox::Direction::column);
    column.alignItems = juce::FlexBox::AlignItems::flexEnd;
    column.items.add (juce::FlexItem (label).withWidth (90.0f).withHeight (rowHeight).withMargin (groupMargin));

    if (auto* slider = page.getComponents().getSlider (loudness_memory::isPeakType (type) ? ids.floats.thresholdDBFS : ids.floats.thresholdLUFS))
    {
        column.items.add (juce::FlexItem (*slider).withFlex (1.0f).withWidth (90.0f).withMargin (groupMargin));
        slider->setTextValueSuffix (juce::String::fromUTF8 (getLoudnessTypeUnit (type)));
    }

    column.performLayout (pagemaths::takeThresholdColumn (area));
}

// Needs a non-null engine. The dynamics type is split in two ways: 1 and 2 compress while 3 and 4
// expand, and 1 and 3 work downward while 2 and 4 work upward. Type 3, for example, combines the
// expansion ratio with the negative maximum range.
void LoudnessGuiTab::getColumnRatioMaxRange (juce::Rectangle<float>& area)
{
    auto& page = getPageSet();
    auto& controls = page.getComponents();
    const auto& ids = pageParams();
    const int dynamics = engine->getInt (ids.ints.dynamicsType);
    const int type = engine->getInt (ids.ints.loudnessTypeV2);

    auto& ratioLabel = page.getLabel ("Ratio", "");
    auto& rangeLabel = page.getLabel ("Max Range", "");
    ratioLabel.setJustificationType (juce::Justification::centred);
    rangeLabel.setJustificationType (juce::Justification::centred);

    auto& column = flexBoxPool.acquire (juce::FlexBox::Direction::column);
    column.alignItems = juce::FlexBox::AlignItems::flexEnd;

    const auto addSlider = [&] (juce::Slider& slider)
    {
        column.items.add (juce::FlexItem (slider).withFlex (1.0f).withWidth (90.0f).withMaxHeight (117.0f).withMargin (groupMargin));
    };

    const bool compression = dynamics == 1 || dynamics == 2;
    const bool expansion = dynamics == 3 || dynamics == 4;
    if (compression || expansion)
    {
        column.items.add (juce::FlexItem().withWidth (90.0f).withHeight (4.0f));
        column.items.add (juce::FlexItem (ratioLabel).withWidth (90.0f).withHeight (rowHeight).withMargin (groupMargin));
        if (auto* ratio = controls.getSlider (compression ? ids.floats.ratioCompress : ids.floats.ratioExpand))
        {
            // The formatter and parser must be exchanged as a pair, or typed text would be read in
            // the other notation.
            if (compression)
            {
                ratio->textFromValueFunction = [] (double v) { return formatRatio (v); };
                ratio->valueFromTextFunction = [] (const juce::String& t) { return parseRatio (t); };
            }
            else
            {
                ratio->textFromValueFunction = [] (double v) { return formatInverseRatio (v); };
                ratio->valueFromTextFunction = [] (const juce::String& t) { return parseInverseRatio (t); };
            }
            // Replacing the text function does not refresh a JUCE slider's text box, so the new
            // format has to be applied explicitly.
            ratio->updateText();
            addSlider (*ratio);
        }
    }

    const bool downward = dynamics == 1 || dynamics == 3;
    const bool upward = dynamics == 2 || dynamics == 4;
    if (downward || upward)
    {
        column.items.add (juce::FlexItem (rangeLabel).withWidth (90.0f).withHeight (rowHeight).withMargin (groupMargin));
        if (auto* range = controls.getSlider (downward ? ids.floats.maxRangeNegative : ids.floats.maxRangePositive))
        {
            range->setTextValueSuffix (juce::String::fromUTF8 (getLoudnessTypeUnit (type)));
            addSlider (*range);
        }
    }

    column.performLayout (pagemaths::takeRatioColumn (area));
}

// Needs a non-null engine. The row appears for a manual range, or for a delta raster whose
// automatic range is off; otherwise the area stays untouched and the view keeps the full height.
void LoudnessGuiTab::getRowVisualizationRange (juce::Rectangle<float>& area)
{
    auto& page = getPageSet();
    const auto& ids = pageParams();
    const int raster = engine->getInt (ids.ints.rasterType);
    const bool delta = isDeltaRaster (raster);

    if (! (engine->isManualRange() || (delta && ! engine->getBool (ids.bools.rangeAuto))))
        return;

    // The strip is cut off before the sliders are looked up, so it stays reserved even if one of
    // them is missing.
    const auto rowArea = pagemaths::takeRangeRow (area);
    const int type = engine->getInt (ids.ints.loudnessTypeV2);
    const auto suffix = juce::String::fromUTF8 (delta ? getLoudnessTypeDeltaUnit (type) : getLoudnessTypeUnit (type));

    auto& controls = page.getComponents();
    auto* lower = controls.getSlider (delta ? ids.floats.deltaMin : ids.floats.loudnessMin);
    auto* upper = controls.getSlider (delta ? ids.floats.deltaMax : ids.floats.loudnessMax);
    auto* range = delta ? page.getRanges().deltaRange.get() : page.getRanges().loudnessRange.get();
    if (lower == nullptr || upper == nullptr || range == nullptr)
        return;

    auto& row = flexBoxPool.acquire (juce::FlexBox::Direction::row);
    // The outer sliders are only as wide as their text boxes, so they serve as value fields while
    // the range slider between them takes the remaining width.
    row.items.add (juce::FlexItem (*lower).withWidth ((float) lower->getTextBoxWidth()).withHeight (rowHeight).withMargin (lowerValueMargin));
    row.items.add (juce::FlexItem (*range).withFlex (1.0f).withHeight (rowHeight).withMargin (rangeMargin));
    row.items.add (juce::FlexItem (*upper).withWidth ((float) upper->getTextBoxWidth()).withHeight (rowHeight).withMargin (upperValueMargin));
    lower->setTextValueSuffix (suffix);
    upper->setTextValueSuffix (suffix);
    row.performLayout (rowArea);
}

//==============================================================================
void LoudnessGuiTab::layoutPageWithVisualization (int code, bool withGroupRow)
{
    // The code must be stored first, since the threshold columns and the histogram-hold toggle
    // depend on it.
    pageCode = code;
    auto& page = getPageSet();
    auto& column = getPageTop (withGroupRow);

    page.getGroup ("Visualization", "").setVisible (true);
    column.items.add (juce::FlexItem (flexBoxPool.acquireGroupRow (page, "Visualization")).withFlex (1.0f).withMargin (groupMargin));
    // This gives the "Visualization" frame its bounds; layoutVisualizationGroup reads them, so it
    // has to come afterwards.
    column.performLayout (page.getLocalBounds().toFloat());

    layoutVisualizationGroup();
}

void LoudnessGuiTab::layoutPageWithoutVisualization (int code)
{
    pageCode = code;
    auto& page = getPageSet();
    getPageTop (false).performLayout (page.getLocalBounds().toFloat());
    // An empty rectangle clears the view area left by the previously shown page.
    if (auto* visualization = page.getVisualization())
        visualization->setViewArea ({});
}

} // namespace qel
