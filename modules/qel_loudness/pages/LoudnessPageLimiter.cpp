/*
 * Builds the page in two steps: an outer column places the group frames and is performed, then
 * rows of existing controls are laid out inside the groups. The row builders also refresh the
 * controls from the engine, setting units, enabled states and icons, so a new layout is what
 * brings these up to date. They read the engine without a null test, so one must be attached
 * before the page is laid out. The compensation group also installs slider callbacks that keep
 * running between layouts and drive the shared action button. The setup at the end prepares the
 * per-kind controls and does nothing without an engine.
 */
namespace qel
{

// The Limiter page, the third main tab: the output limiter's threshold, ceiling and look-ahead, and
// the compressor's gain compensation with its Learn / Lock / Reset cycle. Also the once-per-editor
// preparation of the six per-kind limiter controls.

using namespace controlpages;

void LoudnessGuiTab::layoutPageLimiter()
{
    auto& page = getPageSet();

    pageCode = pageLimiter;
    page.getGroup ("Visualization", "").setVisible (true);

    // The 5-wide item is a fixed gap and the two groups share the rest 1.2 to 1. In a row 1105
    // wide, 1100 is left, giving 600 to the limiter and 500 to the compensation.
    auto& groups = flexBoxPool.acquire (juce::FlexBox::Direction::row);
    groups.items.add (juce::FlexItem (flexBoxPool.acquireGroupRow (page, "Limiter")).withFlex (1.2f).withMinHeight (117.0f));
    groups.items.add (juce::FlexItem().withWidth (5.0f));
    groups.items.add (juce::FlexItem (flexBoxPool.acquireGroupRow (page, "Gain compensation")).withFlex (1.0f).withMinHeight (117.0f));

    // A FlexItem keeps a pointer to a nested FlexBox, not a copy, so the boxes come from the pool
    // and must stay alive until performLayout has run. Only the visualisation has a flex share
    // here, so spare height goes to it and the control row stays at its minimum.
    auto& column = getPageTop (false);
    column.items.add (juce::FlexItem (flexBoxPool.acquireGroupRow (page, "Visualization")).withFlex (1.0f).withMargin (groupMargin));
    column.items.add (juce::FlexItem (groups).withMinHeight (117.0f).withMargin (groupMargin));
    column.performLayout (juce::Rectangle<float> (0.0f, 0.0f, (float) page.getWidth(), (float) page.getHeight()));

    layoutInGroup (getGroupLimiter(), "Limiter", 2);
    layoutInGroup (getGroupCompressorCompensation(), "Gain compensation", 2);

    layoutVisualizationGroup();
}

juce::FlexBox& LoudnessGuiTab::getGroupLimiter()
{
    auto& column = flexBoxPool.acquire (juce::FlexBox::Direction::column);
    // A braced list is evaluated left to right, so the rows are acquired in screen order. Building
    // a row also refreshes its slider from the engine.
    for (auto* row : { &getRowLimiterThreshold(), &getRowLimiterCeiling(), &getRowLimiterLookahead() })
        column.items.add (juce::FlexItem (*row).withHeight (controlRowHeight).withMargin (groupMargin));
    return column;
}

namespace
{
    /** " dBFS" for the peak limiter (mode 2), " dBTP" for the true-peak one and while disabled. */
    juce::String getLimiterUnit (int limiterMode) { return limiterMode == 2 ? " dBFS" : " dBTP"; }

