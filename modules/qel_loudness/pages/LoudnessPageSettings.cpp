/*
 * Connects the page's own controls to the user settings and builds its layout. setupPageSettings
 * installs the callbacks, which write a setting under the settings mutex and then apply it to the
 * knobs or to the editor's scale. layoutPageSettings places the group frames first and then fills
 * two of them with columns of rows, each row built by its own method from a box of the shared
 * flexBoxPool. Controls that do not exist are left out of their row.
 */
namespace qel
{

// The Settings page, one of the main tabs of the page set: tempo, dither and the interface
// preferences in "General"; block size, look-ahead budget and delay compensation, whose edits wait
// for Apply, in "Latency".

namespace settings_page_detail
{
    // Used both for a row within its column and for the items within the row, so the two stay
    // equal.
    constexpr float settingsRowHeight = 22.0f;
    // One width for the row labels, so that the controls after them start at the same x.
    constexpr float settingsLabelWidth = 130.0f;

    /** Synchronises the global settings and re-applies the editor's scale (nothing happens to the
        editor when the scale is unchanged). */
    void storeScaleAndRescale (Loudness* engine, LoudnessAudioProcessorEditor* editor)
    {
        if (engine != nullptr)
            engine->synchronize (0);
        if (editor != nullptr)
            editor->applyScaleAndSize (-1, -1);
    }


