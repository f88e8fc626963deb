/*
 * Translates between numeric parameter ids and their text identifiers, sorts ids into groups and
 * derives a few values from the current parameters. A parameter is addressed by kind (0 int, 1
 * float, 2 bool) plus an id that is unique only within that kind. The group tests rely on literal
 * id numbers, so renumbering parameters means updating them too.
 */
namespace qel
{

namespace LoudnessPresetParams
{

namespace
{
    // Does no bounds check, and any kind other than 0 or 1 is read as bool, so callers must
    // validate kind and id first.
    const char* identifierOf (int kind, int id)
    {
        switch (kind)
        {
            case 0:  return getIntParamId (id);
            case 1:  return getFloatParamId (id);
            default: return getBoolParamId (id);
        }
    }

    /** identifier -> first id with it, per kind; built once. */
    const std::unordered_map<std::string, int>& lookupTable (int kind)
    {
        // Static initialisation is thread-safe, and the tables are not modified afterwards, so
        // lookups need no lock.
        static const std::array<std::unordered_map<std::string, int>, 3> tables = []
        {
            std::array<std::unordered_map<std::string, int>, 3> t;
            // emplace leaves an existing key untouched, so the lowest id wins when an identifier
            // repeats.
            for (int k = 0; k < 3; ++k)
                for (int id = 0; id < getCount (k); ++id)
                    t[(size_t) k].emplace (identifierOf (k, id), id);
            return t;
        }();
        return tables[(size_t) kind];
    }
}

int getCount (int kind)
{
    switch (kind)
    {
        case 0:  return numIntParams;
        case 1:  return numFloatParams;
        case 2:  return numBoolParams;
        default: return 0;
    }
}

int findId (int kind, const juce::String& identifier)
{
    // The kind must be checked here because lookupTable indexes its array unchecked.
    if (kind < 0 || kind > 2)
        return -1;

    const auto& table = lookupTable (kind);
    const auto found = table.find (identifier.toStdString());
    return found != table.end() ? found->second : -1;
}

juce::String getIdentifier (int kind, int id)
{
    // An unknown kind has a count of 0, so this test rejects it as well.
    if (id < 0 || id >= getCount (kind))
        return {};
    return juce::String::fromUTF8 (identifierOf (kind, id));
}

// All bounds are inclusive: 16 belongs to the group and 17 does not.
bool isVisualFloat (int id)          { return (id >= 12 && id <= 16) || (id >= 50 && id <= 71) || (id >= 90 && id <= 96); }
bool isVisualInt (int id)            { return id == 2 || id == 3 || id == 13; }
bool isRangeFloat (int id)
{
    return (id >= 29 && id <= 36) || id == 98 || id == 99 || (id >= 107 && id <= 110)
           || (id >= 148 && id <= 150) || id == 199 || id == 200;
}
bool isRangeInt (int id)             { return id == 17 || id == 27; }
bool isOutputFloat (int id)          { return id == gainReduction || id == gainChangeWrite; }
bool isLookaheadScaledFloat (int id) { return id == lookaheadBudgetMs || id == lookaheadMs || id == lookaheadMsV2 || id == attackBudgetMs; }
bool isThemeFloat (int id)           { return id >= firstThemeColour && id <= lastThemeColour; }

// The parameter store is not consulted; kind and id alone decide.
bool isPriority (const PluginParams&, int kind, int id)
{
    switch (kind)
    {
        case 0:  return id == 0 || id == 1 || id == 41;
        case 1:  return id >= 0 && id <= 7;
        case 2:  return id == 2;
        default: return false;
    }
}

double getWindowDurationMs (PluginParams& params, int loudnessType)
{
    // Type 13 defers to the loudnessTypeV2 parameter; other types are used as passed.
    const int type = loudnessType == 13 ? params.getInt (IntId::loudnessTypeV2) : loudnessType;

    switch (type)
    {
        case 0: case 5:                   return 400.0;
        case 1: case 6: case 10: case 11: return 3000.0;
        case 2: case 7:                   return 300.0;
        default:                          break;
    }

    // The remaining types last one block: 512 samples at 48000 Hz give about 10.67 ms. The lower
    // limit of 1 prevents a division by zero while no sample rate is set.
    const double rate = juce::jmax (1.0f, params.getSampleRate());
    return (double) params.getBlocksize() * 1000.0 / rate;
}

// Resolves type 13 as getWindowDurationMs does, so both judge the same effective type.
bool isPeakType (const PluginParams& params, int loudnessType)
{
    const int type = loudnessType == 13 ? params.getInt (IntId::loudnessTypeV2) : loudnessType;
    return type == 3 || type == 4 || type == 8 || type == 9;
}

float getClampedTrueGain (const PluginParams& params)
{
    const float value = params.getFloat (trueGainV3);
    const float minimum = params.getFloat (trueGainMin);
    const float maximum = params.getFloat (trueGainMax);
    const float result = value < minimum ? minimum : std::min (value, maximum);
    // Snapping follows the clamp, so a tiny remainder such as 0.004 or -0.004 becomes exactly 0.
    return std::abs (result) < 0.01f ? 0.0f : result;
}

} // namespace LoudnessPresetParams

} // namespace qel
