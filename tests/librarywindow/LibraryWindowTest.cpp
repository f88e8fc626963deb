// The library windows as a user drives them with the mouse and the keyboard (real X events): the
// preset manager's name prompt, its questions before replacing, deleting and a factory reset, the
// round trip of a user preset through export and import into the settings file, the presets
// button after "Full Reset", the Theme page's colour swatches and the snapshot export. Each leaves
// a screenshot in the gallery.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "../editor/EditorWindowSupport.h"
#include "../pages/PageFixture.h"
#include "XDriver.h"

using namespace qel;

namespace
{
    const juce::String tightName = "Mixing & Mastering - Tight (look-ahead)";

    juce::String jsonText (const juce::var& v) { return juce::JSON::toString (v, true); }

    /** The factory preset and theme lists, restored before and after a test and written out. */
    struct ScopedFactoryLists
    {
        explicit ScopedFactoryLists (Loudness& e) : engine (e) { restore(); }
        ~ScopedFactoryLists() { restore(); }

        void restore()
        {
            {
                auto& documents = getLoudnessGlobalDocuments();
                const std::lock_guard guard (documents.mutex);
                static_cast<LoudnessPresets<0>&> (engine).restoreFactoryList (documents);
                static_cast<LoudnessPresets<1>&> (engine).restoreFactoryList (documents);
            }
            engine.synchronize (0);
            engine.synchronize (1);
        }

        Loudness& engine;
    };

    /** The factory presets as the product embeds them. */
    juce::Array<juce::var> factoryPresets()
    {
        auto& documents = getLoudnessGlobalDocuments();
        juce::String text;
        {
            const std::lock_guard guard (documents.mutex);
            text = documents.presetsText;
        }
        return LoudnessGlobalDocuments::getList (juce::JSON::parse (text), "presets");
    }

    /** The presets list as the settings file on disk holds it. */
    juce::Array<juce::var> storedPresets()
    {
        juce::PropertiesFile::Options options;
        options.doNotSave = true;
        options.millisecondsBeforeSaving = -1;
        juce::PropertiesFile props (PluginGlobalsStorage::getDefaultSettingsFile(), options);
        return LoudnessGlobalDocuments::getList (juce::JSON::parse (props.getValue ("presets")), "presets");
    }

    juce::StringArray namesOf (const juce::Array<juce::var>& records)
    {
        juce::StringArray names;
        for (const auto& r : records)
            names.add (r.getProperty ("name", {}).toString());
        return names;
    }

    /** The editor, the factory lists and the preset manager window of a mode. The editor is put
        in a window only when a test needs to see or click it: its OpenGL view reads from the X
        connection on its own thread, which can hold back the events of the other windows. */
    struct WindowFixture
    {
        explicit WindowFixture (bool showEditor = false)
            : processor (pagetest::makePluginProcessor()),
              lists (processor->getLoudness())
        {
            screengrab::ignoreXErrors();
            if (showEditor)
            {
                window = std::make_unique<editortest::EditorWindow> (*processor);
                editor = window->editor;
                editortest::waitFor ([this] { return editor->isShowing(); }, 5000);
            }
            else
            {
                owned.reset (processor->createEditor());
                editor = dynamic_cast<LoudnessAudioProcessorEditor*> (owned.get());
            }
            testsupport::runPostedMessages();
        }

        ~WindowFixture()
        {
            window.reset();
            owned.reset();
        }

        LoudnessGuiStandard& page() { return editor->getGui()->getPage(); }

        LoudnessPresetManager& openManager (int mode)
        {
            page().openPresetManager (mode);
            auto* holder = page().getManagerWindow (mode);
            editortest::waitFor ([holder] { return holder->isShowing(); }, 5000);
            holder->toFront (true);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
            return holder->getManager();
        }

        juce::Button& button (LoudnessPresetManager& m, const char* name) { return *m.findButton (name); }

