// The factory documents compiled into the program and how stored lists merge with them.

#include "PresetTestSupport.h"

using namespace presettest;
using Id = qel::LoudnessEmbeddedDocuments::Id;

namespace
{
    // Reads the compiled-in document alone, without any merge with stored lists.
    juce::Array<juce::var> factoryList (Id id, const char* key)
    {
        return qel::LoudnessGlobalDocuments::getList (qel::LoudnessEmbeddedDocuments::getParsed (id), key);
    }

    // A record without a name adds an empty string, so positions still match those in the list.
    juce::StringArray namesOf (const juce::Array<juce::var>& list)
    {
        juce::StringArray names;
        for (const auto& r : list)
            names.add (r.getProperty ("name", {}).toString());
        return names;
    }
}

TEST (EmbeddedDocuments, PresetNamesInOrder)
{
    // The order is part of the check: "Full Reset", then 11 behaviours for each of 2 modes, then
    // 13 purpose presets, 36 in all. Later tests rely on this count and on positions in the list.
    juce::StringArray expected { "Full Reset" };
    const char* behaviours[] = { "Tight", "Tight HD", "Focus", "Focus HD", "Present", "Present HD", "Deep", "Deep HD",
                                 "Traditional", "Maximizer TP", "Maximizer PK" };
    for (auto* mode : { "look-ahead", "low-latency" })
        for (auto* b : behaviours)
            expected.add (juce::String ("Mixing & Mastering - ") + b + " (" + mode + ")");
    expected.addArray ({ "Narration - ACX Chapter", "Mastering - Spotify Reference (Stereo)", "Mastering - SoundCloud Reference (Stereo)",
                         "Mastering - Tidal Reference (Stereo)", "Mastering - YouTube Reference (Stereo)",
                         "Mastering - Amazon Music Reference (Stereo)", "Mastering - Deezer Reference (Stereo)",
                         "Mastering - Apple Music Reference (Stereo)", "Creator - Social Media Short Form (Stereo)",
                         "Narration - Podcast Episode (Stereo)", "Narration - Podcast Episode (Mono)",
                         "Broadcast - EBU R 128 Programme", "Broadcast - ATSC A/85 Short Form" });

    const auto list = factoryList (Id::presets, "presets");
    EXPECT_EQ (namesOf (list), expected);
    EXPECT_FALSE (qel::LoudnessEmbeddedDocuments::getParsed (Id::presets).hasProperty ("factoryDefaultPreset"));

    for (const auto& r : list)
    {
        const auto name = r.getProperty ("name", {}).toString();
        // The fallback of 0 makes a missing version fail just like a wrong one.
        EXPECT_EQ ((int) r.getProperty ("options", {}).getProperty ("version", 0), 2) << name;
        // The "user" flag is what lets a stored record survive the merge with the factory list, so
        // no factory record may carry it.
        EXPECT_FALSE (r.hasProperty ("user")) << name;
        for (auto key : { "parametersInt", "parametersFloat", "parametersBool", "category", "categoryOrder", "tags", "description" })
            EXPECT_TRUE (r.hasProperty (key)) << name << " " << key;
        // Checks both directions: "Full Reset" must have no theme hint, and every other preset
        // must have one.
        EXPECT_EQ (r.hasProperty ("themeNameHint"), name != "Full Reset") << name;
    }
}