    /** label (130 wide), slider (grow 1), then a 150-wide item: a component or an empty space. */
    juce::FlexBox& makeLimiterRow (LoudnessGuiTab& tab, LoudnessGuiStandard& page, const char* label, juce::Slider* slider,
                                   juce::Component* last)
    {
        auto& row = tab.flexBoxPool.acquire (juce::FlexBox::Direction::row);
        row.items.add (page.makeLabelItem (label, 130.0f, "").withHeight (controlRowHeight).withMargin (tab.groupMargin));
        // A missing slider is left out, but the label and the last item are still added.
        if (slider != nullptr)
            row.items.add (juce::FlexItem (*slider).withFlex (1.0f).withHeight (controlRowHeight).withMargin (tab.groupMargin));
        // An empty item still takes up its 150 width, so a row without a trailing component keeps
        // its slider aligned with the others. Margins aside, a row 500 wide leaves 220 for the
        // slider after the 130 label and this item.
        auto item = last != nullptr ? juce::FlexItem (*last) : juce::FlexItem();
        row.items.add (item.withWidth (150.0f).withHeight (controlRowHeight).withMargin (tab.groupMargin));
        return row;
    }
} // namespace

juce::FlexBox& LoudnessGuiTab::getRowLimiterThreshold()
{
    auto& page = getPageSet();
    const auto& ids = controlPageParams();
    const int mode = engine->getInt (ids.ints.limiterMode);

    auto* slider = page.getComponents().getSlider (ids.floats.limiterThreshold);
    if (slider != nullptr)
    {
        // The mode can change between layouts, so unit and enabled state are set again here. Mode
        // 0 disables the slider but leaves the mode selector alone, as that is the way back to
        // another mode.
        setSuffix (*slider, getLimiterUnit (mode));
        slider->setEnabled (mode != 0);
    }
    return makeLimiterRow (*this, page, "Limiter threshold", slider, page.getComponents().getComboBox (ids.ints.limiterMode));
}

juce::FlexBox& LoudnessGuiTab::getRowLimiterCeiling()
{
    auto& page = getPageSet();
    const auto& ids = controlPageParams();
    const int mode = engine->getInt (ids.ints.limiterMode);
    const bool linked = engine->getBool (ids.bools.thresholdLink);

    auto* slider = page.getComponents().getSlider (ids.floats.limiterCeiling);
    if (slider != nullptr)
    {
        setSuffix (*slider, getLimiterUnit (mode));
        // The ceiling can be edited only with the limiter on and the link off. With mode 1 and the
        // link on, for example, it is shown but disabled.
        slider->setEnabled (mode != 0 && ! linked);
    }
    if (thresholdLinkButton != nullptr)
    {
        // The link state does not disable the button, since it must remain clickable to undo the
        // link; only mode 0 does. If there is no button, makeLimiterRow fills its place with empty
        // space.
        thresholdLinkButton->setEnabled (mode != 0);
        setIconText (*thresholdLinkButton, linked ? "<sync>" : "<sync_disabled>");
    }
    return makeLimiterRow (*this, page, "Limiter ceiling", slider, thresholdLinkButton);
}

juce::FlexBox& LoudnessGuiTab::getRowLimiterLookahead()
{
    auto& page = getPageSet();
    auto& processor = page.getProcessor();
    const auto& ids = controlPageParams();
    const int id = ids.floats.limiterLookaheadMs;
    auto* slider = page.getComponents().getSlider (id);

    if (slider != nullptr)
    {
        // The same id indexes the attachments below, so the range and attachment work is done only
        // for an id the processor knows as a float parameter.
        if (processor.hasFloatParameter (id))
        {
            const auto& range = processor.getFloatParameter (id).getNormalisableRange();
            const double start = range.start, end = juce::jmax (range.end, range.start);
            // A slider range must end above its start. When the parameter's range is empty, such
            // as 0 to 0, the slider keeps the range it had.
            if (end > start)
                slider->setRange (start, end, range.interval);
            // Changing the range can clip the value held by the slider, so the attachment pushes
            // the parameter's own value again. This has to come after setRange.
            if (auto& attachment = page.getComponents().floatAttachments[(size_t) id])
                attachment->sendInitialUpdate();

            // A double click (or Alt-click) returns to 3 ms, only where a look-ahead budget exists.
            const bool budget = engine->getLookaheadBudget() > 0;
            slider->setDoubleClickReturnValue (budget, getLimiterLookaheadReset (start, end));
        }
        slider->setEnabled (engine->getInt (ids.ints.limiterMode) != 0);
        setSuffix (*slider, " ms");
    }
    return makeLimiterRow (*this, page, "Limiter look-ahead", slider, nullptr);
}

//==============================================================================
juce::String LoudnessGuiTab::getCompensationUnit() const
{
    // Compensation mode 1 takes its unit from entry 11 or 10, depending on the channel link; other
    // modes follow the loudness type. With mode 0 and type 3 the result is unitOf (3), whatever
    // the link says. Without an engine, entry 0 is the fallback.
    const auto& ids = controlPageParams();
    if (engine == nullptr)
        return unitOf (0);
    if (engine->getInt (ids.ints.compensationMode) == 1)
        return unitOf (engine->getBool (ids.bools.channelLink) ? 11 : 10);
    return unitOf (engine->getInt (ids.ints.loudnessTypeV2));
}

void LoudnessGuiTab::setupCompensationSlider (juce::Slider& slider, const juce::String& unit)
{
    slider.sendLookAndFeelChange();
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    // The false argument means "not read-only": the box must accept typing for the correction
    // slider's valueFromTextFunction to be of use.
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 92, 20);
    setSuffix (slider, unit);
}

