// Applying, matching and managing presets and themes.

#include "PresetTestSupport.h"

using namespace presettest;

namespace
{
    /** Puts a record into the presets list and returns the list's copy of it. */
    juce::var addToPresets (Engine& e, const juce::var& record)
    {
        // The list is read, extended by one record and written back whole. The lock covers only
        // setList, and the inner block frees it before the collection is called again, because a
        // std::mutex must not be locked twice by one thread.
        auto& documents = qel::getLoudnessGlobalDocuments();
        auto list = e.presets().getList();
        list.add (record);
        {
            const std::lock_guard<std::mutex> guard (documents.mutex);
            e.presets().setList (list);
        }
        // The new record is the last one, so on a fresh Engine the first call returns index 36 and
        // the second index 37. It is read back, not taken from the argument, because the tests
        // need what the list itself holds.
        return e.presets().getRecord (e.presets().getCount() - 1);
    }
}

TEST (PresetCollections, FindCountAndNames)
{
    Engine e;
    // The other tests build on this count: with 36 factory presets at indices 0 to 35, the first
    // added or saved record lands at index 36.
    EXPECT_EQ (e.presets().getCount(), 36);
    EXPECT_EQ (e.themes().getList().size(), 25);
    EXPECT_FALSE (e.presets().findByName ("Narration - ACX Chapter").isVoid());
    // Lookup by name is case-sensitive, and a miss gives a void var.
    EXPECT_TRUE (e.presets().findByName ("narration - acx chapter").isVoid());
    EXPECT_FALSE (e.themes().findByName ("QEL Rose").isVoid());
}

TEST (PresetCollections, ApplyCases)
{
    // One row is one record applied to a fresh store, with a single float parameter read
    // afterwards.
    struct Case
    {
        const char* name;
        const char* record;
        // Runs on the store before the record is applied, for conversions that depend on other
        // parameters. An empty function is skipped.
        std::function<void (qel::PluginParams&)> before;
        const char* parameter;  // float identifier checked
        // Compared for exact equality. The scaled rows can afford that because 0.03125 is a power
        // of two, so its products have no rounding error.
        float expected;
    };

    const auto attack = floatId ("attackMs");
    // A record without options counts as version 1, where key "17" still means attackMs; in
    // version 2 that key is ignored and the value stays 50. Scaled look-ahead is a fraction of the
    // loudness window: 0.03125 * 400 = 12.5 for type 5, 0.03125 * 3000 = 93.75 for type 6. In
    // true-gain mode 0 the gain is reference minus target, 83 - 70 = 13, and 20 - 70 = -50 is held
    // at -48. In mode 2 the target follows the gain, 83 + 5 = 88. An infinite number is dropped,
    // while a finite one too large for float becomes the largest float.
    const Case cases[] = {
        { "only the given key", R"({"name": "X", "parametersFloat": {"attackMs": 10}})", {}, "attackMs", 10.0f },
        { "numeric key of a version-2 record", R"({"name": "X", "options": {"version": 2}, "parametersFloat": {"17": 10}})", {}, "attackMs", 50.0f },
        { "numeric key of a version-1 record", R"({"name": "X", "parametersFloat": {"17": 10}})", {}, "attackMs", 10.0f },
        { "scaled look-ahead, momentary", R"({"name": "X", "options": {"version": 2, "scaleLookahead": true}, "parametersFloat": {"lookaheadMs": 0.03125}})",
          [] (qel::PluginParams& p) { p.setInt (intId ("loudnessTypeV2"), 5); }, "lookaheadMs", 12.5f },
        { "scaled look-ahead, short term", R"({"name": "X", "options": {"version": 2, "scaleLookahead": true}, "parametersFloat": {"lookaheadMs": 0.03125}})",
          [] (qel::PluginParams& p) { p.setInt (intId ("loudnessTypeV2"), 6); }, "lookaheadMs", 93.75f },
        { "target SPL in true-gain mode 0", R"({"name": "X", "options": {"version": 2}, "parametersFloat": {"targetSPL": 70}})",
          [] (qel::PluginParams& p) { p.setInt (intId ("trueGainModeV2"), 0); p.setFloat (floatId ("referenceSPL"), 83.0f); }, "trueGainV3", 13.0f },
        { "target SPL clamped", R"({"name": "X", "options": {"version": 2}, "parametersFloat": {"targetSPL": 70}})",
          [] (qel::PluginParams& p) { p.setInt (intId ("trueGainModeV2"), 0); p.setFloat (floatId ("referenceSPL"), 20.0f); }, "trueGainV3", -48.0f },
        { "true gain in mode 2", R"({"name": "X", "options": {"version": 2}, "parametersFloat": {"trueGainV3": 5}})",
          [] (qel::PluginParams& p) { p.setInt (intId ("trueGainModeV2"), 2); p.setFloat (floatId ("referenceSPL"), 83.0f); }, "targetSPL", 88.0f },
        { "output meters are never applied", R"({"name": "X", "parametersFloat": {"gainReduction": 7}})", {}, "gainReduction", 0.0f },
        { "infinite value", R"({"name": "X", "parametersFloat": {"attackMs": 1e999}})", {}, "attackMs", 50.0f },
        { "huge value", R"({"name": "X", "parametersFloat": {"attackMs": 1e300}})", {}, "attackMs", std::numeric_limits<float>::max() },
    };

    for (const auto& c : cases)
    {
        // A new Engine for each row keeps parameters set by one row's before function out of the
        // next.
        Engine e;
        // Rows that expect 50 prove "not changed" only if 50 is the value before the record is
        // applied.
        ASSERT_EQ (e.params.getFloat (attack), 50.0f);
        if (c.before)
            c.before (e.params);
        e.presets().apply (json (c.record), true);
        EXPECT_EQ (e.params.getFloat (floatId (c.parameter)), c.expected) << c.name;
    }
}

