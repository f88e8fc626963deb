/*
 * Loads, matches and edits presets and themes, which the engines of a process share as JSON-like
 * records; one template serves both kinds through isPresets. Loading starts in setCurrentProgram,
 * which may reset parameters and apply a hinted theme before apply brings the record to version 2
 * and hands it to writeParameters. findMatchingIndex goes the other way and compares the current
 * parameter values with the listed records, so its filters and conversions have to mirror those of
 * writeParameters. The lists live in global documents behind a std::mutex, which is not recursive,
 * so a method that locks it must not be called while it is held. Writers put a new array into the
 * document instead of editing the one readers may still hold.
 */
namespace qel
{

namespace
{
    namespace P = LoudnessPresetParams;

    struct PresetFilters
    {
        bool visuals = true, ranges = false, resetOnLoad = false;
    };

    // Copies the three flags out under the settings mutex, so callers work on a snapshot and hold
    // no lock while they write parameters.
    PresetFilters readFilters()
    {
        auto& u = getLoudnessUserSettings();
        const std::lock_guard<std::mutex> guard (u.mutex);
        return { u.loadPresetVisuals, u.loadPresetRanges, u.resetOnPresetLoad };
    }

    bool resetExclusion (int kind, int id, bool force)
    {
        const auto filters = readFilters();

        switch (kind)
        {
            case pluginParameterKindFloat:
                return (P::isVisualFloat (id) && ! filters.visuals)
                       || (P::isRangeFloat (id) && (force || ! filters.ranges));
            case pluginParameterKindInt:
                return (P::isVisualInt (id) && ! filters.visuals)
                       || (P::isRangeInt (id) && (force || ! filters.ranges));
            // Bool parameters belong to neither the visual nor the range group, so the user
            // filters never single them out.
            default:
                return false;
        }
    }

    // These two fix the force argument, giving resetPresetParams a function that takes just a kind
    // and an id.
    bool resetExclusionNoForce (int kind, int id) { return resetExclusion (kind, id, false); }
    bool resetExclusionForce (int kind, int id)   { return resetExclusion (kind, id, true); }

    // Options that are present but not an object, such as a number or a string, count as missing,
    // so callers need only one isObject test.
    juce::var optionsOf (const juce::var& record)
    {
        const auto options = record.getProperty ("options", juce::var());
        return options.isObject() ? options : juce::var();
    }

    // A missing or unconvertible version counts as 1, the version in which keys made of digits are
    // still resolved through the legacy lists.
    int versionOf (const juce::var& options)
    {
        if (options.isObject() && options.hasProperty ("version"))
            return PluginJson::toInt (options.getProperty ("version", 1)).value_or (1);
        return 1;
    }

    bool scaleLookaheadOf (const juce::var& options)
    {
        return options.isObject() && PluginJson::toBool (options.getProperty ("scaleLookahead", false));
    }

    // Fixes the kind numbering used throughout: 0 int, 1 float, 2 bool. Loops over the kinds run
    // in that order, which matters when loading, because float conversions depend on int
    // parameters written just before.
    const char* parameterObjectKey (int kind)
    {
        return kind == 0 ? "parametersInt" : (kind == 1 ? "parametersFloat" : "parametersBool");
    }

