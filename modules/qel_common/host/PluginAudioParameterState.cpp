/*
 * Keeps the host's JUCE parameters in step with the plug-in's own parameter store and with a value
 * tree that serves undo and saved states. Every host-side change arrives in parameterValueChanged,
 * which passes it to the store and, on the message thread, mirrors it into the tree. Undo, redo
 * and restore go the other way, from the tree to the host parameters. Markers naming the current
 * writer stop a change from travelling back to where it came from. The tree is touched under
 * treeLock, while undo, redo and restore set the host parameters after releasing it. Call
 * registerParameters and createStateTree before using the rest.
 */
namespace qel
{

namespace
{
    // Ids announced to the host as meta parameters, which means that changing one may change
    // others.
    bool isMetaFloat (int id) noexcept
    {
        return (id >= 4 && id <= 7) || id == 21 || id == 27 || id == 38 || id == 44 || id == 48 || id == 72 || id == 74
            || id == 77 || id == 78 || id == 98 || id == 99 || (id >= 107 && id <= 110) || (id >= 123 && id <= 128)
            || (id >= 135 && id <= 138) || id == 147 || id == 148;
    }

    bool isMetaInt (int id) noexcept
    {
        switch (id)
        {
            case 1: case 2: case 7: case 14: case 18: case 19: case 27: case 28: case 38:
            case 42: case 43: case 44: case 48: case 65: case 66: case 67: case 69:
                return true;
            default:
                return false;
        }
    }

    bool isMetaBool (int id) noexcept { return id == 40 || id == 86; }

    // Of these categories only the gain reduction meter counts as a meter in isMeterCategory, so
    // id 101 is kept out of the tree by parameterValueChanged.
    juce::AudioProcessorParameter::Category floatCategory (int id) noexcept
    {
        switch (id)
        {
            case 73: return juce::AudioProcessorParameter::inputGain;
            case 75: return juce::AudioProcessorParameter::outputGain;
            case 101: return juce::AudioProcessorParameter::compressorLimiterGainReductionMeter;
            default: return juce::AudioProcessorParameter::genericParameter;
        }
    }

    // Equal within the smallest normal float absolutely or float epsilon relatively; values
    // that are not finite compare exactly.
    bool hostValuesEqual (float a, float b) noexcept
    {
        // The difference of two equal infinities is not a number, so the tolerance below would
        // call them different. A NaN equals nothing, not even itself, and is therefore always
        // written again.
        if (! std::isfinite (a) || ! std::isfinite (b))
            return a == b;

        const float diff = std::abs (a - b);
        return diff <= std::numeric_limits<float>::min()
            || diff <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
    }
} // namespace

//==============================================================================
PluginAudioParameterState::PluginAudioParameterState (juce::AudioProcessor& p, ParameterCounts counts)
    : processor (p),
      floatParameters ((size_t) std::max (0, counts.floats), nullptr),
      intParameters ((size_t) std::max (0, counts.ints), nullptr),
      boolParameters ((size_t) std::max (0, counts.bools), nullptr),
      valueTreeState (p, &undoManager)
{
}

PluginAudioParameterState::~PluginAudioParameterState()
{
    // The processor owns the parameters and must still be alive here; otherwise they would keep a
    // pointer to a dead listener.
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);

    const juce::ScopedLock lock (treeLock);
    if (valueTreeState.state.isValid())
        valueTreeState.state.removeListener (this);
}

//==============================================================================
void PluginAudioParameterState::applyHostParameter (int parameterIndex, float newValue) { juce::ignoreUnused (parameterIndex, newValue); }
// Runs as the last step of parameterValueChanged, after the store and the tree have been dealt
// with, and does nothing by default.
void PluginAudioParameterState::hostParameterChanged (int parameterIndex, float newValue) { juce::ignoreUnused (parameterIndex, newValue); }
// The kind is the code from findKindAndId: 1 for float, 0 for int, 2 for bool. A transient
// parameter is neither mirrored into the tree nor set from it; by default none is.
bool PluginAudioParameterState::isTransientParameter (int kind, int id) const { juce::ignoreUnused (kind, id); return false; }
void PluginAudioParameterState::parameterGestureChanged (int parameterIndex, bool gestureIsStarting) { juce::ignoreUnused (parameterIndex, gestureIsStarting); }

void PluginAudioParameterState::setMillisecondClock (std::function<juce::uint32()> clock)
{
    // An empty function brings back JUCE's counter, so beginTransactionIfIdle can call the clock
    // without checking it.
    millisecondClock = clock != nullptr ? std::move (clock) : [] { return juce::Time::getMillisecondCounter(); };
}