        /** Clicks a list row of the manager as a user does. */
        bool clickRow (LoudnessPresetManager& m, int row)
        {
            auto& list = m.getListBox();
            list.scrollToEnsureRowIsOnscreen (row);
            testsupport::runPostedMessages();
            const auto area = list.getRowPosition (row, true);
            return xdriver::clickAt (list.localPointToGlobal (area.getCentre().withX (area.getX() + 40)));
        }

        int rowOf (LoudnessPresetManager& m, const juce::String& name)
        {
            return namesOf (m.getList()).indexOf (name) - m.getHiddenCount();
        }

        std::unique_ptr<LoudnessAudioProcessor> processor;
        ScopedFactoryLists lists;
        std::unique_ptr<editortest::EditorWindow> window;
        std::unique_ptr<juce::AudioProcessorEditor> owned;
        LoudnessAudioProcessorEditor* editor = nullptr;
    };

    /** Types a path into the file chooser in front and confirms it as a user does: the path,
        Return (the chooser goes to the folder and takes the name), Return (the chooser's button).
        False when no chooser came or a key could not be sent. */
    bool typeIntoChooser (const juce::File& file)
    {
        auto* dialog = xdriver::waitForModal<juce::FileChooserDialogBox>();
        if (dialog == nullptr)
            return false;

        juce::TextEditor* nameField = nullptr;
        std::function<void (juce::Component&)> find = [&] (juce::Component& c)
        {
            for (auto* child : c.getChildren())
            {
                if (auto* editor = dynamic_cast<juce::TextEditor*> (child); editor != nullptr && nameField == nullptr
                    && editor->isShowing() && ! editor->isReadOnly())
                    nameField = editor;
                find (*child);
            }
        };
        find (*dialog);

        return nameField != nullptr && xdriver::click (*nameField) && xdriver::key ("ctrl+a")
            && xdriver::type (file.getFullPathName()) && xdriver::key ("Return") && xdriver::key ("Return");
    }

    bool chooseFile (const juce::File& file) { return typeIntoChooser (file) && xdriver::noModal(); }
}

