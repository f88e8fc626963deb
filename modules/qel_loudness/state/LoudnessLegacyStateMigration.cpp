/*
 * Fills in current parameters for a saved state that has only superseded keys, or none, for them,
 * driven by one table of rules. For each rule, apply checks the gate and which keys the tree has,
 * picks the legacy value, lets deriveValue turn it into a double, and writes that to the store as
 * the target's kind. The tree is only read, so rules influence each other solely through the
 * store, which the currentFloat rules read back. The state's own values must therefore be in the
 * store before apply runs.
 */
namespace qel
{

namespace
{
    using M = LoudnessLegacyStateMigration;
    using K = M::Kind;
    using D = M::Derive;

    // These three helpers keep the table short and tie each id to its kind. The kind matters
    // because ids repeat across kinds: I (49), F (49) and B (49) all occur below and are three
    // different parameters.
    constexpr M::Param I (int id) { return { K::intParam, id }; }
    constexpr M::Param F (int id) { return { K::floatParam, id }; }
    constexpr M::Param B (int id) { return { K::boolParam, id }; }

    // label, gate, has, has-else, lacks, lacks-also, target, derive, constant, source float
    constexpr M::Rule rules[] = {
        { "1",   I (10),  "loudnessType",       nullptr,        "loudnessTypeV2",       nullptr,          I (10),  D::asInt,           0.0f,    -1 },
        { "2",   I (15),  "meterType",          nullptr,        "meterTypeV2",          nullptr,          I (15),  D::asInt,           0.0f,    -1 },
        { "3",   I (8),   "lookaheadMode",      nullptr,        "lookaheadModeV2",      nullptr,          I (8),   D::asInt,           0.0f,    -1 },
        { "4a",  I (67),  "timingMode",         nullptr,        "timingModeV3",         nullptr,          I (67),  D::timingV1,        0.0f,    -1 },
        { "4b",  I (67),  "timingModeV2",       nullptr,        "timingModeV3",         "timingMode",     I (67),  D::timingV2,        0.0f,    -1 },
        { "4c",  I (67),  "timingMode",         nullptr,        "timingLowLatency",     nullptr,          B (40),  D::timingLowLatency, 0.0f,   -1 },
        { "5",   I (20),  "lowLevelTypeV2",     "lowLevelType", "lowLevelTypeV3",       nullptr,          I (20),  D::lowLevelType,    0.0f,    -1 },
        { "6",   I (49),  "sidechainMode",      nullptr,        "sidechainModeV2",      nullptr,          I (49),  D::asInt,           0.0f,    -1 },
        { "7",   I (3),   "historyLengthUnits", nullptr,        "historyLengthUnitsV2", nullptr,          I (3),   D::historyUnits,    0.0f,    -1 },
        { "8",   I (33),  "fftScaleType",       nullptr,        "fftScaleTypeV2",       nullptr,          I (33),  D::asInt,           0.0f,    -1 },
        { "9",   B (62),  "applyGain",          nullptr,        "trueGainMode",         "trueGainModeV2", I (45),  D::applyGain,       0.0f,    -1 },
        { "10",  I (45),  "trueGainMode",       nullptr,        "trueGainModeV2",       nullptr,          I (45),  D::asInt,           0.0f,    -1 },
        { "11",  I (39),  "IIRContourType",     nullptr,        "IIRContourTypeV2",     nullptr,          I (39),  D::iirContour,      0.0f,    -1 },
        { "12",  F (90),  "bucketCount",        nullptr,        "bucketSize",           nullptr,          F (90),  D::bucketCount,     0.0f,    -1 },
        { "13",  F (149), "targetLoudness",     nullptr,        "targetLoudnessV2",     nullptr,          F (149), D::asFloat,         0.0f,    -1 },
        { "14",  F (39),  "lookaheadMs",        nullptr,        "lookaheadMsV2",        nullptr,          F (39),  D::asFloat,         0.0f,    -1 },
        { "15",  F (22),  "attackLookaheadRatio",      nullptr, "attackLookaheadPercent",      nullptr,   F (22),  D::ratioToPercent,  0.0f,    -1 },
        { "15",  F (28),  "releaseLookaheadRatio",     nullptr, "releaseLookaheadPercent",     nullptr,   F (28),  D::ratioToPercent,  0.0f,    -1 },
        { "15",  F (45),  "attackHoldLookaheadRatio",  nullptr, "attackHoldLookaheadPercent",  nullptr,   F (45),  D::ratioToPercent,  0.0f,    -1 },
        { "15",  F (49),  "releaseHoldLookaheadRatio", nullptr, "releaseHoldLookaheadPercent", nullptr,   F (49),  D::ratioToPercent,  0.0f,    -1 },
        { "16",  I (25),  nullptr,              nullptr,        "ballisticsType",       nullptr,          I (25),  D::constant,        3.0f,    -1 },
        { "17",  F (104), nullptr,              nullptr,        "rmsWindowMs",          nullptr,          F (104), D::constant,        300.0f,  -1 },
        { "18",  F (105), nullptr,              nullptr,        "momentaryWindowMs",    nullptr,          F (105), D::constant,        400.0f,  -1 },
        { "19",  F (106), nullptr,              nullptr,        "shortTermWindowMs",    nullptr,          F (106), D::constant,        3000.0f, -1 },
        { "20a", F (10),  nullptr,              nullptr,        "limiterThreshold",     nullptr,          F (10),  D::currentFloat,    0.0f,    11 },
        { "20b", F (10),  nullptr,              nullptr,        "thresholdLink",        nullptr,          B (63),  D::constant,        1.0f,    -1 },
        // Per loudness type: Integrated, Short term, Momentary, RMS, Peak, True peak.
        { "21",  F (128), nullptr,              nullptr,        "limiterThresholdIntegrated", nullptr,    F (128), D::currentFloat,    0.0f,    134 },
        { "21b", F (128), nullptr,              nullptr,        "thresholdLinkIntegrated",    nullptr,    B (53),  D::constant,        1.0f,    -1 },
        { "21",  F (124), nullptr,              nullptr,        "limiterThresholdShortTerm",  nullptr,    F (124), D::currentFloat,    0.0f,    130 },
        { "21b", F (124), nullptr,              nullptr,        "thresholdLinkShortTerm",     nullptr,    B (49),  D::constant,        1.0f,    -1 },
        { "21",  F (123), nullptr,              nullptr,        "limiterThresholdMomentary",  nullptr,    F (123), D::currentFloat,    0.0f,    129 },
        { "21b", F (123), nullptr,              nullptr,        "thresholdLinkMomentary",     nullptr,    B (48),  D::constant,        1.0f,    -1 },
        { "21",  F (125), nullptr,              nullptr,        "limiterThresholdRMS",        nullptr,    F (125), D::currentFloat,    0.0f,    131 },
        { "21b", F (125), nullptr,              nullptr,        "thresholdLinkRMS",           nullptr,    B (50),  D::constant,        1.0f,    -1 },
        { "21",  F (127), nullptr,              nullptr,        "limiterThresholdPeak",       nullptr,    F (127), D::currentFloat,    0.0f,    133 },
        { "21b", F (127), nullptr,              nullptr,        "thresholdLinkPeak",          nullptr,    B (52),  D::constant,        1.0f,    -1 },
        { "21",  F (126), nullptr,              nullptr,        "limiterThresholdTruePeak",   nullptr,    F (126), D::currentFloat,    0.0f,    132 },
        { "21b", F (126), nullptr,              nullptr,        "thresholdLinkTruePeak",      nullptr,    B (51),  D::constant,        1.0f,    -1 },
        { "22",  B (85),  nullptr,              nullptr,        "showCompanion",        nullptr,          B (85),  D::constant,        0.0f,    -1 },
    };

