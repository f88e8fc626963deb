/*
 * Edits pairs of float parameters, a lower and an upper bound, through two-thumb sliders. A drag
 * moves the thumbs, and the change notification leads to thumbsMoved(), which writes the pair to
 * the store or puts the thumbs back. That path exists only after managerAttached() has installed
 * the callbacks. In the other direction the refresh methods set the thumbs without notification,
 * so a store change does not come back as an edit. Within a gesture, mouseDrag() works from the
 * state that mouseDown() recorded.
 */
namespace qel
{

//==============================================================================
LoudnessGuiRanges::RangeSlider::RangeSlider (juce::Component& parent, int lower, int upper, float dMin, float dMax,
                                             bool singleLevel, int lnfIndex)
    : juce::Slider (juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox),
      lowerParameter (lower), upperParameter (upper), defaultMin (dMin), defaultMax (dMax),
      allowSingleLevel (singleLevel), lookAndFeelIndex (lnfIndex)
{
    setTextBoxStyle (juce::Slider::NoTextBox, false, 90, 22);
    // Tooltip and name both come from the lower parameter; the upper one shows in neither.
    setTooltip (juce::String::fromUTF8 (getFloatParamDescription (lowerParameter)));
    setName (juce::String::fromUTF8 (getFloatParamId (lowerParameter)));
    parent.addAndMakeVisible (this);
}

void LoudnessGuiRanges::RangeSlider::setRangeFromParameter (const PluginAudioParameterState& host)
{
    if (! host.hasFloatParameter (lowerParameter))
        return;
    const auto& range = host.getFloatParameter (lowerParameter).getNormalisableRange();
    // Both thumbs share the lower parameter's range. The std::max keeps the end from falling below
    // the start: -70 and -80 would give -70 for both.
    setRange (range.start, std::max (range.start, range.end), range.interval);
}

bool LoudnessGuiRanges::RangeSlider::isEnabledWithParents() const
{
    for (const juce::Component* c = this; c != nullptr; c = c->getParentComponent())
        if (! c->isEnabled())
            return false;
    return true;
}

int LoudnessGuiRanges::RangeSlider::getDragMode (const juce::MouseEvent& e) const
{
    // getPositionOfValue is not const in JUCE.
    auto& self = const_cast<RangeSlider&> (*this);
    const int lo = (int) self.getPositionOfValue (getMinValue());
    const int hi = (int) self.getPositionOfValue (getMaxValue());
    // Compares pixel positions, not values, so what a press grabs depends on where the thumbs are
    // drawn. Shift and ctrl count as the same modifier here.
    return pagemaths::getRangeDragMode (lo, hi, e.getMouseDownX(), e.mods.isShiftDown() || e.mods.isCtrlDown());
}

// Replaces JUCE's own handling, as the base method is not called. It only records where the
// gesture starts; each drag event is then computed from this start and not from the event before,
// so rounding cannot add up.
void LoudnessGuiRanges::RangeSlider::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabledWithParents())
        return;

    ctrlHeld = e.mods.isCtrlDown();
    ctrlAnchor = e.getMouseDownPosition();
    dragMode = getDragMode (e);

    minimumAtDown = getMinValue();
    maximumAtDown = getMaxValue();
    // The value under the pointer at the press; a slider without width counts as pressed at
    // proportion 0.
    valueAtDown = proportionOfLengthToValue (getWidth() > 0 ? e.getMouseDownX() / (double) getWidth() : 0.0);
}