TEST (PresetCollections, HugeIntegersSaturate)
{
    Engine e;
    e.presets().apply (json (R"({"name": "X", "parametersInt": {"rasterType": 1e300}})"), true);
    // The double 1e300 is far outside int, and converting it directly would be undefined behaviour
    // in C++, so the value has to be limited first. The result is the limit of the type, not a
    // range belonging to the parameter.
    EXPECT_EQ (e.params.getInt (intId ("rasterType")), std::numeric_limits<int>::max());
}

TEST (PresetCollections, LegacyRecordIsMigratedInTheList)
{
    Engine e;
    // Key "5" is the numeric form of lookaheadBudgetMs. The second record has no options at all,
    // to cover migration where the version has nowhere to be stored yet.
    const auto stored = addToPresets (e, json (R"({"name": "Old", "user": true, "options": {"version": 1}, "parametersFloat": {"5": 10.0}})"));
    const auto plain = addToPresets (e, json (R"({"name": "Plain", "user": true, "parametersFloat": {"attackMs": 20}})"));

    e.presets().apply (stored, true);
    EXPECT_EQ (e.params.getFloat (floatId ("lookaheadBudgetMs")), 10.0f);

    // Applying replaces the record in the list, so the result must be fetched again by name; the
    // var in stored still refers to the earlier object.
    const auto migrated = e.presets().findByName ("Old");
    EXPECT_EQ ((double) migrated.getProperty ("parametersFloat", {}).getProperty ("lookaheadBudgetMs", {}), 10.0);
    EXPECT_TRUE (migrated.getProperty ("parametersFloat", {}).hasProperty ("5")) << "numeric keys stay beside the new ones";
    EXPECT_EQ ((int) migrated.getProperty ("options", {}).getProperty ("version", {}), 2);
    // Copies of a juce::var share one DynamicObject. Migrating in place would therefore change the
    // record in the caller's hands too, so the migration has to work on a copy.
    EXPECT_FALSE (stored.getProperty ("options", {}).getProperty ("version", {}).equals (2))
        << "the record a caller holds is not changed under it";

    e.presets().apply (plain, true);
    // The options object is created when the record had none, so a migrated record always carries
    // its version.
    EXPECT_EQ ((int) e.presets().findByName ("Plain").getProperty ("options", {}).getProperty ("version", {}), 2);
}