//==============================================================================
TEST (PresetManagerWindow, NamePromptTakesTheTypingAndASaveUnderAListedNameAsksFirst)
{
    WindowFixture f;
    auto& manager = f.openManager (0);
    editortest::screenshot (*manager.getTopLevelComponent(), "preset-manager-window.png");

    // Every text button has the product's body: most of its area differs from the window
    // behind it (bare text changes only the pixels of its letters).
    const auto shot = editortest::screenshot (manager, "preset-manager-buttons.png");
    ASSERT_TRUE (shot.isValid());
    for (auto* name : { "Load", "Edit", "Save", "Delete", "Import", "Export", "Save as Default", "Factory Reset" })
    {
        auto& b = f.button (manager, name);
        const auto area = b.getBoundsInParent();
        const auto behind = shot.getPixelAt (area.getX() - 3, area.getCentreY());
        int differing = 0;
        for (int y = area.getY() + 1; y < area.getBottom() - 1; ++y)
            for (int x = area.getX() + 1; x < area.getRight() - 1; ++x)
                if (xdriver::colourDistance (shot.getPixelAt (x, y), behind) > 6)
                    ++differing;
        const auto share = (double) differing / (double) ((area.getWidth() - 2) * (area.getHeight() - 2));
        EXPECT_GT (share, 0.4) << name << ": the button has no body";
    }

    // A new name typed into the prompt, which has the focus as it opens.
    const auto tightRow = f.rowOf (manager, tightName);
    ASSERT_GE (tightRow, 0);
    const auto tightBefore = manager.getList()[tightRow + manager.getHiddenCount()].clone();
    ASSERT_TRUE (f.clickRow (manager, tightRow));
    ASSERT_TRUE (manager.getListBox().isRowSelected (tightRow));
    ASSERT_TRUE (xdriver::click (f.button (manager, "Save")));

    auto* prompt = xdriver::waitForModal<juce::AlertWindow>();
    ASSERT_NE (prompt, nullptr);
    auto* field = prompt->getTextEditor ("text");
    ASSERT_NE (field, nullptr);
    EXPECT_TRUE (field->hasKeyboardFocus (false)) << "the name field has the keyboard focus";
    EXPECT_EQ (field->getText(), tightName) << "the selected record's name as the default";
    ASSERT_TRUE (xdriver::type ("Tight Mine"));
    EXPECT_EQ (field->getText(), "Tight Mine") << "the typing replaced the selected default";
    editortest::screenshot (*prompt, "preset-name-prompt.png");
    ASSERT_TRUE (xdriver::key ("Return"));
    ASSERT_TRUE (xdriver::noModal());

    auto names = namesOf (manager.getList());
    ASSERT_EQ (names.indexOf ("Tight Mine"), names.indexOf (tightName) + 1) << "inserted after the selection";
    EXPECT_EQ (jsonText (manager.getList()[tightRow + manager.getHiddenCount()]), jsonText (tightBefore));
    EXPECT_TRUE (manager.getListBox().isRowSelected (tightRow + 1));

    // The factory record's name: Return asks before replacing, Escape keeps it as it was.
    ASSERT_TRUE (f.clickRow (manager, tightRow));
    ASSERT_TRUE (xdriver::click (f.button (manager, "Save")));
    ASSERT_NE (xdriver::waitForModal<juce::AlertWindow>(), nullptr);
    ASSERT_TRUE (xdriver::key ("Return"));
    auto* question = xdriver::waitForModal<juce::AlertWindow>();
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getName(), "Replace preset?");
    EXPECT_EQ (question->getTextEditor ("text"), nullptr);
    editortest::screenshot (*question, "preset-replace-question.png");
    ASSERT_TRUE (xdriver::key ("Escape"));
    ASSERT_TRUE (xdriver::noModal());
    EXPECT_EQ (jsonText (manager.getList()[tightRow + manager.getHiddenCount()]), jsonText (tightBefore)) << "nothing replaced";

    // Agreed: the record holds the current values and keeps its category, tags and description.
    f.processor->getLoudness().setFloat (LoudnessPresetParams::findId (1, "attackMs"), 12.5f);
    ASSERT_TRUE (xdriver::click (f.button (manager, "Save")));
    ASSERT_NE (xdriver::waitForModal<juce::AlertWindow>(), nullptr);
    ASSERT_TRUE (xdriver::key ("Return"));
    ASSERT_NE (xdriver::waitForModal<juce::AlertWindow>(), nullptr);
    ASSERT_TRUE (xdriver::key ("Return"));
    ASSERT_TRUE (xdriver::noModal());

    const auto replaced = manager.getList()[tightRow + manager.getHiddenCount()];
    EXPECT_EQ (replaced["name"].toString(), tightName);
    EXPECT_TRUE ((bool) replaced["user"]);
    EXPECT_EQ ((double) replaced["parametersFloat"]["attackMs"], 12.5);
    for (auto* key : { "category", "tags", "description", "categoryOrder" })
        EXPECT_EQ (jsonText (replaced[key]), jsonText (tightBefore[key])) << key;
    EXPECT_FALSE ((bool) replaced["options"]["scaleLookahead"]) << "the new values are stored unscaled";
    EXPECT_EQ (namesOf (manager.getList()).size(), names.size()) << "replaced in place";
}