TEST (EmbeddedDocuments, EveryPresetKeyNamesAParameterAndPurposeRangesAgree)
{
    for (const auto& r : factoryList (Id::presets, "presets"))
    {
        const auto name = r.getProperty ("name", {}).toString();
        // Counts along with the key list below: 0 for ints, 1 for floats, 2 for bools. Reordering
        // the keys would look the names up in the wrong table.
        int kind = 0;
        for (auto key : { "parametersInt", "parametersFloat", "parametersBool" })
        {
            // Needs all three parameter objects to be present, which the previous test checks. The
            // temporary var may go away before the loop runs, because the record still holds the
            // object that owns these properties.
            for (const auto& p : r.getProperty (key, {}).getDynamicObject()->getProperties())
                EXPECT_GE (qel::LoudnessPresetParams::findId (kind, p.name.toString()), 0) << name << " " << p.name.toString();
            ++kind;
        }

        if (r.getProperty ("category", {}).toString() == "Purpose")
        {
            // The same limits are stored once as LUFS and once as dBFS and must match. The
            // fallbacks differ, 1.0 against 2.0, so a pair missing on both sides fails instead of
            // comparing equal.
            const auto floats = r.getProperty ("parametersFloat", {});
            for (auto pair : { std::pair { "sourceMinLUFS", "sourceMinDBFS" }, { "sourceMaxLUFS", "sourceMaxDBFS" },
                               { "targetMinLUFS", "targetMinDBFS" }, { "targetMaxLUFS", "targetMaxDBFS" },
                               { "limiterCeiling", "limiterThreshold" } })
                EXPECT_EQ ((double) floats.getProperty (pair.first, 1.0), (double) floats.getProperty (pair.second, 2.0)) << name;
            EXPECT_TRUE ((bool) r.getProperty ("options", {}).getProperty ("forceLoadPresetRanges", false)) << name;
        }
    }

    // Position 24 follows from the order checked above: "Full Reset" is 0, the 22 mixing presets
    // are 1 to 22, the ACX preset is 23 and Spotify comes next.
    const auto spotify = factoryList (Id::presets, "presets")[24].getProperty ("parametersFloat", {});
    EXPECT_EQ ((double) spotify.getProperty ("targetMinLUFS", {}), -15.0);
    EXPECT_EQ ((double) spotify.getProperty ("targetMaxLUFS", {}), -13.0);
}

