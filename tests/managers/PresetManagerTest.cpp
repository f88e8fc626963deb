// The preset and theme manager on the process's documents: save, replace, delete, move, edit with
// commit and cancel, import and export, save as default and factory reset, and a second process
// that sees what the manager stored.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "../presets/PresetTestSupport.h"
#include "../settings/SettingsTestSupport.h"
#include "GalleryOutput.h"
#include "MessageLoop.h"
#include "XErrorHandling.h"

using namespace qel;

namespace
{
    // Logs each request and changes nothing else, so a load asked for here does not alter the
    // engine's parameters. The unnamed namespace keeps this type apart from the FakePageSet of the
    // preset browser tests, which has another base class.
    struct FakePageSet : public LoudnessPresetManagerHost
    {
        void selectPresetById (int id) override { presetLoads.push_back (id); }
        void selectThemeByIndex (int index) override { themeLoads.push_back (index); }
        void fillSelector (int mode) override { fills.push_back (mode); }
        void syncAfterDefaultChange (int mode) override { syncs.push_back (mode); }

        std::vector<int> presetLoads, themeLoads, fills, syncs;
    };

    /** An engine, the manager of one mode on it, and the factory lists restored afterwards. */
    struct Fixture
    {
        // Mode 0 manages presets and mode 1 themes. The storage is optional; tests that let a
        // second process read the result pass one that is backed by a settings file.
        explicit Fixture (int mode, PluginGlobalsStorage* storage = nullptr)
            : engine (storage),
              manager (mode, { engine.params, engine.globals(), engine.presets(), engine.themes() }, pageSet)
        {
            // The lists belong to the process and may still hold what an earlier test did, so they
            // are reset first. Both modes are then synchronised and the list box updated, so that
            // the rows match the factory lists before the test body starts.
            restoreFactoryLists();
            engine.globals().synchronize (0);
            engine.globals().synchronize (1);
            manager.getListBox().updateContent();
        }

        // The destructor body runs before the members are destroyed, so the engine is still there
        // to restore the lists, also after an ASSERT has ended the test early.
        ~Fixture() { restoreFactoryLists(); }

        void restoreFactoryLists()
        {
            auto& documents = getLoudnessGlobalDocuments();
            // One lock covers both calls, so no other holder of the mutex can find one list
            // restored and the other not.
            const std::lock_guard guard (documents.mutex);
            engine.presets().restoreFactoryList (documents);
            engine.themes().restoreFactoryList (documents);
        }

        // Gives the names by list index, which is not the manager's row in preset mode: the first
        // record is hidden there, so row n is names()[n + 1]. In theme mode row n is names()[n].
        juce::StringArray names() const
        {
            juce::StringArray result;
            for (const auto& record : manager.getList())
                result.add (record.getProperty ("name", {}).toString());
            return result;
        }

        // Takes manager rows, not list indexes. Each row is added to a cleared selection, so the
        // order of the arguments makes no difference to what ends up selected.
        void select (std::initializer_list<int> rows)
        {
            manager.getListBox().deselectAllRows();
            for (auto row : rows)
                manager.getListBox().selectRangeOfRows (row, row, true);
        }

        // Asks row by row from the top, so the result is in ascending order however the rows were
        // selected.
        std::vector<int> selectedRows()
        {
            std::vector<int> rows;
            for (int row = 0; row < manager.getNumRows(); ++row)
                if (manager.getListBox().isRowSelected (row))
                    rows.push_back (row);
            return rows;
        }

        // The order of these members matters. The GUI initialiser is built first and destroyed
        // last, and the engine and page set come before the manager, which works on both.
        const juce::ScopedJuceInitialiser_GUI gui;
        presettest::Engine engine;
        FakePageSet pageSet;
        LoudnessPresetManager manager;
    };

}

TEST (PresetManager, RowsSkipTheFirstPresetAndLoadByPresetId)
{
    Fixture f (0);
    EXPECT_EQ (f.manager.getNumRows(), f.names().size() - 1);

    f.manager.loadSelected();
    EXPECT_TRUE (f.pageSet.presetLoads.empty()) << "no selection loads nothing";

    f.select ({ 0 });
    f.manager.loadSelected();
    // Row 0 is the second record because the first is hidden, and ids count from 1, so row n loads
    // id n + 2.
    EXPECT_EQ (f.pageSet.presetLoads, (std::vector<int> { 2 }));

    // Themes hide no record and are loaded by an index that counts from 0, so here row 1 loads 1.
    Fixture themes (1);
    EXPECT_EQ (themes.manager.getNumRows(), themes.names().size());
    themes.select ({ 1 });
    themes.manager.loadSelected();
    EXPECT_EQ (themes.pageSet.themeLoads, (std::vector<int> { 1 }));
}

