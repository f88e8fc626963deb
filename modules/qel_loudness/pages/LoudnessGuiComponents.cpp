/*
 * Builds a slider for each float parameter, then gives the existing controls their look and the
 * store's value and passes them on to be bound to the host. createSliders() has to run before
 * updateParameterAttachments(), which skips ids that have no control. The control arrays are
 * indexed by parameter id and shared by all of these steps. While registered with the engine, the
 * object also reports changed controls as capture regions and renews the look-ahead slider's
 * double-click value after a reset.
 */
namespace qel
{

namespace
{
    using Style = LoudnessGuiComponents::SliderStyle;

    // One row of the style table: a style and the identifiers of the sliders that get it.
    struct StyleEntry
    {
        Style style;
        std::initializer_list<const char*> identifiers;
    };

    // The float sliders that differ from the standard horizontal slider with its box on the left.
    // The equaliser's floats ("eqUtil…", "eqBand…") are knobs as well (see getSliderStyle).
    const StyleEntry& styleTable (size_t i)
    {
        // Static for a reason beyond speed: the identifier lists only refer to arrays that live as
        // long as the table, and a reference into the table is returned.
        static const StyleEntry table[] {
            { Style::knob, { "attack", "attackMs", "attackBeatsNum", "attackBeatsDen", "attackLookaheadRatio", "attackLookaheadPercent",
                             "release", "releaseMs", "releaseBeatsNum", "releaseBeatsDen", "releaseLookaheadRatio", "releaseLookaheadPercent",
                             "knee", "attackRate", "releaseRate", "attackHold", "attackHoldMs", "attackHoldLookaheadRatio",
                             "attackHoldLookaheadPercent", "releaseHold", "releaseHoldMs", "releaseHoldLookaheadRatio",
                             "releaseHoldLookaheadPercent", "outputGainV2", "trueGain", "trueGainV2", "trueGainV3", "dryWet",
                             "ratioCompress", "ratioExpand", "distributionSkew", "maxRangePositive", "maxRangeNegative",
                             "distributionLoudness", "distributionRange", "gateAttackMs", "gateReleaseMs", "gateAttackHoldMs",
                             "gateReleaseHoldMs" } },
            { Style::wideKnob, { "targetLoudness", "targetLoudnessV2", "targetTolerance", "secondaryLoudness", "secondaryTolerance", "syncOffset" } },
            { Style::rangeField, { "sourceMinLUFS", "sourceMaxLUFS", "targetMinLUFS", "targetMaxLUFS", "sourceMinDBFS", "sourceMaxDBFS",
                                   "targetMinDBFS", "targetMaxDBFS", "loudnessMin", "loudnessMax", "deltaMin", "deltaMax" } },
            { Style::horizontalBoxBelow, { "lookaheadMs", "lookaheadMsV2" } },
            { Style::verticalBoxBelow, { "inputGainV2", "thresholdLUFS", "thresholdDBFS", "lowLevelThreshold", "sidechainThreshold", "lookaheadPercent" } },
            { Style::verticalBoxAbove, { "sourceMinPercentile", "sourceMaxPercentile", "distributionMin", "distributionMax" } },
            { Style::horizontalBoxRight, { "syncAlignmentMs" } },
        };
        return table[i];
    }
    // Must equal the number of rows above. A larger count would read past the table, a smaller one
    // would leave the last rows unsearched.
    constexpr size_t styleTableSize = 7;

    // Sliders that createSliders() marks with the "minRelative" property. This is independent of
    // the style: adaptiveThreshold is in this list but in no row of the style table.
    constexpr std::initializer_list<const char*> minRelativeSliders { "thresholdLUFS", "thresholdDBFS", "adaptiveThreshold",
                                                                      "lowLevelThreshold", "sidechainThreshold" };