TEST (PresetCollections, UserFiltersAndTheirMatch)
{
    Engine e;
    const auto sourceR = floatId ("sourceR");
    const auto sourceMin = floatId ("sourceMinLUFS");
    const auto historyUnits = intId ("historyLengthUnits");

    // All three preferences are off. The values before are kept because the checks below are about
    // parameters staying as they were, whatever their defaults are.
    setFilters (false, false, false);
    const auto record = json (R"({"name": "F", "options": {"version": 2},
        "parametersInt": {"historyLengthUnits": 2}, "parametersFloat": {"sourceR": 10, "deltaX": 9, "sourceMinLUFS": -40}})");
    const auto sourceRBefore = e.params.getFloat (sourceR);
    const auto sourceMinBefore = e.params.getFloat (sourceMin);
    const auto unitsBefore = e.params.getInt (historyUnits);
    addToPresets (e, record);

    e.presets().apply (record, true);
    EXPECT_EQ (e.params.getFloat (sourceR), sourceRBefore);
    EXPECT_EQ (e.params.getInt (historyUnits), unitsBefore);
    EXPECT_EQ (e.params.getFloat (sourceMin), sourceMinBefore);
    // The result counts from 1, with 0 for no match, so 37 is the record at index 36. It matches
    // although sourceR and sourceMinLUFS differ from the record, since the comparison leaves out
    // what the filters held back.
    EXPECT_EQ (e.presets().findMatchingIndex(), 37) << "the filtered values are not compared";

    // forceLoadPresetRanges in the record overrides the preference, so the range value gets
    // through while loadPresetRanges is still off.
    const auto forced = json (R"({"name": "G", "options": {"version": 2, "forceLoadPresetRanges": true}, "parametersFloat": {"sourceMinLUFS": -40}})");
    e.presets().apply (forced, true);
    EXPECT_EQ (e.params.getFloat (sourceMin), -40.0f);

    e.presets().apply (record, false);
    EXPECT_EQ (e.params.getFloat (sourceR), 10.0f) << "the filters apply only when asked";
    // The preferences belong to the process and not to the Engine. Left off, they would carry over
    // into later tests.
    setFilters (true, true, false);
}

