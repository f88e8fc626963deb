#pragma once

namespace qel
{

/** Parameter ids and parameter-derived values used by presets, themes and range presets. */
namespace LoudnessPresetParams
{
    enum FloatId : int
    {
        lookaheadBudgetMs = 5,
        limiterLookaheadMs = 9,
        limiterThreshold = 10,
        limiterCeiling = 11,
        sourceMinLUFS = 29,
        sourceMaxLUFS = 30,
        targetMinLUFS = 31,
        targetMaxLUFS = 32,
        sourceMinDBFS = 33,
        sourceMaxDBFS = 34,
        targetMinDBFS = 35,
        targetMaxDBFS = 36,
        lookaheadMs = 38,
        lookaheadMsV2 = 39,
        firstThemeColour = 50,
        lastThemeColour = 61,
        loudnessMin = 62,
        loudnessMax = 63,
        trueGainV3 = 79,
        trueGainMin = 80,
        trueGainMax = 81,
        sourceMinPercentile = 98,
        sourceMaxPercentile = 99,
        gainReduction = 101,
        attackBudgetMs = 136,
        referenceSPL = 144,
        targetSPL = 145,
        gainChangeWrite = 196
    };

    enum IntId : int
    {
        loudnessTypeV2 = 10,
        trueGainModeV2 = 45
    };

    enum BoolId : int
    {
        rangeAuto = 5,
        rangePerPanel = 6
    };

    /** The id of a parameter identifier of a kind (0 int, 1 float, 2 bool), -1 when none. */
    int findId (int kind, const juce::String& identifier);
    /** The identifier of an id of a kind; empty when the id is out of range. */
    juce::String getIdentifier (int kind, int id);
    int getCount (int kind);

    bool isVisualFloat (int id);
    bool isVisualInt (int id);
    bool isRangeFloat (int id);
    bool isRangeInt (int id);
    bool isOutputFloat (int id);
    bool isLookaheadScaledFloat (int id);
    bool isThemeFloat (int id);
    /** Block size, look-ahead budget and phase settings: applied before all others. */
    bool isPriority (const PluginParams&, int kind, int id);

    /** The measurement window of a loudness type in ms (13: the current type). */
    double getWindowDurationMs (PluginParams&, int loudnessType = 13);
    bool isPeakType (const PluginParams&, int loudnessType = 13);
    /** "trueGainV3" limited to its min and max parameters; 0 when within 0.01 of 0. */
    float getClampedTrueGain (const PluginParams&);
    /** Equal, or an absolute difference below 0.01. */
    inline bool withinTolerance (double a, double b) { return a == b || std::abs (a - b) < 0.01; }
}

} // namespace qel