TEST (PresetManagerWindow, ARoundTripThroughSaveRenameExportDeleteAndImport)
{
    WindowFixture f;
    auto& manager = f.openManager (0);
    const auto folder = juce::File (TERVANE_BUILD_DIR).getChildFile ("librarywindow");
    folder.deleteRecursively();
    folder.createDirectory();
    const auto exported = folder.getChildFile ("round-trip.preset");
    const auto factoryNames = namesOf (factoryPresets());

    // Save under a new typed name, with nothing selected: appended and selected.
    manager.getListBox().deselectAllRows();
    ASSERT_TRUE (xdriver::click (f.button (manager, "Save")));
    ASSERT_NE (xdriver::waitForModal<juce::AlertWindow>(), nullptr);
    ASSERT_TRUE (xdriver::type ("Round Trip") && xdriver::key ("Return") && xdriver::noModal());
    ASSERT_EQ (namesOf (manager.getList()), [&] { auto n = factoryNames; n.add ("Round Trip"); return n; }());

    // Rename: saved again under the new name from the selected record, then the old one deleted
    // after the question.
    ASSERT_TRUE (xdriver::click (f.button (manager, "Save")));
    auto* prompt = xdriver::waitForModal<juce::AlertWindow>();
    ASSERT_NE (prompt, nullptr);
    EXPECT_EQ (prompt->getTextEditorContents ("text"), "Round Trip");
    EXPECT_TRUE (prompt->getTextEditor ("text")->hasKeyboardFocus (false));
    ASSERT_TRUE (xdriver::type ("Round Trip Renamed"));
    EXPECT_EQ (prompt->getTextEditorContents ("text"), "Round Trip Renamed");
    ASSERT_TRUE (xdriver::key ("Return") && xdriver::noModal());
    ASSERT_TRUE (f.clickRow (manager, f.rowOf (manager, "Round Trip")));
    ASSERT_TRUE (xdriver::click (f.button (manager, "Delete")));
    auto* question = xdriver::waitForModal<juce::AlertWindow>();
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getName(), "Delete presets?");
    editortest::screenshot (*question, "preset-delete-question.png");
    ASSERT_TRUE (xdriver::key ("Escape") && xdriver::noModal());
    EXPECT_GE (f.rowOf (manager, "Round Trip"), 0) << "cancelled: still there";
    ASSERT_TRUE (xdriver::click (f.button (manager, "Delete")));
    ASSERT_NE (xdriver::waitForModal<juce::AlertWindow>(), nullptr);
    ASSERT_TRUE (xdriver::key ("Return") && xdriver::noModal());
    EXPECT_LT (f.rowOf (manager, "Round Trip"), 0);

    // Export the renamed record, delete it (confirmed), import it back.
    const auto renamedRow = f.rowOf (manager, "Round Trip Renamed");
    ASSERT_GE (renamedRow, 0);
    const auto renamed = manager.getList()[renamedRow + manager.getHiddenCount()].clone();
    ASSERT_TRUE (f.clickRow (manager, renamedRow));
    ASSERT_TRUE (xdriver::click (f.button (manager, "Export")));
    ASSERT_TRUE (chooseFile (exported));
    ASSERT_TRUE (exported.existsAsFile());
    const auto file = juce::JSON::parse (exported.loadFileAsString());
    ASSERT_TRUE (file.isArray());
    ASSERT_EQ (file.size(), 1);
    EXPECT_EQ (jsonText (file[0]), jsonText (renamed));

    ASSERT_TRUE (f.clickRow (manager, renamedRow));
    ASSERT_TRUE (xdriver::click (f.button (manager, "Delete")));
    ASSERT_NE (xdriver::waitForModal<juce::AlertWindow>(), nullptr);
    ASSERT_TRUE (xdriver::key ("Return") && xdriver::noModal());
    EXPECT_EQ (namesOf (storedPresets()), factoryNames);

    ASSERT_TRUE (xdriver::click (f.button (manager, "Import")));
    ASSERT_TRUE (chooseFile (exported));

    // The settings file holds the factory records as they came, then the imported one.
    const auto stored = storedPresets();
    const auto factory = factoryPresets();
    ASSERT_EQ (stored.size(), factory.size() + 1) << namesOf (stored).joinIntoString ("|");
    for (int i = 0; i < factory.size(); ++i)
        EXPECT_EQ (jsonText (stored[i]), jsonText (factory[i])) << factory[i]["name"].toString();
    EXPECT_EQ (jsonText (stored.getLast()), jsonText (renamed));
}