TEST (PresetCollections, MatchToleranceNamesAndFullReset)
{
    Engine e;
    const auto attack = floatId ("attackMs");
    // Two records with equal values, at indices 36 and 37, so that values alone cannot tell them
    // apart.
    addToPresets (e, json (R"({"name": "One", "user": true, "options": {"version": 2}, "parametersFloat": {"attackMs": 64}})"));
    addToPresets (e, json (R"({"name": "Two", "user": true, "options": {"version": 2}, "parametersFloat": {"attackMs": 64}})"));

    // Applying also stores the record's name in lastName, and that name breaks the tie in favour
    // of "Two".
    e.presets().apply (e.presets().findByName ("Two"), true);
    EXPECT_EQ (e.presets().findMatchingIndex(), 38);
    // lastMatchIndex counts from 0 while findMatchingIndex counts from 1: the same record is 37
    // here and 38 above.
    EXPECT_EQ (e.presets().lastMatchIndex, 37);

    e.presets().lastName = "neither";
    EXPECT_EQ (e.presets().findMatchingIndex(), 0) << "two matches and no name decides";
    // 0 is also what lastMatchIndex holds when the first record matches, so it cannot tell "no
    // match" from "Full Reset"; only the return value can.
    EXPECT_EQ (e.presets().lastMatchIndex, 0);

    e.presets().lastName = "One";
    // Near 64 a float moves in steps of about 0.0000076. 64.009f is stored about 0.009003 above 64
    // and still matches, while 64.01f is stored about 0.010002 above it and no longer does.
    e.params.setFloat (attack, 64.009f);  // 64 keeps both differences exact enough in float
    EXPECT_EQ (e.presets().findMatchingIndex(), 37);
    e.params.setFloat (attack, 64.01f);
    EXPECT_EQ (e.presets().findMatchingIndex(), 0);

    // Right after it was applied "Full Reset" is the match, also where another record matches
    // alone, until the first edit or the next record applied.
    e.presets().apply (e.presets().findByName ("Full Reset"), true);
    EXPECT_EQ (e.presets().findMatchingIndex(), 1);
    EXPECT_EQ (e.presets().lastMatchIndex, 0);
    e.params.setFloat (attack, 77.0f);
    EXPECT_NE (e.presets().findMatchingIndex(), 1) << "an edit leaves it";
    e.params.setFloat (attack, 50.0f);
    // The match rests on the values Full Reset left behind, not on a flag cleared by the first
    // edit, so restoring 50 is enough to get it back.
    EXPECT_EQ (e.presets().findMatchingIndex(), 1) << "and the value put back returns to it";

    e.presets().apply (e.presets().findByName ("One"), true);
    EXPECT_EQ (e.presets().findMatchingIndex(), 37);
    // With a name that fits no record, the match can only come from the values. "One" sets nothing
    // but attackMs, so 50 restores what Full Reset left, yet applying "One" has already ended that
    // special match.
    e.presets().lastName = "neither";
    e.params.setFloat (attack, 50.0f);
    EXPECT_NE (e.presets().findMatchingIndex(), 1) << "a record applied since: no match by the old values";
}

TEST (PresetCollections, ThemesChangeOnlyColours)
{
    Engine e;
    const auto bypass = boolId ("bypass");
    // The record mixes colours with a bool, an int and processing values. Only the colours may
    // reach the store, so loading a theme can never alter the sound.
    e.themes().apply (json (R"({"name": "T", "parametersBool": {"bypass": true}, "parametersInt": {"rasterType": 1},
        "parametersFloat": {"sourceR": 1, "attackMs": 5, "gainChangeWrite": 3}})"), true);
    EXPECT_FALSE (e.params.getBool (bypass));
    EXPECT_EQ (e.params.getFloat (floatId ("sourceR")), 1.0f);
    EXPECT_EQ (e.params.getFloat (floatId ("attackMs")), 50.0f);

    e.themes().apply (e.themes().findByName ("QEL Rose"), true);
    EXPECT_EQ (e.params.getFloat (floatId ("outputB")), 78.0f);
    // Counted from 1 as for presets, so QEL Rose is the theme at index 23.
    EXPECT_EQ (e.themes().findMatchingIndex(), 24);
}

TEST (PresetCollections, FullResetThenTheDefaultPreset)
{
    Engine e;
    const auto attack = floatId ("attackMs");
    const auto release = floatId ("releaseMs");
    const auto releaseDefault = e.params.getFloat (release);

    // The stored default preset names only attackMs. That separates the two steps: release shows
    // the reset, attack shows the default preset laid over it.
    e.globals().setDefaultPreset (json (R"({"name": "default", "parametersFloat": {"attackMs": 77}})"));
    // Both parameters are moved off their defaults first, otherwise a reset that did nothing would
    // pass as well.
    e.params.setFloat (release, releaseDefault + 100.0f);
    e.params.setFloat (attack, 1.0f);

    e.presets().apply (e.presets().findByName ("Full Reset"), true);
    EXPECT_EQ (e.params.getFloat (release), releaseDefault);
    EXPECT_EQ (e.params.getFloat (attack), 77.0f);
    // The default preset is applied last, so its name is the one remembered, not "Full Reset".
    EXPECT_EQ (e.presets().lastName, "default");
    EXPECT_EQ (e.presets().findMatchingIndex(), 1) << "the values Full Reset left, default preset included";

    e.globals().clearDefaultPreset();
    e.presets().apply (e.presets().findByName ("Full Reset"), true);
    EXPECT_EQ (e.params.getFloat (attack), 50.0f);
    // Without a default preset the name ends up empty, so lastName never reads "Full Reset" in
    // either case.
    EXPECT_EQ (e.presets().lastName, "");
    EXPECT_FALSE (e.presets().lastForcesRanges);
}