    /** The slider shows its value truncated toward zero, as a whole number. */
    void showWholeNumbers (juce::Slider& slider)
    {
        slider.textFromValueFunction = [] (double v) { return juce::String ((juce::int64) v); };
        // The text box keeps its old text until it is refreshed, so the new function would not
        // show yet. Only the display is cut: a value of 12.9 reads 12 and stays 12.9.
        slider.updateText();
    }
} // namespace settings_page_detail

// Wires nothing unless all three controls exist. The callbacks capture this, so the tab must
// outlive any call of them.
void LoudnessGuiTab::setupPageSettings()
{
    using namespace settings_page_detail;
    auto& page = getPageSet();
    auto* velocity = page.velocityToggle.get();
    auto* uiScale = page.uiScaleSelector.get();
    auto* axisScale = page.axisScaleSelector.get();
    if (velocity == nullptr || uiScale == nullptr || axisScale == nullptr)
        return;

    if (theme != nullptr)
        for (auto* c : std::initializer_list<juce::Component*> { velocity, uiScale, axisScale })
            theme->applyLookAndFeel (1, c);

    velocity->setTooltip ("Enable/disable velocity-sensitive knobs, saved with user scope");
    velocity->onClick = [this, velocity]
    {
        // The inner block ends the first lock before the mutex is taken again below. std::mutex is
        // not recursive, so without the block the click would deadlock.
        auto& settings = getLoudnessUserSettings();
        {
            const std::lock_guard<std::mutex> lock (settings.mutex);
            settings.velocitySensitiveKnobs = velocity->getToggleState();
        }

        // Every rotary knob of every page drags by velocity, or not, at once.
        const std::lock_guard<std::mutex> lock (settings.mutex);
        auto& controls = getPageSet().getComponents();
        // Ids without a slider give null and are skipped, and the style test leaves sliders of
        // other styles in the mode they have.
        for (int id = 0; id < PluginParams::numFloats; ++id)
            if (auto* s = controls.getSlider (id); s != nullptr && s->getSliderStyle() == juce::Slider::RotaryHorizontalVerticalDrag)
                s->setVelocityBasedMode (settings.velocitySensitiveKnobs);
    };

    // Capturing this means engine and editor are read when the scale changes, not when the
    // callback is installed.
    PluginUiScale::bindComboBox (*uiScale, [this] { storeScaleAndRescale (engine, editor); });

    axisScale->onChange = [this, axisScale]
    {
        const auto text = PluginUiScale::getComboBoxScaleText (*axisScale);
        {
            // The block releases the mutex before storeScaleAndRescale, so neither the
            // synchronisation nor the rescaling runs under the lock.
            auto& settings = getLoudnessUserSettings();
            const std::lock_guard<std::mutex> lock (settings.mutex);
            settings.scaleFactorAxis = text;
        }
        storeScaleAndRescale (engine, editor);
    };

    juce::String axisText;
    {
        auto& settings = getLoudnessUserSettings();
        const std::lock_guard<std::mutex> lock (settings.mutex);
        axisText = settings.scaleFactorAxis;
    }
    // onChange is already installed at this point. A notification would write the value just read
    // back to the settings and rescale the editor during setup.
    axisScale->setSelectedId (PluginUiScale::getComboBoxItemId (axisText), juce::dontSendNotification);
}

void LoudnessGuiTab::layoutPageSettings()
{
    pageCode = pageSettings;
    auto& page = getPageSet();
    auto& column = getPageTop (false);

    page.getGroup ("Visualization", "").setVisible (true);
    // The only item with a flex factor, so it takes the height the other two leave: about 600 -
    // 104 - 136.5 = 359.5 on a page 600 high, less the margins.
    column.items.add (juce::FlexItem (flexBoxPool.acquireGroupRow (page, "Visualization")).withFlex (1.0f).withMargin (groupMargin));
    column.items.add (juce::FlexItem (flexBoxPool.acquireGroupRow (page, "General")).withMinHeight (104.0f).withMargin (groupMargin));
    column.items.add (juce::FlexItem (flexBoxPool.acquireGroupRow (page, "Latency")).withMinHeight (136.5f).withMargin (groupMargin));
    // Gives the group frames their bounds, so it has to run before the calls below that lay out
    // contents inside them.
    column.performLayout (page.getLocalBounds().toFloat());

    layoutInGroupFrame (getGroupSettingsGeneral(), "General");
    layoutInGroupFrame (getGroupSettingsLatency(), "Latency");

    layoutVisualizationGroup();
}

// The rows appear from top to bottom in the order of the list. A FlexItem keeps a pointer to the
// box nested in it, so the rows come from the pool and must stay alive until the layout is done; a
// local FlexBox would dangle after the return.
juce::FlexBox& LoudnessGuiTab::getGroupSettingsGeneral()
{
    auto& column = flexBoxPool.acquire (juce::FlexBox::Direction::column);
    for (auto* row : { &getRowBpm(), &getRowDither(), &getRowInterfaceOptions() })
        column.items.add (juce::FlexItem (*row).withHeight (settings_page_detail::settingsRowHeight).withMargin (groupMargin));
    return column;
}

juce::FlexBox& LoudnessGuiTab::getGroupSettingsLatency()
{
    auto& column = flexBoxPool.acquire (juce::FlexBox::Direction::column);
    for (auto* row : { &getRowBlockSize(), &getRowLookaheadBudget(), &getRowDelayCompensation(), &getRowSettingsButtons() })
        column.items.add (juce::FlexItem (*row).withHeight (settings_page_detail::settingsRowHeight).withMargin (groupMargin));
    return column;
}

juce::FlexBox& LoudnessGuiTab::getRowBpm()
{
    using namespace settings_page_detail;
    auto& page = getPageSet();
    auto& controls = page.getComponents();
    const auto& ids = menuParams();
    auto& row = flexBoxPool.acquire (juce::FlexBox::Direction::row);

    row.items.add (makeTextLabelItem ("BPM", settingsLabelWidth, "").withHeight (settingsRowHeight).withMargin (groupMargin));
    if (auto* bpm = controls.getSlider (ids.floats.bpm))
    {
        controlpages::setSuffix (*bpm, " bpm");
        // The tempo can be edited only while the host's tempo is not in use. Without an engine
        // there is nothing to ask, and the slider stays enabled.
        bpm->setEnabled (engine == nullptr || ! engine->getBool (ids.bools.hostBPM));
        row.items.add (juce::FlexItem (*bpm).withFlex (1.0f).withHeight (settingsRowHeight).withMargin (controlMargin));
    }
    // A standalone process has no host to take a tempo from, so the toggle is left out and the
    // slider fills the space.
    if (! isStandaloneApplicationProcess())
        if (auto* host = controls.getToggle (ids.bools.hostBPM))
            row.items.add (juce::FlexItem (*host).withWidth (250.0f).withHeight (settingsRowHeight).withMargin (groupMargin));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowDither()
{
    using namespace settings_page_detail;
    auto& page = getPageSet();
    auto& controls = page.getComponents();
    const auto& ids = menuParams();
    auto& row = flexBoxPool.acquire (juce::FlexBox::Direction::row);

    row.items.add (makeTextLabelItem ("Dither", settingsLabelWidth, "").withHeight (settingsRowHeight).withMargin (groupMargin));
    if (auto* dither = controls.getSlider (ids.floats.ditherStrength))
    {
        controlpages::setSuffix (*dither, {});
        row.items.add (juce::FlexItem (*dither).withFlex (1.0f).withHeight (settingsRowHeight).withMargin (controlMargin));
    }
    // The selector needs both a host and a processor that has the parameter; otherwise the dither
    // slider takes its 250 px too.
    if (! isStandaloneApplicationProcess() && page.getProcessor().hasIntParameter (ids.ints.gainChangeWriteMode))
        if (auto* mode = controls.getComboBox (ids.ints.gainChangeWriteMode))
            row.items.add (juce::FlexItem (*mode).withWidth (250.0f).withHeight (settingsRowHeight).withMargin (groupMargin));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowInterfaceOptions()
{
    using namespace settings_page_detail;
    auto& page = getPageSet();
    auto& row = flexBoxPool.acquire (juce::FlexBox::Direction::row);

    // An empty flexible item takes the spare width and pushes the controls to the right edge.
    row.items.add (juce::FlexItem().withFlex (1.0f).withHeight (settingsRowHeight).withMargin (groupMargin));
    if (auto* velocity = page.velocityToggle.get())
        row.items.add (juce::FlexItem (*velocity).withWidth ((float) getPreferredButtonWidth (*velocity)).withHeight (settingsRowHeight).withMargin (groupMargin));
    for (auto* box : { page.uiScaleSelector.get(), page.axisScaleSelector.get() })
        if (box != nullptr)
            row.items.add (juce::FlexItem (*box).withWidth ((float) getPreferredComboBoxWidth (*box)).withHeight (settingsRowHeight).withMargin (groupMargin));
    return row;
}

// Builds a row that shows the sliders of one unit only. floatIds must hold the whole-number value,
// the value in ms and then the two sides of the fraction, in the order of the selector's items.
// Index 2, for example, gives label, floatIds[2], slash, floatIds[3] and the selector.
juce::FlexBox& LoudnessGuiTab::makeUnitRow (const juce::String& label, const juce::String& extraName, int unitsId,
                                            std::array<int, 4> floatIds)
{
    using namespace settings_page_detail;
    auto& page = getPageSet();
    auto& controls = page.getComponents();
    auto& row = flexBoxPool.acquire (juce::FlexBox::Direction::row);

    // The row follows the selector, which may hold an edit not applied yet.
    auto* units = controls.getComboBox (unitsId);
    // With no selector or no selected item this is -1, and the row gets neither label nor sliders.
    const int selected = units != nullptr ? units->getSelectedItemIndex() : -1;

    // Returns null for a missing slider, so that the cases below format only what was added.
    const auto addSlider = [&] (int id) -> juce::Slider*
    {
        auto* s = controls.getSlider (id);
        if (s != nullptr)
            row.items.add (juce::FlexItem (*s).withFlex (1.0f).withHeight (settingsRowHeight).withMargin (controlMargin));
        return s;
    };

    // The range has to match the cases of the switch: a further unit needs a change here, a case
    // and room in floatIds.
    if (selected >= 0 && selected <= 2)
        row.items.add (makeTextLabelItem (label, settingsLabelWidth, "").withHeight (settingsRowHeight).withMargin (groupMargin));

    switch (selected)
    {
        case 0:
            if (auto* s = addSlider (floatIds[0]))
                showWholeNumbers (*s);
            break;
        case 1:
            if (auto* s = addSlider (floatIds[1]))
                controlpages::setSuffix (*s, " ms");
            break;
        case 2:
            addSlider (floatIds[2]);
            row.items.add (makeTextLabelItem ("/ ", 0.0f, extraName).withHeight (settingsRowHeight).withMargin (groupMargin));
            addSlider (floatIds[3]);
            break;
        default:
            break;
    }

    if (units != nullptr)
        row.items.add (juce::FlexItem (*units).withWidth (250.0f).withHeight (settingsRowHeight).withMargin (groupMargin));
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowBlockSize()
{
    const auto& ids = menuParams();
    const auto& f = ids.floats;
    // The order of these ids decides which slider each unit shows; swapping two would still
    // compile.
    return makeUnitRow ("Blocksize", "blockSize", ids.ints.blockSizeUnits,
                        { f.blockSize, f.blockSizeMs, f.blockSizeBeatsNum, f.blockSizeBeatsDen });
}

juce::FlexBox& LoudnessGuiTab::getRowLookaheadBudget()
{
    const auto& ids = menuParams();
    const auto& f = ids.floats;
    return makeUnitRow ("Look-ahead budget", "lookahead-budget", ids.ints.lookaheadBudgetUnits,
                        { f.lookaheadBudget, f.lookaheadBudgetMs, f.lookaheadBudgetBeatsNum, f.lookaheadBudgetBeatsDen });
}

juce::FlexBox& LoudnessGuiTab::getRowDelayCompensation()
{
    using namespace settings_page_detail;
    auto& page = getPageSet();
    auto& row = flexBoxPool.acquire (juce::FlexBox::Direction::row);

    // In a standalone process this spacer is the whole row. It keeps the row's height, so the
    // buttons below stay at the same place in both builds.
    row.items.add (juce::FlexItem().withFlex (1.0f).withHeight (settingsRowHeight));
    if (! isStandaloneApplicationProcess())
    {
        row.items.add (juce::FlexItem().withWidth (160.0f).withHeight (settingsRowHeight).withMargin (groupMargin));
        if (auto* t = page.getComponents().getToggle (menuParams().bools.delayCompensation))
            row.items.add (juce::FlexItem (*t).withWidth ((float) getPreferredButtonWidth (*t)).withHeight (settingsRowHeight).withMargin (groupMargin));
    }
    return row;
}

juce::FlexBox& LoudnessGuiTab::getRowSettingsButtons()
{
    using namespace settings_page_detail;
    auto& page = getPageSet();
    auto& row = flexBoxPool.acquire (juce::FlexBox::Direction::row);
    row.alignContent = juce::FlexBox::AlignContent::flexEnd;

    row.items.add (juce::FlexItem().withFlex (1.0f).withHeight (settingsRowHeight).withMargin (groupMargin));
    // Discard stands left of Apply, and a missing button leaves no hole because the spacer before
    // them grows.
    for (auto* b : { page.discardButton.get(), page.applyButton.get() })
        if (b != nullptr)
            row.items.add (juce::FlexItem (*b).withWidth (160.0f).withHeight (settingsRowHeight).withMargin (groupMargin));
    return row;
}

} // namespace qel