//==============================================================================
void PluginAudioParameterState::registerParameters (PluginParams& params)
{
    ParameterEnumerationCallbacks callbacks;
    callbacks.floatCallback = [this, &params] (int id, float minimum, float maximum, float interval, bool automatable, float skewCentre, bool symmetric)
    { addFloatParameter (params, id, minimum, maximum, interval, automatable, skewCentre, symmetric); };
    callbacks.intCallback = [this, &params] (int id, int minimum, int maximum, bool automatable)
    { addIntParameter (params, id, minimum, maximum, automatable); };
    callbacks.boolCallback = [this, &params] (int id, bool automatable)
    { addBoolParameter (params, id, automatable); };

    // The order in which the catalogue names its parameters decides their host indices, because
    // each callback adds its parameter to the processor at once.
    enumerateProductParameters (callbacks);

    // One flag per host index for notifications that wait for the audio thread (sized here, so
    // the audio thread never allocates).
    deferredNotificationCount = processor.getParameters().size();
    // At least one element is allocated even without parameters. A parameter added after this
    // point has an index beyond the count and is notified directly instead of being deferred.
    deferredNotifications = std::make_unique<std::atomic<bool>[]> ((size_t) std::max (1, deferredNotificationCount));
    for (int i = 0; i < deferredNotificationCount; ++i)
        deferredNotifications[(size_t) i].store (false);
}

//==============================================================================
bool PluginAudioParameterState::defersHostNotifications() const
{
    // Notifications are put off only when all three conditions hold: a VST3 wrapper, no
    // host-requested work running for this object, and a call on the plug-in's own message thread.
    // In every other case the host is told at once.
    return processor.wrapperType == juce::AudioProcessor::wrapperType_VST3
        && hostRequestedWorkOwner != this
        && isPluginOwnMessageThread();
}

// Sets a normalised value and tells the host now or later. The direct call informs all listeners,
// this object among them. When deferring, setValue informs nobody, so this object's listener is
// called by hand and the host hears of it in flushDeferredHostNotifications.
void PluginAudioParameterState::setHostValueNotifying (juce::AudioProcessorParameter& parameter, float normalisedValue)
{
    const int index = parameter.getParameterIndex();

    if (! defersHostNotifications() || index < 0 || index >= deferredNotificationCount)
    {
        parameter.setValueNotifyingHost (normalisedValue);
        return;
    }

    parameter.setValue (normalisedValue);
    parameterValueChanged (index, normalisedValue); // this object's own listener, at once
    // The flag of the index is set before the common one. The other way round, a flush between the
    // two could clear the common flag, miss this index and leave it waiting for the next change.
    deferredNotifications[(size_t) index].store (true);
    anyDeferredNotification.store (true);
}

// Sends the current value again without changing it, for example to make a host refresh its
// display. Here a deferred send does not call this object's own listener until the flush.
void PluginAudioParameterState::resendHostValue (juce::AudioProcessorParameter& parameter)
{
    const int index = parameter.getParameterIndex();

    if (! defersHostNotifications() || index < 0 || index >= deferredNotificationCount)
    {
        parameter.sendValueChangedMessageToListeners (parameter.getValue());
        return;
    }

    deferredNotifications[(size_t) index].store (true);
    anyDeferredNotification.store (true);
}

// False means that no gesture was sent to the host, because notifications are being deferred at
// this moment.
bool PluginAudioParameterState::beginHostGesture (juce::AudioProcessorParameter& parameter)
{
    if (defersHostNotifications())
        return false;
    parameter.beginChangeGesture();
    return true;
}

bool PluginAudioParameterState::endHostGesture (juce::AudioProcessorParameter& parameter)
{
    if (defersHostNotifications())
        return false;
    parameter.endChangeGesture();
    return true;
}

