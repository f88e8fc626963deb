// The product's keys in the shared settings file: preference defaults, the keys written, and the
// range-preset lists read from it.

#include "SettingsTestSupport.h"

using namespace settingstest;

namespace
{
    // Members are built in the order they are declared, and globals takes a reference to params
    // and the address of storage, so it has to stay last. Destruction runs the other way, so
    // globals goes while both are still there.
    struct Product
    {
        explicit Product (const juce::File& file)
            : storage (file, qel::PluginInterProcessLock::makeLockName ("QEL Tervane"), false),
              globals (params, &storage)
        {
        }

        qel::PluginParams params;
        qel::PluginGlobalsStorage storage;
        qel::LoudnessGlobals globals;
    };

    // PropertiesFile loads the file when it is constructed, so a second call on the same path adds
    // to or overwrites keys and keeps the others. The assertion at the end returns from this
    // helper alone; the calling test goes on after a failed save.
    void writeFile (const juce::File& file, const std::map<juce::String, juce::String>& values)
    {
        juce::PropertiesFile::Options options;
        // A negative delay switches off saving on a timer and on each change, so the file is
        // written by the explicit save() below.
        options.millisecondsBeforeSaving = -1;
        juce::PropertiesFile props (file, options);
        for (auto& [k, v] : values)
            props.setValue (k, v);
        ASSERT_TRUE (props.save());
    }
}

TEST (ProductSettings, DefaultsOfAFirstStart)
{
    TempFolder temp;
    Product p (temp.folder.getChildFile ("QEL Tervane.global.settings"));
    // The user settings checked below come from a function without arguments, so they are shared
    // by the whole process. This call has to come before the checks, or they could see values left
    // by another test.
    p.globals.synchronize (2);

    auto& u = qel::getLoudnessUserSettings();
    const std::lock_guard<std::mutex> guard (u.mutex);
    EXPECT_EQ (u.renderBPP, 8);
    EXPECT_FALSE (u.velocitySensitiveKnobs);
    // This default depends on whether a settings file was there: true here, false in the next
    // test, where a file exists without this key.
    EXPECT_TRUE (u.resetOnPresetLoad) << "a brand-new installation resets before a preset load";
    EXPECT_TRUE (u.loadPresetVisuals);
    EXPECT_FALSE (u.loadPresetRanges);
    EXPECT_EQ (u.scaleFactorAxis, "100%");
    // The list holds pointers, so the loop looks at the settings' own strings and not at copies.
    for (auto* text : { &u.meterFilename, &u.panelFilename, &u.sliderFilename, &u.backgroundFilename })
        EXPECT_TRUE (text->isEmpty());
    EXPECT_FALSE (u.meterExternal || u.panelExternal || u.sliderExternal || u.backgroundExternal);
    EXPECT_EQ (u.exportDirectory, juce::File::getSpecialLocation (juce::File::userMusicDirectory).getFullPathName());
    EXPECT_EQ (u.exportPattern, "%filename%-optimized");
    EXPECT_EQ (qel::getGlobalScaleText(), "100%");
}