TEST (PresetManager, SaveReplacesByNameInsertsAfterTheSelectionOrAppends)
{
    Fixture f (0);
    const auto first = f.names()[0];
    const auto count = f.names().size();

    // The hidden first record is never overwritten by a save under its name.
    f.manager.saveWithName (first);
    EXPECT_EQ (f.names()[0], first);
    EXPECT_FALSE ((bool) f.manager.getList()[0]["user"]);
    // Counted again after the save under the hidden record's name, so the checks below measure
    // only the saves that follow.
    const auto count2 = f.names().size();
    juce::ignoreUnused (count);

    f.select ({ 2 });
    f.manager.saveWithName ("New");
    EXPECT_EQ (f.names().size(), count2 + 1);
    EXPECT_EQ (f.selectedRows().size(), 1u);

    // A listed name is replaced in place.
    f.manager.saveWithName ("New");
    EXPECT_EQ (f.names().size(), count2 + 1);
    const auto index = f.names().indexOf ("New");
    // A missing name gives -1 and the hidden record is 0, so only a positive index can be the
    // saved record. It is used to index the list next.
    ASSERT_GT (index, 0);

    const auto saved = f.manager.getList()[index];
    EXPECT_TRUE ((bool) saved["user"]);
    const auto& keys = saved.getDynamicObject()->getProperties();
    // Properties keep the order in which they were set, so looking them up by position checks the
    // order of the keys in the record as well as their number.
    ASSERT_EQ (keys.size(), 5);
    EXPECT_EQ (keys.getName (0).toString(), "name");
    EXPECT_EQ (keys.getName (2).toString(), "parametersInt");
    // A theme's values are 12 floats, as the default saved in theme mode further down shows, so a
    // preset has to hold more than that. The meter reading gainReduction is no setting and stays
    // out.
    EXPECT_GT (saved["parametersFloat"].getDynamicObject()->getProperties().size(), 12);
    EXPECT_FALSE (saved["parametersFloat"].hasProperty ("gainReduction"));
    EXPECT_FALSE (saved["parametersFloat"].hasProperty ("gainChangeWrite"));
    EXPECT_FALSE (f.pageSet.fills.empty());
}

TEST (PresetManager, AReplacedRecordKeepsWhatTheNewValuesDoNotSay)
{
    const auto old = juce::JSON::parse (R"({"name": "Factory", "category": "Mixing", "categoryOrder": 300,
        "tags": ["a", "b"], "description": "Words", "themeNameHint": "QEL Blue",
        "options": {"version": 2, "scaleLookahead": true, "forceLoadPresetRanges": true},
        "parametersInt": {"old": 1}, "parametersFloat": {"attackMs": 0.5}, "parametersBool": {}})");
    const auto fresh = juce::JSON::parse (R"({"name": "Factory", "user": true, "parametersInt": {"new": 2},
        "parametersFloat": {"attackMs": 20.0}, "parametersBool": {"bypass": false}})");

    // The new record's keys come first in their own order, followed by the old keys it lacks. A
    // key that both have is taken whole from the new record and not merged inside, so "old" is
    // gone from parametersInt.
    const auto merged = LoudnessPresetManager::mergeReplacement (old, fresh);
    const auto& keys = merged.getDynamicObject()->getProperties();
    juce::StringArray order;
    for (const auto& key : keys)
        order.add (key.name.toString());
    EXPECT_EQ (order.joinIntoString (","), "name,user,parametersInt,parametersFloat,parametersBool,"
                                           "category,categoryOrder,tags,description,themeNameHint,options");
    EXPECT_EQ (juce::JSON::toString (merged["parametersInt"], true), juce::JSON::toString (fresh["parametersInt"], true));
    EXPECT_EQ ((double) merged["parametersFloat"]["attackMs"], 20.0);
    EXPECT_EQ (juce::JSON::toString (merged["tags"], true), "[\"a\", \"b\"]");
    // The old options are carried over except for scaleLookahead. The flag has to be taken out of
    // a copy: vars share their objects, so removing it in place would also strip it from the old
    // record, which is read again below.
    EXPECT_FALSE (merged["options"].hasProperty ("scaleLookahead")) << "the values are stored as they stand";
    EXPECT_TRUE ((bool) merged["options"]["forceLoadPresetRanges"]);
    EXPECT_EQ ((int) merged["options"]["version"], 2);
    EXPECT_TRUE ((bool) old["options"]["scaleLookahead"]) << "the old record is not changed";

    // A record that is no object is simply replaced.
    EXPECT_EQ (juce::JSON::toString (LoudnessPresetManager::mergeReplacement (juce::var ("x"), fresh), true),
               juce::JSON::toString (fresh, true));
}

