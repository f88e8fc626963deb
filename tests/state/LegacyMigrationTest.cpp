// States of earlier versions: one state per migration rule, restored through the processor
// state, and the rules' value mappings with every gate registered.

#include "StateTestSupport.h"

using namespace statetest;
using Kind = qel::LoudnessLegacyStateMigration::Kind;

namespace
{
    // Ids are counted per kind: I (10) and F (10) name different parameters, so a row needs both
    // the kind and the id.
    struct Target
    {
        Kind kind;
        int id;
    };

    // Widens each kind to double so that one column of numbers serves all three; a bool reads as
    // 1.0 or 0.0 to match entries such as "B (63), 0, 1".
    double valueOf (const qel::PluginParams& p, Target t)
    {
        switch (t.kind)
        {
            case Kind::intParam:   return p.getInt (t.id);
            case Kind::floatParam: return p.getFloat (t.id);
            case Kind::boolParam:  return p.getBool (t.id) ? 1.0 : 0.0;
        }
        // Reached only if kind holds a value outside the three cases.
        return 0.0;
    }

    // The reverse of valueOf: an int target drops any fraction of v, and a bool target becomes
    // true for anything but 0.0.
    void setValue (qel::PluginParams& p, Target t, double v)
    {
        switch (t.kind)
        {
            case Kind::intParam:   p.setInt (t.id, (int) v); break;
            case Kind::floatParam: p.setFloat (t.id, (float) v); break;
            case Kind::boolParam:  p.setBool (t.id, v != 0.0); break;
        }
    }

    constexpr Target I (int id) { return { Kind::intParam, id }; }
    constexpr Target F (int id) { return { Kind::floatParam, id }; }
    constexpr Target B (int id) { return { Kind::boolParam, id }; }

    // A recipe for editing a fresh processor's state: remove is applied first, then add. With an
    // empty remove the current keys stay beside the legacy ones; with an empty add the row tests
    // what a missing key alone leads to.
    struct LegacyState
    {
        const char* rule;
        std::vector<const char*> remove;                      // current keys the old state lacks
        std::vector<std::pair<const char*, const char*>> add; // legacy keys it holds
        Target target;
        // Equal to expected in rows where the value must end as it began, such as lowLevelType -1;
        // different elsewhere, so that a restore that did nothing would fail.
        double before;                                         // the target's value before the restore
        double expected;
    };
} // namespace