void PluginAudioParameterState::flushDeferredHostNotifications()
{
    // Clearing the common flag before the scan means that a change arriving during the scan raises
    // it again and is picked up by the next flush at the latest.
    if (! anyDeferredNotification.exchange (false))
        return;

    // The values are this object's own writes: nothing comes back into the store or the tree.
    const ScopedWriterMarkers markers (this, this);
    const auto& parameters = processor.getParameters();

    // Sends the value the parameter has now, so several writes since the last flush reach the host
    // as one notification. hostParameterChanged still runs for each index sent.
    for (int i = 0; i < deferredNotificationCount && i < parameters.size(); ++i)
        if (deferredNotifications[(size_t) i].exchange (false))
            if (auto* parameter = parameters.getUnchecked (i))
                parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

void PluginAudioParameterState::recordHostIndex (std::vector<int>& map, int hostIndex, int id)
{
    if (hostIndex < 0)
        return;
    // Gaps are filled with -1, meaning "not of this kind". If the first int parameter has host
    // index 5, its map grows to six entries, of which the first five are -1.
    if ((size_t) hostIndex >= map.size())
        map.resize ((size_t) hostIndex + 1, -1);
    map[(size_t) hostIndex] = id;
}

void PluginAudioParameterState::addFloatParameter (PluginParams& params, int id, float minimum, float maximum, float interval,
                                                   bool automatable, float skewCentre, bool symmetric)
{
    if (id < 0 || (size_t) id >= floatParameters.size())
    {
        jassertfalse; // the catalogue never names such an id
        return;
    }

    // The store gets its range before getFloat below reads the value that becomes the host
    // default. An interval that is zero, negative or not a number is stored as 0, meaning no
    // steps.
    params.setFloatRange (id, minimum, maximum, interval > 0.0f ? interval : 0.0f);

    const auto attributes = juce::AudioParameterFloatAttributes()
                                .withAutomatable (automatable)
                                .withMeta (isMetaFloat (id))
                                .withCategory (floatCategory (id));

    // The ID text is also the property name in the state tree, so renaming it cuts the parameter
    // off from states saved under the old name.
    auto parameter = std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { juce::String::fromUTF8 (getFloatParamId (id)), 1 },
                                                                  juce::String::fromUTF8 (getFloatParamName (id)),
                                                                  createFloatRange (minimum, maximum, interval, skewCentre, symmetric),
                                                                  params.getFloat (id),
                                                                  attributes);
    // The processor takes ownership with release(), so only a raw pointer is kept for lookups. The
    // host index exists only after addParameter, which is why recordHostIndex comes last.
    auto* raw = parameter.get();
    floatParameters[(size_t) id] = raw;
    processor.addParameter (parameter.release());
    raw->addListener (this);
    recordHostIndex (floatIdByHostIndex, raw->getParameterIndex(), id);
}

// Works like addFloatParameter, but takes whole bounds and no interval or skew. The store's value,
// read after its range is set, becomes the host default.
void PluginAudioParameterState::addIntParameter (PluginParams& params, int id, int minimum, int maximum, bool automatable)
{
    if (id < 0 || (size_t) id >= intParameters.size())
    {
        jassertfalse;
        return;
    }

    params.setIntRange (id, minimum, maximum);

    const auto attributes = juce::AudioParameterIntAttributes()
                                .withAutomatable (automatable)
                                .withMeta (isMetaInt (id));

    auto parameter = std::make_unique<juce::AudioParameterInt> (juce::ParameterID { juce::String::fromUTF8 (getIntParamId (id)), 1 },
                                                                juce::String::fromUTF8 (getIntParamName (id)),
                                                                minimum, maximum, params.getInt (id), attributes);
    auto* raw = parameter.get();
    intParameters[(size_t) id] = raw;
    processor.addParameter (parameter.release());
    raw->addListener (this);
    recordHostIndex (intIdByHostIndex, raw->getParameterIndex(), id);
}

// The same order again: range into the store, default out of it, then parameter, listener and
// index entry.
void PluginAudioParameterState::addBoolParameter (PluginParams& params, int id, bool automatable)
{
    if (id < 0 || (size_t) id >= boolParameters.size())
    {
        jassertfalse;
        return;
    }

    params.setBoolRange (id, false, true);

    const auto attributes = juce::AudioParameterBoolAttributes()
                                .withAutomatable (automatable)
                                .withMeta (isMetaBool (id));

    auto parameter = std::make_unique<juce::AudioParameterBool> (juce::ParameterID { juce::String::fromUTF8 (getBoolParamId (id)), 1 },
                                                                 juce::String::fromUTF8 (getBoolParamName (id)),
                                                                 params.getBool (id), attributes);
    auto* raw = parameter.get();
    boolParameters[(size_t) id] = raw;
    processor.addParameter (parameter.release());
    raw->addListener (this);
    recordHostIndex (boolIdByHostIndex, raw->getParameterIndex(), id);
}