TEST (EmbeddedDocuments, ThemesWithTheirColours)
{
    // Three red, green, blue triples for each theme; the fourth triple is the same for every theme
    // and is therefore filled in below.
    struct Theme { const char* name; int s[3], t[3], o[3]; };
    const Theme expected[] = {
        { "QEL Default", { 61, 104, 130 }, { 114, 137, 151 }, { 74, 79, 84 } },
        { "QEL Red", { 130, 61, 61 }, { 151, 114, 114 }, { 84, 74, 74 } },
        { "QEL Vermilion", { 130, 77, 61 }, { 151, 123, 114 }, { 84, 76, 74 } },
        { "QEL Orange", { 130, 94, 61 }, { 151, 132, 114 }, { 84, 79, 74 } },
        { "QEL Amber", { 130, 113, 61 }, { 151, 142, 114 }, { 84, 81, 74 } },
        { "QEL Yellow", { 130, 130, 61 }, { 151, 151, 114 }, { 84, 84, 74 } },
        { "QEL Lime", { 113, 130, 61 }, { 142, 151, 114 }, { 80, 84, 74 } },
        { "QEL Chartreuse", { 94, 130, 61 }, { 132, 151, 114 }, { 78, 84, 74 } },
        { "QEL Harlequin", { 77, 130, 61 }, { 123, 151, 114 }, { 75, 84, 74 } },
        { "QEL Green", { 61, 130, 61 }, { 114, 151, 115 }, { 74, 84, 74 } },
        { "QEL Erin", { 61, 130, 78 }, { 114, 151, 124 }, { 74, 84, 76 } },
        { "QEL Spring", { 61, 130, 94 }, { 114, 151, 133 }, { 74, 84, 79 } },
        { "QEL Aquamarine", { 61, 130, 113 }, { 114, 151, 142 }, { 74, 84, 81 } },
        { "QEL Cyan", { 61, 130, 130 }, { 114, 151, 151 }, { 74, 84, 84 } },
        { "QEL Turquoise", { 61, 112, 130 }, { 114, 142, 151 }, { 74, 81, 84 } },
        { "QEL Azure", { 61, 94, 130 }, { 114, 132, 151 }, { 74, 79, 84 } },
        { "QEL Cerulean", { 61, 77, 130 }, { 114, 124, 151 }, { 74, 76, 84 } },
        { "QEL Blue", { 61, 61, 130 }, { 114, 114, 151 }, { 74, 74, 84 } },
        { "QEL Indigo", { 77, 61, 130 }, { 123, 114, 151 }, { 76, 74, 84 } },
        { "QEL Violet", { 94, 61, 130 }, { 132, 114, 151 }, { 79, 74, 84 } },
        { "QEL Purple", { 112, 61, 130 }, { 142, 114, 151 }, { 81, 74, 84 } },
        { "QEL Magenta", { 130, 61, 130 }, { 151, 114, 151 }, { 84, 74, 84 } },
        { "QEL Raspberry", { 130, 61, 113 }, { 151, 114, 142 }, { 84, 74, 80 } },
        { "QEL Rose", { 130, 61, 94 }, { 151, 114, 132 }, { 84, 74, 78 } },
        { "QEL Crimson", { 130, 61, 77 }, { 151, 114, 123 }, { 84, 74, 75 } },
    };

    const auto list = factoryList (Id::themes, "themes");
    // Must stop the test on failure, since the loop below reads both lists by the same index.
    ASSERT_EQ (list.size(), 25);

    for (int i = 0; i < 25; ++i)
    {
        const auto& e = expected[i];
        const auto& r = list[i];
        EXPECT_EQ (r.getProperty ("name", {}).toString(), e.name);
        EXPECT_EQ ((int) r.getProperty ("options", {}).getProperty ("version", 0), 2);
        const auto floats = r.getProperty ("parametersFloat", {});
        ASSERT_EQ (floats.getDynamicObject()->getProperties().size(), 12) << e.name;

        // Laid out in the order of float ids 50 to 61: s, then the constant 241 triple, then t,
        // then o. For the first theme, id 50 is 61, id 53 is 241 and id 56 is 114.
        const int values[12] = { e.s[0], e.s[1], e.s[2], 241, 241, 241, e.t[0], e.t[1], e.t[2], e.o[0], e.o[1], e.o[2] };
        // Goes from id to identifier through the parameter table, so a renamed or moved colour
        // parameter fails here too. The fallback of -1 can't equal a colour component.
        for (int c = 0; c < 12; ++c)
            EXPECT_EQ ((int) floats.getProperty (juce::Identifier (qel::LoudnessPresetParams::getIdentifier (1, 50 + c)), -1), values[c])
                << e.name << " component " << c;
    }
}

TEST (EmbeddedDocuments, EveryThemeHintResolves)
{
    // A hint refers to a theme by its exact name, case included, so renaming a theme means
    // updating the presets that point to it.
    const auto themeNames = namesOf (factoryList (Id::themes, "themes"));
    for (const auto& r : factoryList (Id::presets, "presets"))
    {
        if (r.hasProperty ("themeNameHint"))
            EXPECT_TRUE (themeNames.contains (r.getProperty ("themeNameHint", {}).toString())) << r.getProperty ("name", {}).toString();
    }
}

