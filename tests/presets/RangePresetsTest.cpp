// Range presets: applying an entry and finding the entry that matches the parameters.

#include "PresetTestSupport.h"

using namespace presettest;
using G = qel::LoudnessGlobals;

namespace
{
    // Looks an entry up by name so the tests do not depend on its position.
    juce::var entryNamed (G& g, int kind, const char* name)
    {
        // The loop has no upper bound: a void entry marks the end of the list, and an unknown name
        // then gives void as well.
        for (int i = 0;; ++i)
        {
            const auto e = g.getRangePreset (i, kind);
            if (e.isVoid())
                return {};
            if (e.getProperty ("name", {}).toString() == name)
                return e;
        }
    }
}

TEST (RangePresets, ApplySourceAndTarget)
{
    Engine e;
    auto& g = e.globals();
    const auto limiterThreshold = floatId ("limiterThreshold");
    const auto limiterLookahead = floatId ("limiterLookaheadMs");

    // The name reads as centre and half width: -20 minus and plus 10 gives -30 to -10.
    g.applyRangePreset (entryNamed (g, G::rangeSource, "QEL Default (-20/10)"), G::rangeSource);
    EXPECT_EQ (e.params.getFloat (floatId ("sourceMinLUFS")), -30.0f);
    EXPECT_EQ (e.params.getFloat (floatId ("sourceMaxLUFS")), -10.0f);
    g.applyRangePreset (entryNamed (g, G::rangeSource, "Full Range (>= -70)"), G::rangeSource);
    EXPECT_EQ (e.params.getFloat (floatId ("sourceMinLUFS")), -70.0f);
    EXPECT_EQ (e.params.getFloat (floatId ("sourceMaxLUFS")), 0.0f);

    const float thresholdBefore = e.params.getFloat (limiterThreshold);
    g.applyRangePreset (entryNamed (g, G::rangeTarget, "QEL Default (-20/10)"), G::rangeTarget);
    EXPECT_EQ (e.params.getFloat (limiterThreshold), thresholdBefore) << "no ceiling: the limiter is left alone";

    // This entry has a ceiling, so besides the range it sets limiter threshold and ceiling to -3
    // and the look-ahead to 3.
    g.applyRangePreset (entryNamed (g, G::rangeTarget, "ACX Chapter (-20.5, -3)"), G::rangeTarget);
    EXPECT_EQ (e.params.getFloat (floatId ("targetMinLUFS")), -23.0f);
    EXPECT_EQ (e.params.getFloat (floatId ("targetMaxLUFS")), -18.0f);
    EXPECT_EQ (e.params.getFloat (limiterThreshold), -3.0f);
    EXPECT_EQ (e.params.getFloat (floatId ("limiterCeiling")), -3.0f);
    EXPECT_EQ (e.params.getFloat (limiterLookahead), 3.0f);

    // A void entry is accepted and ignored, so a failed lookup can be passed straight on.
    g.applyRangePreset ({}, G::rangeTarget);
    EXPECT_TRUE (g.getRangePreset (-1, G::rangeTarget).isVoid());
    EXPECT_TRUE (g.getRangePreset (11, G::rangeTarget).isVoid());
}

TEST (RangePresets, TargetMatchFollowsTheLimiter)
{
    Engine e;
    auto& g = e.globals();
    // Two entries share the range -16 to -12. The limiter mode and ceiling decide between them,
    // which is why only those change below.
    e.params.setFloat (floatId ("targetMinLUFS"), -16.0f);
    e.params.setFloat (floatId ("targetMaxLUFS"), -12.0f);
    e.params.setInt (intId ("limiterMode"), 0);
    EXPECT_EQ (g.findMatchingRangePreset (G::rangeTarget), 3);

    e.params.setInt (intId ("limiterMode"), 1);
    e.params.setFloat (floatId ("limiterCeiling"), -2.0f);
    EXPECT_EQ (g.findMatchingRangePreset (G::rangeTarget), 4);
}

TEST (RangePresets, VisualAutoManualAndFixed)
{
    Engine e;
    auto& g = e.globals();
    const auto rangeAuto = boolId ("rangeAuto");
    const auto perPanel = boolId ("rangePerPanel");

    e.params.setBool (rangeAuto, true);
    e.params.setBool (perPanel, false);
    // While rangeAuto is on, the loudness limits play no part; rangePerPanel alone picks entry 1
    // or 2.
    EXPECT_EQ (g.findMatchingRangePreset (G::rangeVisual), 1);
    e.params.setBool (perPanel, true);
    EXPECT_EQ (g.findMatchingRangePreset (G::rangeVisual), 2);

    e.params.setBool (rangeAuto, false);
    e.params.setFloat (floatId ("loudnessMin"), -50.0f);
    e.params.setFloat (floatId ("loudnessMax"), -20.0f);
    // No fixed entry has -50 to -20, so the search gives the custom entry, and the range counts as
    // manual from then on.
    EXPECT_EQ (g.findMatchingRangePreset (G::rangeVisual), 5);
    EXPECT_TRUE (g.isManualRange());

    // -60 to 0 is exactly the range of a fixed entry, but the manual state is stronger than equal
    // values.
    e.params.setFloat (floatId ("loudnessMin"), -60.0f);
    e.params.setFloat (floatId ("loudnessMax"), 0.0f);
    EXPECT_EQ (g.findMatchingRangePreset (G::rangeVisual), 5) << "the user-defined range stays until an entry is applied";

    g.applyRangePreset (entryNamed (g, G::rangeVisual, "Standard Reference (>= -60)"), G::rangeVisual);
    // Applying an entry ends the manual state, so the same values now lead to entry 3.
    EXPECT_FALSE (g.isManualRange());
    EXPECT_EQ (g.findMatchingRangePreset (G::rangeVisual), 3);

    // The autoGlobal key turns automatic range on even though its value is false; that value goes
    // to rangePerPanel, which was still true.
    g.applyRangePreset (json (R"({"name": "A", "autoGlobal": false})"), G::rangeVisual);
    EXPECT_TRUE (e.params.getBool (rangeAuto));
    EXPECT_FALSE (e.params.getBool (perPanel));
    EXPECT_EQ (g.findMatchingRangePreset (G::rangeVisual), 1) << "the list's own auto entry matches";

    // The custom entry enters the manual state directly, without any limits being edited.
    g.applyRangePreset (entryNamed (g, G::rangeVisual, "Custom Range ..."), G::rangeVisual);
    EXPECT_FALSE (e.params.getBool (rangeAuto));
    EXPECT_TRUE (g.isManualRange());
}

TEST (RangePresets, SplListsAreEmpty)
{
    Engine e;
    auto& g = e.globals();
    // An empty list gives 0, the same as no match.
    EXPECT_EQ (g.findMatchingRangePreset (G::rangeReferenceSpl), 0);
    EXPECT_EQ (g.findMatchingRangePreset (G::rangeTargetSpl), 0);
    // Without an spl value 83 is assumed.
    EXPECT_EQ (G::getPresetSpl (json (R"({"name": "x"})")), 83.0);
    EXPECT_EQ (G::getPresetSpl (json (R"({"spl": 79})")), 79.0);

    // Entries need not come from the list: any record with an spl value can be applied.
    g.applyRangePreset (json (R"({"name": "x", "spl": 79})"), G::rangeReferenceSpl);
    EXPECT_EQ (e.params.getFloat (floatId ("referenceSPL")), 79.0f);
}