TEST (PresetCollections, StoredDefaultPresetIsAppliedAtConstruction)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("QEL Tervane.global.settings");
    {
        // The block ends the life of props before the storage opens the same file, so two objects
        // never hold different states of it here.
        juce::PropertiesFile::Options options;
        // A negative delay turns off timed saving. The explicit save below does the writing, and
        // its result can be checked.
        options.millisecondsBeforeSaving = -1;
        juce::PropertiesFile props (file, options);
        props.setValue ("defaultPreset", R"({"name": "default", "parametersFloat": {"attackMs": 61.5}})");
        ASSERT_TRUE (props.save());
    }

    // The storage is declared before the Engine that keeps using it through a pointer, so it is
    // destroyed after it.
    qel::PluginGlobalsStorage storage (file, "QEL-settings-QEL-Tervane", false);
    Engine e (&storage);
    // Engine sets the defaults before it constructs the preset engine. That order lets 61.5 land
    // on top of the default 50; reversed, the reset would wipe it out.
    EXPECT_EQ (e.params.getFloat (floatId ("attackMs")), 61.5f);
    EXPECT_EQ (e.presets().lastName, "default");

    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = -1;
    juce::PropertiesFile props (file, options);
    props.setValue ("defaultPreset", "");
    ASSERT_TRUE (props.save());
    // A second storage is needed to see the changed file, as the first one was built from the
    // earlier contents.
    qel::PluginGlobalsStorage storage2 (file, "QEL-settings-QEL-Tervane", false);
    Engine plain (&storage2);
    EXPECT_EQ (plain.params.getFloat (floatId ("attackMs")), 50.0f) << "an empty default preset leaves the factory defaults";
}

TEST (PresetCollections, ResetBeforeLoadKeepsForcedRanges)
{
    Engine e;
    const auto attack = floatId ("attackMs");
    const auto targetMin = floatId ("targetMinLUFS");
    const auto targetDefault = e.params.getFloat (targetMin);

    setFilters (true, true, false);
    e.params.setFloat (attack, 1.0f);
    e.params.setFloat (targetMin, -40.0f);
    // Reset happens before a record is loaded and depends on that record: here attackMs returns to
    // 50, but the range is left for the record to set.
    e.presets().resetBeforeLoad (json (R"({"name": "R", "options": {"forceLoadPresetRanges": true}})"));
    EXPECT_EQ (e.params.getFloat (attack), 50.0f);
    EXPECT_EQ (e.params.getFloat (targetMin), -40.0f);

    e.presets().resetBeforeLoad (json (R"({"name": "R"})"));
    EXPECT_EQ (e.params.getFloat (targetMin), -40.0f) << "ranges are kept while loadPresetRanges is off";

    // Only with loadPresetRanges on, and a record that does not force its ranges, does the range
    // go back to its default.
    setFilters (true, true, true);
    e.presets().resetBeforeLoad (json (R"({"name": "R"})"));
    EXPECT_EQ (e.params.getFloat (targetMin), targetDefault);

    // With resetOnPresetLoad off the call leaves even attackMs alone.
    setFilters (false, true, false);
    e.params.setFloat (attack, 1.0f);
    e.presets().resetBeforeLoad (json (R"({"name": "R"})"));
    EXPECT_EQ (e.params.getFloat (attack), 1.0f);
    setFilters (true, true, false);
}