TEST (EmbeddedDocuments, LegacyListsShadersAndRangeLists)
{
    // In these lists the position carries the meaning. The sizes together with entries near the
    // start and at the very end catch an insertion or removal that would shift the rest.
    const auto migration = qel::LoudnessEmbeddedDocuments::getParsed (Id::paramsMigration).getProperty ("paramsMigration", {});
    const auto ints = migration.getProperty ("parametersInt", {});
    const auto floats = migration.getProperty ("parametersFloat", {});
    const auto bools = migration.getProperty ("parametersBool", {});
    EXPECT_EQ (ints.size(), 25);
    EXPECT_EQ (floats.size(), 103);
    EXPECT_EQ (bools.size(), 36);
    EXPECT_EQ (ints[2].toString(), "PLUGIN_PARAM_INT_RESERVED_01");
    EXPECT_EQ (ints[8].toString(), "loudnessType");
    EXPECT_EQ (floats[5].toString(), "lookaheadBudgetMs");
    EXPECT_EQ (floats[17].toString(), "attackMs");
    EXPECT_EQ (floats[102].toString(), "momentaryWindowMs");
    // Names are not unique: positions 86 to 90 repeat those of 91 to 95. Dropping the duplicates
    // would move every later entry, such as "momentaryWindowMs" at 102.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (floats[86 + i].toString(), floats[91 + i].toString());
    EXPECT_EQ (bools[0].toString(), "sidechain");
    EXPECT_EQ (bools[35].toString(), "showParamContext");

    const auto shaders = qel::LoudnessEmbeddedDocuments::getParsed (Id::shaders).getProperty ("shaders", {});
    for (auto key : { "vertexShader", "nullShader", "nodeltaShader", "overlayShader", "panelShader", "thresholdShader" })
        EXPECT_TRUE (shaders.getProperty (key, {}).isString()) << key;
    // For a var, size() is 0 unless it holds an array, so these lines check the type as well as
    // the count.
    EXPECT_EQ (shaders.getProperty ("deltaShaders", {}).size(), 6);
    EXPECT_EQ (shaders.getProperty ("rasterShaders", {}).size(), 4);

    EXPECT_EQ (factoryList (Id::rangesSource, "source").size(), 2);
    EXPECT_EQ (factoryList (Id::rangesTarget, "target").size(), 11);
    EXPECT_EQ (factoryList (Id::rangesVisual, "visual").size(), 5);
    // An empty list is the expected content here.
    EXPECT_EQ (factoryList (Id::rangesSpl, "spl").size(), 0);

    // The texts are the files as they are in the repository: CR LF line ends.
    EXPECT_TRUE (qel::LoudnessEmbeddedDocuments::getText (Id::presets).contains ("\r\n    \"presets\""));
}

TEST (EmbeddedDocuments, StoredListsMergeWithTheFactoryLists)
{
    struct Case
    {
        const char* stored;   // nullptr: no key
        int expectedCount;
        const char* lastName;
    };

    // None of these documents has "factoryNames", so the merge starts from the 36 factory records
    // and appends stored ones that are flagged "user" and whose name is not a factory name. In the
    // second case "A" is kept, "B" lacks the flag and "Full Reset" clashes, which gives 37.
    // Duplicates among user records both stay, giving 38. A bare array is accepted, entries that
    // are not objects are skipped, and a wrong type or broken JSON leaves the factory list alone.
    const Case cases[] = {
        { nullptr, 36, "Broadcast - ATSC A/85 Short Form" },
        { R"({"presets": [{"name": "A", "user": true}, {"name": "B"}, {"name": "Full Reset", "user": true}]})", 37, "A" },
        { R"([{"name": "A", "user": true}])", 37, "A" },
        { R"({"presets": [{"name": "A", "user": true}, {"name": "A", "user": true, "x": 1}]})", 38, "A" },
        { R"({"presets": {"name": "A"}})", 36, "Broadcast - ATSC A/85 Short Form" },
        { "{not json", 36, "Broadcast - ATSC A/85 Short Form" },
        { R"({"presets": [1, "text", {"name": "A", "user": true}]})", 37, "A" },
    };

    for (const auto& c : cases)
    {
        juce::PropertySet set (false);
        if (c.stored != nullptr)
            set.setValue ("presets", c.stored);
        // Unlike presets, stored shaders are ignored: the embedded text must win.
        set.setValue ("shaders", R"({"shaders": {"vertexShader": "mine"}})");

        auto& documents = qel::getLoudnessGlobalDocuments();
        // The documents are one object shared by the whole process, so the lock is held from the
        // load to the last read. Each pass loads again and must not see records from the case
        // before.
        const std::lock_guard<std::mutex> guard (documents.mutex);
        documents.load (set);

        const auto list = qel::LoudnessGlobalDocuments::getList (documents.presets, "presets");
        EXPECT_EQ (list.size(), c.expectedCount) << (c.stored ? c.stored : "none");
        EXPECT_EQ (list.getLast().getProperty ("name", {}).toString(), c.lastName) << (c.stored ? c.stored : "none");
        EXPECT_NE (documents.shaders.getProperty ("shaders", {}).getProperty ("vertexShader", {}).toString(), "mine");
        EXPECT_EQ (documents.legacyFloatIds.size(), 103);
        EXPECT_TRUE (documents.defaultPreset.isVoid());
    }
}

