/*
 * Moves loudness preferences, preset and theme documents and range-preset lists between a settings
 * store and memory, and translates range presets to and from the owner's parameters. Preferences
 * and documents are shared by the whole process, while the range lists and the manual-range flag
 * belong to each instance; preferences, documents and range lists are guarded by separate mutexes
 * that are taken one after another. The range lists stay void until readSettings has run, so
 * lookups before that find nothing. applyRangePreset writes parameters from an entry, and
 * findMatchingRangePreset goes the opposite way, recognising the entry that the current parameters
 * correspond to.
 */
namespace qel
{

// The function-local static is built on first use, and the language makes that first construction
// thread-safe. Its fields still need the mutex.
LoudnessUserSettings& getLoudnessUserSettings()
{
    static LoudnessUserSettings settings;
    return settings;
}

namespace
{
    // Indexed by range kind, so the order must follow RangeKind. The last two kinds share one key
    // and therefore read the same stored list, which is applied to two different parameters.
    const char* const rangeKeys[5] = { "source", "target", "visual", "spl", "spl" };

    LoudnessEmbeddedDocuments::Id rangeDocument (int kind)
    {
        using Id = LoudnessEmbeddedDocuments::Id;
        switch (kind)
        {
            case 0:  return Id::rangesSource;
            case 1:  return Id::rangesTarget;
            case 2:  return Id::rangesVisual;
            default: return Id::rangesSpl;
        }
    }

    // True when the set has no existing file behind it. A set that is not a PluginSettingsFile
    // yields an empty File and so also counts as a first start.
    bool isFirstStart (juce::PropertySet& set)
    {
        auto* propertiesFile = dynamic_cast<PluginSettingsFile*> (&set);
        const auto file = propertiesFile != nullptr ? propertiesFile->getFile() : juce::File();
        return file == juce::File() || ! file.existsAsFile();
    }

    juce::String musicFolder()
    {
        const auto folder = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
        return folder == juce::File() ? juce::String() : folder.getFullPathName();
    }