TEST (PresetCollections, HostPrograms)
{
    Engine e;
    using Programs = qel::LoudnessPresetPrograms;
    // Program numbers are list indices from 0, unlike the result of findMatchingIndex. An ASSERT
    // is used because the fixed indices below mean nothing with another count.
    ASSERT_EQ (Programs::getNumPrograms (e.presets()), 36);
    EXPECT_EQ (Programs::getProgramName (e.presets(), 0), "Full Reset");
    EXPECT_EQ (Programs::getProgramName (e.presets(), 24), "Mastering - Spotify Reference (Stereo)");
    // 36 is one past the end. Hosts may ask for such numbers, so both ends give an empty name.
    EXPECT_EQ (Programs::getProgramName (e.presets(), 36), "");
    EXPECT_EQ (Programs::getProgramName (e.presets(), -1), "");

    setFilters (true, true, false);
    // A program change also takes the themes, because a preset can bring a colour theme along.
    Programs::setCurrentProgram (e.presets(), e.themes(), 24);
    EXPECT_EQ (e.params.getFloat (floatId ("targetMinLUFS")), -15.0f);
    EXPECT_EQ (e.params.getFloat (floatId ("targetMaxLUFS")), -13.0f);
    EXPECT_EQ (e.params.getFloat (floatId ("targetG")), 151.0f);
    EXPECT_EQ (e.params.getFloat (floatId ("targetB")), 115.0f) << "the QEL Green theme came with it";
    EXPECT_EQ (Programs::getCurrentProgram (e.presets()), 24);

    Programs::setCurrentProgram (e.presets(), e.themes(), 26);
    EXPECT_EQ (Programs::getCurrentProgram (e.presets()), 26) << "identical values: the loaded name decides";

    Programs::setCurrentProgram (e.presets(), e.themes(), 99);
    // 99 does not exist, so the request is ignored and program 26 stays current.
    EXPECT_EQ (Programs::getCurrentProgram (e.presets()), 26);

    Programs::changeProgramName (e.presets(), 1, "Renamed");
    EXPECT_EQ (Programs::getProgramName (e.presets(), 1), "Renamed");
    // Index 50 is outside the list. The call only has to return without harm, so nothing is
    // checked after it.
    Programs::changeProgramName (e.presets(), 50, "Nothing");
}

TEST (PresetCollections, SaveDeleteAndMove)
{
    Engine e;
    e.params.setFloat (floatId ("attackMs"), 12.0f);
    e.presets().saveUserRecord ("Mine", e.globals());
    ASSERT_EQ (e.presets().getCount(), 37);

    const auto mine = e.presets().getRecord (36);
    EXPECT_TRUE ((bool) mine.getProperty ("user", false));
    EXPECT_EQ ((double) mine.getProperty ("parametersFloat", {}).getProperty ("attackMs", {}), 12.0);
    // Output meters are not saved, which fits apply, where they are ignored.
    EXPECT_FALSE (mine.getProperty ("parametersFloat", {}).hasProperty ("gainReduction"));
    EXPECT_FALSE (mine.hasProperty ("options"));

    e.presets().saveUserRecord ("Second", e.globals());
    // "Mine" is at 36 and "Second" at 37. The move swaps them, so the delete below removes
    // "Second" and "Mine" slides back to 36.
    EXPECT_TRUE (e.presets().moveRecord (37, 36, e.globals()));
    EXPECT_EQ (e.presets().getRecord (36).getProperty ("name", {}).toString(), "Second");
    // With 38 records the last index is 37, so target 40 is refused, even though source 0 exists.
    EXPECT_FALSE (e.presets().moveRecord (0, 40, e.globals()));
    EXPECT_TRUE (e.presets().deleteRecord (36, e.globals()));
    EXPECT_FALSE (e.presets().deleteRecord (36 + 5, e.globals()));
    EXPECT_EQ (e.presets().getCount(), 37);
    EXPECT_EQ (e.presets().getRecord (36).getProperty ("name", {}).toString(), "Mine");

    const auto themeDefault = e.themes().createDefaultRecord();
    EXPECT_EQ (themeDefault.getProperty ("name", {}).toString(), "default");
    EXPECT_FALSE (themeDefault.hasProperty ("user"));
    EXPECT_FALSE (themeDefault.hasProperty ("parametersInt"));
    // A theme's default record holds its 12 floats and nothing else: no int group and no user
    // mark.
    EXPECT_EQ (themeDefault.getProperty ("parametersFloat", {}).getDynamicObject()->getProperties().size(), 12);
}