TEST (ProductSettings, StoredValuesAndTheResetDefaultOfAnExistingFile)
{
    // One settings file and what must be read from it. Keys missing from stored must come out at
    // the defaults for an existing file.
    struct Case
    {
        std::map<juce::String, juce::String> stored;
        bool resetOnPresetLoad, loadPresetVisuals;
        int renderBPP;
    };

    // The third row stores a key that has nothing to do with presets, yet resetOnPresetLoad comes
    // out false: the file's existence decides, not which keys it holds. The fourth row shows that
    // a stored "1" overrides this. For renderBPP, 16 is taken over, while 12 and the non-numeric
    // "deep" both fall back to 8.
    const Case cases[] = {
        { { { "loadPresetVisuals", "0" } }, false, false, 8 },
        { { { "loadPresetRanges", "1" } }, false, true, 8 },
        { { { "exportPattern", "x" } }, false, true, 8 },
        { { { "resetOnPresetLoad", "1" }, { "renderBPP", "16" } }, true, true, 16 },
        { { { "renderBPP", "12" } }, false, true, 8 },     // not a supported depth
        { { { "renderBPP", "deep" } }, false, true, 8 },
    };

    for (const auto& c : cases)
    {
        // A new folder for each case keeps the keys of one row out of the next. Locals are
        // destroyed in reverse order, so the lock is released first, then the Product goes, and
        // the folder last.
        TempFolder temp;
        const auto file = temp.folder.getChildFile ("s.settings");
        // The file must be written before synchronize runs, because both the stored values and the
        // default of resetOnPresetLoad depend on it.
        writeFile (file, c.stored);
        Product p (file);
        p.globals.synchronize (2);

        auto& u = qel::getLoudnessUserSettings();
        const std::lock_guard<std::mutex> guard (u.mutex);
        // The message names the first key in map order, not in the order of the table. The fourth
        // row therefore reports "renderBPP", the same as the two rows after it.
        EXPECT_EQ (u.resetOnPresetLoad, c.resetOnPresetLoad) << c.stored.begin()->first;
        EXPECT_EQ (u.loadPresetVisuals, c.loadPresetVisuals) << c.stored.begin()->first;
        EXPECT_EQ (u.renderBPP, c.renderBPP) << c.stored.begin()->first;
    }
}

TEST (ProductSettings, WrittenKeysAndDefaultPreset)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("s.settings");
    Product p (file);
    p.globals.synchronize (2);
    // The setter is static and changes the shared settings, not p. It takes the synchronize call
    // on the next line to bring the new pattern into the file.
    qel::LoudnessGlobals::setExportPattern ("%filename%-x");
    p.globals.synchronize (0);

    juce::PropertiesFile::Options options;
    options.doNotSave = true;
    // This second reader loads the file once, here, and doNotSave keeps it from writing back. It
    // does not see later changes, so the default preset checks further down reread the disk with
    // readKey.
    juce::PropertiesFile written (file, options);

    // Settings still at their defaults must be written too: apart from exportPattern, this test
    // changes none of them before the file is read.
    for (auto key : { "scaleFactor", "renderBPP", "velocitySensitiveKnobs", "resetOnPresetLoad", "loadPresetVisuals",
                      "loadPresetRanges", "scaleFactorAxis", "meterFilename", "panelFilename", "sliderFilename",
                      "backgroundFilename", "meterExternal", "panelExternal", "sliderExternal", "backgroundExternal",
                      "exportDirectory", "exportPattern", "defaultPreset", "presets", "themes", "paramsMigration" })
        EXPECT_TRUE (written.containsKey (key)) << key;

    // "source" and "target" are read from the file when present, as the next test shows, but the
    // program must not write them itself. Their absence is what selects the embedded lists.
    for (auto key : { "shaders", "source", "target", "visual", "spl" })
        EXPECT_FALSE (written.containsKey (key)) << key;

    EXPECT_EQ (written.getValue ("exportPattern"), "%filename%-x");
    // getValue also returns an empty text for a missing key; the containsKey loop above is what
    // proves that the key is there and empty.
    EXPECT_EQ (written.getValue ("defaultPreset"), "") << "no user default preset";
    EXPECT_EQ (written.getValue ("loadPresetVisuals"), "1");

    // No synchronize follows, so the preset has to be on disk by the time this call returns.
    p.globals.setDefaultPreset (juce::JSON::parse (R"({"name": "default", "parametersFloat": {"attackMs": 12.5}})"));
    const auto stored = juce::JSON::parse (readKey (file, "defaultPreset"));
    EXPECT_EQ (stored.getProperty ("name", {}).toString(), "default");
    EXPECT_DOUBLE_EQ ((double) stored.getProperty ("parametersFloat", {}).getProperty ("attackMs", {}), 12.5);

    p.globals.clearDefaultPreset();
    // Clearing must leave the key in place with an empty text. A removed key would make readKey
    // return "<absent>".
    EXPECT_EQ (readKey (file, "defaultPreset"), "");
}

