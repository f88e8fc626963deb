#pragma once

namespace qel
{

/** Derives current parameters from the keys of states saved by earlier versions, and gives fixed
    values to parameters such states lack. Runs once per restore, after the state's own values
    were applied; every rule fires only when the state lacks the current key, so a state saved by
    this version passes unchanged. A rule whose gate parameter is not registered in this process
    is skipped. Values are written with the change source set. */
struct LoudnessLegacyStateMigration
{
    enum class Kind : juce::uint8 { intParam, floatParam, boolParam };

    struct Param
    {
        Kind kind;
        int id;
    };

    /** How a rule derives its value. */
    enum class Derive : juce::uint8
    {
        asInt,            ///< the legacy value as an int
        asFloat,          ///< the legacy value as a float
        timingV1,         ///< "timingMode" through the timing table, first column
        timingV2,         ///< "timingModeV2" through the timing table, second column
        timingLowLatency, ///< true for "timingMode" 4 .. 7
        lowLevelType,     ///< 1 → 2, 2 → 3, other non-negative → 0; negative: no change
        historyUnits,     ///< 1 → 1, 2 → 3, other → 0
        applyGain,        ///< true → 0, false → 2
        iirContour,       ///< v + 1 above 0, else v
        bucketCount,      ///< × 0.6944444
        ratioToPercent,   ///< × 100
        constant,         ///< the rule's constant
        currentFloat      ///< the store's current value of the rule's source float
    };

    struct Rule
    {
        const char* label;
        Param gate;
        const char* has;        ///< legacy key that must be present (null: none)
        const char* hasElse;    ///< used instead when has is absent (null: none)
        const char* lacks;      ///< key that must be absent
        const char* lacksAlso;  ///< a second key that must be absent (null: none)
        Param target;
        Derive derive;
        float constant;
        int sourceFloat;
    };

    /** The rules in the order they run. */
    static std::span<const Rule> getRules();

    /** Runs every rule against the restored tree's root attributes. */
    static void apply (const juce::ValueTree& tree, PluginParams& store);
    /** The same with another answer to which gates are registered. */
    static void apply (const juce::ValueTree& tree, PluginParams& store, const std::function<bool (Param)>& isGateRegistered);

    /** Whether a parameter is registered with the host in this process. */
    static bool isRegistered (Param) noexcept;
};

} // namespace qel