// Builds the mapping between a float's value and its 0 to 1 host position. An infinite skewCentre
// means that no centre was given; then symmetric picks a skew of 0.5 around the middle, and
// otherwise the mapping is linear. When the interval divides 1 evenly, custom functions are used
// whose snapping avoids accumulated rounding; all other intervals use JUCE's own range.
juce::NormalisableRange<float> PluginAudioParameterState::createFloatRange (float minimum, float maximum, float interval, float skewCentre, bool symmetric)
{
    float skew = symmetric ? 0.5f : 1.0f;

    if (! std::isinf (skewCentre))
    {
        const float proportion = (skewCentre - minimum) / (maximum - minimum);
        if (proportion > 0.0f && proportion < 1.0f)
        {
            // Chosen so that the centre lands at position 0.5. For 0 to 100 with centre 25 the
            // proportion is 0.25 and the skew 0.5; back again, 0.5 to the power 1 / 0.5 is 0.25,
            // which is 25. A valid centre overrides the symmetric form.
            skew = std::log (0.5f) / std::log (proportion);
            symmetric = false;
        }
        else
        {
            jassertfalse; // a skew centre must lie strictly inside the range
        }
    }

    // Captures by reference, so it uses the skew and symmetry settled above.
    const auto plain = [&] { return juce::NormalisableRange<float> (minimum, maximum, std::max (interval, 0.0f), skew, symmetric); };

    // Written as a negation so that an interval that is not a number also takes the plain path.
    if (! (interval > 0.0f))
        return plain();

    // The number of steps per unit: 0.1 gives 10 and 0.25 gives 4. An interval of 0.3 rounds to 3,
    // but 3 * 0.3 is 0.9, and an interval of 5 rounds to 0, so both use the plain range.
    const double n = std::round (1.0 / (double) interval);
    if (n < 1.0 || std::abs ((double) interval * n - 1.0) > 1e-6)
        return plain();

    // The functions copy the skew but receive the bounds as arguments. This lets setHostFloatRange
    // move the bounds later without rebuilding them; the skew then stays as it was computed here.
    const float s = skew;
    const bool sym = symmetric;

    auto from0To1 = [s, sym] (float start, float end, float p)
    {
        p = juce::jlimit (0.0f, 1.0f, p);

        if (! sym)
        {
            // Position 0 skips the logarithm, which would be minus infinity, and maps straight to
            // the start.
            if (s != 1.0f && p > 0.0f)
                p = std::exp (std::log (p) / s);
            return start + (end - start) * p;
        }

        // Bends each half away from the middle. With -10 to 10 and a skew of 0.5, position 0.75
        // gives d = 0.5, squared 0.25, and so the value 2.5.
        float d = 2.0f * p - 1.0f;
        if (s != 1.0f && d != 0.0f)
            d = (d < 0.0f ? -1.0f : 1.0f) * std::exp (std::log (std::abs (d)) / s);
        return start + (end - start) / 2.0f * (1.0f + d);
    };

    auto to0To1 = [s, sym] (float start, float end, float v)
    {
        const float q = juce::jlimit (0.0f, 1.0f, (v - start) / (end - start));

        if (s == 1.0f)
            return q;
        if (! sym)
            return std::pow (q, s);

        // The inverse of the symmetric branch above: 2.5 in -10 to 10 gives q = 0.625 and d =
        // 0.25, whose square root 0.5 leads back to position 0.75.
        const float d = 2.0f * q - 1.0f;
        return (1.0f + (d < 0.0f ? -1.0f : 1.0f) * std::pow (std::abs (d), s)) / 2.0f;
    };

    auto snap = [interval, n] (float start, float end, float v)
    {
        // Counts whole steps from the start, rounding halves up, then computes the value as an
        // integer divided by n, so the error in a float such as 0.1 is not multiplied. With start
        // -0.5 and interval 0.1, the value 0.13 is 6 steps; a is -5, and (6 - 5) / 10 gives 0.1. A
        // start that is no multiple of the interval, such as 0.05, uses the ordinary formula.
        const float steps = std::floor ((v - start) / interval + 0.5f);
        const double a = (double) start * n;
        const double r = std::round (a);
        const float value = std::abs (a - r) < 0.001 ? (float) (((double) steps + r) / n)
                                                     : steps * interval + start;
        // Also covers an empty or reversed range, which yields its start. A step beyond the end is
        // cut back to the end.
        if (start >= value || start >= end)
            return start;
        return std::min (end, value);
    };

    juce::NormalisableRange<float> range (minimum, maximum, std::move (from0To1), std::move (to0To1), std::move (snap));
    // This constructor takes only functions, so the fields are filled in by hand.
    // setHostFloatRange reads the interval from here, and so can other users of the range.
    range.interval = interval;
    range.skew = skew;
    range.symmetricSkew = symmetric;
    return range;
}

//==============================================================================
bool PluginAudioParameterState::hasFloatParameter (int id) const noexcept
{
    // An id inside the table can still be null, because the catalogue need not name every id.
    return id >= 0 && (size_t) id < floatParameters.size() && floatParameters[(size_t) id] != nullptr;
}

bool PluginAudioParameterState::hasIntParameter (int id) const noexcept
{
    return id >= 0 && (size_t) id < intParameters.size() && intParameters[(size_t) id] != nullptr;
}

bool PluginAudioParameterState::hasBoolParameter (int id) const noexcept
{
    return id >= 0 && (size_t) id < boolParameters.size() && boolParameters[(size_t) id] != nullptr;
}

juce::AudioParameterFloat& PluginAudioParameterState::getFloatParameter (int id) const
{
    // The caller must have checked hasFloatParameter; the assertion is there in debug builds only,
    // and the int and bool versions below work the same way.
    jassert (hasFloatParameter (id));
    return *floatParameters[(size_t) id];
}

juce::AudioParameterInt& PluginAudioParameterState::getIntParameter (int id) const
{
    jassert (hasIntParameter (id));
    return *intParameters[(size_t) id];
}