    /** A record copy that can be changed without touching the one other threads hold. */
    juce::var cloneRecord (const juce::var& record)
    {
        // The copy is deep: the nested options and parameter objects are duplicated too. apply
        // relies on this when it adds properties to those nested objects.
        return record.clone();
    }
}

void LoudnessPresetOwner::resetPresetParams (ResetExclusion exclusion)
{
    resetParameterDefaults (getPresetParams(), true, true, false, exclusion);
}

//==============================================================================
template <int Kind>
LoudnessPresets<Kind>::LoudnessPresets (LoudnessPresetOwner& ownerToUse)
    : owner (ownerToUse)
{
}

template <int Kind>
LoudnessPresets<Kind>::~LoudnessPresets() = default;

// The lock covers only fetching the list from the document. The returned value still refers to the
// same array as the document, which is why writers must replace that array and not change it in
// place.
template <int Kind>
juce::var LoudnessPresets<Kind>::getDocumentList() const
{
    auto& documents = getLoudnessGlobalDocuments();
    const std::lock_guard<std::mutex> guard (documents.mutex);
    const auto& document = isPresets ? documents.presets : documents.themes;
    return document.getProperty (getListKey(), juce::var());
}

// Copies the array, so indices stay stable for the caller while another thread edits the list. The
// records inside are still the shared objects and must be cloned before they are changed. A
// document without a list gives an empty array.
template <int Kind>
juce::Array<juce::var> LoudnessPresets<Kind>::getList() const
{
    const auto list = getDocumentList();
    if (auto* array = list.getArray())
        return *array;
    return {};
}

// An index below 0 or past the end gives a void record, which callers such as setCurrentProgram
// treat as nothing to load.
template <int Kind>
juce::var LoudnessPresets<Kind>::getRecord (int index) const
{
    const auto list = getList();
    return juce::isPositiveAndBelow (index, list.size()) ? list[index] : juce::var();
}

template <int Kind>
int LoudnessPresets<Kind>::getCount() const
{
    return getList().size();
}

// The comparison is exact and case-sensitive. Names need not be unique; with duplicates the first
// in list order wins. The void result for an unknown name can go straight to apply, which ignores
// it.
template <int Kind>
juce::var LoudnessPresets<Kind>::findByName (const juce::String& name) const
{
    for (const auto& record : getList())
        if (record.isObject() && record.getProperty ("name", juce::var()).toString() == name)
            return record;

    return {};
}

template <int Kind>
bool LoudnessPresets<Kind>::presetForcesLoadPresetRanges (const juce::var& record)
{
    const auto options = optionsOf (record);
    return options.isObject() && PluginJson::toBool (options.getProperty ("forceLoadPresetRanges", false));
}

// Force overrides only the range filter. An int in the visual group stays skipped while visuals
// are off, even for a record that forces its ranges. Loading and matching both use this test, so a
// value that was filtered out on load cannot spoil the match.
template <int Kind>
bool LoudnessPresets<Kind>::shouldSkipPresetIntParameter (int id, bool force)
{
    const auto filters = readFilters();
    return (! filters.visuals && P::isVisualInt (id)) || (! filters.ranges && ! force && P::isRangeInt (id));
}

// Turns a record key into a parameter id, or -1 for a key to ignore. Other keys are looked up as
// identifiers, but a key of digits is a position in a legacy list and counts only in version 1.
// With "2" in version 1, the name at index 2 of that kind's list is looked up. Locks the documents
// mutex for such keys, so the caller must not hold it.
template <int Kind>
int LoudnessPresets<Kind>::findParameterIdForKey (const juce::String& key, int version, int kind)
{
    if (kind < 0 || kind > 2)
        return -1;

    juce::String name = key;

    if (key.containsOnly ("0123456789"))
    {
        if (version != 1)
            return -1;

        // Legacy index: the position in the legacy identifier list of this kind.
        if (key.length() <= 9)
        {
            const int index = key.getIntValue();
            auto& documents = getLoudnessGlobalDocuments();
            const std::lock_guard<std::mutex> guard (documents.mutex);
            const auto& list = kind == 0 ? documents.legacyIntIds : (kind == 1 ? documents.legacyFloatIds : documents.legacyBoolIds);

            if (juce::isPositiveAndBelow (index, list.size()))
                name = list[index];
        }
    }

    return P::findId (kind, name);
}

template <int Kind>
void LoudnessPresets<Kind>::resetBeforeLoad (const juce::var& record)
{
    if constexpr (isPresets)
    {
        // "Full Reset" is left out because apply does its own reset for that name, without an
        // exclusion function.
        if (record.isVoid() || record.getProperty ("name", juce::var()).toString() == "Full Reset")
            return;

        if (! readFilters().resetOnLoad)
            return;

        owner.resetPresetParams (presetForcesLoadPresetRanges (record) ? &resetExclusionForce : &resetExclusionNoForce);
    }
    else
    {
        juce::ignoreUnused (record);
    }
}

// Finds the record by object identity and not by name, so a namesake is never replaced by mistake.
// If the original is not in the list, for example because another thread has removed it meanwhile,
// nothing changes.
template <int Kind>
void LoudnessPresets<Kind>::replaceRecordInList (const juce::var& original, const juce::var& replacement)
{
    auto& documents = getLoudnessGlobalDocuments();
    const std::lock_guard<std::mutex> guard (documents.mutex);
    auto& document = isPresets ? documents.presets : documents.themes;
    auto list = document.getProperty (getListKey(), juce::var());

    if (auto* array = list.getArray())
    {
        for (auto& element : *array)
        {
            if (element.getDynamicObject() != nullptr && element.getDynamicObject() == original.getDynamicObject())
            {
                // The list array itself is shared with readers that copied it: give the document
                // a new array rather than changing the shared one.
                juce::Array<juce::var> copy (*array);
                copy.set (array->indexOf (element), replacement);
                document.getDynamicObject()->setProperty (getListKey(), copy);
                return;
            }
        }
    }
}

// Writes one pass of a record: either the priority parameters or the rest. apply must have set
// lastForcesRanges for this record beforehand, because the range filters here read it. For themes
// only the floats accepted by isThemeFloat are written, whatever else the record holds. Unknown
// keys and values that cannot be converted are skipped, and the parameter keeps its value.
template <int Kind>
void LoudnessPresets<Kind>::writeParameters (const juce::var& record, int version, bool scaleLookahead,
                                             bool respectUserSettings, bool priorityPass)
{
    auto& params = owner.getPresetParams();

    for (int kind : { 0, 1, 2 })
    {
        const auto object = record.getProperty (parameterObjectKey (kind), juce::var());
        auto* dynamicObject = object.getDynamicObject();

        if (dynamicObject == nullptr)
            continue;

        // The window of the loudness type as it stands when the float list starts.
        const double window = (kind == 1 && scaleLookahead) ? P::getWindowDurationMs (params) : 1.0;

        for (const auto& property : dynamicObject->getProperties())
        {
            const int id = findParameterIdForKey (property.name.toString(), version, kind);

            if (id < 0 || P::isPriority (params, kind, id) != priorityPass)
                continue;

            const auto& value = property.value;

            if (kind == 0)
            {
                if constexpr (! isPresets)
                    continue;

                if (respectUserSettings && shouldSkipPresetIntParameter (id, lastForcesRanges))
                    continue;

                if (auto v = PluginJson::toInt (value))
                    params.setInt (id, *v, false);
            }
            else if (kind == 1)
            {
                auto converted = PluginJson::toFloat (value);

                if (! converted.has_value())
                    continue; // never let a non-finite value reach a parameter

                float v = *converted;

                if constexpr (! isPresets)
                {
                    if (P::isThemeFloat (id))
                        params.setFloat (id, v, false);
                    continue;
                }

                // Output values are computed results and not settings, so they are ignored even
                // when a record contains them. createUserRecord leaves them out and
                // matchesParameters does not compare them.
                if (P::isOutputFloat (id))
                    continue;

                if (respectUserSettings)
                {
                    const auto filters = readFilters();
                    if (! filters.visuals && P::isVisualFloat (id))
                        continue;
                    if (! filters.ranges && ! lastForcesRanges && P::isRangeFloat (id))
                        continue;
                }

                // Both are read again for every property, since an earlier property of this same
                // loop may have changed the reference.
                const int mode = params.getInt (P::trueGainModeV2);
                const float referenceSpl = params.getFloat (P::referenceSPL);

                if (id == P::targetSPL)
                {
                    // The mode decides which of the two linked parameters receives the value. In
                    // modes 0 and 3 a stored target becomes a gain: with a reference of 83 and a
                    // target of 80, trueGainV3 is set to 3. The limit keeps a derived gain within
                    // -48 to 48. In a mode outside 0 to 3 neither parameter is written.
                    if (mode == 1 || mode == 2)
                        params.setFloat (P::targetSPL, v, false);
                    else if (mode == 0 || mode == 3)
                        params.setFloat (P::trueGainV3, juce::jlimit (-48.0f, 48.0f, referenceSpl - v), false);
                }
                else if (id == P::trueGainV3)
                {
                    if (mode == 1 || mode == 2)
                        params.setFloat (P::targetSPL, v + referenceSpl, false);
                    else if (mode == 0 || mode == 3)
                        params.setFloat (P::trueGainV3, v, false);
                }
                else if (P::isLookaheadScaledFloat (id) && scaleLookahead)
                {
                    // The stored value is a factor of the measurement window: 0.5 with a window of
                    // 3000 ms gives 1500 ms. The window was read after this pass had written its
                    // ints, so a loudness type from the same record already counts.
                    const auto scaled = (float) ((double) v * window);
                    // A finite factor times the window can still be too large for a float. The
                    // parameter then keeps its value.
                    if (std::isfinite (scaled))
                        params.setFloat (id, scaled, false);
                }
                else
                {
                    params.setFloat (id, v, false);
                }
            }
            else
            {
                if constexpr (! isPresets)
                    continue;

                params.setBool (id, PluginJson::toBool (value), false);
            }
        }
    }
}

template <int Kind>
void LoudnessPresets<Kind>::apply (const juce::var& recordIn, bool respectUserSettings)
{
    // A void record, or a list element that is no object, applies nothing.
    if (! recordIn.isObject())
        return;

    // Both fields steer later matching: findMatchingIndex prefers the record named lastName, and
    // clearing fullResetValues stops "Full Reset" from matching once something else has been
    // loaded.
    lastName = recordIn.getProperty ("name", juce::var()).toString();
    fullResetValues = juce::var();

    // Holds the owner's processing lock until apply returns, by whichever path. Only presets take
    // it; for themes both calls compile away. Loading "Full Reset" reaches apply a second time
    // through applyDefaultPreset, so the owner's lock must accept nested entry by the same thread.
    struct ProcessingLock
    {
        LoudnessPresetOwner& o;
        explicit ProcessingLock (LoudnessPresetOwner& ow) : o (ow) { if constexpr (isPresets) o.enterPresetProcessingLock(); }
        ~ProcessingLock() { if constexpr (isPresets) o.exitPresetProcessingLock(); }
    };

    if constexpr (isPresets)
        lastForcesRanges = presetForcesLoadPresetRanges (recordIn);

    const ProcessingLock processingLock (owner);

    if (lastName == "Full Reset")
    {
        // The order counts. The default preset goes on top of the reset values, and its own call
        // of apply clears fullResetValues, so the snapshot below can be taken only afterwards.
        owner.resetPresetParams (nullptr);
        owner.getPresetCollection().applyDefaultPreset();

        // The user loaded "Full Reset": it stays the match for as long as the values stand where
        // it left them (the default preset applied on top has taken the last name).
        fullResetValues = createUserRecord ("Full Reset");
        owner.getPresetParams().notifyParametersReset();
        return;
    }

    // Records are shared by every engine of the process: an update (options, migrated keys) is
    // made on a copy, which then takes the original's place in the list.
    juce::var record = recordIn;
    bool changed = false;

    auto options = record.getProperty ("options", juce::var());

    if (! options.isObject())
    {
        if (record.isObject())
        {
            record = cloneRecord (record);
            changed = true;
            options = juce::var (new juce::DynamicObject());
            record.getDynamicObject()->setProperty ("options", options);
        }
        else
        {
            options = juce::var (new juce::DynamicObject());
        }
    }

    const bool scaleLookahead = scaleLookaheadOf (options);
    const bool hasVersion = options.hasProperty ("version");
    // A version that cannot be converted to an int falls back to 1, so such a record goes through
    // the migration below as well.
    int version = hasVersion ? PluginJson::toInt (options.getProperty ("version", 1)).value_or (1) : 1;

    // Migrates a version 1 record: values stored under legacy indices are added under their
    // identifiers, then the version becomes 2. The digit keys stay in the record but are ignored
    // from then on, because findParameterIdForKey rejects them for any version other than 1.
    // Records from createUserRecord have no options, so they pass through here when first applied.
    if (! hasVersion || version == 1)
    {
        if (! changed && record.isObject())
        {
            record = cloneRecord (record);
            changed = true;
            options = record.getProperty ("options", juce::var());
        }

        for (int kind : { 0, 1, 2 })
        {
            auto* object = record.getProperty (parameterObjectKey (kind), juce::var()).getDynamicObject();

            if (object == nullptr)
                continue;

            // The converted values are gathered first, because adding properties to the object
            // while looping over its property set would disturb the loop. If an index and an
            // identifier lead to the same parameter, the later property wins.
            std::map<juce::String, juce::var> collected;

            for (const auto& property : object->getProperties())
            {
                const int id = findParameterIdForKey (property.name.toString(), 1, kind);

                if (id < 0)
                    continue;

                juce::var converted;
                if (kind == 0)
                {
                    if (auto v = PluginJson::toInt (property.value)) converted = *v;
                    else continue;
                }
                else if (kind == 1)
                {
                    if (auto v = PluginJson::toFloat (property.value)) converted = (double) *v;
                    else continue;
                }
                else
                {
                    converted = PluginJson::toBool (property.value);
                }

                collected[P::getIdentifier (kind, id)] = converted;
            }

            for (const auto& [identifier, value] : collected)
                object->setProperty (juce::Identifier (identifier), value);
        }

        if (auto* optionsObject = options.getDynamicObject())
            optionsObject->setProperty ("version", 2);

        version = 2;
    }

    // The original is passed along because its object identity is what finds the place in the
    // list. Later loads then get the migrated record and need no further copy.
    if (changed)
        replaceRecordInList (recordIn, record);

    // Two runs let values that depend on each other settle, whatever their order in the record.
    // Take mode 0, a current reference of 80, and a record with target 80 listed before reference
    // 83. The first run computes a gain of 0 from the old reference; the second computes 83 - 80 =
    // 3. Within each run the priority parameters go first.
    for (int run = 0; run < 2; ++run)
        for (bool priorityPass : { true, false })
            writeParameters (record, version, scaleLookahead, respectUserSettings, priorityPass);

    // Announced once, after both runs, so that listeners do not act on half-loaded values.
    owner.getPresetParams().notifyParametersReset();
}

// Does nothing for themes. Without a default preset it only records the factory name as last
// loaded and leaves the parameters alone. Otherwise the record is applied in full, without the
// user's filters.
template <int Kind>
void LoudnessPresets<Kind>::applyDefaultPreset()
{
    if constexpr (isPresets)
    {
        juce::var record;
        juce::String factoryName;

        {
            auto& documents = getLoudnessGlobalDocuments();
            const std::lock_guard<std::mutex> guard (documents.mutex);
            record = documents.defaultPreset;
            factoryName = documents.factoryDefaultPresetName;
        }

        if (record.isVoid())
        {
            lastName = factoryName;
            lastForcesRanges = false;
            return;
        }

        apply (record, false);
    }
}

// "Full Reset" is judged by the snapshot apply took after loading it, not by the contents of its
// list entry. Without that snapshot it never matches.
template <int Kind>
bool LoudnessPresets<Kind>::matches (const juce::var& record, double window)
{
    if (! record.isObject())
        return false;

    if (record.getProperty ("name", juce::var()).toString() == "Full Reset")
        return fullResetValues.isObject() && matchesParameters (fullResetValues, window);

    return matchesParameters (record, window);
}

// Compares only what loading the record would write under the current filters, so a preset still
// matches when its ranges or visuals were skipped. The first difference ends the search. A record
// in which nothing is comparable matches. The window is passed in because the caller uses the same
// one for the whole list.
template <int Kind>
bool LoudnessPresets<Kind>::matchesParameters (const juce::var& record, double window)
{
    auto& params = owner.getPresetParams();
    const bool force = presetForcesLoadPresetRanges (record);
    const auto options = optionsOf (record);
    const bool scale = scaleLookaheadOf (options);
    const int version = versionOf (options);
    const auto filters = readFilters();

    for (int kind : { 0, 1, 2 })
    {
        auto* object = record.getProperty (parameterObjectKey (kind), juce::var()).getDynamicObject();

        if (object == nullptr)
            continue;

        for (const auto& property : object->getProperties())
        {
            const int id = findParameterIdForKey (property.name.toString(), version, kind);

            if (id < 0)
                continue;

            if constexpr (! isPresets)
            {
                if (kind != 1 || ! P::isThemeFloat (id))
                    continue;

                const auto v = PluginJson::toFloat (property.value);
                if (! v.has_value() || ! P::withinTolerance (*v, params.getFloat (id)))
                    return false;
                continue;
            }

            if (kind == 0)
            {
                if (shouldSkipPresetIntParameter (id, force))
                    continue;

                const auto v = PluginJson::toInt (property.value);
                if (! v.has_value() || *v != params.getInt (id))
                    return false;
            }
            else if (kind == 1)
            {
                if (P::isOutputFloat (id))
                    continue;
                if (P::isVisualFloat (id) && ! filters.visuals)
                    continue;
                if (P::isRangeFloat (id) && ! filters.ranges && ! force)
                    continue;

                const auto converted = PluginJson::toFloat (property.value);
                // Loading skips such a value, but here it rules the record out, since there is
                // nothing the parameter could be equal to.
                if (! converted.has_value())
                    return false;

                const double v = *converted;
                const int mode = params.getInt (P::trueGainModeV2);
                const double referenceSpl = params.getFloat (P::referenceSPL);

                if (id == P::targetSPL || id == P::trueGainV3)
                {
                    // Computes what the stored value should be from the parameter that the current
                    // mode uses. In mode 0 with a reference of 83 and a gain of 3, a stored target
                    // is expected to be 80: 80.005 matches, 80.02 does not. In a mode outside 0 to
                    // 3 the value is not compared, just as it is not written.
                    double expected = 0.0;

                    if (mode == 0 || mode == 3)
                        expected = id == P::targetSPL ? referenceSpl - P::getClampedTrueGain (params) : P::getClampedTrueGain (params);
                    else if (mode == 1 || mode == 2)
                        expected = id == P::targetSPL ? params.getFloat (P::targetSPL) : params.getFloat (P::targetSPL) - referenceSpl;
                    else
                        continue;

                    if (! P::withinTolerance (v, expected))
                        return false;
                }
                else
                {
                    const double wanted = (scale && P::isLookaheadScaledFloat (id)) ? v * window : v;
                    if (! P::withinTolerance (wanted, params.getFloat (id)))
                        return false;
                }
            }
            else
            {
                if (PluginJson::toBool (property.value) != params.getBool (id))
                    return false;
            }
        }
    }

    return true;
}

// Returns the matching position counted from 1, or 0 for none, while lastMatchIndex counts from 0
// and also falls back to 0. If records 2 and 5 match and lastName is that of record 5, the result
// is 6. If lastName fits neither, two matches are ambiguous and the result is 0. A single match is
// accepted whatever its name.
template <int Kind>
int LoudnessPresets<Kind>::findMatchingIndex()
{
    const auto list = getList();
    const double window = P::getWindowDurationMs (owner.getPresetParams());

    int count = 0, last = -1, candidate = -1, fullReset = -1;

    for (int n = 0; n < list.size(); ++n)
    {
        if (! matches (list[n], window))
            continue;

        ++count;
        last = n;

        const auto name = list[n].getProperty ("name", juce::var()).toString();

        // "Full Reset" matches only while the values stand where loading it left them: then it
        // is what the user loaded, whatever else matches too.
        if (name == "Full Reset" && fullReset < 0)
            fullReset = n;
        else if (name == lastName)
            candidate = n;
    }

    const int result = fullReset >= 0 ? fullReset : (candidate >= 0 ? candidate : (count == 1 ? last : -1));
    lastMatchIndex = juce::jmax (0, result);
    return result + 1;
}

// Takes no lock itself: editList and renameRecord call it with the documents mutex held, and any
// other caller must do the same. A missing document is created first, so a list can be stored even
// when nothing was loaded.
template <int Kind>
void LoudnessPresets<Kind>::setList (const juce::var& newList)
{
    auto& documents = getLoudnessGlobalDocuments();
    auto& document = isPresets ? documents.presets : documents.themes;

    if (! document.isObject())
        document = juce::var (new juce::DynamicObject());

    document.getDynamicObject()->setProperty (getListKey(), newList);
}

// Parses the factory text again and takes over its list. Text that does not parse to an object
// leaves the current list as it is. No lock is taken here, so the caller has to guard the
// documents.
template <int Kind>
void LoudnessPresets<Kind>::restoreFactoryList (LoudnessGlobalDocuments& documents)
{
    const auto parsed = PluginJson::parse (isPresets ? documents.presetsText : documents.themesText);

    if (parsed.isObject())
    {
        auto& document = isPresets ? documents.presets : documents.themes;
        if (! document.isObject())
            document = juce::var (new juce::DynamicObject());
        document.getDynamicObject()->setProperty (getListKey(), parsed.getProperty (getListKey(), juce::var()));
    }
}

//==============================================================================
template <int Kind>
juce::var LoudnessPresets<Kind>::createUserRecord (const juce::String& name) const
{
    auto& params = owner.getPresetParams();
    auto* record = new juce::DynamicObject();
    // The record is handed to a counted reference at once, which keeps it alive and frees it with
    // the last holder. The three parameter objects are owned by the record in the same way.
    juce::var result (record);
    record->setProperty ("name", name);
    record->setProperty ("user", true);

    auto* ints = new juce::DynamicObject();
    auto* floats = new juce::DynamicObject();
    auto* bools = new juce::DynamicObject();
    record->setProperty ("parametersInt", juce::var (ints));
    record->setProperty ("parametersFloat", juce::var (floats));
    record->setProperty ("parametersBool", juce::var (bools));

    for (int id = 0; id < numIntParams; ++id)
        if (auto* info = getIntParamInfo (id); info != nullptr && isHostVisibleInThisProcess (info->host))
            ints->setProperty (juce::Identifier (info->identifier), params.getInt (id));

    for (int id = 0; id < numFloatParams; ++id)
        if (auto* info = getFloatParamInfo (id); info != nullptr && isHostVisibleInThisProcess (info->host) && ! P::isOutputFloat (id))
            floats->setProperty (juce::Identifier (info->identifier), (double) params.getFloat (id));

    for (int id = 0; id < numBoolParams; ++id)
        if (auto* info = getBoolParamInfo (id); info != nullptr && isHostVisibleInThisProcess (info->host))
            bools->setProperty (juce::Identifier (info->identifier), params.getBool (id));

    return result;
}

template <int Kind>
juce::var LoudnessPresets<Kind>::createDefaultRecord() const
{
    auto record = createUserRecord ("default");
    auto* object = record.getDynamicObject();
    object->removeProperty ("user");

    // A default theme keeps just the colour range, both ends included: ids 50 to 61, so 12 values.
    // The int and bool objects are dropped and the float object is replaced.
    if constexpr (! isPresets)
    {
        auto& params = owner.getPresetParams();
        auto* floats = new juce::DynamicObject();
        for (int id = P::firstThemeColour; id <= P::lastThemeColour; ++id)
            floats->setProperty (juce::Identifier (P::getIdentifier (1, id)), (double) params.getFloat (id));

        object->removeProperty ("parametersInt");
        object->removeProperty ("parametersBool");
        object->setProperty ("parametersFloat", juce::var (floats));
    }

    return record;
}

// Runs an edit on a copy of the list and stores the copy only if the edit returns true; otherwise
// the document stays untouched and nothing is synchronized. The edit runs with the documents mutex
// held, so it must not call getList or another locking method. The inner block releases the mutex
// before synchronize is called.
template <int Kind>
void LoudnessPresets<Kind>::editList (const std::function<bool (juce::Array<juce::var>&)>& edit, PluginGlobals& globals, bool& result)
{
    {
        auto& documents = getLoudnessGlobalDocuments();
        const std::lock_guard<std::mutex> guard (documents.mutex);
        const auto& document = isPresets ? documents.presets : documents.themes;
        juce::Array<juce::var> list;

        if (auto* array = document.getProperty (getListKey(), juce::var()).getArray())
            list = *array;

        result = edit (list);

        if (! result)
            return;

        setList (list);
    }

    globals.synchronize (0);
    globals.synchronize (1);
}

// Appends without checking the name, so saving twice under one name gives two entries. The record
// is built before the list is locked.
template <int Kind>
void LoudnessPresets<Kind>::saveUserRecord (const juce::String& name, PluginGlobals& globals)
{
    const auto record = createUserRecord (name);
    bool done = false;
    editList ([&record] (juce::Array<juce::var>& list) { list.add (record); return true; }, globals, done);
}

template <int Kind>
bool LoudnessPresets<Kind>::deleteRecord (int index, PluginGlobals& globals)
{
    bool done = false;
    editList ([index] (juce::Array<juce::var>& list)
              {
                  if (! juce::isPositiveAndBelow (index, list.size()))
                      return false;
                  list.remove (index);
                  return true;
              }, globals, done);
    return done;
}

// The second index is where the record ends up after the move: moving 0 to 2 in A, B, C, D gives
// B, C, A, D. If either index is out of range, the list is left alone and false is returned.
template <int Kind>
bool LoudnessPresets<Kind>::moveRecord (int from, int to, PluginGlobals& globals)
{
    bool done = false;
    editList ([from, to] (juce::Array<juce::var>& list)
              {
                  if (! juce::isPositiveAndBelow (from, list.size()) || ! juce::isPositiveAndBelow (to, list.size()))
                      return false;
                  list.move (from, to);
                  return true;
              }, globals, done);
    return done;
}

template <int Kind>
bool LoudnessPresets<Kind>::renameRecord (int index, const juce::String& newName)
{
    auto& documents = getLoudnessGlobalDocuments();
    const std::lock_guard<std::mutex> guard (documents.mutex);
    const auto& document = isPresets ? documents.presets : documents.themes;
    auto* array = document.getProperty (getListKey(), juce::var()).getArray();

    if (array == nullptr || ! juce::isPositiveAndBelow (index, array->size()) || ! (*array)[index].isObject())
        return false;

    // Both the record and the array may be held by readers, so each is copied before the change.
    // Readers with the old list go on seeing the old name.
    auto renamed = cloneRecord ((*array)[index]);
    renamed.getDynamicObject()->setProperty ("name", newName);
    juce::Array<juce::var> list (*array);
    list.set (index, renamed);
    setList (list);
    return true;
}

// An empty selection succeeds without creating or touching the file. The records are written as
// one top-level array, the form importRecords requires.
template <int Kind>
juce::Result LoudnessPresets<Kind>::exportRecords (const juce::File& file, const juce::Array<juce::var>& records)
{
    if (records.isEmpty())
        return juce::Result::ok();

    const auto text = PluginJson::toText (juce::var (records));

    if (! file.replaceWithText (text, false, false, "\n"))
        return juce::Result::fail ("Could not write " + file.getFullPathName());

    return juce::Result::ok();
}

template <int Kind>
juce::Result LoudnessPresets<Kind>::importRecords (const juce::File& file, PluginGlobals& globals)
{
    if (! file.existsAsFile())
        return juce::Result::fail ("Could not open " + file.getFullPathName());

    // Checked before anything is read, so an oversized file costs no memory. The read below has
    // its own limit, because the file can still grow after this test.
    if (file.getSize() > (juce::int64) PluginJson::defaultMaxBytes)
    {
        juce::Logger::writeToLog ("Failed to parse JSON data");
        return juce::Result::fail ("Failed to parse JSON data");
    }

    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return juce::Result::fail ("Could not open " + file.getFullPathName());

    // The bytes are parsed as they are: text that is not UTF-8 is refused, not converted.
    juce::MemoryBlock data;
    stream.readIntoMemoryBlock (data, (ssize_t) PluginJson::defaultMaxBytes + 1);
    const auto parsed = PluginJson::parseUtf8 (static_cast<const char*> (data.getData()), data.getSize());

    if (! parsed.isArray())
    {
        juce::Logger::writeToLog ("Failed to parse JSON data");
        return juce::Result::fail ("Failed to parse JSON data");
    }

    bool done = false;
    editList ([&parsed] (juce::Array<juce::var>& list)
              {
                  // Appended as they come, without checks for type or duplicate names. Elements
                  // that are not objects do no harm in the list, since apply, matches and
                  // findByName pass over them.
                  for (const auto& element : *parsed.getArray())
                      list.add (element);
                  return true;
              }, globals, done);

    return juce::Result::ok();
}

// The member definitions are in this source file, so other source files can link only against the
// two kinds instantiated here: 0 for presets and 1 for themes.
template class LoudnessPresets<0>;
template class LoudnessPresets<1>;

//==============================================================================
int LoudnessPresetPrograms::getNumPrograms (const LoudnessPresets<0>& presets)
{
    return presets.getCount();
}

// Returns the position cached by the last findMatchingIndex and does no search of its own. A 0 can
// mean the first preset or no match, so the host always gets an index and never -1.
int LoudnessPresetPrograms::getCurrentProgram (const LoudnessPresets<0>& presets)
{
    return presets.lastMatchIndex;
}

juce::String LoudnessPresetPrograms::getProgramName (const LoudnessPresets<0>& presets, int index)
{
    return presets.getRecord (index).getProperty ("name", juce::var()).toString();
}

void LoudnessPresetPrograms::setCurrentProgram (LoudnessPresets<0>& presets, LoudnessPresets<1>& themes, int index)
{
    const auto record = presets.getRecord (index);

    if (record.isVoid())
        return;

    // The steps build on each other: the reset comes first so that it cannot wipe loaded values,
    // and the theme comes before the preset so that the preset's own values win where both set the
    // same parameter. An unknown theme name yields a void record, which apply ignores.
    presets.resetBeforeLoad (record);

    if (readFilters().visuals)
    {
        const auto hint = record.getProperty ("themeNameHint", juce::var());
        if (! hint.isVoid())
            themes.apply (themes.findByName (hint.toString()), true);
    }

    presets.apply (record, true);
    // Called for its side effect: it refreshes lastMatchIndex, which getCurrentProgram reports.
    presets.findMatchingIndex();
}

void LoudnessPresetPrograms::changeProgramName (LoudnessPresets<0>& presets, int index, const juce::String& newName)
{
    presets.renameRecord (index, newName);
}

//==============================================================================
LoudnessPresetEngine::LoudnessPresetEngine (PluginParams& paramsToUse, PluginGlobalsStorage* storage)
    : params (paramsToUse),
      globals (paramsToUse, storage),
      presets (*this),
      themes (*this)
{
    // The globals are synchronized before the default preset is read from the shared documents.
    // The two collections only stored a reference to this engine while it was being constructed,
    // so the first real use of it happens here.
    globals.synchronize (2);
    presets.applyDefaultPreset();
}

LoudnessPresetEngine::~LoudnessPresetEngine()
{
    globals.flush();
}

} // namespace qel