namespace
{
    // Keeps each logged line so a test can search for it or check that there was none.
    struct CollectingLogger : juce::Logger
    {
        void logMessage (const juce::String& message) override { lines.add (message); }
        juce::StringArray lines;
    };

    struct ScopedLogger
    {
        ScopedLogger() { juce::Logger::setCurrentLogger (&logger); }
        // JUCE keeps only a raw pointer to the current logger. It is cleared here, before the
        // member is destroyed; the logger set earlier is not put back.
        ~ScopedLogger() { juce::Logger::setCurrentLogger (nullptr); }
        CollectingLogger logger;
    };
}

TEST (PresetExchangeFiles, ExportedUserPresetsImportTwice)
{
    TempFolder temp;
    Engine e;
    e.presets().saveUserRecord ("Mine A", e.globals());
    e.presets().saveUserRecord ("Mine B", e.globals());
    ASSERT_EQ (e.presets().getCount(), 38);

    const auto file = temp.folder.getChildFile ("two.preset");
    ASSERT_TRUE (qel::LoudnessPresets<0>::exportRecords (file, { e.presets().getRecord (36), e.presets().getRecord (37) }).wasOk());
    // Export writes an array, and import accepts nothing else: a single object is refused in the
    // next test.
    EXPECT_TRUE (juce::JSON::parse (file.loadFileAsString()).isArray());

    EXPECT_TRUE (e.presets().importRecords (file, e.globals()).wasOk());
    // Import appends and does not merge by name. The two records already in the list stay, and
    // their copies follow at 38 and 39 in file order.
    EXPECT_EQ (e.presets().getCount(), 40);
    EXPECT_EQ (e.presets().getRecord (38).getProperty ("name", {}).toString(), "Mine A");
    EXPECT_EQ (e.presets().getRecord (39).getProperty ("name", {}).toString(), "Mine B");

    // A factory record imported again stays, as a second record of its name, after the read-back.
    const auto factory = temp.folder.getChildFile ("factory.preset");
    ASSERT_TRUE (qel::LoudnessPresets<0>::exportRecords (factory, { e.presets().getRecord (3) }).wasOk());
    EXPECT_TRUE (e.presets().importRecords (factory, e.globals()).wasOk());
    EXPECT_EQ (e.presets().getCount(), 41);
    EXPECT_EQ (e.presets().getRecord (40).getProperty ("name", {}), e.presets().getRecord (3).getProperty ("name", {}));
    // The user mark is not added on import; a record keeps what the file says.
    EXPECT_FALSE (e.presets().getRecord (40).hasProperty ("user"));

    const auto none = temp.folder.getChildFile ("none.preset");
    EXPECT_TRUE (qel::LoudnessPresets<0>::exportRecords (none, {}).wasOk());
    EXPECT_FALSE (none.exists()) << "nothing selected: nothing written";

    // A path below a plain file cannot be created: the failure is reported, not skipped.
    const auto blocker = temp.folder.getChildFile ("plain.txt");
    blocker.replaceWithText ("x");
    EXPECT_FALSE (qel::LoudnessPresets<0>::exportRecords (blocker.getChildFile ("x.preset"), { e.presets().getRecord (36) }).wasOk());
}