TEST (PresetManager, DeleteAndFactoryResetAskOnlyWhenUserRecordsWouldGoAndAFailedExportIsReported)
{
    testsupport::ignoreXErrors();
    Fixture f (0);
    const auto factory = f.names();
    // Gives null when nothing is modal and also when the modal component is no AlertWindow. It
    // looks again on every call, because the windows come and go during the test.
    const auto modal = [] { return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()); };

    f.select ({ 0 });
    f.manager.confirmDeleteSelected();
    EXPECT_EQ (modal(), nullptr);
    EXPECT_EQ (f.names().size(), factory.size() - 1) << "a factory record goes at once";
    f.manager.confirmFactoryReset();
    EXPECT_EQ (modal(), nullptr);
    EXPECT_EQ (f.names(), factory);

    // With nothing selected a save appends, so Mine becomes the last row and the selection below
    // covers one factory and one user record.
    f.manager.getListBox().deselectAllRows();
    f.manager.saveWithName ("Mine");
    f.select ({ 0, f.manager.getNumRows() - 1 });
    f.manager.confirmDeleteSelected();
    ASSERT_NE (modal(), nullptr);
    EXPECT_TRUE (modal()->getDescription().contains ("2 selected presets (1 user preset)")) << modal()->getDescription();
    // 0 answers the question with cancel and 1 with yes. The answer is handled through a posted
    // message, so the messages have to run before the list is checked.
    modal()->exitModalState (0);
    testsupport::runPostedMessages();
    EXPECT_EQ (f.names().size(), factory.size() + 1) << "cancelled";

    f.manager.confirmFactoryReset();
    ASSERT_NE (modal(), nullptr);
    modal()->exitModalState (1);
    testsupport::runPostedMessages();
    EXPECT_EQ (f.names(), factory);

    // An export that cannot be written says so, with the file's path.
    const juce::File unwritable ("/proc/tervane-export.preset");
    f.select ({ 0 });
    // Linux lets no process create ordinary files in /proc, root included, so the export fails
    // whatever rights the test runs with.
    f.manager.exportTo (unwritable);
    ASSERT_NE (modal(), nullptr);
    EXPECT_EQ (modal()->getName(), "Export failed");
    EXPECT_TRUE (modal()->getDescription().contains (unwritable.getFullPathName())) << modal()->getDescription();
    // Closes the message window and lets it finish, so that no modal component is left for the
    // next test.
    modal()->exitModalState (1);
    testsupport::runPostedMessages();
    EXPECT_FALSE (unwritable.exists());
}

namespace
{
    /** Appends user records named names and returns the row of the first. */
    int appendUserRecords (Fixture& f, juce::StringArray names)
    {
        // The number of rows before the first save is the row the first new record will get. Its
        // list index in preset mode is one higher.
        const auto firstRow = f.manager.getNumRows();
        for (const auto& name : names)
        {
            // A save inserts after the selection if there is one, so the selection is cleared each
            // time to keep the records at the end and in the order given.
            f.manager.getListBox().deselectAllRows();
            f.manager.saveWithName (name);
        }
        f.manager.getListBox().deselectAllRows();
        return firstRow;
    }

    juce::StringArray tail (const juce::StringArray& names, int from)
    {
        // The start index is a list index, not a row, and has to lie between 0 and names.size(),
        // since both the start pointer and the count are worked out from it.
        return juce::StringArray (names.strings.data() + from, names.size() - from);
    }
}