TEST (LegacyMigration, EachRuleRestoresItsMigratedValue)
{
    // Rule 1 takes the legacy 3 as it is, but the saved 5 wins if the current key is there too.
    // Rule 5 maps 1 to 2, prefers V2's 2 and makes it 3, turns 3 into 0, and leaves the value
    // alone for -1. Rule 12 scales, 72 * 0.6944444 being about 50, and rule 15 turns a ratio into
    // percent, 0.25 into 25. Rows 16 to 19 add no key: the absence itself leads to a fixed value,
    // for example 300 for rule 17.
    const std::vector<LegacyState> states {
        { "1",        { "loudnessTypeV2" }, { { "loudnessType", "3" } }, I (10), 1, 3 },
        { "1 current key wins", {},         { { "loudnessType", "3" } }, I (10), 1, 5 },
        { "3",        { "lookaheadModeV2" }, { { "lookaheadMode", "2" } }, I (8), 0, 2 },
        { "5 V2 preferred", { "lowLevelTypeV3" }, { { "lowLevelTypeV2", "2" }, { "lowLevelType", "1" } }, I (20), 0, 3 },
        { "5 V1",     { "lowLevelTypeV3", "lowLevelTypeV2" }, { { "lowLevelType", "1" } }, I (20), 0, 2 },
        { "5 other",  { "lowLevelTypeV3", "lowLevelTypeV2" }, { { "lowLevelType", "3" } }, I (20), 1, 0 },
        { "5 negative", { "lowLevelTypeV3", "lowLevelTypeV2" }, { { "lowLevelType", "-1" } }, I (20), 1, 1 },
        { "7 minutes", { "historyLengthUnitsV2" }, { { "historyLengthUnits", "1" } }, I (3), 0, 1 },
        { "7 beats",  { "historyLengthUnitsV2" }, { { "historyLengthUnits", "2" } }, I (3), 0, 3 },
        { "7 other",  { "historyLengthUnitsV2" }, { { "historyLengthUnits", "0" } }, I (3), 2, 0 },
        { "11 zero",  { "IIRContourTypeV2" }, { { "IIRContourType", "0" } }, I (39), 3, 0 },
        { "11 shifted", { "IIRContourTypeV2" }, { { "IIRContourType", "1" } }, I (39), 0, 2 },
        { "12",       { "bucketSize" }, { { "bucketCount", "72" } }, F (90), 10, 72.0f * 0.6944444f },
        { "14",       { "lookaheadMsV2" }, { { "lookaheadMs", "12.5" } }, F (39), 50, 12.5 },
        { "15 attack", { "attackLookaheadPercent" }, { { "attackLookaheadRatio", "0.25" } }, F (22), 50, 25 },
        { "15 release", { "releaseLookaheadPercent" }, { { "releaseLookaheadRatio", "0.5" } }, F (28), 10, 50 },
        { "15 attack hold", { "attackHoldLookaheadPercent" }, { { "attackHoldLookaheadRatio", "0.75" } }, F (45), 10, 75 },
        { "15 release hold", { "releaseHoldLookaheadPercent" }, { { "releaseHoldLookaheadRatio", "1" } }, F (49), 10, 100 },
        { "16",       { "ballisticsType" }, {}, I (25), 1, 3 },
        { "17",       { "rmsWindowMs" }, {}, F (104), 150, 300 },
        { "18",       { "momentaryWindowMs" }, {}, F (105), 100, 400 },
        { "19",       { "shortTermWindowMs" }, {}, F (106), 1000, 3000 },
        { "20a",      { "limiterThreshold" }, { { "limiterCeiling", "-1" } }, F (10), -5, -1 },
        { "20b",      { "thresholdLink" }, {}, B (63), 0, 1 },
        { "22",       { "showCompanion" }, {}, B (85), 1, 0 },
        // Rules whose gate parameter is not registered with the host are skipped as a whole.
        { "2 unregistered gate",  {}, { { "meterType", "2" } }, I (15), 1, 1 },
        { "4a unregistered gate", {}, { { "timingMode", "6" } }, I (67), 2, 2 },
        { "4c unregistered gate", {}, { { "timingMode", "6" } }, B (40), 0, 0 },
        { "9 unregistered gate",  {}, { { "applyGain", "0" } }, I (45), 0, 0 },
        { "13 unregistered gate", {}, { { "targetLoudness", "-20" } }, F (149), -14, -14 },
        { "21 unregistered gate", {}, { { "limiterCeilingIntegrated", "-2" } }, F (128), -7, -7 },
    };

    // Saved once and shared by the rows, so the defaults of a fresh processor supply the keys a
    // row does not touch, such as the 5 in "1 current key wins".
    StateProcessor current;
    const auto currentState = current.save();

    for (const auto& s : states)
    {
        SCOPED_TRACE (s.rule);
        // Parsed anew for each row; edits to a shared tree would pile up from one rule to the
        // next.
        auto xml = xmlOf (currentState);
        for (auto* key : s.remove)
            xml->removeAttribute (key);
        for (const auto& [key, value] : s.add)
            xml->setAttribute (key, value);

        // A new processor for each row keeps values restored by earlier rows out of this one.
        StateProcessor p;
        setValue (p.engine, s.target, s.before);
        // Checks that the store took the value as given, since otherwise the row would start from
        // another value than the table says. A failure here ends the whole test, not just the row.
        ASSERT_EQ (valueOf (p.engine, s.target), s.before) << "the fixture's value must be in range";

        p.restore (blockOf (*xml));
        // Both sides are narrowed to float, the store's own precision, and the comparison leaves
        // room for rounding in scaled rows such as 72 * 0.6944444.
        EXPECT_FLOAT_EQ ((float) valueOf (p.engine, s.target), (float) s.expected);
    }
}

// The counterpart of the rule table: with the current keys present, no rule may overwrite them.
// Parameter 85 is set to true because rule 22 writes 0 when its key is missing, so a rule that ran
// anyway would show.
TEST (LegacyMigration, CurrentStatePassesEveryRuleUnchanged)
{
    StateProcessor a;
    a.engine.setBool (85, true);
    a.engine.setFloat (10, -9.0f);
    a.engine.setFloat (11, -2.0f);
    const auto saved = a.save();

    StateProcessor b;
    b.restore (saved);
    EXPECT_TRUE (b.engine.getBool (85));
    EXPECT_EQ (b.engine.getFloat (10), -9.0f);
    // Comparing the whole block covers what the two checks above leave out, parameter 11 included.
    EXPECT_EQ (b.save(), saved);
}