juce::AudioParameterBool& PluginAudioParameterState::getBoolParameter (int id) const
{
    jassert (hasBoolParameter (id));
    return *boolParameters[(size_t) id];
}

// Gives the default in plain units, snapped to the parameter's current range. The cast to the base
// class is needed because AudioParameterFloat declares getDefaultValue private.
float PluginAudioParameterState::getHostFloatDefault (int id, float fallback) const
{
    if (! hasFloatParameter (id))
        return fallback;

    const auto& parameter = *floatParameters[(size_t) id];
    const auto& range = parameter.getNormalisableRange();
    return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, static_cast<const juce::AudioProcessorParameter&> (parameter).getDefaultValue())));
}

bool PluginAudioParameterState::isMeterCategory (juce::AudioProcessorParameter::Category category) noexcept
{
    // JUCE numbers its meter categories from 0x20000 to 0x20005, while the gain categories start
    // at 0x10000. Meters show results, so they are not recorded for undo.
    const int code = (int) category;
    return code >= 0x20000 && code <= 0x20005;
}

const PluginAudioParameterState::RegisteredParameters& PluginAudioParameterState::getRegisteredParameters()
{
    // Built once, on the first call, by running the catalogue with callbacks that only mark ids.
    // No processor or instance is needed, and C++ makes concurrent first calls wait for the
    // finished table.
    static const RegisteredParameters table = []
    {
        RegisteredParameters t;
        ParameterEnumerationCallbacks callbacks;
        callbacks.floatCallback = [&t] (int id, float, float, float, bool, float, bool) { if (id >= 0 && id < (int) t.floats.size()) t.floats.set ((size_t) id); };
        callbacks.intCallback = [&t] (int id, int, int, bool) { if (id >= 0 && id < (int) t.ints.size()) t.ints.set ((size_t) id); };
        callbacks.boolCallback = [&t] (int id, bool) { if (id >= 0 && id < (int) t.bools.size()) t.bools.set ((size_t) id); };
        enumerateProductParameters (callbacks);
        return t;
    }();
    return table;
}

// Asks the catalogue, whereas hasFloatParameter asks what this object has actually created.
bool PluginAudioParameterState::isRegisteredFloat (int id) noexcept
{
    const auto& bits = getRegisteredParameters().floats;
    return id >= 0 && (size_t) id < bits.size() && bits.test ((size_t) id);
}

bool PluginAudioParameterState::isRegisteredInt (int id) noexcept
{
    const auto& bits = getRegisteredParameters().ints;
    return id >= 0 && (size_t) id < bits.size() && bits.test ((size_t) id);
}

bool PluginAudioParameterState::isRegisteredBool (int id) noexcept
{
    const auto& bits = getRegisteredParameters().bools;
    return id >= 0 && (size_t) id < bits.size() && bits.test ((size_t) id);
}

//==============================================================================
int PluginAudioParameterState::lookUp (const std::vector<int>& map, int index) noexcept
{
    // Turns an index outside the map into -1, which the has...Parameter checks then reject.
    return (index >= 0 && (size_t) index < map.size()) ? map[(size_t) index] : -1;
}

// Translates a host index into a kind code (1 float, 0 int, 2 bool) and an id. Each registered
// parameter is recorded in one map only, so the order of the three lookups does not matter.
// Callers test for a negative id to recognise a parameter that is not registered here.
PluginAudioParameterState::HostIndexKind PluginAudioParameterState::findKindAndId (int parameterIndex) const noexcept
{
    if (const int id = lookUp (floatIdByHostIndex, parameterIndex); hasFloatParameter (id))
        return { 1, id };
    if (const int id = lookUp (intIdByHostIndex, parameterIndex); hasIntParameter (id))
        return { 0, id };
    if (const int id = lookUp (boolIdByHostIndex, parameterIndex); hasBoolParameter (id))
        return { 2, id };
    return {};
}

void PluginAudioParameterState::parameterValueChanged (int parameterIndex, float newValue)
{
    // Skipped while this object itself writes to the host, because the value then comes from the
    // plug-in's side and needs no way back.
    if (currentHostWriter != this)
        applyHostParameter (parameterIndex, newValue);

    const auto found = findKindAndId (parameterIndex);

    // Only a real change made on the message thread goes into the tree and its undo history.
    // Silent writes, values being stored and values coming out of the tree are left out.
    // Automation arriving on another thread is not mirrored either; storeParameterValues picks it
    // up later.
    if (found.id >= 0
        && currentSilentWriter != this
        && ! isStoringValues()
        && ! isApplyingTree()
        && ! isTransientParameter (found.kind, found.id)
        && juce::MessageManager::existsAndIsCurrentThread())
    {
        auto* parameter = processor.getParameters()[parameterIndex];
        if (parameter != nullptr && ! isMeterCategory (parameter->getCategory()))
            mirrorIntoTree (parameterIndex, found);
    }

    hostParameterChanged (parameterIndex, newValue);
}