TEST (ProductSettings, RangeListsFromTheFile)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("s.settings");

    {
        // This Product lives in its own scope, so it is gone before writeFile changes the same
        // file below.
        Product p (file);
        p.globals.synchronize (2);
        EXPECT_EQ (p.globals.getRangePreset (0, 0).getProperty ("name", {}).toString(), "QEL Default (-20/10)")
            << "an absent key gives the embedded list";
        EXPECT_TRUE (p.globals.getRangePreset (0, 3).isVoid()) << "the embedded SPL list is empty";
    }

    // The second argument of getRangePreset picks the list: 0 is the one under "source", 1 the one
    // under "target". A present but empty "target" differs from an absent key: it yields void
    // instead of the embedded list.
    writeFile (file, { { "source", R"({"source": [{"name": "Mine", "targetLUFS": -10}]})" }, { "target", "" } });
    Product p (file);
    p.globals.synchronize (2);
    EXPECT_EQ (p.globals.getRangePreset (0, 0).getProperty ("name", {}).toString(), "Mine");
    EXPECT_TRUE (p.globals.getRangePreset (0, 1).isVoid()) << "an empty text gives no list";

    // The same Product has to be used again, because the list it falls back on is the one it
    // parsed from the previous text. A new Product would have no earlier "Mine" to keep.
    writeFile (file, { { "source", "{not json" } });
    p.globals.synchronize (1);
    EXPECT_EQ (p.globals.getRangePreset (0, 0).getProperty ("name", {}).toString(), "Mine")
        << "a text that does not parse keeps the last valid list";
}

TEST (ProductSettings, ListsChangedOnBothSidesMergeRecordByRecord)
{
    // Builds the JSON text of a preset list with one record per name. The record called edited
    // gets an extra parametersFloat, so its content differs from the same record in the base. Each
    // DynamicObject is reference counted and owned by the var it is put in.
    auto doc = [] (std::initializer_list<const char*> names, const char* edited = nullptr)
    {
        juce::Array<juce::var> list;
        for (auto* n : names)
        {
            auto* o = new juce::DynamicObject();
            o->setProperty ("name", n);
            o->setProperty ("user", true);
            if (edited != nullptr && juce::String (n) == edited)
                o->setProperty ("parametersFloat", juce::JSON::parse (R"({"attackMs": 5})"));
            list.add (juce::var (o));
        }
        auto* d = new juce::DynamicObject();
        d->setProperty ("presets", list);
        return qel::PluginJson::toText (juce::var (d));
    };

    // Reduces a merged text to its names in order, with "*" after a record that has
    // parametersFloat. The expected "A*,B,Theirs" thus checks order, membership and which version
    // of A survived.
    auto names = [] (const juce::String& text)
    {
        juce::StringArray result;
        for (const auto& r : qel::LoudnessGlobalDocuments::getList (juce::JSON::parse (text), "presets"))
            result.add (r.getProperty ("name", {}).toString() + (r.hasProperty ("parametersFloat") ? "*" : ""));
        return result.joinIntoString (",");
    };

    struct Case { juce::String base, mine, theirs; const char* expected; };
    // A three-way merge, with base as the state both sides started from. In the first row both
    // sides add a record: theirs comes first and the local one is appended. In the second, A was
    // removed here and stays removed although theirs still has it, while their new record arrives.
    // In the third, the local edit of A survives next to their addition. In the last, their text
    // does not parse and the local list is used.
    const Case cases[] = {
        { doc ({ "A" }), doc ({ "A", "Mine" }), doc ({ "A", "Theirs" }), "A,Theirs,Mine" },
        { doc ({ "A", "B" }), doc ({ "B" }), doc ({ "A", "B", "Theirs" }), "B,Theirs" },
        { doc ({ "A", "B" }), doc ({ "A", "B" }, "A"), doc ({ "A", "B", "Theirs" }), "A*,B,Theirs" },
        { doc ({ "A", "B" }), doc ({ "B", "A" }), doc ({ "A", "B" }), "B,A" },               // only here: taken whole
        { doc ({ "A" }), doc ({ "A", "Mine" }), "{broken", "A,Mine" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (names (qel::LoudnessGlobalDocuments::mergeListTexts ("presets", c.base, c.mine, c.theirs)), c.expected);
}