TEST (PresetManager, DeleteAndMoveKeepTheHiddenRecord)
{
    Fixture f (0);
    // U1 to U4 take rows r to r + 3, which are list indexes r + 1 to r + 4. That is why the checks
    // below read the names from r + 1.
    const auto r = appendUserRecords (f, { "U1", "U2", "U3", "U4" });
    const auto count = f.names().size();

    f.manager.deleteSelected();
    EXPECT_EQ (f.names().size(), count) << "no selection deletes nothing";

    // These rows hold U2 and U4. Each changes places with the record above it, so U1 U2 U3 U4
    // becomes U2 U1 U4 U3, and the selection follows the records to r and r + 2.
    f.select ({ r + 1, r + 3 });
    f.manager.moveSelectedUp();
    EXPECT_EQ (tail (f.names(), r + 1), juce::StringArray ({ "U2", "U1", "U4", "U3" }));
    EXPECT_EQ (f.selectedRows(), (std::vector<int> { r, r + 2 }));

    f.select ({ r + 3 });
    f.manager.moveSelectedDown();   // the last row stays
    EXPECT_EQ (tail (f.names(), r + 1), juce::StringArray ({ "U2", "U1", "U4", "U3" }));

    // Row 0 is list index 1, so moving it up would swap it with the hidden record at index 0.
    const auto first = f.names()[0], second = f.names()[1];
    f.select ({ 0 });
    f.manager.moveSelectedUp();     // row 0 stays, the hidden record is untouched
    EXPECT_EQ (f.names()[0], first);
    EXPECT_EQ (f.names()[1], second);

    // After the moves these rows hold U2 and U4. Taking out the first shifts the second up by one,
    // and the right two still have to go.
    f.select ({ r, r + 2 });
    f.manager.deleteSelected();
    EXPECT_EQ (tail (f.names(), r + 1), juce::StringArray ({ "U1", "U3" }));
    EXPECT_TRUE (f.selectedRows().empty());
}

TEST (PresetManager, EditRecordsRegisteredChangesFromEveryThreadButNoMeterOutputs)
{
    Fixture f (0);
    const auto r = appendUserRecords (f, { "Edit me" });
    // A float parameter registered in every deliverable, and one registered nowhere.
    const auto findFloat = [] (PluginParameterHost host)
    {
        // Searches by registration and not by name, so the test does not depend on particular
        // parameters. Outputs are skipped because an edit does not record them, and -1 means that
        // nothing fits.
        for (int id = 0; id < numFloatParams; ++id)
            if (auto* info = getFloatParamInfo (id); info != nullptr && info->host == host
                                                     && ! LoudnessPresetParams::isOutputFloat (id))
                return id;
        return -1;
    };
    const auto floatId = findFloat (PluginParameterHost::always);
    const auto unregistered = findFloat (PluginParameterHost::never);
    const juce::Identifier key (LoudnessPresetParams::getIdentifier (1, floatId));
    const juce::Identifier unregisteredKey (LoudnessPresetParams::getIdentifier (1, unregistered));
    const auto gainReduction = presettest::floatId ("gainReduction");
    // These ids go straight into setFloat() below, so a search that found nothing has to end the
    // test here.
    ASSERT_GE (floatId, 0);
    ASSERT_GE (gainReduction, 0);

    f.select ({ r });
    f.manager.beginEdit();
    ASSERT_TRUE (f.manager.isEditing());
    // The list is disabled during an edit so that the user cannot select another record halfway,
    // and Commit is shown while Save is hidden.
    EXPECT_FALSE (f.manager.getListBox().isEnabled());
    EXPECT_TRUE (f.manager.findButton ("Commit")->isVisible());
    EXPECT_FALSE (f.manager.findButton ("Save")->isVisible());

    f.engine.params.setFloat (floatId, -20.0f);

    // The audio thread's meter output and a change from another thread.
    std::thread other ([&] {
        f.engine.params.setFloat (gainReduction, -6.0f);
        f.engine.params.setFloat (floatId, -18.0f);
    });
    // May run at the same time as the other thread, but on a different parameter. The last write
    // to floatId is therefore the other thread's -18, since -20 was set before that thread
    // started.
    f.engine.params.setFloat (unregistered, f.engine.params.getFloat (unregistered) + 1.0f);
    // The join has to come before the pending changes are recorded, as only then are the other
    // thread's writes certain to have been made.
    other.join();
    f.manager.recordPendingChanges();
    // Read back from the engine and not written as -18, so the comparison holds whatever range the
    // parameter that was found has.
    const auto current = (double) f.engine.params.getFloat (floatId);

    const auto edited = f.manager.getEditedRecord();
    ASSERT_TRUE (edited["parametersFloat"].hasProperty (key));
    EXPECT_DOUBLE_EQ ((double) edited["parametersFloat"][key], current);
    EXPECT_FALSE (edited["parametersFloat"].hasProperty ("gainReduction"));
    EXPECT_FALSE (edited["parametersFloat"].hasProperty (unregisteredKey));
    EXPECT_EQ (edited["name"].toString(), "Edit me");

    f.manager.commitEdit();
    EXPECT_FALSE (f.manager.isEditing());
    EXPECT_TRUE (f.manager.getListBox().isEnabled());
    // Row r in the manager is index r + 1 in the list, because of the hidden first record.
    const auto committed = f.manager.getList()[r + 1];
    EXPECT_EQ (committed["name"].toString(), "Edit me");
    EXPECT_DOUBLE_EQ ((double) committed["parametersFloat"][key], current);
    EXPECT_FALSE (committed["parametersFloat"].hasProperty ("gainReduction"));

    // Cancel loads the stored record again and leaves the list alone.
    const auto before = juce::JSON::toString (juce::var (f.manager.getList()));
    f.pageSet.presetLoads.clear();
    f.manager.beginEdit();
    f.engine.params.setFloat (floatId, -30.0f);
    f.manager.cancelEdit();
    EXPECT_FALSE (f.manager.isEditing());
    // Beginning and cancelling the edit together ask for the record twice. Row r has list index r
    // + 1, and ids count from 1, which gives r + 2.
    EXPECT_EQ (f.pageSet.presetLoads, (std::vector<int> { r + 2, r + 2 }));
    EXPECT_EQ (juce::JSON::toString (juce::var (f.manager.getList())), before);
}

