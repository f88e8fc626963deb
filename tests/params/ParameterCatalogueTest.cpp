/*
 * Pins down the parameter catalogue: how many float, integer and boolean parameters there are,
 * which of them a host sees, their ranges and defaults, and the texts shown for them. Each kind
 * has its own ids counting from 0, so float 7 and integer 7 are different parameters. The tests
 * share no state and can run in any order; they read the catalogue through its lookup functions
 * and compare the results with literals written here. Where a rule has exceptions, a test collects
 * the ids that break it and compares the joined list, so a failure prints which ids joined or
 * left. Adding, removing or reordering a parameter therefore means updating the counts and ids
 * below.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <set>

using namespace qel;

namespace
{
// Decodes the bytes as UTF-8. Needed for texts with characters outside ASCII, which JUCE's plain
// const char* constructor does not decode.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// The angle sign between the words is given as a code point, so the expected text does not depend
// on the encoding of this source file.
juce::String sourceTargetText() { return "Source " + juce::String::charToString ((juce::juce_wchar) 0x203a) + " Target"; }

// Checks only the first letter and the character set: "blockSize" passes, "EQWeight" fails on its
// capital E, and a name with a space, hyphen or underscore fails too. It cannot tell whether the
// words inside are capitalised.
bool isLowerCamelCase (const juce::String& s)
{
    return s.isNotEmpty() && juce::CharacterFunctions::isLowerCase (s[0]) && s.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
}

// Tallies, for one kind of parameter, how many a host sees in the plug-in and how many in the
// standalone.
struct Visibility
{
    // An "always" parameter counts in both fields and a "pluginsOnly" one just in the first, so
    // plugin is at least standalone and the difference is the number of plug-in-only parameters.
    int plugin = 0, standalone = 0;
    void add (PluginParameterHost host)
    {
        plugin += host != PluginParameterHost::never;
        standalone += host == PluginParameterHost::always;
    }
};
} // namespace

TEST (ParameterCatalogue, KindsHaveTheirCountsAndIdentifiersAreUnique)
{
    // One set for the three kinds together: an identifier used by both a float and a boolean is a
    // duplicate as well. The set drops repeats silently, so they show up as a size below the sum
    // of the counts.
    std::set<std::string> identifiers;
    juce::StringArray notCamelCase;

    // Names are appended in catalogue order, floats first, then integers, then booleans. The
    // expected list further down relies on that order.
    const auto addIdentifier = [&] (const char* id)
    {
        identifiers.insert (id);
        if (! isLowerCamelCase (id))
            notCamelCase.add (id);
    };

    int floats = 0, ints = 0, bools = 0;
    // The null returned for the first id past the end stops the loop, so the count comes from the
    // table itself and not from numFloatParams. A gap in the ids would end the count early.
    for (int id = 0; getFloatParamInfo (id) != nullptr; ++id, ++floats)
        addIdentifier (getFloatParamInfo (id)->identifier);
    for (int id = 0; getIntParamInfo (id) != nullptr; ++id, ++ints)
        addIdentifier (getIntParamInfo (id)->identifier);
    for (int id = 0; getBoolParamInfo (id) != nullptr; ++id, ++bools)
        addIdentifier (getBoolParamInfo (id)->identifier);

    EXPECT_EQ (floats, 207);
    EXPECT_EQ (ints, 75);
    EXPECT_EQ (bools, 87);
    // 207 + 75 + 87 = 369, which is reached only if no identifier occurs twice.
    EXPECT_EQ (identifiers.size(), 369u);
    EXPECT_EQ (notCamelCase.joinIntoString (","), "EQWeight,IIRContourType,IIRContourTypeV2,SPLContourType");

    // Both ends are covered: -1 lies before the first entry, and 87 is one past the last boolean,
    // whose id is 86.
    EXPECT_EQ (getFloatParamInfo (-1), nullptr);
    EXPECT_EQ (getIntParamInfo (-1), nullptr);
    EXPECT_EQ (getBoolParamInfo (87), nullptr);
}

TEST (ParameterCatalogue, HostVisibleSetsPerDeliverable)
{
    Visibility f, i, b;
    for (int id = 0; id < numFloatParams; ++id) f.add (getFloatParamInfo (id)->host);
    for (int id = 0; id < numIntParams; ++id) i.add (getIntParamInfo (id)->host);
    for (int id = 0; id < numBoolParams; ++id) b.add (getBoolParamInfo (id)->host);

    // The gaps between the two rows are 109 - 108 = 1 float, 34 - 33 = 1 integer and 40 - 37 = 3
    // booleans. The ids checked next are exactly those five parameters.
    EXPECT_EQ (f.plugin, 109); EXPECT_EQ (i.plugin, 34); EXPECT_EQ (b.plugin, 40);
    EXPECT_EQ (f.standalone, 108); EXPECT_EQ (i.standalone, 33); EXPECT_EQ (b.standalone, 37);

    EXPECT_EQ (getFloatParamInfo (196)->host, PluginParameterHost::pluginsOnly);
    EXPECT_EQ (getIntParamInfo (46)->host, PluginParameterHost::pluginsOnly);
    for (int id : { 0, 2, 85 })
        EXPECT_EQ (getBoolParamInfo (id)->host, PluginParameterHost::pluginsOnly) << id;

    // Not automatable: float 0-7 and 101, integer 0 and 1, boolean 2.
    juce::StringArray notAutomatable;
    // Parameters hidden from the host are skipped, so their automatable flag is not tested at all.
    for (int id = 0; id < numFloatParams; ++id)
        if (getFloatParamInfo (id)->host != PluginParameterHost::never && ! getFloatParamInfo (id)->automatable)
            notAutomatable.add ("f" + juce::String (id));
    for (int id = 0; id < numIntParams; ++id)
        if (getIntParamInfo (id)->host != PluginParameterHost::never && ! getIntParamInfo (id)->automatable)
            notAutomatable.add ("i" + juce::String (id));
    for (int id = 0; id < numBoolParams; ++id)
        if (getBoolParamInfo (id)->host != PluginParameterHost::never && ! getBoolParamInfo (id)->automatable)
            notAutomatable.add ("b" + juce::String (id));
    // The letter in front keeps ids of different kinds apart, as f0 and i0 both occur.
    EXPECT_EQ (notAutomatable.joinIntoString (","), "f0,f1,f2,f3,f4,f5,f6,f7,f101,i0,i1,b2");
}

TEST (ParameterCatalogue, HostRangesAreWellFormedAndHoldTheDefaults)
{
    // Hidden parameters are left out here too: nothing in this test requires them to have a usable
    // range or a default.
    for (int id = 0; id < numFloatParams; ++id)
    {
        const auto& p = *getFloatParamInfo (id);
        if (p.host == PluginParameterHost::never)
            continue;

        const auto& r = p.range;
        EXPECT_LT (r.minimum, r.maximum) << p.identifier;
        EXPECT_GT (r.interval, 0.0f) << p.identifier;
        // A skew centre that is not finite means the range has none. A finite one must lie
        // strictly between the ends, and it excludes a symmetric range.
        if (std::isfinite (r.skewCentre))
        {
            EXPECT_FALSE (r.symmetric) << p.identifier;
            EXPECT_GT (r.skewCentre, r.minimum) << p.identifier;
            EXPECT_LT (r.skewCentre, r.maximum) << p.identifier;
        }
        // The assertion leaves the test at once, because the lines after it read the optional,
        // which is undefined when it is empty. Parameters after the failing one are then not
        // checked in that run.
        ASSERT_TRUE (p.defaultValue.has_value()) << p.identifier;
        EXPECT_GE (*p.defaultValue, r.minimum) << p.identifier;
        EXPECT_LE (*p.defaultValue, r.maximum) << p.identifier;
    }

    for (int id = 0; id < numIntParams; ++id)
    {
        const auto& p = *getIntParamInfo (id);
        if (p.host == PluginParameterHost::never)
            continue;

        // Integer parameters store just the upper end for the host; the lower end is 0, so a
        // maximum of 0 would leave a single value.
        EXPECT_GT (p.hostMaximum, 0) << p.identifier;
        ASSERT_TRUE (p.defaultValue.has_value()) << p.identifier;
        EXPECT_GE (*p.defaultValue, 0) << p.identifier;
        EXPECT_LE (*p.defaultValue, p.hostMaximum) << p.identifier;
        // Labels are indexed by value, so three labels need a maximum of 2. A parameter without
        // labels is allowed and skips this check.
        if (! p.labels.empty())
        {
            EXPECT_EQ (p.hostMaximum, (int) p.labels.size() - 1) << p.identifier;
        }
    }

    for (int id = 0; id < numBoolParams; ++id)
    {
        // For booleans the default is an enum, with "none" marking a missing one, so it is
        // compared instead of tested as an optional.
        if (getBoolParamInfo (id)->host != PluginParameterHost::never)
        {
            EXPECT_NE (getBoolParamInfo (id)->defaultValue, PluginBoolDefault::none) << id;
        }
    }

    // A few ranges as the product documents them.
    const auto& history = getFloatParamInfo (12)->range;
    EXPECT_EQ (history.minimum, 4410.0f);
    EXPECT_EQ (history.maximum, 441000.0f);
    const auto& lookahead = getFloatParamInfo (39)->range;
    EXPECT_EQ (lookahead.minimum, -4000.0f);
    EXPECT_EQ (lookahead.interval, 0.01f);
    EXPECT_EQ (getFloatParamInfo (106)->range.minimum, 400.0f);
    EXPECT_EQ (getFloatParamInfo (159)->range.skewCentre, 0.707f);
    EXPECT_EQ (getFloatParamInfo (198)->range.skewCentre, -14.0f);
    EXPECT_TRUE (getFloatParamInfo (160)->range.symmetric);
    // The default is an optional compared with a plain value: an empty one counts as unequal and
    // fails the check.
    EXPECT_EQ (getFloatParamInfo (68)->defaultValue, -1.0f);
    EXPECT_EQ (getFloatParamInfo (8)->defaultValue, 0.04f);
    EXPECT_EQ (getIntParamInfo (67)->defaultValue, 2);
    EXPECT_EQ (getBoolParamInfo (33)->defaultValue, PluginBoolDefault::onUnlessStandalone);
}

TEST (ParameterCatalogue, LegacyIntegersOnTheHostHaveNoLabels)
{
    // Pairs of id and host maximum. With no labels to derive it from, the maximum is held in place
    // by these literals alone: { 7, 3 } means integer 7 runs from 0 to 3.
    const std::pair<int, int> legacy[] { { 7, 3 }, { 9, 9 }, { 18, 2 }, { 19, 2 }, { 38, 3 } };
    for (auto [id, max] : legacy)
    {
        EXPECT_EQ (getIntParamInfo (id)->host, PluginParameterHost::always) << id;
        EXPECT_EQ (getIntParamInfo (id)->hostMaximum, max) << id;
        EXPECT_TRUE (getIntParamInfo (id)->labels.empty()) << id;
    }
}

TEST (ParameterCatalogue, OutOfRangeLookups)
{
    // The info lookups return null for a bad id, but the text lookups return a string. The
    // unsigned value converts to -1 and so takes the same path as the -1 beside it.
    for (int id : { 207, -1, (int) 4294967295u })
    {
        EXPECT_STREQ (getFloatParamId (id), "blockSize");
        EXPECT_STREQ (getFloatParamName (id), "Blocksize (samples)");
        EXPECT_STREQ (getFloatParamShortName (id), "");
        EXPECT_STREQ (getFloatParamDescription (id), "");
    }

    for (int id : { 75, -1 })
    {
        EXPECT_STREQ (getIntParamId (id), "blockSizeUnits");
        EXPECT_STREQ (getIntParamName (id), "Blocksize Units");
        // Integers fall back to the description of id 0, unlike floats, whose fallback description
        // is empty.
        EXPECT_STREQ (getIntParamDescription (id), getIntParamDescription (0));
    }

    for (int id : { 87, -1 })
    {
        EXPECT_STREQ (getBoolParamId (id), "sidechain");
        EXPECT_STREQ (getBoolParamName (id), "Sidechain");
        EXPECT_STREQ (getBoolParamShortName (id), "Sidechain");
        EXPECT_STREQ (getBoolParamDescription (id), "Sidechain enable/disable");
    }
}

TEST (ParameterCatalogue, ExactTexts)
{
    EXPECT_STREQ (getFloatParamName (20), "Attack (beats denominator");
    EXPECT_STREQ (getFloatParamName (41), "Release Rate (dB/s");
    // The trailing space is part of the text, and the comparison is exact.
    for (int id : { 3, 7, 16, 20, 26, 138 })
        EXPECT_STREQ (getFloatParamShortName (id), "/ ") << id;

    // The last character takes two bytes in UTF-8, so the raw text has 9 bytes. Decoding first
    // makes the length 8 and puts that character at index 7.
    const auto kaiser = utf8 (getFloatParamShortName (143));
    EXPECT_EQ (kaiser.length(), 8);
    EXPECT_EQ (kaiser[7], (juce::juce_wchar) 0x03b2);
    EXPECT_TRUE (kaiser.startsWith ("Kaiser "));

    EXPECT_STREQ (getFloatParamId (162), "EQWeight");
    EXPECT_STREQ (getFloatParamId (39), "lookaheadMsV2");
    EXPECT_STREQ (getFloatParamName (101), "Gain reduction");
    EXPECT_STREQ (getIntParamId (39), "IIRContourTypeV2");
    EXPECT_STREQ (getIntParamName (72), "Relationship");
    EXPECT_STREQ (getBoolParamName (41), "Channel-Link");
    EXPECT_STREQ (getBoolParamShortName (40), "LL");

    // Empty short names: booleans 68-72 and 74-81.
    juce::StringArray emptyShort;
    // Reads the first character: a terminator there means an empty string. The lookup must not
    // return null for any valid id, since the pointer is dereferenced unchecked.
    for (int id = 0; id < numBoolParams; ++id)
        if (*getBoolParamShortName (id) == 0)
            emptyShort.add (juce::String (id));
    // 73 is absent from the list, so boolean 73 does have a short name.
    EXPECT_EQ (emptyShort.joinIntoString (","), "68,69,70,71,72,74,75,76,77,78,79,80,81");

    // Descriptions that state behaviour.
    EXPECT_STREQ (getFloatParamDescription (22), "Attack look-ahead percentage. Attack time in milliseconds is this percentage of the current look-ahead duration.");
    EXPECT_STREQ (getFloatParamDescription (49), "Release hold look-ahead percentage. Release hold time in milliseconds is this percentage of the current look-ahead duration.");
    EXPECT_STREQ (getFloatParamDescription (21), "Legacy attack look-ahead ratio. Attack time in milliseconds is this ratio times the current look-ahead duration.");
    EXPECT_STREQ (getFloatParamDescription (30), "Source range. Determines the range of loudness values to compress or expand from. Ratio is defined as the target range divided by the source range.");
    EXPECT_STREQ (getFloatParamDescription (89), "BPM for all tempo-relative parameters.");
    EXPECT_STREQ (getFloatParamDescription (101), "Gain reduction. Read-only parameter supported by some DAWs.");
    EXPECT_STREQ (getIntParamDescription (46), "Gain change write mode. Disabled turns off gain change automation write. Native uses the format-native write path when available. Compatibility uses the generic host-notify write path.");
    EXPECT_STREQ (getBoolParamDescription (33), "Host BPM enable/disable. If enabled, the plugin will use host BPM to configure tempo-relative parameters. Otherwise, the BPM parameter will be used");
    EXPECT_STREQ (getBoolParamDescription (85), "Show companion. Draws the other input (main or sidechain) as a thinner, lighter history trace while a sidechain is active.");

    // Every parameter has a tooltip, except the dBFS twins of the ranges.
    juce::StringArray emptyDescriptions;
    for (int id = 0; id < numFloatParams; ++id)
        if (*getFloatParamDescription (id) == 0)
            emptyDescriptions.add ("f" + juce::String (id));
    for (int id = 0; id < numIntParams; ++id)
        if (*getIntParamDescription (id) == 0)
            emptyDescriptions.add ("i" + juce::String (id));
    for (int id = 0; id < numBoolParams; ++id)
        if (*getBoolParamDescription (id) == 0)
            emptyDescriptions.add ("b" + juce::String (id));
    EXPECT_EQ (emptyDescriptions.joinIntoString (","), "f33,f34,f35,f36");
}

TEST (ParameterCatalogue, LabelFunctions)
{
    struct Case
    {
        // From C++17 on, noexcept is part of the function type, so a label function that loses it
        // no longer fits this table.
        const char* (*function) (int) noexcept;
        int code;
        const char* expected;
    };

    // Mostly the last named code and the first one beyond it. Each function has its own fallback
    // text, such as "None", "Disabled" or "Auto".
    const Case cases[] {
        { getLookaheadModeName, 8, "Look-ahead: Trend" },
        { getLookaheadModeName, 9, "Look-ahead: OFF" },
        { getLookaheadModeName, -1, "Look-ahead: OFF" },
        { getGateTimingModeName, 2, "ms-soft" },
        { getGateTimingModeName, 3, "sync" },
        { getRasterTypeName, 6, "Combined: delta" },
        { getRasterTypeName, 7, "None" },
        { getLoudnessTypeName, 11, "Integrated (Linked)" },
        { getLoudnessTypeName, 12, "Auto" },
        { getLoudnessTypeName, 13, "Auto" },
        { getLoudnessTypeName, 14, "Auto" },
        { getLoudnessTypeName, -1, "Auto" },
        { getDetectorEQMonitorModeName, 4, "Delta (Wet - Dry)" },
        { getDetectorEQMonitorModeName, 5, "Monitor Off" },
        { getDynamicsTypeName, 5, "Soft Limiting" },
        { getEngageModeName, 5, "Disengage Trg" },
        { getEngageModeName, 6, "Disabled" },
        { getTimingModeName, 4, "Traditional (300ms)" },
        { getTimingModeName, 5, "Tight (25ms)" },
        { getGuardModeName, 3, "Dual Guard" },
        { getGuardModeName, -2, "Disabled" },
        { getLoudnessContourTypeName, 8, "C-Weighting (High-SPL)" },
        { getLoudnessContourTypeName, 9, "Unknown" },
        { getIIRContourTypeName, 2, "ITU-R 468" },
        { getIIRContourTypeName, 5, "K-weighting" },
    };

    for (const auto& c : cases)
        EXPECT_STREQ (c.function (c.code), c.expected) << c.expected << " for " << c.code;

    const auto sourceTarget = utf8 (getDynamicsTypeName (0));
    EXPECT_EQ (sourceTarget, sourceTargetText());
    // Here the fallback is the label of code 0, not a separate word.
    EXPECT_STREQ (getDynamicsTypeName (6), getDynamicsTypeName (0));

    // Units carry their own leading space, so they can follow a number directly. The "Auto" codes
    // 12 and 13 use the loudness units.
    for (int type : { 0, 1, 5, 6, 10, 11, 12, 13 })
    {
        EXPECT_STREQ (getLoudnessTypeUnit (type), " LUFS") << type;
        EXPECT_STREQ (getLoudnessTypeDeltaUnit (type), " LU") << type;
    }
    for (int type : { 2, 4, 7, 9 })
        EXPECT_STREQ (getLoudnessTypeUnit (type), " dBFS") << type;
    for (int type : { 3, 8 })
        EXPECT_STREQ (getLoudnessTypeUnit (type), " dBTP") << type;
    // Differences drop the reference: dBFS and dBTP levels both give plain dB, just as LUFS gives
    // LU.
    for (int type : { 2, 3, 4, 7, 8, 9 })
        EXPECT_STREQ (getLoudnessTypeDeltaUnit (type), " dB") << type;
}

TEST (ParameterCatalogue, IntParamChoices)
{
    const auto loudness = getIntParamChoices (10);
    // One choice per loudness type, with the position equal to the type code: index 11 has the
    // same text as getLoudnessTypeName (11).
    ASSERT_EQ (loudness.choices.size(), 12);
    EXPECT_EQ (loudness.choices[0], "Momentary");
    EXPECT_EQ (loudness.choices[11], "Integrated (Linked)");
    EXPECT_TRUE (loudness.textWhenNothingSelected.isEmpty());

    const auto meter = getIntParamChoices (15);
    const auto legacyMeter = getIntParamChoices (14);
    ASSERT_EQ (meter.choices.size(), 11);
    EXPECT_EQ (meter.choices[10], "Crest (Peak - RMS)");
    juce::StringArray firstEight (meter.choices);
    // Removes 3 entries from index 8 on, leaving 11 - 3 = 8. The legacy list must match the start
    // of the newer one, so codes 0 to 7 mean the same in both.
    firstEight.removeRange (8, 3);
    EXPECT_EQ (legacyMeter.choices, firstEight);

    EXPECT_EQ (getIntParamChoices (29).choices.joinIntoString ("|"), "Gate attack: sync|Gate attack: ms|Gate attack: ms-soft");
    EXPECT_EQ (getIntParamChoices (30).choices[2], "Gate release: ms-soft");
    EXPECT_EQ (getIntParamChoices (6).choices.joinIntoString ("|"), "Linear rate: OFF|Linear rate: Peak|Linear rate: Fixed");
    EXPECT_EQ (getIntParamChoices (71).choices[0], "Compensation: None");

    // Ids outside the table and valid ids without a choice list give the same blank result. The
    // legacy integers 7, 9, 18, 19 and 38 are among them.
    for (int id : { 35, -1, 75, 7, 9, 18, 19, 38, 42, 44, 48, 65, 66, 69 })
    {
        const auto empty = getIntParamChoices (id);
        EXPECT_TRUE (empty.choices.isEmpty()) << id;
        EXPECT_TRUE (empty.textWhenNothingSelected.isEmpty()) << id;
        EXPECT_FALSE (empty.highlight) << id;
    }

    const auto units = getIntParamChoices (0);
    const auto budgetUnits = getIntParamChoices (28);
    EXPECT_EQ (units.choices.joinIntoString ("|"), "Samples|Time (ms)|Beats");
    EXPECT_EQ (units.choices, budgetUnits.choices);
    // The text for "nothing selected" is separate from the choices and may differ in case:
    // "samples" here, "Samples" in the list.
    EXPECT_EQ (units.textWhenNothingSelected, "samples");
    EXPECT_EQ (budgetUnits.textWhenNothingSelected, "samples");
    EXPECT_EQ (getIntParamChoices (3).textWhenNothingSelected, "time (secs)");
    EXPECT_EQ (getIntParamChoices (8).textWhenNothingSelected, "Disabled");
    EXPECT_EQ (getIntParamChoices (17).choices[0], sourceTargetText());
    EXPECT_EQ (getIntParamChoices (56).choices, getIntParamChoices (63).choices);

    juce::StringArray highlighted;
    for (int id = 0; id < numIntParams; ++id)
        if (getIntParamChoices (id).highlight)
            highlighted.add (juce::String (id));
    EXPECT_EQ (highlighted.joinIntoString (","), "43");
}