    /** The value of a rule for its legacy value; false when the rule does not fire. */
    bool deriveValue (const M::Rule& rule, const juce::var& legacy, const PluginParams& store, double& result)
    {
        // The conversion runs for every rule, but only the integer cases look at isInt. Rules
        // without a legacy key pass an empty var here, which the constant and currentFloat cases
        // ignore.
        int i = 0;
        const bool isInt = PluginStateValues::toInt (legacy, i);

        // A double carries all three target kinds: it holds every 32-bit int and every float
        // exactly, and a bool travels as 0 or 1.
        switch (rule.derive)
        {
            case D::asInt:            if (! isInt) return false; result = i; return true;
            case D::timingV1:         if (! isInt) return false; result = LoudnessParams::migrateTimingModeV1 (i); return true;
            case D::timingV2:         if (! isInt) return false; result = LoudnessParams::migrateTimingModeV2 (i); return true;
            case D::timingLowLatency: if (! isInt) return false; result = LoudnessParams::isLowLatencyTimingModeV1 (i) ? 1.0 : 0.0; return true;
            // A negative number stops the rule, so the store keeps its value, while an unlisted
            // positive one such as 7 still fires and writes 0.
            case D::lowLevelType:     if (! isInt || i < 0) return false; result = i == 1 ? 2 : (i == 2 ? 3 : 0); return true;
            // Negative numbers are not singled out here: -1 fires the rule and writes 0.
            case D::historyUnits:     if (! isInt) return false; result = i == 1 ? 1 : (i == 2 ? 3 : 0); return true;
            // Adding in double avoids integer overflow: 2147483647 becomes 2147483648.0, which
            // apply clamps before its cast. A stored 3 becomes 4, and 0 stays 0.
            case D::iirContour:       if (! isInt) return false; result = i > 0 ? (double) i + 1.0 : (double) i; return true;
            // toBool reports no failure, so once the legacy key is present this rule fires
            // whatever the key holds.
            case D::applyGain:        result = PluginStateValues::toBool (legacy) ? 0.0 : 2.0; return true;

            case D::asFloat:
            case D::bucketCount:
            case D::ratioToPercent:
            {
                float f = 0.0f;
                if (! PluginStateValues::toFloat (legacy, f))
                    return false;
                // The three float cases share one conversion and differ only in scale: a bucket
                // count of 144 becomes about 100, a ratio of 0.25 becomes 25, and asFloat passes
                // through unscaled.
                if (rule.derive == D::bucketCount)
                    f *= 0.6944444f;
                else if (rule.derive == D::ratioToPercent)
                    f *= 100.0f;
                // Tested after scaling because the product can overflow even when the input was
                // finite: a ratio of 1e37 times 100 exceeds the float range and becomes infinity,
                // so the rule is dropped.
                if (! std::isfinite (f))
                    return false;
                result = f;
                return true;
            }

            case D::constant:     result = rule.constant; return true;
            // Read at the moment the rule runs: rule 20a gives float 10 whatever float 11 holds
            // after the restore and the rules before it. Rules of other kinds carry -1 as source,
            // so this must stay the only case that uses it.
            case D::currentFloat: result = store.getFloat (rule.sourceFloat); return true;
        }

        // Reached only when derive is none of the enumerators. With no default label, a compiler
        // can warn when a new Derive value has no case.
        return false;
    }
} // namespace

std::span<const M::Rule> LoudnessLegacyStateMigration::getRules()
{
    // The table has static storage duration, so the returned span stays valid for the life of the
    // program.
    return rules;
}

bool LoudnessLegacyStateMigration::isRegistered (Param p) noexcept
{
    // Each kind has its own registry, so an id must be looked up under the kind it was declared
    // with.
    switch (p.kind)
    {
        case Kind::intParam:   return PluginAudioParameterState::isRegisteredInt (p.id);
        case Kind::floatParam: return PluginAudioParameterState::isRegisteredFloat (p.id);
        case Kind::boolParam:  return PluginAudioParameterState::isRegisteredBool (p.id);
    }
    return false;
}

void LoudnessLegacyStateMigration::apply (const juce::ValueTree& tree, PluginParams& store)
{
    apply (tree, store, [] (Param p) { return isRegistered (p); });
}

// Taking the gate test as a function lets a caller run the same rules against a different set of
// registered parameters. It is asked about rule.gate, which need not be the target: rule 9 is
// gated by bool 62 but writes int 45.
void LoudnessLegacyStateMigration::apply (const juce::ValueTree& tree, PluginParams& store, const std::function<bool (Param)>& isGateRegistered)
{
    // Exclusive keys, not early exits, keep alternatives apart. Rule 4b requires "timingMode" to
    // be absent and 4a requires it to be present, so at most one of them sets int 67, while 4c can
    // fire alongside 4a because it tests its own key.
    for (const auto& rule : rules)
    {
        // Only the presence of the current key counts. If it is there with an unusable value, the
        // rule is still skipped and the store keeps what it had.
        if (! isGateRegistered (rule.gate) || tree.hasProperty (rule.lacks))
            continue;
        if (rule.lacksAlso != nullptr && tree.hasProperty (rule.lacksAlso))
            continue;

        // Stays empty for rules without a legacy key, whose value comes from the table or the
        // store.
        juce::var legacy;
        if (rule.has != nullptr)
        {
            // The first key wins by being present, even if its value later fails to convert. With
            // both "lowLevelTypeV2" and "lowLevelType" in the tree, the older one is never
            // consulted.
            if (tree.hasProperty (rule.has))
                legacy = tree.getProperty (rule.has);
            else if (rule.hasElse != nullptr && tree.hasProperty (rule.hasElse))
                legacy = tree.getProperty (rule.hasElse);
            else
                continue;
        }

        double value = 0.0;
        // A failed conversion leaves the target untouched instead of writing a default.
        if (! deriveValue (rule, legacy, store, value))
            continue;

        switch (rule.target.kind)
        {
            // The clamp comes before the cast because converting a double outside the int range is
            // undefined behaviour; the 2147483648.0 that iirContour can produce ends up as
            // 2147483647.
            case Kind::intParam:   store.setInt (rule.target.id, (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), value), true); break;
            case Kind::floatParam: store.setFloat (rule.target.id, (float) value, true); break;
            case Kind::boolParam:  store.setBool (rule.target.id, value != 0.0, true); break;
        }
    }
}

} // namespace qel