TEST (PresetManager, ImportAppendsArraysOnlyAndExportWritesTheSelection)
{
    Fixture f (0);
    const auto count = f.names().size();
    presettest::TempFolder folder;

    struct Collector : juce::Logger
    {
        void logMessage (const juce::String& m) override { lines.add (m); }
        juce::StringArray lines;
    } log;
    // The logger is a local object and JUCE keeps only a pointer to it, so it is unset again
    // further down before it goes out of scope.
    juce::Logger::setCurrentLogger (&log);

    const auto objectFile = folder.folder.getChildFile ("object.preset");
    // This is valid JSON, but its top level is an object. The import takes only an array, so the
    // list stays as it was and the refusal is logged.
    objectFile.replaceWithText (R"({"name": "Not a list"})");
    f.manager.importFrom (objectFile);
    EXPECT_EQ (f.names().size(), count);
    EXPECT_TRUE (log.lines.contains ("Failed to parse JSON data"));

    const auto listFile = folder.folder.getChildFile ("list.preset");
    listFile.replaceWithText (R"([{"name": "Imported A", "user": true}, {"name": "Imported B", "user": true}])");
    f.manager.importFrom (listFile);
    EXPECT_EQ (tail (f.names(), count), juce::StringArray ({ "Imported A", "Imported B" })) << f.names().joinIntoString ("|") << " " << count;
    juce::Logger::setCurrentLogger (nullptr);

    const auto exported = folder.folder.getChildFile ("out.preset");
    f.manager.getListBox().deselectAllRows();
    f.manager.exportTo (exported);
    EXPECT_FALSE (exported.exists()) << "no selection exports nothing";

    // The count was taken before the import, so row count - 1 is list index count, the first
    // imported record, and row 1 is index 2. The export follows the order of the list and not the
    // order of selection, so names()[2] is written first.
    f.select ({ count - 1, 1 });
    f.manager.exportTo (exported);
    const auto written = juce::JSON::parse (exported.loadFileAsString());
    ASSERT_TRUE (written.isArray());
    ASSERT_EQ (written.size(), 2);
    EXPECT_EQ (written[0]["name"].toString(), f.names()[2]);
    EXPECT_EQ (written[1]["name"].toString(), "Imported A");
}

