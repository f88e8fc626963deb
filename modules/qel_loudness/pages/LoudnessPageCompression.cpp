/*
 * Reads the engine's values, places the matching controls in pooled flex boxes and lays these out
 * inside the group frames. layoutPageCompression drives the work: the outer layout sizes the
 * frames first, and the later rows take their areas from them. The getGroup, getRow and getColumn
 * methods return a box from the pool for the caller to nest or lay out. Engine values decide which
 * controls appear, which parameter a slider belongs to and what unit it shows, so a layout
 * reflects the values at the moment it runs.
 */
namespace qel
{

// The Compression page, the first main tab: the "Presets", "Loudness type" and "Output type"
// groups, the visualisation, and the "Dynamics" group with its header, the source and target range
// rows and the row of time, rate, look-ahead, knee, dry/wet and output columns.

using namespace controlpages;

void LoudnessGuiTab::layoutPageCompression()
{
    auto& page = getPageSet();
    const auto& ids = controlPageParams();

    pageCode = pageCompression;
    syncOutputTypeButtons (engine->getInt (ids.ints.outputType));

    const int dynamics = engine->getInt (ids.ints.dynamicsType);
    // Dynamics type 0 has the range rows, types 1 to 5 keep the Dynamics group without them, and a
    // value outside 0 to 5 hides the group.
    const bool rangeRows = dynamics == 0;
    const bool dynamicsShown = dynamics >= 0 && dynamics <= 5;

    auto& visualizationFrame = page.getGroup ("Visualization", "");
    auto& dynamicsFrame = page.getGroup ("Dynamics", "");
    visualizationFrame.setVisible (true);
    dynamicsFrame.setVisible (dynamicsShown);

    // A FlexItem holds just a pointer to the box nested in it, so nested boxes come from the pool
    // and not from locals. They have to stay alive until performLayout has run on the outermost
    // box.
    auto& visualizationRow = flexBoxPool.acquire (juce::FlexBox::Direction::row);
    visualizationRow.items.add (juce::FlexItem (flexBoxPool.acquireGroupRow (page, "Visualization"))
                                    .withFlex (1.0f).withMinHeight (26.0f).withMargin (groupMargin));

    auto& body = flexBoxPool.acquire (juce::FlexBox::Direction::column);
    body.items.add (juce::FlexItem (visualizationRow).withFlex (1.0f));
    body.items.add (juce::FlexItem().withHeight (8.0f));
    // The minimum heights differ by 52, from 199 to 147, which is the height of the two 26-high
    // range rows that getGroupDynamics adds. A change to those rows has to be carried over here.
    if (dynamicsShown)
        body.items.add (juce::FlexItem (flexBoxPool.acquireGroupRow (page, "Dynamics"))
                            .withMinHeight (rangeRows ? 199.0f : 147.0f).withMargin (groupMargin));

    auto& top = getPageTop (true);
    top.items.add (juce::FlexItem (body).withFlex (1.0f).withMinHeight (26.0f).withMargin (groupMargin));
    // This sizes the frames. The content areas and title-line positions used below are taken from
    // their bounds, so nothing that depends on a frame can move above this call.
    top.performLayout (juce::Rectangle<float> (0.0f, 0.0f, (float) page.getWidth(), (float) page.getHeight()));

    // A budget of zero or less disables the mode selector here and leaves the look-ahead column
    // out of the row below.
    const int budget = engine->getLookaheadBudget();
    refreshLookaheadSlider();
    if (auto* mode = page.getComponents().getComboBox (ids.ints.lookaheadModeV2))
        mode->setEnabled (budget > 0);

    // The dynamics row, under the range rows (or close under the header without them).
    const bool gate = engine->getInt (ids.ints.lowLevelTypeV3) == 3;
    // The gate's own attack and release controls are shown only while the low-level type is 3 and
    // gate tab 0 is selected. In every other case the two columns show the controls for the chosen
    // time unit.
    const bool gateView = gate && page.selectedTabs[LoudnessGuiStandard::gateTabs] == 0;
    auto& row = flexBoxPool.acquire (juce::FlexBox::Direction::row);
    // The columns share the width by their growth factors. With look-ahead these add up to 2 + 2 +
    // 2 + 1.7 + 1 + 1 + 1 = 10.7, without it to 9, so the remaining columns widen and leave no
    // hole.
    const auto addColumn = [&] (juce::FlexBox& column, float grow)
    {
        row.items.add (juce::FlexItem (column).withFlex (grow).withHeight (117.0f).withMargin (groupMargin));
    };
    // The test is gate and not gateView: the tabs have to stay visible while another tab is
    // selected, or there would be no way back to tab 0.
    if (auto* gateTabs = page.getTabSet (LoudnessGuiStandard::gateTabs); gate && gateTabs != nullptr)
        row.items.add (juce::FlexItem (*gateTabs).withWidth (24.0f).withHeight (117.0f).withMargin (groupMargin));
    addColumn (getColumnAttackRelease (true, gateView), 2.0f);
    addColumn (getColumnAttackRelease (false, gateView), 2.0f);
    addColumn (getColumnRate(), 2.0f);
    if (budget > 0)
        addColumn (getColumnLookahead(), 1.7f);
    addColumn (getColumnKnee(), 1.0f);
    addColumn (getColumnDryWet(), 1.0f);
    addColumn (getColumnGain (ids.floats.outputGainV2), 1.0f);

    // The row starts 9 below the top of the content area for types 1 to 5, and 60 below it
    // otherwise, which leaves room for the range rows. The shift is capped at the area's height:
    // an area 40 high is trimmed by 40 to nothing, not by 60 to a negative height.
    const float d = dynamics >= 1 && dynamics <= 5 ? 9.0f : 60.0f;
    auto rowArea = getGroupContentArea (dynamicsFrame, 0);
    const float shift = juce::jmin (d, rowArea.getHeight());
    rowArea = rowArea.withTrimmedTop (shift);
    row.performLayout (rowArea);

    layoutInGroup (getGroupPresets(), "Presets", 0);
    layoutInGroup (getGroupLoudnessType(), "Loudness type", 0);
    layoutInGroup (getGroupOutputType(), "Output type", 0);

    setupDynamicsButtons();
    layoutInGroup (getGroupDynamics(), "Dynamics", 2);

    layoutVisualizationGroup();
}

juce::FlexBox& LoudnessGuiTab::getGroupPresets()
{
    auto& column = flexBoxPool.acquire (juce::FlexBox::Direction::column);
    column.items.add (juce::FlexItem (getRowPresets()).withHeight (controlRowHeight).withMargin (groupMargin));
    return column;
}

juce::FlexBox& LoudnessGuiTab::getRowPresets()
{
    auto& page = getPageSet();
    auto& row = flexBoxPool.acquire (juce::FlexBox::Direction::row);
    if (page.presetsButton != nullptr)
        row.items.add (juce::FlexItem (*page.presetsButton).withFlex (1.0f).withHeight (controlRowHeight));
    addControlGap (row, 5.0f);
    if (page.presetManagerButton != nullptr)
        row.items.add (juce::FlexItem (*page.presetManagerButton).withWidth (iconWidth).withHeight (controlRowHeight));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getGroupLoudnessType()
{
    auto& column = flexBoxPool.acquire (juce::FlexBox::Direction::column);
    column.items.add (juce::FlexItem (getRowLoudnessType (false)).withHeight (controlRowHeight).withMargin (groupMargin));
    return column;
}

juce::FlexBox& LoudnessGuiTab::getRowLoudnessType (bool withWeighting)
{
    auto& page = getPageSet();
    const auto& ids = controlPageParams();
    const int type = engine->getInt (ids.ints.loudnessTypeV2);
    // One engine value feeds two controls: the kind of the loudness type goes to the selector, and
    // whether the type is linked goes to the channel link button. Both are set from the engine at
    // each layout.
    const int kind = (int) LoudnessParams::getLoudnessTypeKind ((LoudnessWindowType) type);
    const bool linked = pagemaths::isLinkedLoudnessType (type);

    auto& row = flexBoxPool.acquire (juce::FlexBox::Direction::row);

    if (loudnessTypeSelector != nullptr)
    {
        // Item ids are the kind plus 1, because a combo box uses id 0 for no selection: kind 0 is
        // item 1 and kind 5 is item 6. No notification is sent, so bringing the display up to date
        // does not count as a choice by the user.
        loudnessTypeSelector->setSelectedId (kind + 1, juce::dontSendNotification);
        loudnessTypeSelector->setEnabled (true);
        row.items.add (juce::FlexItem (*loudnessTypeSelector).withFlex (1.0f).withHeight (controlRowHeight));
    }

    // This page passes false, because its weighting selector sits in the Dynamics header, where
    // setupDynamicsButtons places it under the same showsWeighting condition.
    if (withWeighting && showsWeighting (type, engine->getOptimizationState()))
        if (auto* weighting = page.getComponents().getComboBox (ids.ints.IIRContourTypeV2))
        {
            addControlGap (row, 5.0f);
            row.items.add (juce::FlexItem (*weighting).withWidth (130.0f).withHeight (controlRowHeight));
        }

    if (channelLinkButton != nullptr)
    {
        channelLinkButton->setToggleState (linked, juce::dontSendNotification);
        setIconText (*channelLinkButton, linked ? "<link>" : "<link_off>");
        channelLinkButton->setEnabled (true);
        addControlGap (row, 5.0f);
        row.items.add (juce::FlexItem (*channelLinkButton).withWidth (iconWidth).withHeight (controlRowHeight));
    }

    // Kinds 0 to 2 have a window whose length can be set, and the kind is also the index into the
    // table in setupWindowDuration. Kind 5 gets the reset button instead, and other kinds get
    // neither.
    if (kind >= 0 && kind <= 2)
        setupWindowDuration (row, kind);
    else if (kind == 5)
        setupIntegratedResetButton (row);

    return row;
}

juce::FlexBox& LoudnessGuiTab::getGroupOutputType()
{
    auto& row = flexBoxPool.acquire (juce::FlexBox::Direction::row);
    // Tracks whether a toggle has been placed yet, so that gaps fall only between toggles that
    // exist: three toggles give two gaps, and a missing first one leaves no gap at the start of
    // the row.
    bool first = true;
    for (auto* toggle : { outputNormalButton.get(), outputBypassButton.get(), outputDeltaButton.get() })
    {
        if (toggle == nullptr)
            continue;
        if (! first)
            addControlGap (row, 4.0f);
        first = false;
        row.items.add (juce::FlexItem (*toggle).withFlex (1.0f).withHeight (controlRowHeight));
    }

    auto& column = flexBoxPool.acquire (juce::FlexBox::Direction::column);
    column.items.add (juce::FlexItem (row).withHeight (controlRowHeight).withMargin (groupMargin));
    return column;
}

// Lays its row out itself instead of returning it, because the row lies on the frame's title line
// and not in the content area that getGroupDynamics fills. The Dynamics frame must therefore have
// its bounds before this is called.
void LoudnessGuiTab::setupDynamicsButtons()
{
    auto& page = getPageSet();
    auto& controls = page.getComponents();
    const auto& ids = controlPageParams();
    const int type = engine->getInt (ids.ints.loudnessTypeV2);

    auto& row = flexBoxPool.acquire (juce::FlexBox::Direction::row);
    row.justifyContent = juce::FlexBox::JustifyContent::flexEnd;
    // This spacer takes the spare width and so pushes the controls to the right end of the row.
    row.items.add (juce::FlexItem().withFlex (1.0f).withHeight (controlRowHeight));
    addControlGap (row, 8.0f);

    // Each control is followed by a gap of 8, so the same distance also remains after the last
    // one, at the right end.
    const auto add = [&row] (juce::Component& c, float width)
    {
        row.items.add (juce::FlexItem (c).withWidth (width).withHeight (controlRowHeight));
        addControlGap (row, 8.0f);
    };
    const auto addToggle = [&] (int id)
    {
        if (auto* t = controls.getToggle (id))
            add (*t, (float) getPreferredButtonWidth (*t));
    };
    const auto addSelector = [&] (int id)
    {
        if (auto* b = controls.getComboBox (id))
            add (*b, (float) getPreferredComboBoxWidth (*b));
    };

    addToggle (ids.bools.vibeCheck);
    if (! isStandaloneApplicationProcess())
        addToggle (ids.bools.sidechain);
    addSelector (ids.ints.dynamicsType);
    if (showsWeighting (type, engine->getOptimizationState()))
        addSelector (ids.ints.IIRContourTypeV2);
    addSelector (ids.ints.limiterMode);

    // The dynamics menu opens from this button. The handler is installed once: a click can relayout
    // the page, and a handler must not be replaced while it runs.
    auto& settings = page.getIconButton ("<settings>", "dyn");
    settings.setTooltip ("Dynamics settings");
    // As the first handler is kept for later layouts, it must not capture a value that changes
    // between them. It holds the tab and the button by pointer and reads the rest at the click.
    if (! settings.onClick)
        settings.onClick = [this, button = &settings] { triggerDynamicsPopupMenu (button); };
    add (settings, iconWidth);

    // The header shares the frame's title line with the caption: it keeps to the caption's right.
    auto& frame = page.getGroup ("Dynamics", "");
    // The frame goes behind its siblings, so that it neither covers the controls on its title line
    // nor takes their clicks.
    frame.toBack();
    auto area = pagemaths::getOverGroupArea (frame.getBounds(), -7.0f);
    if (theme != nullptr)
    {
        // The caption's width is measured in capitals, at size 12 with extra kerning. These have
        // to match the way the caption is drawn, or the header would run into it or stand too far
        // away. Without a theme there is no font to measure with, and the area keeps its full
        // width.
        const auto captionFont = theme->getUiFont (12.0f).withExtraKerningFactor (0.12f);
        area = pagemaths::rightOfCentredCaption (area, frame.getBounds(),
                                                 captionFont.getStringWidthFloat (frame.getText().toUpperCase()) + 2.0f, 8.0f);
    }
    row.performLayout (area);
}

juce::FlexBox& LoudnessGuiTab::getGroupDynamics()
{
    auto& page = getPageSet();
    const auto& ids = controlPageParams();
    auto& controls = page.getComponents();
    auto& ranges = page.getRanges();

    auto& column = flexBoxPool.acquire (juce::FlexBox::Direction::column);
    juce::FlexBox* source = nullptr;

    if (engine->getInt (ids.ints.dynamicsType) == 0)
    {
        const int type = engine->getInt (ids.ints.loudnessTypeV2);
        // The peak family has its own parameters for the limits. The label's id, both value
        // sliders, the range slider and the unit therefore have to switch together, since a mixed
        // row would show values of one scale under the unit of the other. The range selector is
        // left out for the peak family.
        const bool peak = isPeakFamily (type);
        source = &getRowRange (peak ? ids.floats.sourceMinDBFS : ids.floats.sourceMinLUFS,
                               controls.getSlider (peak ? ids.floats.sourceMinDBFS : ids.floats.sourceMinLUFS),
                               peak ? ranges.sourceRangeDbfs.get() : ranges.sourceRangeLufs.get(),
                               controls.getSlider (peak ? ids.floats.sourceMaxDBFS : ids.floats.sourceMaxLUFS),
                               controls.getToggle (ids.bools.learnSource),
                               peak ? nullptr : page.rangeSelectors[(size_t) LoudnessGlobals::rangeSource].get(),
                               unitOf (type));
    }
    else
    {
        // Types other than 0 get an empty row here and another from getRowTargetRange, so the
        // column has two 26-high rows in either case.
        source = &flexBoxPool.acquire (juce::FlexBox::Direction::row);
    }

    column.items.add (juce::FlexItem (*source).withHeight (26.0f));
    column.items.add (juce::FlexItem (getRowTargetRange()).withHeight (26.0f));
    return column;
}

// Follows the same choices as the source row, with the target parameters. A change to the type or
// peak test in getGroupDynamics has to be made here too, or the two rows would disagree.
juce::FlexBox& LoudnessGuiTab::getRowTargetRange()
{
    auto& page = getPageSet();
    const auto& ids = controlPageParams();
    if (engine->getInt (ids.ints.dynamicsType) != 0)
        return flexBoxPool.acquire (juce::FlexBox::Direction::row);

    auto& controls = page.getComponents();
    auto& ranges = page.getRanges();
    const int type = engine->getInt (ids.ints.loudnessTypeV2);
    const bool peak = isPeakFamily (type);
    return getRowRange (peak ? ids.floats.targetMinDBFS : ids.floats.targetMinLUFS,
                        controls.getSlider (peak ? ids.floats.targetMinDBFS : ids.floats.targetMinLUFS),
                        peak ? ranges.targetRangeDbfs.get() : ranges.targetRangeLufs.get(),
                        controls.getSlider (peak ? ids.floats.targetMaxDBFS : ids.floats.targetMaxLUFS),
                        controls.getToggle (ids.bools.learnTarget),
                        peak ? nullptr : page.rangeSelectors[(size_t) LoudnessGlobals::rangeTarget].get(),
                        unitOf (type));
}

// Places the label, lower value, range slider, upper value, learn toggle and extra component from
// left to right. A null component is skipped and takes no space, which is how the peak family goes
// without a range selector. lowerId is needed even when lower is null, because the row's label is
// the short name of that parameter.
juce::FlexBox& LoudnessGuiTab::getRowRange (int lowerId, juce::Slider* lower, juce::Slider* range, juce::Slider* upper,
                                            juce::Component* learnToggle, juce::Component* extra, const juce::String& unit)
{
    auto& page = getPageSet();
    auto& row = flexBoxPool.acquire (juce::FlexBox::Direction::row);

    row.items.add (page.makeLabelItem (juce::String::fromUTF8 (getFloatParamShortName (lowerId)), 110.0f, "")
                       .withHeight (controlRowHeight).withMargin (groupMargin));
    row.items.add (juce::FlexItem().withWidth (4.0f).withHeight (controlRowHeight).withMargin (groupMargin));

    // The value sliders get just the width of their text boxes, so the number fills them, and the
    // range slider between them grows into the remaining width.
    if (lower != nullptr)
        row.items.add (juce::FlexItem (*lower).withWidth ((float) lower->getTextBoxWidth()).withHeight (controlRowHeight).withMargin (lowerValueMargin));
    if (range != nullptr)
        row.items.add (juce::FlexItem (*range).withFlex (1.0f).withHeight (controlRowHeight).withMargin (rangeMargin));
    if (upper != nullptr)
        row.items.add (juce::FlexItem (*upper).withWidth ((float) upper->getTextBoxWidth()).withHeight (controlRowHeight).withMargin (upperValueMargin));

    if (learnToggle != nullptr)
    {
        row.items.add (juce::FlexItem (*learnToggle).withWidth (70.0f).withHeight (controlRowHeight).withMargin (groupMargin));
        row.items.add (juce::FlexItem().withWidth (4.0f).withHeight (controlRowHeight).withMargin (groupMargin));
    }
    if (extra != nullptr)
        row.items.add (juce::FlexItem (*extra).withWidth (250.0f).withHeight (controlRowHeight).withMargin (groupMargin));

    if (lower != nullptr)
        setSuffix (*lower, unit);
    if (upper != nullptr)
        setSuffix (*upper, unit);
    return row;
}

// Puts a selector above a pair of sliders. In the gate view the selector is the gate mode and the
// pair is in milliseconds; otherwise the selector is the time unit, and its value decides which
// pair of parameters appears. Missing controls are skipped, so the column may hold an empty slider
// row.
juce::FlexBox& LoudnessGuiTab::getColumnAttackRelease (bool isAttack, bool gateView)
{
    auto& controls = getPageSet().getComponents();
    const auto& ids = controlPageParams();
    const auto& f = ids.floats;

    auto& column = flexBoxPool.acquire (juce::FlexBox::Direction::column);
    auto& row = flexBoxPool.acquire (juce::FlexBox::Direction::row);

    // A null suffix leaves the slider's present suffix alone, as the beats pair needs. enabled
    // takes effect in the gate view only; outside it the sliders keep the state they have,
    // whatever is passed.
    const auto addSliders = [&] (int first, int second, const juce::String* suffix, bool enabled)
    {
        // Counts the sliders actually found, not the ids, so a gap is added only between two real
        // sliders and never before a lone one.
        int n = 0;
        for (int id : { first, second })
            if (auto* s = controls.getSlider (id))
            {
                if (n++ > 0)
                    addControlGap (row, 4.0f);
                row.items.add (juce::FlexItem (*s).withFlex (1.0f));
                if (suffix != nullptr)
                    setSuffix (*s, *suffix);
                if (gateView)
                    s->setEnabled (enabled);
            }
    };

    if (gateView)
    {
        const int modeId = isAttack ? ids.ints.gateAttackMode : ids.ints.gateReleaseMode;
        const int mode = engine->getInt (modeId);
        if (auto* selector = controls.getComboBox (modeId))
            column.items.add (juce::FlexItem (*selector).withHeight (controlRowHeight));
        const juce::String ms (" ms");
        // The sliders stay in place in every gate mode but can be moved only in modes 1 and 2, so
        // the column keeps its shape when the mode changes.
        addSliders (isAttack ? f.gateAttackMs : f.gateReleaseMs, isAttack ? f.gateAttackHoldMs : f.gateReleaseHoldMs, &ms,
                    mode == 1 || mode == 2);
    }
    else
    {
        const int unitsId = isAttack ? ids.ints.attackUnits : ids.ints.releaseUnits;
        if (auto* selector = controls.getComboBox (unitsId))
            column.items.add (juce::FlexItem (*selector).withHeight (controlRowHeight));

        const juce::String samples (" smp"), ms (" ms"), percent ("%");
        // Each unit has parameters of its own, so another unit brings in other sliders and no
        // value is converted here. With unit 1, for example, the attack column shows attackMs and
        // attackHoldMs. A value outside 0 to 3 leaves the row under the selector empty.
        switch (engine->getInt (unitsId))
        {
            case 0: addSliders (isAttack ? f.attack : f.release, isAttack ? f.attackHold : f.releaseHold, &samples, true); break;
            case 1: addSliders (isAttack ? f.attackMs : f.releaseMs, isAttack ? f.attackHoldMs : f.releaseHoldMs, &ms, true); break;
            case 2: addSliders (isAttack ? f.attackBeatsNum : f.releaseBeatsNum, isAttack ? f.attackBeatsDen : f.releaseBeatsDen, nullptr, true); break;
            case 3:
                addSliders (isAttack ? f.attackLookaheadPercent : f.releaseLookaheadPercent,
                            isAttack ? f.attackHoldLookaheadPercent : f.releaseHoldLookaheadPercent, &percent, true);
                break;
            default: break;
        }
    }

    column.items.add (juce::FlexItem (row).withFlex (1.0f));
    return column;
}

// An empty suffix means that the sliders' suffixes are left alone. The look-ahead column relies on
// this, as refreshLookaheadSlider has already set its suffix by the time the column is built.
juce::FlexBox& LoudnessGuiTab::getColumnWithSelector (int intId, std::initializer_list<int> sliderIds, const juce::String& suffix)
{
    auto& controls = getPageSet().getComponents();
    auto& column = flexBoxPool.acquire (juce::FlexBox::Direction::column);
    auto& row = flexBoxPool.acquire (juce::FlexBox::Direction::row);

    if (auto* selector = controls.getComboBox (intId))
        column.items.add (juce::FlexItem (*selector).withHeight (controlRowHeight));

    int n = 0;
    for (int id : sliderIds)
        if (auto* s = controls.getSlider (id))
        {
            if (n++ > 0)
                addControlGap (row, 4.0f);
            row.items.add (juce::FlexItem (*s).withFlex (1.0f));
            if (suffix.isNotEmpty())
                setSuffix (*s, suffix);
        }

    column.items.add (juce::FlexItem (row).withFlex (1.0f));
    return column;
}

juce::FlexBox& LoudnessGuiTab::getColumnRate()
{
    const auto& ids = controlPageParams();
    return getColumnWithSelector (ids.ints.rateMode, { ids.floats.attackRate, ids.floats.releaseRate }, " dB/s");
}

juce::FlexBox& LoudnessGuiTab::getColumnLookahead()
{
    // The look-ahead slider's range, suffix and enabled state come from refreshLookaheadSlider.
    const auto& ids = controlPageParams();
    return getColumnWithSelector (ids.ints.lookaheadModeV2, { ids.floats.lookaheadMsV2 }, {});
}

juce::FlexBox& LoudnessGuiTab::getColumnWithLabel (const juce::String& text, juce::Slider* slider, const juce::String& suffix)
{
    auto& label = getPageSet().getLabel (text, "");
    // The label is changed and repainted only when it is not centred yet, so repeated layouts
    // cause no extra repaints.
    if (label.getJustificationType() != juce::Justification::centred)
    {
        label.setJustificationType (juce::Justification::centred);
        label.repaint();
    }

    auto& column = flexBoxPool.acquire (juce::FlexBox::Direction::column);
    column.items.add (juce::FlexItem (label).withHeight (controlRowHeight));
    if (slider != nullptr)
    {
        column.items.add (juce::FlexItem (*slider).withFlex (1.0f));
        setSuffix (*slider, suffix);
    }
    return column;
}

// The knee is given in the unit of the current loudness type, like the limits in the range rows.
juce::FlexBox& LoudnessGuiTab::getColumnKnee()
{
    const auto& ids = controlPageParams();
    return getColumnWithLabel ("Knee size", getPageSet().getComponents().getSlider (ids.floats.knee),
                               unitOf (engine->getInt (ids.ints.loudnessTypeV2)));
}

juce::FlexBox& LoudnessGuiTab::getColumnDryWet()
{
    return getColumnWithLabel ("Dry/Wet", getPageSet().getComponents().getSlider (controlPageParams().floats.dryWet), "%");
}

juce::FlexBox& LoudnessGuiTab::getColumnGain (int floatId)
{
    return getColumnWithLabel (juce::String::fromUTF8 (getFloatParamShortName (floatId)),
                               getPageSet().getComponents().getSlider (floatId), " dB");
}

//==============================================================================
// Rows that the Compression and Loudness pages share

void LoudnessGuiTab::refreshLookaheadSlider()
{
    auto& page = getPageSet();
    auto& processor = page.getProcessor();
    const auto& ids = controlPageParams();
    const int id = ids.floats.lookaheadMsV2;
    auto* slider = page.getComponents().getSlider (id);
    if (slider == nullptr || ! processor.hasFloatParameter (id))
        return;

    const auto& range = processor.getFloatParameter (id).getNormalisableRange();
    // A range whose end is not above its start would leave the slider no travel, so the slider
    // keeps its earlier range in that case.
    if (range.end > range.start)
        slider->setRange (range.start, range.end, range.interval);
    // Has to follow setRange, which can force the slider's value into the new limits. The
    // attachment then sends the parameter's current value to the slider again, so that both agree.
    if (auto& attachment = page.getComponents().floatAttachments[(size_t) id])
        attachment->sendInitialUpdate();

    // Both conditions have to hold: a budget with mode 0, or another mode with a budget of 0,
    // leaves the slider disabled.
    slider->setEnabled (engine->getLookaheadBudget() != 0 && engine->getInt (ids.ints.lookaheadModeV2) != 0);
    setSuffix (*slider, " ms");
}

void LoudnessGuiTab::setupWindowDuration (juce::FlexBox& row, int kind)
{
    const auto& ids = controlPageParams();
    struct WindowButton { int floatId; const char* name; const char* tooltip; };
    // kind is used directly as the index, so the order of the rows is fixed: 0 is momentary, 1 is
    // short-term and 2 is RMS. The range check below has to stay ahead of that access.
    const WindowButton table[] { { ids.floats.momentaryWindowMs, "momentaryTimer", "Set momentary window duration" },
                                 { ids.floats.shortTermWindowMs, "rmsTimer", "Set short-term window duration" },
                                 { ids.floats.rmsWindowMs, "rmsTimer", "Set RMS window duration" } };
    if (kind < 0 || kind > 2)
        return;

    auto& page = getPageSet();
    const auto& entry = table[kind];
    auto& button = page.getIconButton ("<timer>", entry.name);
    button.setTooltip (entry.tooltip);
    button.setEnabled (engine->getOptimizationState() == 0);
    // Kinds 1 and 2 ask for a button of the same name, so the tooltip and handler are set on each
    // call to suit the current kind. The id is copied into the handler because the table is a
    // local that is gone by the time of a click, while the button is held by reference and has to
    // outlive the handler.
    button.onClick = [this, id = entry.floatId, &button]
    {
        auto& pageSet = getPageSet();
        if (auto* slider = pageSet.getComponents().getSlider (id))
            showParameterPopup (*slider, pageSet.getLabel (juce::String::fromUTF8 (getFloatParamShortName (id)), ""), " ms", &button);
    };

    addControlGap (row, 5.0f);
    row.items.add (juce::FlexItem (button).withWidth (iconWidth).withHeight (controlRowHeight));
}

void LoudnessGuiTab::setupIntegratedResetButton (juce::FlexBox& row)
{
    auto& page = getPageSet();
    auto& button = page.getIconButton ("<reset>", "integratedReset");
    button.setTooltip ("Reset integrated loudness");
    button.setEnabled (engine->getOptimizationState() == 0);
    button.onClick = [this]
    {
        if (engine == nullptr)
            return;
        // The meters and the view's histograms are cleared in one click, so the display does not
        // go on showing data from before the reset. The visualisation and its view are looked up
        // at the click, and the meters are reset even when neither exists.
        engine->resetMeters();
        if (auto* visualization = getPageSet().getVisualization())
            if (auto* view = visualization->getView())
                view->clearHistograms();
    };

    addControlGap (row, 5.0f);
    row.items.add (juce::FlexItem (button).withWidth (iconWidth).withHeight (controlRowHeight));
}

// Shows an existing label and slider inside a popup menu. Both are passed on by reference and stay
// the property of the page's control stores, so they must outlive the menu, which owns just the
// wrapper items around them.
void LoudnessGuiTab::showParameterPopup (juce::Slider& slider, juce::Label& label, const juce::String& suffix, juce::Component* target)
{
    auto& page = getPageSet();
    slider.sendLookAndFeelChange();
    setSuffix (slider, suffix);

    juce::PopupMenu menu;
    if (theme != nullptr)
        menu.setLookAndFeel (theme->getLookAndFeel (1));
    // Item ids start at 1, because a menu closed without a choice reports 0. No callback is given
    // to showMenuAsync, as the menu's result is not used.
    menu.addCustomItem (1, std::make_unique<LoudnessPopupComponentItem> (label, page), nullptr);
    menu.addCustomItem (2, std::make_unique<LoudnessPopupComponentItem> (slider, page), nullptr);
    menu.showMenuAsync (getPopupMenuOptions (target));
}

} // namespace qel