void PluginAudioParameterState::mirrorIntoTree (int parameterIndex, const HostIndexKind& found)
{
    // The tree names its properties by parameter ID, so a parameter without one has no place in
    // it.
    auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[parameterIndex]);
    if (withId == nullptr)
        return;

    juce::var value;
    juce::String name;

    // The tree holds plain values, not normalised ones. The caller has checked that the id is
    // valid, so the pointers are used directly.
    switch (found.kind)
    {
        case 1:
            value = (double) floatParameters[(size_t) found.id]->get();
            name = floatParameters[(size_t) found.id]->getName (64);
            break;
        case 0:
            value = intParameters[(size_t) found.id]->get();
            name = intParameters[(size_t) found.id]->getName (64);
            break;
        default:
            value = boolParameters[(size_t) found.id]->get();
            name = boolParameters[(size_t) found.id]->getName (64);
            break;
    }

    const juce::ScopedLock lock (treeLock);

    // A change that arrives while the undo manager is replaying must not be recorded as a new
    // action.
    if (undoManager.isPerformingUndoRedo())
        return;

    // The transaction has to be opened before the property is set, or the change would be added to
    // the previous undo step.
    beginTransactionIfIdle (name);
    valueTreeState.state.setProperty (juce::Identifier (withId->paramID), value, &undoManager);
}

// Groups quick changes into one undo step: a new step begins when more than 500 ms have passed
// since the last change, whichever parameter it belonged to. Changes at 1000, 1400 and 1800 ms
// share a step named after the first; one at 2301 ms starts another.
void PluginAudioParameterState::beginTransactionIfIdle (const juce::String& name)
{
    if (undoManager.isPerformingUndoRedo())
        return;

    const juce::uint32 now = millisecondClock();
    const juce::uint32 last = lastChangeTime.load();

    // Zero means "start a new step in any case". The unsigned subtraction stays right when the
    // counter wraps: from 0xFFFFFF00 to 0x10 it gives 272.
    if (last == 0 || (juce::uint32) (now - last) > 500u)
        undoManager.beginNewTransaction (name);

    // Updated on every change, so a long drag stays one step as long as its pauses are short.
    lastChangeTime = now;
}

//==============================================================================
void PluginAudioParameterState::createStateTree (const juce::Identifier& type)
{
    // Starts with an empty tree of the given type. replaceStateTree and restoreState accept only
    // trees of this type and refuse all of them until this has run.
    const juce::ScopedLock lock (treeLock);

    auto& state = valueTreeState.state;
    // Taken off before the assignment, because a listener still on the tree would get the
    // redirection callback.
    if (state.isValid())
        state.removeListener (this);

    state = juce::ValueTree (type);
    state.addListener (this);
}

void PluginAudioParameterState::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Ordinary property changes come from the parameters and need no answer. Only undo and redo
    // change the tree first and have to be carried over to the host.
    if (isStoringValues() || tree != valueTreeState.state || ! undoManager.isPerformingUndoRedo())
        return;

    const auto value = tree.getProperty (property);

    // Collected during performUndoOrRedo, which applies the list after unlocking; with no list
    // set, the value is applied right here.
    if (pendingTreeChanges != nullptr)
        pendingTreeChanges->emplace_back (property, value);
    else
        applyTreeProperty (property, value);
}

void PluginAudioParameterState::valueTreeRedirected (juce::ValueTree& tree)
{
    // The tree was replaced as a whole, so the next change must begin its own undo step.
    if (tree == valueTreeState.state)
        lastChangeTime = 0;
}

bool PluginAudioParameterState::undo() { return performUndoOrRedo (true); }
bool PluginAudioParameterState::redo() { return performUndoOrRedo (false); }

// Answers false, with no parameter touched, when there is nothing to undo or redo or the undo
// manager fails.
bool PluginAudioParameterState::performUndoOrRedo (bool isUndo)
{
    std::vector<std::pair<juce::Identifier, juce::var>> pending;

    {
        const juce::ScopedLock lock (treeLock);

        if (isUndo ? ! undoManager.canUndo() : ! undoManager.canRedo())
            return false;

        // The tree callbacks collect what changed; the host parameters are set once the lock is
        // released, so that the host is never called with the tree lock held.
        pendingTreeChanges = &pending;
        const bool done = isUndo ? undoManager.undo() : undoManager.redo();
        // The list is a local variable, so the pointer must be cleared before it goes out of
        // scope, and while the lock still keeps other threads away.
        pendingTreeChanges = nullptr;

        if (! done)
            return false;
    }

    // The next edit must not join the step that was just undone or redone, even if it follows
    // within 500 ms.
    lastChangeTime = 0;
    applyPending (pending);
    return true;
}