    bool contains (std::initializer_list<const char*> list, const char* identifier)
    {
        // Compares the text, since equal names may lie at different addresses. Only whole names
        // match, so "attack" does not find "attackMs".
        return std::any_of (list.begin(), list.end(), [identifier] (const char* s) { return std::strcmp (s, identifier) == 0; });
    }
}

LoudnessGuiComponents::LoudnessGuiComponents (juce::Component& page)
    : LoudnessInterfaceObserver ("LoudnessGuiComponents"),
      PluginGuiParameterComponents (&page)
{
}

LoudnessGuiComponents::~LoudnessGuiComponents()
{
    // Leaves the engine's listener list before the controls are detached, so the engine keeps no
    // pointer to an object being destroyed.
    if (engine != nullptr)
        engine->removeListener (static_cast<PluginParamsListener*> (this));
    detachAll();
}

void LoudnessGuiComponents::interfacesChanging()
{
    // Relies on engine still being the pointer that interfacesChanged() registered with; that
    // method registers again once the new one is in place.
    if (engine != nullptr)
        engine->removeListener (static_cast<PluginParamsListener*> (this));
}

void LoudnessGuiComponents::interfacesChanged()
{
    if (engine != nullptr)
        engine->addListener (static_cast<PluginParamsListener*> (this));
}

void LoudnessGuiComponents::managerDetached (LoudnessInterfaceManager*)
{
    // Leaving the manager needs the same step as an exchange of interfaces, only without a
    // registration afterwards.
    interfacesChanging();
}

LoudnessGuiComponents::SliderStyle LoudnessGuiComponents::getSliderStyle (int id)
{
    const char* identifier = getFloatParamId (id);
    // The first row that contains the identifier wins. The prefixes below are tried only when no
    // row matches.
    for (size_t i = 0; i < styleTableSize; ++i)
        if (contains (styleTable (i).identifiers, identifier))
            return styleTable (i).style;

    const juce::String name (identifier);
    if (name.startsWith ("eqUtil") || name.startsWith ("eqBand"))
        return Style::knob;
    return Style::standard;
}

void LoudnessGuiComponents::createSliders (juce::Component& page)
{
    auto& settings = getLoudnessUserSettings();
    // Held until the function returns, so nothing called from the loop may lock settings.mutex
    // again on this thread: std::mutex is not recursive.
    const std::lock_guard<std::mutex> lock (settings.mutex);
    const bool velocity = settings.velocitySensitiveKnobs;

    for (int id = 0; id < numFloats; ++id)
    {
        const auto style = getSliderStyle (id);
        createSlider (page, id, style);
        // Cannot be null here: id stays within 0 .. numFloats - 1, so createSlider() has just
        // stored a slider at this index.
        auto& slider = *floatControls[(size_t) id];

        if (style == Style::knob || style == Style::wideKnob)
            slider.setVelocityBasedMode (velocity);
        if (style == Style::rangeField)
            slider.getProperties().set ("textboxOnly", true);
        if (contains (minRelativeSliders, getFloatParamId (id)))
            slider.getProperties().set ("minRelative", true);
    }
}

void LoudnessGuiComponents::createSlider (juce::Component& page, int id, SliderStyle style)
{
    if (! juce::isPositiveAndBelow (id, numFloats))
        return;

    using S = juce::Slider;
    S::SliderStyle sliderStyle = S::LinearHorizontal;
    S::TextEntryBoxPosition position = S::TextBoxLeft;
    // These defaults are the standard style, and each case changes only what differs. A wideKnob
    // ends with a 110 x 20 box below, a rangeField with a 100 x 22 box on the left.
    int w = 90, h = 22;

    switch (style)
    {
        case Style::knob:               sliderStyle = S::RotaryHorizontalVerticalDrag; position = S::TextBoxBelow; h = 20; break;
        case Style::wideKnob:           sliderStyle = S::RotaryHorizontalVerticalDrag; position = S::TextBoxBelow; w = 110; h = 20; break;
        case Style::rangeField:         w = 100; break;
        case Style::horizontalBoxBelow: position = S::TextBoxBelow; break;
        case Style::verticalBoxBelow:   sliderStyle = S::LinearVertical; position = S::TextBoxBelow; break;
        case Style::verticalBoxAbove:   sliderStyle = S::LinearVertical; position = S::TextBoxAbove; break;
        case Style::horizontalBoxRight: position = S::TextBoxRight; break;
        case Style::standard:           break;
    }

    auto slider = std::make_unique<LoudnessDragSnapSlider>();
    slider->setSliderStyle (sliderStyle);
    slider->setTextBoxStyle (position, false, w, h);
    slider->setTooltip (juce::String::fromUTF8 (getFloatParamDescription (id)));
    slider->setName (juce::String::fromUTF8 (getFloatParamId (id)));

    // When an id gets a second slider, the old binding has to go first, because the assignment
    // below destroys the slider it was bound to.
    floatAttachments[(size_t) id].reset();
    floatControls[(size_t) id] = std::move (slider);
    // floatControls owns the slider; the page only refers to it as a child.
    page.addAndMakeVisible (*floatControls[(size_t) id]);
}

void LoudnessGuiComponents::updateParameterAttachments()
{
    if (engine == nullptr || theme == nullptr)
        return;

    for (int id = 0; id < numFloats; ++id)
        if (auto* s = getSlider (id))
        {
            theme->applyLookAndFeel (1, s);
            // The asynchronous notification reaches the slider's listeners later from the message
            // loop, not in the middle of this pass.
            s->setValue (engine->getFloat (id), juce::sendNotificationAsync);
            s->setWantsKeyboardFocus (true);
            if (pageParams().isColourFloat (id))
                s->getProperties().set ("condensed", true);
        }

    for (int id = 0; id < numInts; ++id)
        if (auto* box = getComboBox (id))
        {
            theme->applyLookAndFeel (3, box);
            box->setWantsKeyboardFocus (true);
            const int v = engine->getInt (id);
            // An index without an item selects id 0, which in JUCE means no selection. With three
            // items, 0 to 2 pick an entry, while -1 or 3 clears the box.
            if (v >= 0 && v < box->getNumItems())
                box->setSelectedItemIndex (v, juce::sendNotificationAsync);
            else
                box->setSelectedId (0, juce::sendNotificationAsync);
        }

    for (int id = 0; id < numBools; ++id)
        if (auto* b = getToggle (id))
            theme->applyLookAndFeel (1, b);

    for (int id = 0; id < numFloats; ++id)
        if (auto* s = getSlider (id))
            theme->applyLookAndFeel (0, s);

    PluginAudioParameterState* host = processor;
    const auto& ids = pageParams();
    // Structural floats are passed as once, unlike the structural ints and bools below, which are
    // passed as none.
    attachSliders (host, [&ids] (int id) { return ids.isStructuralFloat (id) ? AttachmentMode::once : AttachmentMode::attached; });
    attachComboBoxes (host, [&ids] (int id) { return ids.isStructuralInt (id) ? AttachmentMode::none : AttachmentMode::attached; });
    attachButtons (host, [&ids] (int id) { return ids.isStructuralBool (id) ? AttachmentMode::none : AttachmentMode::attached; });
}

void LoudnessGuiComponents::registerCaptureRegion (int kind, int id)
{
    // Capture runs happen on the message thread; component bounds are read nowhere else.
    if (! isCaptureMode() || editor == nullptr || ! juce::MessageManager::existsAndIsCurrentThread())
        return;

    // The casts give the three branches one common type, which the conditional operator needs. A
    // kind other than 0 or 1 is taken as a toggle.
    juce::Component* control = kind == 0 ? (juce::Component*) getSlider (id)
                             : kind == 1 ? (juce::Component*) getComboBox (id)
                                         : (juce::Component*) getToggle (id);
    if (control == nullptr)
        return;

    // These bounds are relative to the control's parent, the space the slider branch below also
    // converts to.
    auto area = control->getBounds();
    juce::String identifier = juce::String::fromUTF8 (kind == 0 ? getFloatParamId (id) : kind == 1 ? getIntParamId (id) : getBoolParamId (id));

    if (kind == 0 && theme != nullptr)
        if (auto* lnf = theme->getLookAndFeel (1))
        {
            auto& slider = *getSlider (id);
            const auto layout = lnf->getSliderLayout (slider);
            // A slider whose layout leaves the slider part without width or height is represented
            // by its text box.
            const auto local = layout.sliderBounds.getWidth() > 0 && layout.sliderBounds.getHeight() > 0 ? layout.sliderBounds : layout.textBoxBounds;
            // The layout is relative to the slider itself, so its position is added: a part at (5,
            // 2) in a slider at (100, 40) is registered at (105, 42).
            area = local + slider.getPosition();
        }

    editor->setCaptureRegion (identifier, area.toFloat());
}

// The three callbacks ignore the old and new values; the id alone tells which control to register.
void LoudnessGuiComponents::floatParameterChanged (int id, float, float, bool) { registerCaptureRegion (0, id); }
void LoudnessGuiComponents::intParameterChanged (int id, int, int, bool) { registerCaptureRegion (1, id); }
void LoudnessGuiComponents::boolParameterChanged (int id, bool, bool, bool) { registerCaptureRegion (2, id); }

// Makes a double click on the look-ahead slider return to the value the store holds after the
// reset.
void LoudnessGuiComponents::parametersReset()
{
    if (engine == nullptr)
        return;
    auto* s = getSlider (pageParams().floats.lookaheadMsV2);
    if (s == nullptr)
        return;

    // The store may be reset on a host thread: the slider is touched on the message thread only.
    const double value = engine->getFloat (pageParams().floats.lookaheadMsV2);
    // The value is read before the call is queued, so the queued part never touches the engine.
    // The SafePointer turns null if the slider is deleted in the meantime, and the call then does
    // nothing.
    auto apply = [safe = juce::Component::SafePointer<juce::Slider> (s), value]
    {
        // With the alt modifier given, a single alt-click resets the slider as well.
        if (safe != nullptr)
            safe->setDoubleClickReturnValue (true, value, juce::ModifierKeys::altModifier);
    };
    if (juce::MessageManager::existsAndIsCurrentThread())
        apply();
    else
        juce::MessageManager::callAsync (std::move (apply));
}

} // namespace qel
