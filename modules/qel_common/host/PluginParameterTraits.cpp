/*
 * Turns the parameter store and its host parameters into one JSON document for tools to read.
 * writeParameterTraits settles the output file first, then asks floatEntry, intEntry and boolEntry
 * for one object per store id, counts the ids that have a host parameter, and writes the whole as
 * a single line. Each entry combines two sources: the store gives the cached value and the latency
 * flags, the host parameter gives range, default and current value.
 */
namespace qel
{

juce::var toJsonNumber (double value)
{
    // JSON has no literal for NaN or infinity, so these go out as text; a reader has to accept a
    // string where it otherwise finds a number.
    if (std::isnan (value))
        return "nan";
    if (std::isinf (value))
        return value > 0.0 ? "inf" : "-inf";
    return value;
}

juce::String getParameterCategoryName (juce::AudioProcessorParameter::Category category)
{
    // The cast lets a value outside the list reach the default case, so an unlisted category still
    // gets a name.
    switch ((int) category)
    {
        case 0x00000: return "genericParameter";
        case 0x10000: return "inputGain";
        case 0x10001: return "outputGain";
        case 0x20000: return "inputMeter";
        case 0x20001: return "outputMeter";
        case 0x20002: return "compressorLimiterGainReductionMeter";
        case 0x20003: return "expanderGateGainReductionMeter";
        case 0x20004: return "analysisMeter";
        case 0x20005: return "otherMeter";
        default: return "unknown";
    }
}

namespace
{
    // The returned var and the caller's pointer share one reference-counted object. Properties set
    // through the pointer afterwards therefore show up in the var, which is how the entry
    // functions can create the var first and fill it later.
    juce::var makeObject (juce::DynamicObject::Ptr& object)
    {
        object = new juce::DynamicObject();
        return juce::var (object.get());
    }

    // The first five properties are written for every id; the rest need a host parameter and are
    // left out when there is none.
    juce::var floatEntry (const PluginAudioParameterState& state, const PluginParams& params, int id)
    {
        juce::DynamicObject::Ptr o;
        auto entry = makeObject (o);
        const bool supported = state.hasFloatParameter (id);
        o->setProperty ("index", id);
        o->setProperty ("supported", supported);
        o->setProperty ("latency", params.isLatencyFloat (id));
        o->setProperty ("latencyDeferred", params.isLatencyDeferredFloat (id));
        // This is the store's value, while currentValue further down is the host parameter's; a
        // difference between them shows that the two sides are out of step.
        o->setProperty ("cachedValue", toJsonNumber (params.getFloat (id)));

        // Has to come before the host parameter is fetched, as this id has none. The short entry
        // is still returned, so an entry's place in the array stays equal to its id.
        if (! supported)
            return entry;

        const auto& p = state.getFloatParameter (id);
        const auto& range = p.getNormalisableRange();
        const auto category = p.getCategory();
        o->setProperty ("id", juce::String::fromUTF8 (getFloatParamId (id)));
        o->setProperty ("name", juce::String::fromUTF8 (getFloatParamName (id)));
        o->setProperty ("label", juce::String::fromUTF8 (getFloatParamShortName (id)));
        o->setProperty ("description", juce::String::fromUTF8 (getFloatParamDescription (id)));
        o->setProperty ("defaultValue", toJsonNumber (state.getHostFloatDefault (id, 0.0f)));
        o->setProperty ("currentValue", toJsonNumber (p.get()));
        o->setProperty ("parameterMin", toJsonNumber (range.start));
        o->setProperty ("parameterMax", toJsonNumber (range.end));
        // In a NormalisableRange an interval of 0 means continuous and a skew of 1 means linear.
        o->setProperty ("parameterInterval", toJsonNumber (range.interval));
        o->setProperty ("parameterSkew", toJsonNumber (range.skew));
        o->setProperty ("parameterSymmetricSkew", range.symmetricSkew);
        o->setProperty ("parameterAutomatable", p.isAutomatable());
        o->setProperty ("parameterMeta", p.isMetaParameter());
        // Written as a number as well as a name, so a category that reads "unknown" can still be
        // told apart.
        o->setProperty ("parameterCategory", (int) category);
        o->setProperty ("parameterCategoryName", getParameterCategoryName (category));
        o->setProperty ("parameterMeterCategory", PluginAudioParameterState::isMeterCategory (category));
        return entry;
    }

    juce::var intEntry (const PluginAudioParameterState& state, const PluginParams& params, int id)
    {
        juce::DynamicObject::Ptr o;
        auto entry = makeObject (o);
        const bool supported = state.hasIntParameter (id);
        o->setProperty ("index", id);
        o->setProperty ("supported", supported);
        o->setProperty ("latency", params.isLatencyInt (id));
        o->setProperty ("latencyDeferred", params.isLatencyDeferredInt (id));
        o->setProperty ("cachedValue", params.getInt (id));

        if (! supported)
            return entry;

        const auto& p = state.getIntParameter (id);
        const auto& range = p.getNormalisableRange();
        // Called through the base class, where getDefaultValue is public. The result is normalised
        // to 0..1 and is turned back into a plain value below.
        const float normalisedDefault = static_cast<const juce::AudioProcessorParameter&> (p).getDefaultValue();
        const int start = (int) range.start;
        o->setProperty ("id", juce::String::fromUTF8 (getIntParamId (id)));
        o->setProperty ("name", juce::String::fromUTF8 (getIntParamName (id)));
        o->setProperty ("description", juce::String::fromUTF8 (getIntParamDescription (id)));
        // Rounds because the way through 0..1 can lose a little: in a range of 0..10 a default of
        // 3 is stored as 0.3, and if it comes back as 2.9999 a plain cast would give 2.
        o->setProperty ("defaultValue", (int) std::round (p.convertFrom0to1 (normalisedDefault)));
        o->setProperty ("currentValue", p.get());
        o->setProperty ("parameterMin", start);
        // Keeps the maximum from falling below the minimum: a start of 0 with an end of -1 is
        // written as 0 and 0.
        o->setProperty ("parameterMax", std::max (start, (int) range.end));
        o->setProperty ("parameterAutomatable", p.isAutomatable());
        o->setProperty ("parameterMeta", p.isMetaParameter());
        return entry;
    }