TEST (PresetManagerWindow, FactoryResetAsksWhenItWouldDropUserRecords)
{
    WindowFixture f;
    auto& manager = f.openManager (0);
    const auto factoryNames = namesOf (factoryPresets());

    // Without user records it acts at once.
    ASSERT_TRUE (xdriver::click (f.button (manager, "Factory Reset")));
    EXPECT_TRUE (xdriver::noModal (500));
    EXPECT_EQ (namesOf (manager.getList()), factoryNames);

    manager.getListBox().deselectAllRows();
    manager.saveWithName ("Keep me");
    ASSERT_TRUE (xdriver::click (f.button (manager, "Factory Reset")));
    auto* question = xdriver::waitForModal<juce::AlertWindow>();
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getName(), "Factory reset?");
    editortest::screenshot (*question, "preset-factory-reset-question.png");
    ASSERT_TRUE (xdriver::key ("Escape") && xdriver::noModal());
    EXPECT_GE (f.rowOf (manager, "Keep me"), 0) << "cancelled: the user record stays";
    EXPECT_GE (namesOf (storedPresets()).indexOf ("Keep me"), 0);

    ASSERT_TRUE (xdriver::click (f.button (manager, "Factory Reset")));
    ASSERT_NE (xdriver::waitForModal<juce::AlertWindow>(), nullptr);
    ASSERT_TRUE (xdriver::key ("Return") && xdriver::noModal());
    EXPECT_EQ (namesOf (manager.getList()), factoryNames);
    EXPECT_EQ (namesOf (storedPresets()), factoryNames);

    // Deleting factory records only asks nothing: a factory reset brings them back.
    ASSERT_TRUE (f.clickRow (manager, 0));
    ASSERT_TRUE (xdriver::click (f.button (manager, "Delete")));
    EXPECT_TRUE (xdriver::noModal (500));
    EXPECT_EQ (namesOf (manager.getList()).size(), factoryNames.size() - 1);
}

//==============================================================================
TEST (PresetsButton, NamesTheLoadedFullResetAndCustomSettingsOnceNothingMatches)
{
    WindowFixture f (true);
    auto& page = f.page();
    page.selectedTabs[LoudnessGuiStandard::mainTabs] = 0;
    page.updateLayout();
    testsupport::runPostedMessages();
    ASSERT_NE (page.presetsButton, nullptr);

    ASSERT_TRUE (xdriver::click (*page.presetsButton));
    auto* browser = page.getPresetBrowser();
    ASSERT_TRUE (editortest::waitFor ([browser] { return browser->isShowing(); }, 5000));
    ASSERT_TRUE (xdriver::click (browser->getFullResetButton()));
    testsupport::runMessagesUntil ([&] { return page.presetsButton->getButtonText() == "Full Reset"; }, 3000);
    EXPECT_EQ (page.presetsButton->getButtonText(), "Full Reset");
    EXPECT_EQ (page.getSelectedPresetId(), 1);

    // It stays while the values stand; an edit that matches no record reads "Custom Settings".
    page.syncGui();
    EXPECT_EQ (page.presetsButton->getButtonText(), "Full Reset");
    auto& engine = f.processor->getLoudness();
    engine.setFloat (LoudnessPresetParams::findId (1, "attackMs"), 1.25f);
    engine.setFloat (LoudnessPresetParams::findId (1, "releaseMs"), 3.75f);
    page.syncGui();
    testsupport::runPostedMessages();
    const auto match = static_cast<LoudnessPresets<0>&> (engine).findMatchingIndex();
    EXPECT_EQ (page.presetsButton->getButtonText(), match == 0 ? juce::String ("Custom Settings") : page.presetSelectorBox->getItemText (match - 1));
    EXPECT_EQ (match, 0) << "no record holds these values";
}