TEST (PresetManager, SaveAsDefaultAndFactoryReset)
{
    Fixture themes (1);
    themes.manager.saveAsDefault();

    // Locks for each read. The returned var holds a reference to its object, so the value stays
    // usable after the lock is released and after a later save replaces the default.
    auto defaultPreset = [] {
        auto& documents = getLoudnessGlobalDocuments();
        const std::lock_guard guard (documents.mutex);
        return documents.defaultPreset;
    };

    const auto stored = defaultPreset();
    ASSERT_TRUE (stored.isObject());
    EXPECT_EQ (stored["name"].toString(), "default");
    // The int and bool sections of a theme default are present but empty; its values are the 12
    // floats alone.
    EXPECT_EQ (stored["parametersInt"].getDynamicObject()->getProperties().size(), 0);
    EXPECT_EQ (stored["parametersBool"].getDynamicObject()->getProperties().size(), 0);
    const auto& floats = stored["parametersFloat"].getDynamicObject()->getProperties();
    EXPECT_EQ (floats.size(), 12);
    EXPECT_TRUE (floats.contains ("outputB"));
    EXPECT_EQ (themes.pageSet.syncs, (std::vector<int> { 1 }));

    Fixture presets (0);
    const auto factory = presets.names();
    presets.manager.saveWithName ("Mine");
    presets.manager.saveAsDefault();
    // Presets and themes share one default document, so saving in preset mode replaces the theme
    // default checked above, and the number of floats rises over 12.
    EXPECT_GT (defaultPreset()["parametersFloat"].getDynamicObject()->getProperties().size(), 12);
    EXPECT_FALSE (defaultPreset()["parametersFloat"].hasProperty ("gainReduction"));

    presets.manager.factoryReset();
    // The reset drops the saved default as well as restoring the list. The page set is told with
    // mode 0 for each of the two, the saved default and the reset.
    EXPECT_FALSE (defaultPreset().isObject());
    EXPECT_EQ (presets.names(), factory);
    EXPECT_EQ (presets.pageSet.syncs, (std::vector<int> { 0, 0 }));
}

TEST (PresetManager, ASecondProcessSeesTheSavedPresetAndTheNewOrder)
{
    testsupport::TempFolder home ("qel-manager-home-");
    const auto file = home.folder.getChildFile ("settings.xml");
    // Declared before the fixture, which gets a pointer to it, so the storage is still alive when
    // the fixture restores the lists on its way out.
    PluginGlobalsStorage storage (file, PluginInterProcessLock::makeLockName ("QEL Tervane"), false);
    Fixture f (0, &storage);

    f.manager.saveWithName ("Shared One");
    f.manager.saveWithName ("Shared Two");
    // The last row holds Shared Two, and moving it up puts it in front of Shared One.
    f.select ({ f.manager.getNumRows() - 1 });
    f.manager.moveSelectedUp();
    // The second process reads the settings file, so the changes have to be written out before it
    // starts.
    f.engine.globals().flush();

    const auto output = settingstest::runWriter (home.folder, { "--file", file.getFullPathName(), "--print", "presets" });
    const auto one = output.indexOf ("Shared One"), two = output.indexOf ("Shared Two");
    // A name that is missing gives -1, and a missing Shared Two would then pass the order check
    // below. Both are therefore required first.
    ASSERT_GE (one, 0) << output;
    ASSERT_GE (two, 0) << output;
    EXPECT_LT (two, one) << "the moved record comes first";
}