    juce::var boolEntry (const PluginAudioParameterState& state, const PluginParams& params, int id)
    {
        juce::DynamicObject::Ptr o;
        auto entry = makeObject (o);
        const bool supported = state.hasBoolParameter (id);
        o->setProperty ("index", id);
        o->setProperty ("supported", supported);
        o->setProperty ("latency", params.isLatencyBool (id));
        o->setProperty ("latencyDeferred", params.isLatencyDeferredBool (id));
        o->setProperty ("cachedValue", params.getBool (id));

        if (! supported)
            return entry;

        const auto& p = state.getBoolParameter (id);
        o->setProperty ("id", juce::String::fromUTF8 (getBoolParamId (id)));
        o->setProperty ("name", juce::String::fromUTF8 (getBoolParamName (id)));
        o->setProperty ("label", juce::String::fromUTF8 (getBoolParamShortName (id)));
        o->setProperty ("description", juce::String::fromUTF8 (getBoolParamDescription (id)));
        // The base class gives a normalised float, so default and current value are compared with
        // the midpoint to get a JSON true or false.
        o->setProperty ("defaultValue", static_cast<const juce::AudioProcessorParameter&> (p).getDefaultValue() > 0.5f);
        o->setProperty ("currentValue", static_cast<const juce::AudioProcessorParameter&> (p).getValue() >= 0.5f);
        o->setProperty ("parameterAutomatable", p.isAutomatable());
        o->setProperty ("parameterMeta", p.isMetaParameter());
        return entry;
    }
} // namespace

bool writeParameterTraits (const PluginAudioParameterState& state, const PluginParams& params, const juce::String& path)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // juce::File expects an absolute path, so a relative one is resolved first: "out/traits.json"
    // started from /tmp becomes /tmp/out/traits.json.
    const auto file = path.isEmpty() ? cwd.getChildFile ("QELTervane-param-traits.json")
                    : juce::File::isAbsolutePath (path) ? juce::File (path)
                                                       : cwd.getChildFile (path);

    const auto folder = file.getParentDirectory();
    if (folder.getFullPathName().isNotEmpty() && ! folder.isDirectory())
    {
        // Creates missing parent folders too. A failure ends the call before any entry is built,
        // and both the folder and the system's reason are logged.
        const auto created = folder.createDirectory();
        if (created.failed())
        {
            juce::Logger::writeToLog ("Failed to create parameter trait output directory: " + folder.getFullPathName());
            juce::Logger::writeToLog (created.getErrorMessage());
            return false;
        }
    }

    int floatSupported = 0, intSupported = 0, boolSupported = 0;
    juce::Array<juce::var> floats, ints, bools;

    // Runs over all ids of the store, not just those with a host parameter. The array length
    // therefore equals floatEnumCount, while floatSupportedCount says how many entries are
    // complete; ints and bools work the same way.
    for (int id = 0; id < PluginParams::numFloats; ++id)
    {
        floats.add (floatEntry (state, params, id));
        floatSupported += state.hasFloatParameter (id) ? 1 : 0;
    }

    for (int id = 0; id < PluginParams::numInts; ++id)
    {
        ints.add (intEntry (state, params, id));
        intSupported += state.hasIntParameter (id) ? 1 : 0;
    }

    for (int id = 0; id < PluginParams::numBools; ++id)
    {
        bools.add (boolEntry (state, params, id));
        boolSupported += state.hasBoolParameter (id) ? 1 : 0;
    }

    juce::DynamicObject::Ptr document = new juce::DynamicObject();
    document->setProperty ("version", 1);
    document->setProperty ("pluginName", "QEL Tervane");
    document->setProperty ("pluginShortName", "QELTervane");
    document->setProperty ("generatedAtUtc", juce::Time::getCurrentTime().toISO8601 (true));
    document->setProperty ("floatEnumCount", PluginParams::numFloats);
    document->setProperty ("floatSupportedCount", floatSupported);
    document->setProperty ("floatParams", floats);
    document->setProperty ("intEnumCount", PluginParams::numInts);
    document->setProperty ("intSupportedCount", intSupported);
    document->setProperty ("intParams", ints);
    document->setProperty ("boolEnumCount", PluginParams::numBools);
    document->setProperty ("boolSupportedCount", boolSupported);
    document->setProperty ("boolParams", bools);

    // The true puts everything on one line and 15 limits the decimal places; the added "\n" is the
    // only line break.
    const auto text = juce::JSON::toString (juce::var (document.get()), true, 15) + "\n";

    // Writes UTF-8 without a byte order mark and turns the "\n" into CR LF. JUCE fills a temporary
    // file and then swaps it in, so an existing file is not left half overwritten.
    if (! file.replaceWithText (text, false, false, "\r\n"))
    {
        juce::Logger::writeToLog ("Failed to write parameter traits to file: " + file.getFullPathName());
        return false;
    }

    juce::Logger::writeToLog ("Wrote parameter traits to file: " + file.getFullPathName());
    return true;
}

} // namespace qel