void LoudnessGuiRanges::RangeSlider::mouseDrag (const juce::MouseEvent& e)
{
    // The width is a divisor below, so zero has to be ruled out here.
    if (! isEnabledWithParents() || getWidth() <= 0)
        return;

    const bool ctrl = e.mods.isCtrlDown();
    // Ctrl pressed in mid-drag takes the current position as its anchor, so the vertical distance
    // starts from 0 and the range does not jump. Ctrl held since the press keeps the press
    // position.
    if (ctrl && ! ctrlHeld)
        ctrlAnchor = e.getPosition();
    ctrlHeld = ctrl;

    // While ctrl is held, x is frozen at the anchor, so horizontal movement has no effect and only
    // the vertical distance counts.
    const int horizontal = ctrl ? ctrlAnchor.x : e.x;
    const int vertical = ctrl ? ctrlAnchor.y : e.getMouseDownY();
    const double p = horizontal / (double) getWidth();
    const double dy = e.y - vertical;

    // Pointer, press and starting minimum are all passed as proportions of the track, while the
    // slider's limits are passed as values.
    double newMin = pagemaths::getDraggedMinimum (p, valueToProportionOfLength (valueAtDown),
                                                  valueToProportionOfLength (minimumAtDown), getMinimum(), getMaximum());
    // Keeps the width the range had at the press. From -30 .. -10, a new minimum of -25 gives a
    // maximum of -5; an upper-thumb drag uses only this second number.
    double newMax = newMin + (maximumAtDown - minimumAtDown);

    const auto async = juce::sendNotificationAsync;
    switch (dragMode)
    {
        case pagemaths::dragUndecided:
        {
            const int dx = e.x - e.getMouseDownX();
            // The result is stored, so once a thumb is chosen the later events of this drag go
            // straight to its case. Until then neither thumb moves.
            dragMode = pagemaths::resolveUndecidedDrag (dx);
            if (dragMode == pagemaths::dragLower)
                setMinValue (newMin, async, false);
            else if (dragMode == pagemaths::dragUpper)
                setMaxValue (newMax, async, false);
            break;
        }

        case pagemaths::dragLower:
            setMinValue (newMin, async, false);
            break;

        case pagemaths::dragBoth:
            if (e.mods.isShiftDown() || ctrl)
            {
                // Dragging down widens the range and dragging up narrows it, by 0.1 per pixel at
                // each end: 20 pixels down turn -30 .. -10 into -32 .. -8.
                newMin -= 0.1 * dy;
                newMax += 0.1 * dy;
            }
            // Moving right past the other thumb, the maximum goes first: neither thumb may clamp
            // the other, so the range keeps its width.
            if (newMin > getMaxValue())
            {
                // With thumbs at -30 and -20 and a target of -15 .. -5, setting the minimum first
                // would stop it at -20.
                setMaxValue (newMax, async, false);
                setMinValue (newMin, async, false);
            }
            else
            {
                setMinValue (newMin, async, false);
                setMaxValue (newMax, async, false);
            }
            break;

        case pagemaths::dragUpper:
            setMaxValue (newMax, async, false);
            break;

        default:
            break;
    }
}

void LoudnessGuiRanges::RangeSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto async = juce::sendNotificationAsync;
    // Nudging is off here, so a thumb stops at the other one and the order matters. With thumbs at
    // -60 and -50 and defaults of -30 and -10, the minimum would stick at -50 unless the maximum
    // moved first.
    switch (pagemaths::getRangeReset (getDragMode (e), getMaxValue(), defaultMin))
    {
        case pagemaths::RangeReset::minimumOnly: setMinValue (defaultMin, async, false); break;
        case pagemaths::RangeReset::maximumOnly: setMaxValue (defaultMax, async, false); break;
        case pagemaths::RangeReset::maximumThenMinimum:
            setMaxValue (defaultMax, async, false);
            setMinValue (defaultMin, async, false);
            break;
        case pagemaths::RangeReset::minimumThenMaximum:
            setMinValue (defaultMin, async, false);
            setMaxValue (defaultMax, async, false);
            break;
        case pagemaths::RangeReset::nothing: break;
    }
}

//==============================================================================
LoudnessGuiRanges::LoudnessGuiRanges (juce::Component& page)
    : LoudnessInterfaceObserver ("LoudnessGuiRanges")
{
    const auto& f = pageParams().floats;
    sourceRangeLufs = std::make_unique<RangeSlider> (page, f.sourceMinLUFS, f.sourceMaxLUFS, -30.0f, -10.0f, false, 0);
    sourceRangeDbfs = std::make_unique<RangeSlider> (page, f.sourceMinDBFS, f.sourceMaxDBFS, -40.0f, -3.0f, false, 0);
    // Only the two target ranges pass true for singleLevel, which thumbsMoved() hands to the check
    // of the pair, and only they use look 2.
    targetRangeLufs = std::make_unique<RangeSlider> (page, f.targetMinLUFS, f.targetMaxLUFS, -30.0f, -10.0f, true, 2);
    targetRangeDbfs = std::make_unique<RangeSlider> (page, f.targetMinDBFS, f.targetMaxDBFS, -40.0f, -3.0f, true, 2);
    loudnessRange = std::make_unique<RangeSlider> (page, f.loudnessMin, f.loudnessMax, -70.0f, 0.0f, false, 0);
    deltaRange = std::make_unique<RangeSlider> (page, f.deltaMin, f.deltaMax, -70.0f, 70.0f, false, 0);
    sampleRange = std::make_unique<RangeSlider> (page, f.sampleMin, f.sampleMax, -40.0f, -3.0f, false, 0);
}