TEST (PresetManager, TheListStaysAsTheManagerLeftItAndASecondProcessLoadsTheSame)
{
    testsupport::TempFolder home ("qel-manager-list-");
    const auto file = home.folder.getChildFile ("settings.xml");
    PluginGlobalsStorage storage (file, PluginInterProcessLock::makeLockName ("QEL Tervane"), false);
    Fixture f (0, &storage);
    // A model of the list: each step below is applied to the manager and to this array, and the
    // two are compared after it.
    auto expected = f.names();

    // Records without "user", a save over a factory record, a save after a factory row and a
    // second "Full Reset": each stays where it was put after the settings were read back.
    const auto importFile = home.folder.getChildFile ("plain.preset");
    importFile.replaceWithText (R"([{"name": "Plain import"}, {"name": "Plain import"}])");
    f.manager.importFrom (importFile);
    expected.add ("Plain import");
    expected.add ("Plain import");
    EXPECT_EQ (f.names().joinIntoString ("|"), expected.joinIntoString ("|"));

    f.select ({ 2 });
    f.manager.saveWithName ("After row two");
    // Row 2 is list index 3, so a record inserted after it lands at index 4.
    expected.insert (4, "After row two");
    EXPECT_EQ (f.names().joinIntoString ("|"), expected.joinIntoString ("|"));

    const auto factoryName = expected[6];
    // Row 9 is list index 10, away from the record at index 6 whose name is saved. A name already
    // in the list decides the place before the selection does.
    f.select ({ 9 });
    f.manager.saveWithName (factoryName);
    EXPECT_EQ (f.names().joinIntoString ("|"), expected.joinIntoString ("|")) << "replaced in place";
    EXPECT_TRUE ((bool) f.manager.getList()[6]["user"]);

    f.manager.getListBox().deselectAllRows();
    // The hidden first record is not overwritten, so with nothing selected this name is appended
    // like a new one.
    f.manager.saveWithName ("Full Reset");
    expected.add ("Full Reset");
    EXPECT_EQ (f.names().joinIntoString ("|"), expected.joinIntoString ("|"));

    // There is one row fewer than records, so size - 2 is the last row: with 10 records the rows
    // run from 0 to 8. In list indexes the same move goes from size - 1 to size - 2.
    f.select ({ expected.size() - 2 });
    f.manager.moveSelectedUp();
    expected.move (expected.size() - 1, expected.size() - 2);
    EXPECT_EQ (f.names().joinIntoString ("|"), expected.joinIntoString ("|"));
    f.engine.globals().flush();

    const auto output = settingstest::runWriter (home.folder, { "--file", file.getFullPathName(), "--print", "presets" });
    // The writer's output has the list after a marker, and only what follows the marker is parsed;
    // the two false arguments leave the marker out and make the search case sensitive.
    const auto stored = juce::JSON::parse (output.fromFirstOccurrenceOf ("presets=", false, false));
    juce::StringArray loaded;
    for (const auto& record : LoudnessGlobalDocuments::getList (stored, "presets"))
        loaded.add (record.getProperty ("name", {}).toString());
    // Joined into one text, so a failure shows both lists in full.
    EXPECT_EQ (loaded.joinIntoString ("|"), expected.joinIntoString ("|"));
}

TEST (PresetManagerWindow, TitlesMinimumSizeAndAPicture)
{
    testsupport::ignoreXErrors();
    const juce::ScopedJuceInitialiser_GUI gui;
    presettest::Engine engine;
    FakePageSet pageSet;
    PluginTheme theme;
    // Both windows work on this one target and page set, which are declared first so that they
    // outlive them.
    const LoudnessPresetManager::Target target { engine.params, engine.globals(), engine.presets(), engine.themes() };

    bool closed = false;
    // Held by pointer so that the window can be destroyed at a chosen moment, after its close
    // callback has been checked.
    auto presets = std::make_unique<LoudnessPresetManagerHolder> (0, target, pageSet, theme.getLookAndFeel (1), [&] { closed = true; });
    LoudnessPresetManagerHolder themes (1, target, pageSet, theme.getLookAndFeel (1), {});

    EXPECT_EQ (presets->getName(), "Preset Manager");
    EXPECT_EQ (themes.getName(), "Theme Manager");
    EXPECT_EQ (presets->getManager().getWidth(), 800);
    EXPECT_EQ (presets->getManager().getHeight(), 480);

    // A plain setSize() would go past the window's size limits, so the smaller size is asked for
    // through the call that applies them.
    presets->setBoundsConstrained (presets->getBounds().withSize (400, 200));
    EXPECT_GE (presets->getManager().getWidth(), 800) << "never smaller than the initial size";

    presets->getManager().getListBox().selectRow (0);
    const auto image = presets->getManager().createComponentSnapshot (presets->getManager().getLocalBounds());
    EXPECT_TRUE (tervane_test::writePng (image, "preset-manager.png"));

    // Closing only reports through the callback, which sets the flag here. The window exists until
    // its owner destroys it with the reset() below.
    presets->closeButtonPressed();
    EXPECT_TRUE (closed);
    presets.reset();
}