//==============================================================================
TEST (ThemePage, EachColourSwatchShowsItsColour)
{
    WindowFixture f (true);
    auto& page = f.page();
    page.selectedTabs[LoudnessGuiStandard::mainTabs] = 4;
    page.updateLayout();
    testsupport::runPostedMessages();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    // A frame drawn since the page showed (on a loaded machine 300 ms may not have brought one).
    for (int i = 0; i < 2; ++i)
        f.editor->renderFrameAndWait (5000);

    const auto editorShot = editortest::screenshot (*f.editor, "page-theme-swatches.png");
    ASSERT_TRUE (editorShot.isValid());
    auto* theme = page.theme;
    ASSERT_NE (theme, nullptr);

    std::vector<juce::Colour> shown;
    for (int i = 0; i < 4; ++i)
    {
        auto* picker = dynamic_cast<LoudnessColourPickerButton*> (page.colourPickers[(size_t) i].get());
        ASSERT_NE (picker, nullptr);
        ASSERT_TRUE (picker->isShowing()) << i;
        const auto centre = f.editor->getLocalPoint (picker, picker->getLocalBounds().getCentre());
        const auto pixel = editorShot.getPixelAt (centre.x, centre.y);
        EXPECT_LE (xdriver::colourDistance (pixel, theme->getColour (i)), 12) << "swatch " << i << " shows "
            << pixel.toDisplayString (false) << ", the colour is " << theme->getColour (i).toDisplayString (false);
        shown.push_back (pixel);
    }
    EXPECT_GT (xdriver::colourDistance (shown[0], shown[2]), 24) << "source and target swatches differ";

    // A colour edit reaches its swatch.
    f.processor->getLoudness().setFloat (LoudnessPresetParams::findId (1, "targetR"), 255.0f);
    f.processor->getLoudness().setFloat (LoudnessPresetParams::findId (1, "targetG"), 0.0f);
    f.processor->getLoudness().setFloat (LoudnessPresetParams::findId (1, "targetB"), 0.0f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (400);
    page.syncGui();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    auto& target = *page.colourPickers[2];
    const auto again = editortest::screenshot (target, "theme-target-swatch-red.png");
    ASSERT_TRUE (again.isValid());
    const auto centre = again.getPixelAt (again.getWidth() / 2, again.getHeight() / 2);
    EXPECT_LE (xdriver::colourDistance (centre, theme->getColour (2)), 12) << centre.toDisplayString (false);
}

// In dark mode a click on a colour picker asks first: the warning wears the theme (its own
// look-and-feel, the UI font, captions sized for it) and opens inside the editor's window with
// its icon whole; OK leaves dark mode and opens the colour selector.
TEST (ThemePage, DarkModeWarningWearsTheThemeInsideTheWindow)
{
    WindowFixture f (true);
    auto& page = f.page();
    auto& engine = f.processor->getLoudness();
    engine.setBool (paramIds::bools::preferDark, true);
    page.selectedTabs[LoudnessGuiStandard::mainTabs] = 4;
    page.updateLayout();
    testsupport::runPostedMessages();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

    auto& picker = *page.colourPickers[2];
    ASSERT_TRUE (picker.isShowing());
    ASSERT_TRUE (xdriver::click (picker));
    auto* warning = xdriver::waitForModal<juce::AlertWindow>();
    ASSERT_NE (warning, nullptr);
    EXPECT_EQ (warning->getName(), "Dark mode warning");
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    const auto shot = editortest::screenshot (*warning, "theme-dark-mode-warning.png");
    ASSERT_TRUE (shot.isValid());

    EXPECT_NE (dynamic_cast<PluginLookAndFeel*> (&warning->getLookAndFeel()), nullptr) << "JUCE's look-and-feel";
    const auto window = f.editor->getTopLevelComponent()->getScreenBounds();
    EXPECT_TRUE (window.contains (warning->getScreenBounds()))
        << warning->getScreenBounds().toString() << " is not inside " << window.toString();
    const auto embeddedName = page.theme->getUiFont (14.0f).getTypefacePtr()->getName();
    for (const auto& font : { warning->getLookAndFeel().getAlertWindowTitleFont(), warning->getLookAndFeel().getAlertWindowMessageFont() })
        EXPECT_EQ (font.getTypefacePtr()->getName(), embeddedName);
    int buttons = 0;
    for (auto* child : warning->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
        {
            ++buttons;
            const auto font = warning->getLookAndFeel().getTextButtonFont (*button, button->getHeight());
            EXPECT_EQ (font.getTypefacePtr()->getName(), embeddedName);
            EXPECT_GE (button->getWidth(), (int) font.getStringWidthFloat (button->getButtonText()) + 8) << button->getButtonText();
        }
    EXPECT_EQ (buttons, 2);

    // The box is in the theme's background, and its icon's column keeps a margin of it to the left
    // and at the top: the icon is not cut by the box's edge.
    const auto background = warning->findColour (juce::AlertWindow::backgroundColourId);
    for (auto p : { juce::Point<int> (4, 4), juce::Point<int> (6, 40), juce::Point<int> (40, 6) })
        EXPECT_LE (xdriver::colourDistance (shot.getPixelAt (p.x, p.y), background), 12) << p.toString();

    // OK: dark mode goes, the colour selector opens.
    ASSERT_TRUE (xdriver::key ("Return"));
    EXPECT_TRUE (editortest::waitFor ([&] { return ! engine.getBool (paramIds::bools::preferDark); }, 3000));
    EXPECT_TRUE (editortest::waitFor ([&]
    {
        for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
            if (dynamic_cast<juce::CallOutBox*> (juce::Desktop::getInstance().getComponent (i)) != nullptr)
                return true;
        return false;
    }, 3000)) << "no colour selector";
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* box = dynamic_cast<juce::CallOutBox*> (juce::Desktop::getInstance().getComponent (i)))
        {
            editortest::screenshot (*box, "theme-colour-selector.png");
            box->dismiss();
        }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
}

//==============================================================================
TEST (SnapshotExport, WritesADocumentWithoutSavedSnapshotAndReportsAFailedWrite)
{
    WindowFixture f;
    auto& page = f.page();
    auto& engine = f.processor->getLoudness();
    const auto folder = juce::File (TERVANE_BUILD_DIR).getChildFile ("librarywindow-snapshots");
    folder.deleteRecursively();
    folder.createDirectory();

    // No snapshot saved for Target: the "Export snapshot ..." item's action still writes a file.
    const auto file = folder.getChildFile ("target.xml");
    engine.exportSnapshot (loudness_memory::Target, &page);
    ASSERT_TRUE (chooseFile (file));
    ASSERT_TRUE (file.existsAsFile());
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Snapshots");
    EXPECT_EQ (xml->getStringAttribute ("measurementType"), "Target");

    // A place that cannot be written (a file system that takes no files, also for root): the
    // user is told, with the file's path.
    const juce::File blocked ("/proc/tervane-snapshot.xml");
    engine.exportSnapshot (loudness_memory::Target, &page);
    ASSERT_TRUE (typeIntoChooser (blocked));

    auto* message = xdriver::waitForModal<juce::AlertWindow>();
    ASSERT_NE (message, nullptr) << "a failed write is reported";
    EXPECT_EQ (message->getName(), "Export snapshot failed");
    editortest::screenshot (*message, "snapshot-export-failed.png");
    ASSERT_TRUE (xdriver::key ("Return") && xdriver::noModal());
    EXPECT_FALSE (blocked.exists());
}