LoudnessGuiRanges::~LoudnessGuiRanges()
{
    // Unregisters before the sliders go, because floatParameterChanged() reads them through
    // getAll().
    if (engine != nullptr)
        engine->removeListener (static_cast<PluginParamsListener*> (this));
    sourceRangeLufs.reset();
    sourceRangeDbfs.reset();
    targetRangeLufs.reset();
    targetRangeDbfs.reset();
    loudnessRange.reset();
    deltaRange.reset();
    sampleRange.reset();
}

std::array<LoudnessGuiRanges::RangeSlider*, 7> LoudnessGuiRanges::getAll() const noexcept
{
    return { sourceRangeLufs.get(), sourceRangeDbfs.get(), targetRangeLufs.get(), targetRangeDbfs.get(),
             loudnessRange.get(), deltaRange.get(), sampleRange.get() };
}

PluginParams* LoudnessGuiRanges::getStore() const noexcept
{
    return engine;
}

void LoudnessGuiRanges::interfacesChanging()
{
    // Has to see the engine that interfacesChanged() registered with, so it runs before the
    // pointer is exchanged.
    if (engine != nullptr)
        engine->removeListener (static_cast<PluginParamsListener*> (this));
}

void LoudnessGuiRanges::interfacesChanged()
{
    if (engine != nullptr)
        engine->addListener (static_cast<PluginParamsListener*> (this));
}

void LoudnessGuiRanges::managerAttached (LoudnessInterfaceManager*)
{
    // The raw pointers cannot dangle: the callback is stored in the slider it captures, and this
    // object owns that slider.
    for (auto* s : getAll())
        s->onValueChange = [this, s] { thumbsMoved (*s); };
}

void LoudnessGuiRanges::managerDetached (LoudnessInterfaceManager*)
{
    interfacesChanging();
}

void LoudnessGuiRanges::applyLookAndFeels()
{
    if (theme == nullptr)
        return;
    for (auto* s : getAll())
        theme->applyLookAndFeel (s->lookAndFeelIndex, s);
}

void LoudnessGuiRanges::setRangesFromParameters (const PluginAudioParameterState& host)
{
    for (auto* s : getAll())
        s->setRangeFromParameter (host);
}

void LoudnessGuiRanges::thumbsMoved (RangeSlider& s)
{
    auto* store = getStore();
    if (store == nullptr)
        return;

    // Takes both thumbs whichever one moved, since the pair is accepted or refused as a whole.
    const auto lower = (float) s.getMinValue();
    const auto upper = (float) s.getMaxValue();

    if (pagemaths::isRangeAcceptable (lower, upper, s.allowSingleLevel))
    {
        store->setFloat (s.lowerParameter, lower);
        store->setFloat (s.upperParameter, upper);
        return;
    }

    // A refused pair is not written, so the store still holds the previous values and the thumbs
    // return to them.
    s.setMinValue (store->getFloat (s.lowerParameter), juce::sendNotificationAsync, false);
    s.setMaxValue (store->getFloat (s.upperParameter), juce::sendNotificationAsync, false);
}

void LoudnessGuiRanges::setThumbs (RangeSlider& s, float lower, float upper)
{
    // Nudging is on, so the order does not matter here. From -30 .. -10 to -5 .. 0, the minimum
    // pushes the maximum to -5 and the next line then moves it to 0.
    s.setMinValue (lower, juce::dontSendNotification, true);
    s.setMaxValue (upper, juce::dontSendNotification, true);
}