juce::FlexBox& LoudnessGuiTab::getGroupCompressorCompensation()
{
    auto& page = getPageSet();
    auto& controls = page.getComponents();
    const auto& ids = controlPageParams();

    // The correction slider's onValueChange captures this button by reference, so the button has
    // to outlive that callback, not just this layout.
    auto& button = page.getIconButton ("Learn", "compressorCompensationAction");
    auto* target = controls.getSlider (ids.floats.compensationTargetLoudness);
    auto* correction = controls.getSlider (ids.floats.compensationGainDeltaDb);
    auto* mode = controls.getComboBox (ids.ints.compensationMode);

    if (target != nullptr)
    {
        setupCompensationSlider (*target, getCompensationUnit());
        target->setTooltip ("Compensation target loudness. Sets the Compressor output target used by compensation learning.");
    }
    if (mode != nullptr)
        mode->setTooltip ("Compensation mode. Selects whether Compressor compensation learning follows the active output meter "
                          "average or integrated output.");

    if (correction != nullptr)
    {
        setupCompensationSlider (*correction, " dB");
        correction->setTooltip ("Compensation gain correction. Applies an additive gain delta on top of the Compressor's calculated dynamics gain.");

        // While learning, the field shows what the engine has learned so far.
        correction->textFromValueFunction = [this, learnId = ids.bools.compensationLearn] (double value)
        {
            // Runs whenever the slider needs its text, long after this layout, hence the engine
            // test on each call and the copied learnId. Only the displayed text is replaced; the
            // slider's value is not touched.
            if (engine != nullptr && engine->getBool (learnId))
                value = engine->getCompensationGainDeltaDb();
            return LoudnessCompensationAction::formatCorrection (value);
        };
        correction->valueFromTextFunction = [] (const juce::String& text) { return LoudnessCompensationAction::parseCorrection (text); };
        // The button's state depends on the correction value as well as on the learn flag, so a
        // change of value has to refresh it. Assigning the callback replaces the one from the
        // previous layout, so they do not pile up.
        correction->onValueChange = [this, &button] { syncCompensationActionButton (button); };

        // While learning, the text comes from the engine and not from the slider, so editing is
        // blocked.
        correction->setEnabled (! engine->getBool (ids.bools.compensationLearn));
        // The text function has just been replaced and the learn flag may have changed, neither of
        // which redraws the text by itself.
        correction->updateText();
    }

    syncCompensationActionButton (button);

    // The explicit reference return type matters: without it the lambda would return a copy of the
    // pooled box instead of the box itself.
    const auto labelled = [&] (const char* text, juce::Slider* slider) -> juce::FlexBox&
    {
        auto& row = flexBoxPool.acquire (juce::FlexBox::Direction::row);
        row.items.add (page.makeLabelItem (text, 90.0f, "").withHeight (controlRowHeight).withMargin (groupMargin));
        if (slider != nullptr)
            row.items.add (juce::FlexItem (*slider).withFlex (1.0f).withHeight (controlRowHeight).withMargin (groupMargin));
        return row;
    };
    auto& targetRow = labelled ("Target", target);
    auto& correctionRow = labelled ("Compensation", correction);
    auto& actionRow = flexBoxPool.acquire (juce::FlexBox::Direction::row);
    // Selector and button share the row equally; if the selector is missing, the button takes the
    // full width.
    if (mode != nullptr)
        actionRow.items.add (juce::FlexItem (*mode).withFlex (1.0f).withHeight (controlRowHeight).withMargin (groupMargin));
    actionRow.items.add (juce::FlexItem (button).withFlex (1.0f).withHeight (controlRowHeight).withMargin (groupMargin));

    auto& column = flexBoxPool.acquire (juce::FlexBox::Direction::column);
    for (auto* row : { &targetRow, &correctionRow, &actionRow })
        column.items.add (juce::FlexItem (*row).withHeight (controlRowHeight).withMargin (groupMargin));
    return column;
}