// Calls the migration directly on a tree and a bare store, with a gate check that accepts each
// parameter. This reaches the rules that a restore through the processor skips because their gate
// is not registered.
TEST (LegacyMigration, RuleMappingsWithEveryGateRegistered)
{
    // Unlike LegacyState, one row can expect several targets, because a rule such as the timing
    // one writes both 67 and 40.
    struct Mapping
    {
        const char* name;
        std::vector<std::pair<juce::String, juce::String>> attributes;
        std::vector<std::pair<Target, double>> expected;
    };

    // A timingMode of 6 gives 3 with 40 on, while 2 gives 3 with 40 off. With both keys,
    // timingMode 1 decides and gives 2; timingModeV2 3 would have given 4. The threshold row has
    // no attributes: 128 and 127 take the -2 and -3 seeded in 134 and 133 below. "nan" and "1e300"
    // both end as 0.
    std::vector<Mapping> mappings {
        { "timing 6", { { "timingMode", "6" } }, { { I (67), 3 }, { B (40), 1 } } },
        { "timing 2", { { "timingMode", "2" } }, { { I (67), 3 }, { B (40), 0 } } },
        { "timing V2 6 alone", { { "timingModeV2", "6" } }, { { I (67), 1 }, { B (40), 1 } } }, // 40 keeps its value
        { "timing V1 beats V2", { { "timingMode", "1" }, { "timingModeV2", "3" } }, { { I (67), 2 } } },
        { "apply gain on", { { "applyGain", "1" } }, { { I (45), 0 } } },
        { "apply gain off", { { "applyGain", "0" } }, { { I (45), 2 } } },
        { "true gain mode copied", { { "applyGain", "0" }, { "trueGainMode", "1" } }, { { I (45), 1 } } },
        { "IIR contour 4", { { "IIRContourType", "4" } }, { { I (39), 5 } } },
        { "int copies", { { "meterType", "2" }, { "sidechainMode", "4" }, { "fftScaleType", "1" } }, { { I (15), 2 }, { I (49), 4 }, { I (33), 1 } } },
        { "target loudness", { { "targetLoudness", "-20.5" } }, { { F (149), -20.5 } } },
        { "per-type thresholds", {}, { { F (128), -2 }, { B (53), 1 }, { F (127), -3 }, { B (52), 1 } } },
        { "bucket count", { { "bucketCount", "144" } }, { { F (90), 144.0f * 0.6944444f } } },
        { "unusable legacy values", { { "loudnessType", "nan" }, { "bucketCount", "1e300" } }, { { I (10), 0 }, { F (90), 0 } } },
    };

    // The timing table, both columns.
    const int v1[] = { 1, 2, 3, 4, 1, 2, 3, 4, 1 };
    // Indexed by the legacy value. From 4 to 7 the first column starts again at 1, while this one
    // stays at 1.
    const int v2[] = { 1, 2, 3, 4, 1, 1, 1, 1, 1 };
    // Both arrays hold nine entries, so this bound has to change together with them.
    for (int legacy = 0; legacy <= 8; ++legacy)
    {
        // Values 4 to 7 also switch 40 on: 5 gives 2 with 40 on, and 8 gives 1 with 40 off.
        mappings.push_back ({ "timing table V1", { { "timingMode", juce::String (legacy) } }, { { I (67), v1[legacy] }, { B (40), legacy >= 4 && legacy <= 7 ? 1.0 : 0.0 } } });
        mappings.push_back ({ "timing table V2", { { "timingModeV2", juce::String (legacy) } }, { { I (67), v2[legacy] } } });
    }

    for (const auto& m : mappings)
    {
        // The value tells the table rows apart, as they share a name. The empty check is needed
        // because front() on the attribute-free threshold row would be undefined.
        SCOPED_TRACE (juce::String (m.name) + " " + (m.attributes.empty() ? juce::String() : m.attributes.front().second));
        qel::PluginParams store;
        // Starts as true so that an expected 0 proves the rule wrote false, and an expected 1
        // after timingModeV2 shows that it was left alone.
        store.setBool (40, true);
        // Differs from the -3 in 133, so the threshold row can tell a copied value from an
        // untouched one.
        store.setFloat (127, -5.0f);
        store.setFloat (133, -3.0f);
        store.setFloat (134, -2.0f);

        juce::ValueTree tree ("QELTervane");
        for (const auto& [key, value] : m.attributes)
            tree.setProperty (juce::Identifier (key), value, nullptr);

        // The store must be seeded before this call, as rules read from it as well as write to it.
        qel::LoudnessLegacyStateMigration::apply (tree, store, [] (auto) { return true; });

        for (const auto& [target, value] : m.expected)
            EXPECT_FLOAT_EQ ((float) valueOf (store, target), (float) value) << "id " << target.id;
    }
}