TEST (PresetExchangeFiles, BadFilesAreRefusedAndLogged)
{
    TempFolder temp;
    Engine e;
    const int count = e.presets().getCount();

    // The brackets are balanced, so depth is the only reason to refuse this text.
    const juce::String deep = juce::String::repeatedString ("[", 5000) + juce::String::repeatedString ("]", 5000);
    // Forty digits exceed any 64-bit integer, while the rest of the record is well formed.
    const juce::String bigNumber = "[{\"name\": \"N\", \"parametersInt\": {\"rasterType\": " + juce::String::repeatedString ("9", 40) + "}}]";

    struct Case { const char* name; juce::String text; };
    const Case cases[] = {
        { "single object", R"({"name": "X", "user": true})" },
        { "not JSON", "hello" },
        { "too deep", deep },
        { "number too long", bigNumber },
    };

    for (const auto& c : cases)
    {
        const auto file = temp.folder.getChildFile ("bad.preset");
        file.replaceWithText (c.text);
        // A new logger per case, so a line logged for an earlier file cannot satisfy this one.
        ScopedLogger log;
        EXPECT_TRUE (e.presets().importRecords (file, e.globals()).failed()) << c.name;
        EXPECT_TRUE (log.logger.lines.contains ("Failed to parse JSON data")) << c.name;
        EXPECT_EQ (e.presets().getCount(), count) << c.name;
    }

    const auto big = temp.folder.getChildFile ("big.preset");
    {
        // The block closes the stream, which flushes it, before the file is imported.
        juce::FileOutputStream out (big);
        out << "[";
        const juce::String chunk = juce::String::repeatedString (" ", 1 << 20);
        // Seventeen chunks of 1,048,576 spaces between brackets form a valid empty array of
        // 17,825,794 bytes, so only its size can make the import fail.
        for (int i = 0; i < 17; ++i)
            out << chunk;
        out << "]";
    }
    ScopedLogger log;
    EXPECT_TRUE (e.presets().importRecords (big, e.globals()).failed());
    EXPECT_TRUE (log.logger.lines.contains ("Failed to parse JSON data"));

    // Takes over from log, which is still in scope, so the lines collected above do not count
    // here.
    ScopedLogger quiet;
    EXPECT_TRUE (e.presets().importRecords (temp.folder.getChildFile ("absent.preset"), e.globals()).failed());
    EXPECT_TRUE (quiet.logger.lines.isEmpty()) << "a file that cannot be opened logs nothing";
}

TEST (PresetCollections, ApplyAndSaveFromTwoThreads)
{
    Engine e;
    // The numeric keys force a migration, which writes to the list while the other thread is
    // adding records to it.
    addToPresets (e, json (R"({"name": "Legacy", "user": true, "parametersFloat": {"17": 20, "5": 3}})"));
    std::atomic<bool> stop { false };

    std::thread saver ([&]
    {
        for (int i = 0; i < 20; ++i)
        {
            e.presets().saveUserRecord ("Saved " + juce::String (i), e.globals());
            e.globals().collectSettings();
        }
        stop = true;
    });

    while (! stop)
    {
        e.presets().apply (e.presets().findByName ("Legacy"), true);
        e.presets().apply (e.presets().getRecord (5), true);
        e.themes().apply (e.themes().getRecord (3), true);
        e.presets().findMatchingIndex();
    }

    saver.join();
    // 36 factory records, the legacy one and 20 saved ones make 57. An append or migration that
    // overwrote the other thread's list would leave fewer.
    EXPECT_EQ (e.presets().getCount(), 57);
    // Each round applies record 5 after the legacy one, which brings attackMs back to 50. The
    // value also holds if the saver finishes before the first round.
    EXPECT_EQ (e.params.getFloat (floatId ("attackMs")), 50.0f);
}