    // Accepts 8, 16 and 32 only; any other stored number, such as 24, becomes 8.
    int validRenderBpp (int bpp)
    {
        return (bpp == 8 || bpp == 16 || bpp == 32) ? bpp : 8;
    }
}

LoudnessGlobals::LoudnessGlobals (PluginParams& ownerToUse, PluginGlobalsStorage* storageToUse)
    : PluginGlobals (storageToUse),
      LoudnessInterfaceObserver ("LoudnessGlobals"),
      owner (ownerToUse)
{
    // Only keys and fallback texts are set here. Parsing waits for readSettings, because a stored
    // list may replace the embedded one.
    for (int kind = 0; kind < 5; ++kind)
    {
        ranges[(size_t) kind].key = rangeKeys[kind];
        ranges[(size_t) kind].embeddedText = LoudnessEmbeddedDocuments::getText (rangeDocument (kind));
    }
}

LoudnessGlobals::~LoudnessGlobals() = default;

void LoudnessGlobals::readUserSettings (juce::PropertySet& set)
{
    auto& u = getLoudnessUserSettings();
    // The file system queries are made before the lock is taken, so other threads reading
    // preferences do not wait for them.
    const bool firstStart = isFirstStart (set);
    // Resetting on preset load defaults to on only when there is no settings file yet and neither
    // of these keys is present. An existing file without a resetOnPresetLoad value therefore gives
    // false. A stored value overrides the default in both cases.
    const bool resetDefault = firstStart && ! set.containsKey ("loadPresetVisuals") && ! set.containsKey ("loadPresetRanges");
    const auto exportDefault = musicFolder();

    const std::lock_guard<std::mutex> guard (u.mutex);
    u.renderBPP = validRenderBpp (set.getIntValue ("renderBPP", 8));
    u.velocitySensitiveKnobs = set.getBoolValue ("velocitySensitiveKnobs", false);
    u.resetOnPresetLoad = set.getBoolValue ("resetOnPresetLoad", resetDefault);
    u.loadPresetVisuals = set.getBoolValue ("loadPresetVisuals", true);
    u.loadPresetRanges = set.getBoolValue ("loadPresetRanges", false);
    u.scaleFactorAxis = set.getValue ("scaleFactorAxis", "100%");
    u.meterFilename = set.getValue ("meterFilename", {});
    u.panelFilename = set.getValue ("panelFilename", {});
    u.sliderFilename = set.getValue ("sliderFilename", {});
    u.backgroundFilename = set.getValue ("backgroundFilename", {});
    u.meterExternal = set.getBoolValue ("meterExternal", false);
    u.panelExternal = set.getBoolValue ("panelExternal", false);
    u.sliderExternal = set.getBoolValue ("sliderExternal", false);
    u.backgroundExternal = set.getBoolValue ("backgroundExternal", false);
    u.exportDirectory = set.getValue ("exportDirectory", exportDefault);
    u.exportPattern = set.getValue ("exportPattern", "%filename%-optimized");
}

void LoudnessGlobals::writeUserSettings (juce::PropertySet& set)
{
    auto& u = getLoudnessUserSettings();
    const std::lock_guard<std::mutex> guard (u.mutex);
    // Booleans are stored as the texts 1 and 0, which getBoolValue reads back as numbers.
    auto flag = [] (bool b) { return juce::String (b ? "1" : "0"); };

    set.setValue ("renderBPP", juce::String (u.renderBPP));
    set.setValue ("velocitySensitiveKnobs", flag (u.velocitySensitiveKnobs));
    set.setValue ("resetOnPresetLoad", flag (u.resetOnPresetLoad));
    set.setValue ("loadPresetVisuals", flag (u.loadPresetVisuals));
    set.setValue ("loadPresetRanges", flag (u.loadPresetRanges));
    set.setValue ("scaleFactorAxis", u.scaleFactorAxis);
    set.setValue ("meterFilename", u.meterFilename);
    set.setValue ("panelFilename", u.panelFilename);
    set.setValue ("sliderFilename", u.sliderFilename);
    set.setValue ("backgroundFilename", u.backgroundFilename);
    set.setValue ("meterExternal", flag (u.meterExternal));
    set.setValue ("panelExternal", flag (u.panelExternal));
    set.setValue ("sliderExternal", flag (u.sliderExternal));
    set.setValue ("backgroundExternal", flag (u.backgroundExternal));
    set.setValue ("exportDirectory", u.exportDirectory);
    set.setValue ("exportPattern", u.exportPattern);
}

// Changes only the value in memory; it reaches a settings store the next time writeUserSettings
// runs.
void LoudnessGlobals::setExportPattern (const juce::String& pattern)
{
    auto& u = getLoudnessUserSettings();
    const std::lock_guard<std::mutex> guard (u.mutex);
    u.exportPattern = pattern;
}

void LoudnessGlobals::writeJsonSetting (juce::PropertySet& set, const juce::String& key, const juce::var& value)
{
    set.setValue (key, value.isVoid() ? juce::String() : PluginJson::toText (value));
}

void LoudnessGlobals::readSettings (juce::PropertySet& set)
{
    readUserSettings (set);

    {
        // The inner scope releases the document mutex before the range mutex is taken. load
        // expects its caller to hold the lock.
        auto& documents = getLoudnessGlobalDocuments();
        const std::lock_guard<std::mutex> guard (documents.mutex);
        documents.load (set);
    }

    const std::lock_guard<std::mutex> guard (rangeMutex);

    for (auto& entry : ranges)
    {
        // A stored key wins even when its text is empty, so an empty stored value clears the list
        // instead of falling back to the embedded one.
        const auto text = set.containsKey (entry.key) ? set.getValue (entry.key) : entry.embeddedText;

        if (text.isEmpty())
        {
            entry.value = juce::var();
            continue;
        }

        juce::Result result = juce::Result::ok();
        auto parsed = PluginJson::parse (text, &result);

        // Text that does not parse leaves the previous list in place, which on a first read is
        // still void.
        if (result.wasOk())
            entry.value = parsed;
    }
}

void LoudnessGlobals::writeSettings (juce::PropertySet& set)
{
    writeUserSettings (set);

    // Taken after writeUserSettings has released the preferences mutex. The range lists are not
    // written back, so here they are only ever read from the settings.
    auto& documents = getLoudnessGlobalDocuments();
    const std::lock_guard<std::mutex> guard (documents.mutex);
    writeJsonSetting (set, "defaultPreset", documents.defaultPreset);
    // The factory names go along with the list so that a later load can tell a factory record the
    // user removed from one that is new since the list was written.
    writeJsonSetting (set, "presets", LoudnessGlobalDocuments::withFactoryNames (documents.presets, "presets", documents.presetsText));
    writeJsonSetting (set, "themes", LoudnessGlobalDocuments::withFactoryNames (documents.themes, "themes", documents.themesText));
    writeJsonSetting (set, "paramsMigration", documents.paramsMigration);
}

juce::String LoudnessGlobals::mergeChangedSetting (const juce::String& key, const juce::String& base,
                                                   const juce::String& mine, const juce::String& theirs)
{
    if (key == "presets" || key == "themes")
        return LoudnessGlobalDocuments::mergeListTexts (key, base, mine, theirs);

    return mine;
}

void LoudnessGlobals::setDefaultPreset (const juce::var& record)
{
    {
        // The scope ends the lock before synchronize runs. writeSettings locks this same
        // non-recursive mutex, so reaching it with the lock still held would deadlock.
        auto& documents = getLoudnessGlobalDocuments();
        const std::lock_guard<std::mutex> guard (documents.mutex);
        documents.defaultPreset = record;
    }
    synchronize (0);
}

void LoudnessGlobals::clearDefaultPreset()
{
    // A void record means no user default, and writeJsonSetting stores it as empty text.
    setDefaultPreset (juce::var());
}

//==============================================================================
juce::var LoudnessGlobals::getRangeList (int kind) const
{
    // Keeps the array access below within the five entries; an unknown kind gives void, which
    // callers treat as no list.
    if (kind < 0 || kind > 4)
        return {};

    const std::lock_guard<std::mutex> guard (rangeMutex);
    const auto& entry = ranges[(size_t) kind];
    // The lists are documents of the form {key: [...]}. A void document or one without the key
    // gives void.
    return entry.value.getProperty (juce::Identifier (entry.key), juce::var());
}

juce::var LoudnessGlobals::getRangePreset (int index, int kind) const
{
    // The local var has to outlive the pointer taken from it, because getArray points into its
    // storage.
    const auto list = getRangeList (kind);
    auto* array = list.getArray();

    if (index < 0 || array == nullptr || index >= array->size())
        return {};

    return (*array)[index];
}

// A non-object entry or an spl value that cannot be converted also gives 83, so both applying and
// matching always have a number to work with.
double LoudnessGlobals::getPresetSpl (const juce::var& entry)
{
    if (! entry.isObject() || ! entry.hasProperty ("spl"))
        return 83.0;

    const auto value = PluginJson::toFloat (entry.getProperty ("spl", juce::var()));
    return value.has_value() ? (double) *value : 83.0;
}

void LoudnessGlobals::applyRangePreset (const juce::var& entry, int kind)
{
    namespace P = LoudnessPresetParams;

    if (entry.isVoid() || ! entry.isObject())
        return;

    // Falls back when the key is absent and also when its value does not convert to a number.
    auto number = [&entry] (const char* key, double fallback)
    {
        if (! entry.hasProperty (key))
            return fallback;
        const auto value = PluginJson::toFloat (entry.getProperty (key, juce::var()));
        return value.has_value() ? (double) *value : fallback;
    };

    // The visual kind first settles the automatic and manual flags. The two automatic forms and
    // the manual form end here without touching the limits; any other entry turns all three states
    // off and continues to the numeric handling below.
    if (kind == rangeVisual)
    {
        if (entry.hasProperty ("autoGlobal"))
        {
            owner.setBool (P::rangeAuto, true, false);
            owner.setBool (P::rangePerPanel, false, false);
            manualRange = false;
            return;
        }

        if (entry.hasProperty ("autoPerPanel"))
        {
            owner.setBool (P::rangeAuto, true, false);
            owner.setBool (P::rangePerPanel, true, false);
            manualRange = false;
            return;
        }

        owner.setBool (P::rangeAuto, false, false);
        owner.setBool (P::rangePerPanel, false, false);

        if (entry.hasProperty ("manual"))
        {
            // Manual keeps whatever limits are currently set and only records that they are the
            // user's own.
            manualRange = true;
            return;
        }

        manualRange = false;
    }

    // SPL entries carry a single level, so they are finished before the range handling.
    if (kind == rangeReferenceSpl || kind == rangeTargetSpl)
    {
        const auto spl = (float) getPresetSpl (entry);
        owner.setFloat (kind == rangeReferenceSpl ? P::referenceSPL : P::targetSPL, spl, false);
        return;
    }

    // Tested before targetLUFS, so percentiles win if an entry has both. The entry holds fractions
    // while the parameters hold percent: 0.95 is stored as 95, but learnPercentileRange receives
    // 0.95.
    if (entry.hasProperty ("sourceMaxPercentile"))
    {
        const double lo = number ("sourceMinPercentile", 0.0);
        const double hi = number ("sourceMaxPercentile", 0.0);
        owner.setFloat (P::sourceMaxPercentile, (float) (hi * 100.0), false);
        owner.setFloat (P::sourceMinPercentile, (float) (lo * 100.0), false);
        learnPercentileRange (lo, hi);
        return;
    }

    // An entry without targetLUFS means the full range from -70 to 0, which
    // findMatchingRangePreset recognises by the same two numbers.
    double lo = -70.0, hi = 0.0;
    std::optional<double> ceiling;

    if (entry.hasProperty ("targetLUFS"))
    {
        const double t = number ("targetLUFS", 0.0);
        const double r = number ("rangeLUFS", 4.5);
        // The range is symmetric about the target: -23 with the default 4.5 gives -27.5 to -18.5.
        lo = t - r;
        hi = t + r;

        if (entry.hasProperty ("maxDBTP"))
        {
            // A value of 6, which is also the fallback for an unreadable number, leaves the
            // limiter parameters alone.
            const double c = number ("maxDBTP", 6.0);
            if (c != 6.0)
                ceiling = c;
        }
    }

    switch (kind)
    {
        case rangeSource:
            owner.setFloat (P::sourceMinLUFS, (float) lo, false);
            owner.setFloat (P::sourceMaxLUFS, (float) hi, false);
            break;

        case rangeTarget:
            owner.setFloat (P::targetMinLUFS, (float) lo, false);
            owner.setFloat (P::targetMaxLUFS, (float) hi, false);

            // Only the target kind uses the ceiling. A maxDBTP of -1 sets both threshold and
            // ceiling to -1 and the lookahead to 3.
            if (ceiling.has_value())
            {
                owner.setFloat (P::limiterThreshold, (float) *ceiling, false);
                owner.setFloat (P::limiterCeiling, (float) *ceiling, false);
                owner.setFloat (P::limiterLookaheadMs, 3.0f, false);
            }
            break;

        case rangeVisual:
            owner.setFloat (P::loudnessMin, (float) lo, false);
            owner.setFloat (P::loudnessMax, (float) hi, false);
            break;

        default:
            break;
    }
}

// The result is one-based, so subtract one before passing it to getRangePreset. The call can also
// change state, since reaching a manual entry may switch manualRange on.
int LoudnessGlobals::findMatchingRangePreset (int kind)
{
    namespace P = LoudnessPresetParams;

    const auto list = getRangeList (kind);
    auto* array = list.getArray();

    // A missing list is reported the same way as no match.
    if (array == nullptr)
        return 0;

    if (kind == rangeReferenceSpl || kind == rangeTargetSpl)
    {
        const double value = owner.getFloat (kind == rangeReferenceSpl ? P::referenceSPL : P::targetSPL);

        for (int i = 0; i < array->size(); ++i)
            if (P::withinTolerance (getPresetSpl ((*array)[i]), value))
                return i + 1;

        return 0;
    }

    // Peak types are compared through the dBFS parameters, the others through LUFS.
    const bool peak = P::isPeakType (owner);
    double lo = 0.0, hi = 0.0;
    std::optional<double> ceiling;
    bool autoRange = false, perPanel = false;

    if (kind == rangeSource)
    {
        lo = owner.getFloat (peak ? P::sourceMinDBFS : P::sourceMinLUFS);
        hi = owner.getFloat (peak ? P::sourceMaxDBFS : P::sourceMaxLUFS);
    }
    else if (kind == rangeTarget)
    {
        lo = owner.getFloat (peak ? P::targetMinDBFS : P::targetMinLUFS);
        hi = owner.getFloat (peak ? P::targetMaxDBFS : P::targetMaxLUFS);

        // Looked up once per process. If the identifier is unknown the id is -1, the mode counts
        // as 0 and no ceiling is compared.
        static const int limiterModeId = P::findId (0, "limiterMode");
        const int mode = limiterModeId >= 0 ? owner.getInt (limiterModeId) : 0;
        // The ceiling takes part in the comparison only in modes 1 and 2; otherwise the loudness
        // target alone decides.
        if (mode == 1 || mode == 2)
            ceiling = owner.getFloat (P::limiterCeiling);
    }
    else if (kind == rangeVisual)
    {
        lo = owner.getFloat (P::loudnessMin);
        hi = owner.getFloat (P::loudnessMax);
        autoRange = owner.getBool (P::rangeAuto);
        perPanel = owner.getBool (P::rangePerPanel);
    }

    for (int i = 0; i < array->size(); ++i)
    {
        const auto& entry = (*array)[i];

        // Skipped entries still count towards the index, so the result remains a position in the
        // full list.
        if (! entry.isObject())
            continue;

        auto flag = [&entry] (const char* key) { return PluginJson::toBool (entry.getProperty (key, false)); };
        auto number = [&entry] (const char* key, double fallback)
        {
            const auto value = PluginJson::toFloat (entry.getProperty (key, fallback));
            return value.has_value() ? (double) *value : fallback;
        };

        const bool eAutoGlobal = flag ("autoGlobal");
        const bool eAutoPerPanel = flag ("autoPerPanel");
        const bool eManual = flag ("manual");
        bool matches = false;

        // The order of these tests is a priority: automatic mode hides the numbers, then the
        // manual flag does, and only then are the entry's values compared.
        if (autoRange)
        {
            matches = perPanel ? eAutoPerPanel : eAutoGlobal;
        }
        else if (manualRange)
        {
            matches = eManual;
        }
        else if (entry.hasProperty ("sourceMaxPercentile"))
        {
            matches = percentileRangeMatches (number ("sourceMinPercentile", 0.0), number ("sourceMaxPercentile", 0.0),
                                              owner.getFloat (peak ? P::sourceMinDBFS : P::sourceMinLUFS),
                                              owner.getFloat (peak ? P::sourceMaxDBFS : P::sourceMaxLUFS));
        }
        else if (entry.hasProperty ("targetLUFS"))
        {
            // Compares the midpoint, not the width: limits of -18.5 and -9.5 match a target of
            // -14, and so do -16 and -12. With an active ceiling the entry must also have a
            // maxDBTP close to it.
            matches = P::withinTolerance ((lo + hi) / 2.0, number ("targetLUFS", 0.0))
                      && (! ceiling.has_value()
                          || (entry.hasProperty ("maxDBTP") && P::withinTolerance (*ceiling, number ("maxDBTP", 0.0))));
        }
        else if (! eAutoGlobal && ! eAutoPerPanel)
        {
            // With no automatic or manual state set, a manual entry accepts any limits, so it
            // catches whatever the entries before it did not match. Entries after it are then not
            // reached.
            if (eManual)
            {
                manualRange = true;
                matches = true;
            }
            else
            {
                // Exact comparison works because -70 and 0 are represented exactly in a float, so
                // the values written by applyRangePreset come back unchanged.
                matches = (lo == -70.0 && hi == 0.0);
            }
        }

        if (matches)
            return i + 1;
    }

    return 0;
}

} // namespace qel