void PluginAudioParameterState::applyPending (std::vector<std::pair<juce::Identifier, juce::var>>& pending)
{
    for (const auto& [name, value] : pending)
        applyTreeProperty (name, value);
}

// Sets the host parameter whose ID matches the property. False means that no such parameter
// exists; true only says that the name was recognised, even if the value was ignored or already in
// place.
bool PluginAudioParameterState::applyTreeProperty (const juce::Identifier& name, const juce::var& value)
{
    const auto& parameters = processor.getParameters();
    int index = -1;

    for (int i = 0; i < parameters.size(); ++i)
    {
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[i]))
        {
            if (withId->paramID == name.toString())
            {
                index = i;
                break;
            }
        }
    }

    if (index < 0)
        return false;

    const auto found = findKindAndId (index);
    if (isTransientParameter (found.kind, found.id))
        return true;

    // While this is set, parameterValueChanged does not mirror the value back into the tree, where
    // it would count as a new undoable edit. The store still receives it, because no host writer
    // is marked.
    const juce::ScopedValueSetter<const PluginAudioParameterState*> applying (applyingTreeOwner, this);

    switch (found.kind)
    {
        case 1:
        {
            auto& parameter = *floatParameters[(size_t) found.id];
            // A void value means that the property is gone, as after undoing the first change that
            // created it. The parameter then keeps its current value.
            const float wanted = value.isVoid() ? parameter.get() : (float) (double) value;
            if (! std::isfinite (wanted))
                return true; // a state never sets a float to a value that is not finite

            const auto& range = parameter.getNormalisableRange();
            const float target = range.snapToLegalValue (wanted);
            const float current = parameter.get();
            // Compared after snapping, so a value that rounds to the current step does not bother
            // the host. The NaN checks spell out that a NaN on either side counts as different.
            if (current != target || std::isnan (current) || std::isnan (target))
                setHostValueNotifying (parameter, range.convertTo0to1 (target));
            return true;
        }

        case 0:
        {
            if (found.id < 0)
                return true;

            auto& parameter = *intParameters[(size_t) found.id];
            const auto& range = parameter.getNormalisableRange();
            const int lo = (int) range.start;
            // Keeps the limits in order for jlimit. With a range of 0 to 10, a stored 99 becomes
            // 10.
            const int hi = std::max (lo, (int) range.end);
            const int current = parameter.get();
            const int wanted = value.isVoid() ? current : juce::jlimit (lo, hi, (int) value);
            if (wanted != current)
                setHostValueNotifying (parameter, parameter.convertTo0to1 ((float) wanted));
            return true;
        }

        default:
        {
            // A parameter found by name but not registered here has no id and is left alone.
            if (found.id < 0)
                return true;

            auto& parameter = *boolParameters[(size_t) found.id];
            const bool current = parameter.get();
            const bool wanted = value.isVoid() ? current : (bool) value;
            if (wanted != current)
                setHostValueNotifying (parameter, wanted ? 1.0f : 0.0f);
            return true;
        }
    }
}

//==============================================================================
bool PluginAudioParameterState::setHostFloat (int id, float value, bool silent)
{
    // False only means that the id has no parameter here; a value that is already set still
    // answers true.
    if (! hasFloatParameter (id))
        return false;

    // Marks this object as the writer, so the value is not sent back to the store. With silent it
    // also stays out of the tree and the undo history.
    const ScopedWriterMarkers markers (this, silent ? this : nullptr);
    auto& parameter = *floatParameters[(size_t) id];
    const auto& range = parameter.getNormalisableRange();
    const float target = range.snapToLegalValue (value);

    // The snapped value is compared, so with steps of 0.1 and a current 0.3, writing 0.33 sends
    // nothing to the host.
    if (! hostValuesEqual (parameter.get(), target))
        setHostValueNotifying (parameter, range.convertTo0to1 (target));

    return true;
}

bool PluginAudioParameterState::setHostInt (int id, int value, bool silent)
{
    if (! hasIntParameter (id))
        return false;

    const ScopedWriterMarkers markers (this, silent ? this : nullptr);
    auto& parameter = *intParameters[(size_t) id];

    // Whole numbers are compared exactly; no tolerance is needed as it is for floats.
    if (parameter.get() != value)
        setHostValueNotifying (parameter, parameter.convertTo0to1 ((float) value));

    return true;
}

bool PluginAudioParameterState::setHostBool (int id, bool value, bool silent)
{
    if (! hasBoolParameter (id))
        return false;

    const ScopedWriterMarkers markers (this, silent ? this : nullptr);
    auto& parameter = *boolParameters[(size_t) id];

    if (parameter.get() != value)
        setHostValueNotifying (parameter, value ? 1.0f : 0.0f);

    return true;
}