// Called from the layout and from the correction slider's callback. Without an engine the button
// keeps its present look.
void LoudnessGuiTab::syncCompensationActionButton (juce::TextButton& button)
{
    if (engine == nullptr)
        return;
    const auto& ids = controlPageParams();
    LoudnessCompensationAction::sync (button, *engine, ids.bools.compensationLearn, ids.floats.compensationGainDeltaDb);
}

//==============================================================================
void LoudnessGuiTab::setupPageLimiting()
{
    if (engine == nullptr)
        return;

    auto& page = getPageSet();
    auto& controls = page.getComponents();
    const auto kinds = controlPageParams().limiterKinds();

    for (int position = 0; position < (int) kinds.size(); ++position)
    {
        // The position in this list doubles as the tab index stored at the end of the loop, so the
        // order of kinds must match the order of the limiter tabs.
        const auto& kind = kinds[(size_t) position];
        const auto shortName = [] (int boolId) { return juce::String::fromUTF8 (getBoolParamShortName (boolId)); };
        auto& channel = page.getKeyedIconButton (shortName (kind.channelLink), "<link_off>", "channel");
        auto& threshold = page.getKeyedIconButton (shortName (kind.thresholdLink), "<sync_disabled>", "threshold");

        for (int id : { kind.threshold, kind.ceiling })
            if (auto* s = controls.getSlider (id))
                setSuffix (*s, kind.unit);
        if (auto* s = controls.getSlider (kind.attack))
            setSuffix (*s, " ms");

        // The click handler outlives this loop, so it copies the id instead of referring to kind.
        // It reads the engine's value at the time of the click and writes the opposite, keeping no
        // state of its own.
        const auto bind = [this] (juce::TextButton& b, int boolId)
        {
            b.setTooltip (juce::String::fromUTF8 (getBoolParamDescription (boolId)));
            b.onClick = [this, boolId]
            {
                if (engine != nullptr)
                    engine->setBool (boolId, ! engine->getBool (boolId));
            };
        };
        bind (channel, kind.channelLink);
        bind (threshold, kind.thresholdLink);

        // The buttons were requested with their "off" icons; this replaces them with the icons for
        // the engine's actual state.
        setIconText (channel, engine->getBool (kind.channelLink) ? "<link>" : "<link_off>");
        setIconText (threshold, engine->getBool (kind.thresholdLink) ? "<sync>" : "<sync_disabled>");

        // The last enabled kind wins: with positions 1 and 4 enabled, tab 4 is selected. With none
        // enabled, the selection stays as it was.
        if (engine->getBool (kind.enable))
            page.selectedTabs[LoudnessGuiStandard::limiterTabs] = position;
    }
}

} // namespace qel