void LoudnessGuiRanges::refreshFloatParameter (int id, float value)
{
    const auto& f = pageParams().floats;
    const auto dont = juce::dontSendNotification;

    // These three ranges follow their parameters whatever the loudness type is.
    if (id == f.loudnessMin) loudnessRange->setMinValue (value, dont, true);
    else if (id == f.loudnessMax) loudnessRange->setMaxValue (value, dont, true);
    else if (id == f.deltaMin) deltaRange->setMinValue (value, dont, true);
    else if (id == f.deltaMax) deltaRange->setMaxValue (value, dont, true);
    else if (id == f.sampleMin) sampleRange->setMinValue (value, dont, true);
    else if (id == f.sampleMax) sampleRange->setMaxValue (value, dont, true);

    // Only the source and target ranges of the current family are refreshed; without an engine
    // that is LUFS. A change to the other family is skipped here and picked up by
    // refreshIntParameter() when the type switches.
    const bool peak = engine != nullptr && loudness_memory::isPeakType (engine->getInt (pageParams().ints.loudnessTypeV2));
    if (peak)
    {
        if (id == f.sourceMinDBFS) sourceRangeDbfs->setMinValue (value, dont, true);
        else if (id == f.sourceMaxDBFS) sourceRangeDbfs->setMaxValue (value, dont, true);
        else if (id == f.targetMinDBFS) targetRangeDbfs->setMinValue (value, dont, true);
        else if (id == f.targetMaxDBFS) targetRangeDbfs->setMaxValue (value, dont, true);
    }
    else
    {
        if (id == f.sourceMinLUFS) sourceRangeLufs->setMinValue (value, dont, true);
        else if (id == f.sourceMaxLUFS) sourceRangeLufs->setMaxValue (value, dont, true);
        else if (id == f.targetMinLUFS) targetRangeLufs->setMinValue (value, dont, true);
        else if (id == f.targetMaxLUFS) targetRangeLufs->setMaxValue (value, dont, true);
    }
}

void LoudnessGuiRanges::refreshIntParameter (int id, int value)
{
    if (id != pageParams().ints.loudnessTypeV2 || engine == nullptr)
        return;

    const auto& f = pageParams().floats;
    // Decides by the value passed in, the new type, and then reads both pairs from the store, as
    // they may have changed while their family was not in use.
    if (loudness_memory::isPeakType (value))
    {
        setThumbs (*sourceRangeDbfs, engine->getFloat (f.sourceMinDBFS), engine->getFloat (f.sourceMaxDBFS));
        setThumbs (*targetRangeDbfs, engine->getFloat (f.targetMinDBFS), engine->getFloat (f.targetMaxDBFS));
    }
    else
    {
        setThumbs (*sourceRangeLufs, engine->getFloat (f.sourceMinLUFS), engine->getFloat (f.sourceMaxLUFS));
        setThumbs (*targetRangeLufs, engine->getFloat (f.targetMinLUFS), engine->getFloat (f.targetMaxLUFS));
    }
}

void LoudnessGuiRanges::floatParameterChanged (int id, float, float, bool)
{
    // Capture runs happen on the message thread; component bounds are read nowhere else.
    if (! isCaptureMode() || editor == nullptr || ! juce::MessageManager::existsAndIsCurrentThread())
        return;

    for (auto* s : getAll())
    {
        if (s == nullptr || (id != s->lowerParameter && id != s->upperParameter))
            continue;

        juce::Rectangle<int> area = s->getLocalBounds();
        if (theme != nullptr)
        {
            if (auto* lnf = theme->getLookAndFeel (1))
            {
                const auto layout = lnf->getSliderLayout (*s);
                // An empty slider part is replaced by the text box area.
                area = layout.sliderBounds.isEmpty() ? layout.textBoxBounds : layout.sliderBounds;
            }
        }
        // The region carries the name of the parameter that changed, so the lower and upper
        // parameters of a slider register the same area under two names. The slider's position
        // turns the local area into parent coordinates.
        editor->setCaptureRegion (juce::String::fromUTF8 (getFloatParamId (id)), (area + s->getPosition()).toFloat());
        return;
    }
}

} // namespace qel