bool PluginAudioParameterState::setHostFloatRange (PluginParams& params, int id, float minimum, float maximum)
{
    if (! hasFloatParameter (id) || ! std::isfinite (minimum) || ! std::isfinite (maximum))
        return false;

    auto& parameter = *floatParameters[(size_t) id];
    auto& range = parameter.range;

    // Bounds given in the wrong order are swapped rather than refused.
    float lo = std::min (minimum, maximum);
    float hi = std::max (minimum, maximum);

    // Never an empty range: normalising would divide by zero. Keep at least one step.
    const float minimumSpan = range.interval > 0.0f ? range.interval : std::max (std::abs (lo), 1.0f) * 1.0e-3f;
    // Equal bounds of 5 without an interval become 5 to 5.005; with an interval of 0.1 they become
    // 5 to 5.1.
    if (! (hi - lo >= minimumSpan))
        hi = lo + minimumSpan;

    // An unchanged range returns before the store and the host display are touched.
    if (range.start == lo && range.end == hi)
        return true;

    // Change the bounds in place: the range object and its value functions stay the same, so a
    // thread converting a value at this moment never sees a destroyed function object.
    range.start = lo;
    range.end = hi;

    params.setFloatRange (id, lo, hi, range.interval);
    params.setFloat (id, params.getFloat (id), true); // clamps the stored value into the new range

    // A VST3 host sees ranges only as normalised values, so nothing of the host's parameter
    // information changes here; the plug-in's own message thread tells the wrapper nothing.
    if (! defersHostNotifications())
        processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withParameterInfoChanged (true));
    return true;
}

//==============================================================================
void PluginAudioParameterState::storeParameterValues()
{
    // Copies every registered parameter into the tree, including transient ones and those changed
    // by automation on other threads. The marker and the excluded listener keep this object from
    // reacting, and the null undo manager keeps the writes out of the history. The tree must have
    // been created first.
    const juce::ScopedValueSetter<const PluginAudioParameterState*> storing (storingValuesOwner, this);
    const juce::ScopedLock lock (treeLock);

    auto& state = valueTreeState.state;

    for (auto* parameter : floatParameters)
        if (parameter != nullptr)
            state.setPropertyExcludingListener (this, juce::Identifier (parameter->paramID), (double) parameter->get(), nullptr);

    for (auto* parameter : intParameters)
        if (parameter != nullptr)
            state.setPropertyExcludingListener (this, juce::Identifier (parameter->paramID), parameter->get(), nullptr);

    for (auto* parameter : boolParameters)
        if (parameter != nullptr)
            state.setPropertyExcludingListener (this, juce::Identifier (parameter->paramID), parameter->get(), nullptr);
}

juce::ValueTree PluginAudioParameterState::copyStateTree() const
{
    const juce::ScopedLock lock (treeLock);
    // An independent copy, so later edits do not show up in it. Call storeParameterValues first if
    // it has to hold the latest values.
    return valueTreeState.state.createCopy();
}

bool PluginAudioParameterState::replaceStateTree (const juce::ValueTree& newTree)
{
    // Swaps the tree only; unlike restoreState it does not set the host parameters. A tree that is
    // invalid or of another type is refused and the old one stays. A ValueTree shares its data
    // when assigned, so later changes also show in the caller's newTree.
    const juce::ScopedLock lock (treeLock);

    if (! newTree.isValid() || ! valueTreeState.state.isValid() || ! newTree.hasType (valueTreeState.state.getType()))
        return false;

    valueTreeState.replaceState (newTree); // clears the undo history; the redirection resets the grouping
    return true;
}

void PluginAudioParameterState::restoreState (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    // Host data may be damaged or made to harm: only the strict reader sees it.
    const auto xml = PluginStateBlock::parse (data, (size_t) sizeInBytes);
    // Unreadable data leaves both the tree and the parameters as they were.
    if (xml == nullptr)
        return;

    const auto tree = juce::ValueTree::fromXml (*xml);
    std::vector<std::pair<juce::Identifier, juce::var>> properties;

    {
        const juce::ScopedLock lock (treeLock);

        // A state of another type is dropped here, before anything has changed.
        if (! tree.isValid() || ! valueTreeState.state.isValid() || ! tree.hasType (valueTreeState.state.getType()))
            return;

        valueTreeState.replaceState (tree); // clears the undo history; the redirection resets the grouping

        // The properties are copied while the lock is held, because the tree now shares its data
        // with the live state and may change once the lock is released. A parameter that the data
        // does not name is not in the list and keeps its current value.
        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto name = tree.getPropertyName (i);
            properties.emplace_back (name, tree.getProperty (name));
        }
    }

    // Applied without the tree lock: setting a host parameter notifies the host.
    applyPending (properties);
}

} // namespace qel