TEST (EmbeddedDocuments, ListsStoredWithFactoryNamesComeBackAsTheyWereWritten)
{
    // What the user saw: a factory record dropped, one saved over under its name, records without
    // "user", a second "Full Reset", a record moved in front of the factory records.
    const auto first = R"({"name": "Full Reset"})";
    // The presence of "factoryNames" changes the merge: the stored list is then taken as it
    // stands, and the names say which factory records it was written beside. "Gone" and "Old"
    // match nothing in today's list and must do no harm.
    const juce::String stored = juce::String (R"({"factoryNames": ["Full Reset", "Gone", "Old"], "presets": [)") + first + R"(,
        {"name": "Moved", "user": true},
        {"name": "Full Reset", "user": true},
        {"name": "Imported"},
        {"name": "Narration - ACX Chapter", "user": true, "parametersFloat": {"attackMs": 7}}]})";

    juce::PropertySet set (false);
    set.setValue ("presets", stored);
    auto& documents = qel::getLoudnessGlobalDocuments();
    // Held to the end of the test, because the checks on withFactoryNames still read from the
    // shared documents.
    const std::lock_guard<std::mutex> guard (documents.mutex);
    documents.load (set);

    const auto list = qel::LoudnessGlobalDocuments::getList (documents.presets, "presets");
    juce::StringArray names;
    for (const auto& r : list)
        names.add (r.getProperty ("name", {}).toString());

    // Kept in order; then the factory records this list was not written beside (all but the three
    // it names, and none that is in the list already).
    ASSERT_EQ (names.size(), 5 + 36 - 2) << names.joinIntoString ("|");
    // Leaves the first six names: the five stored ones and the first factory record added after
    // them. The count passed is larger than what remains, and removeRange stops at the end of the
    // array.
    names.removeRange (6, names.size());
    EXPECT_EQ (names.joinIntoString ("|"), "Full Reset|Moved|Full Reset|Imported|Narration - ACX Chapter|Mixing & Mastering - Tight (look-ahead)");
    // The user's version saved under a factory name wins over the factory record, with its own
    // value of 7.
    EXPECT_EQ ((int) list[4].getProperty ("parametersFloat", {}).getProperty ("attackMs", {}), 7);
    int acx = 0;
    for (const auto& r : list)
        acx += r.getProperty ("name", {}).toString() == "Narration - ACX Chapter" ? 1 : 0;
    EXPECT_EQ (acx, 1);

    // Written back, the document names today's factory list and keeps every record.
    const auto written = qel::LoudnessGlobalDocuments::withFactoryNames (documents.presets, "presets", documents.presetsText);
    EXPECT_EQ (written.getProperty ("factoryNames", {}).size(), 36);
    EXPECT_EQ (qel::LoudnessGlobalDocuments::getList (written, "presets").size(), list.size());
    EXPECT_EQ (documents.presets.getProperty ("factoryNames", {}).size(), 3) << "the document in memory is not changed";

    // A bare list, and nothing stored, get the names too.
    EXPECT_EQ (qel::LoudnessGlobalDocuments::withFactoryNames (juce::JSON::parse ("[]"), "presets", documents.presetsText)
                   .getProperty ("factoryNames", {}).size(), 36);
    // A void document comes back void, whereas the bare array above is turned into an object that
    // can hold the names.
    EXPECT_TRUE (qel::LoudnessGlobalDocuments::withFactoryNames ({}, "presets", documents.presetsText).isVoid());
}
