// The preset browser: records to catalogue items, stepping through the filtered list, Full Reset,
// the loading preferences, and a picture of it.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "MessageLoop.h"
#include "GalleryOutput.h"

using namespace qel;

namespace
{
    juce::var json (const char* text) { return juce::JSON::parse (juce::String::fromUTF8 (text)); }

    // The text has to be a JSON array, because getArray() gives null for other values and the
    // result is dereferenced at once. The array is copied out since the parsed var that owns it
    // dies with the statement.
    juce::Array<juce::var> listOf (const char* text) { return *json (text).getArray(); }

    /** A page set with a preset selector holding count presets. */
    struct FakePageSet : public LoudnessPresetBrowserHost
    {
        bool hasPresetSelector() const override { return hasSelector; }
        int getSelectedPresetId() const override { return selected; }
        int getNumPresetSelectorItems() const override { return count; }
        void selectPresetById (int id) override
        {
            // Every request is logged, but only an id from 1 to count becomes the selection. With
            // count 6, an id of 7 lands in loads and leaves selected as it was.
            loads.push_back (id);
            if (id >= 1 && id <= count)
                selected = id;
        }
        juce::Component* getPresetsButton() override { return nullptr; }
        juce::Component& getPageSetComponent() override { return component; }
        PluginGlobals* getGlobalSettings() override { return nullptr; }

        bool hasSelector = true;
        int selected = 0, count = 0;
        std::vector<int> loads;
        juce::Component component;
    };

    /** Puts a presets document into the process's documents for the test's lifetime. */
    struct ScopedPresets
    {
        explicit ScopedPresets (const char* listText)
        {
            // The documents are shared by the whole process, so the old value is saved and the new
            // one put in under one lock. The lock ends with the constructor, which leaves the
            // mutex free for the code under test.
            auto& documents = getLoudnessGlobalDocuments();
            const std::lock_guard guard (documents.mutex);
            saved = documents.presets;
            // A DynamicObject is reference counted and the var built from it below takes
            // ownership, so there is no delete.
            auto* object = new juce::DynamicObject();
            object->setProperty ("presets", json (listText));
            documents.presets = juce::var (object);
        }
        // Runs also when an ASSERT leaves the test early, so later tests get the earlier document
        // back.
        ~ScopedPresets()
        {
            auto& documents = getLoudnessGlobalDocuments();
            const std::lock_guard guard (documents.mutex);
            documents.presets = saved;
        }
        // Copying a var shares its object. The earlier document survives here because the
        // constructor installs a new object and does not edit the old one.
        juce::var saved;
    };

    // A preset's id is its position counted from 1, so the Speech records are 2, 3 and 5 and
    // stepping through them has to jump over Music One, which is 4.
    const char* const sixPresets = R"([
        {"name": "Full Reset", "category": "Basics", "categoryOrder": 0},
        {"name": "Speech One", "category": "Speech", "categoryOrder": 1},
        {"name": "Speech Two", "category": "Speech", "categoryOrder": 1},
        {"name": "Music One", "category": "Music", "categoryOrder": 2},
        {"name": "Speech Three", "category": "Speech", "categoryOrder": 1},
        {"name": "Mine", "user": true}
    ])";

    std::vector<juce::String> filteredIds (const PluginCatalogBrowser& b)
    {
        // Filtered rows are indexes into getItems(), not ids, so each is translated through the
        // item table. The filtered order is kept, as the stepping test depends on it.
        std::vector<juce::String> ids;
        for (auto row : b.getFilteredRows())
            ids.push_back (b.getItems()[(size_t) row].id);
        return ids;
    }
}

TEST (PresetBrowser, RecordsBecomeItems)
{
    // An entry that is no object still takes up a place, so the text entry becomes item 8 and
    // Blank order stays 9. The second argument, 3, is the id of the current preset and marks
    // Tagged alone.
    const auto items = LoudnessPresetBrowser::buildItems (listOf (R"([
        {"name": "Full Reset", "category": "  Basics ", "categoryOrder": 0, "description": " Clears everything "},
        {"name": " Spaced ", "user": true, "category": "Speech"},
        {"name": "Tagged", "tags": ["a", " a ", "", "b", "a"], "categoryOrder": "12x"},
        {"name": "Text tags", "tags": "a, b", "categoryOrder": "letters"},
        {"name": "Bool order", "categoryOrder": true},
        {"name": "Float order", "categoryOrder": 3.9},
        {"name": "", "categoryOrder": -2.5},
        "not an object",
        {"name": "Blank order", "categoryOrder": "", "user": 1}
    ])"), 3);

    // Category and group can differ: Spaced keeps the category Speech but is grouped under User,
    // while a user record without a category takes User for both. Categories are trimmed, names
    // are not, and an empty name is replaced by the position, as in Preset 7.
    struct Expected { const char* id; const char* name; const char* category; const char* group; const char* tags; int order; bool current; };
    // A text order is read up to its first non-digit, so "12x" gives 12 and "letters" gives 0,
    // while 3.9 and -2.5 are cut toward zero to 3 and -2. A bool order or a record that is no
    // object gives 100000, and user records get -1000. Tags are trimmed, blanks and repeats
    // dropped, and a tags value that is no array gives none.
    const Expected expected[] = {
        { "1", "Full Reset",  "Basics",        "Basics",        "",     0,      false },
        { "2", " Spaced ",    "Speech",        "User",          "",     -1000,  false },
        { "3", "Tagged",      "Uncategorized", "Uncategorized", "a, b", 12,     true  },
        { "4", "Text tags",   "Uncategorized", "Uncategorized", "",     0,      false },
        { "5", "Bool order",  "Uncategorized", "Uncategorized", "",     100000, false },
        { "6", "Float order", "Uncategorized", "Uncategorized", "",     3,      false },
        { "7", "Preset 7",    "Uncategorized", "Uncategorized", "",     -2,     false },
        { "8", "Preset 8",    "Uncategorized", "Uncategorized", "",     100000, false },
        { "9", "Blank order", "User",          "User",          "",     -1000,  false },
    };

    // This has to end the test on a mismatch, because the loop below runs over items and uses the
    // same index for expected.
    ASSERT_EQ (items.size(), std::size (expected));

    for (size_t i = 0; i < items.size(); ++i)
    {
        SCOPED_TRACE (expected[i].id);
        EXPECT_EQ (items[i].id, expected[i].id);
        EXPECT_EQ (items[i].name, expected[i].name);
        EXPECT_EQ (items[i].category, expected[i].category);
        EXPECT_EQ (items[i].group, expected[i].group);
        EXPECT_EQ (items[i].summary, expected[i].tags);
        EXPECT_EQ (items[i].groupOrder, expected[i].order);
        EXPECT_EQ (items[i].current, expected[i].current);
    }

    EXPECT_EQ (items[0].description, "Clears everything");

    // Ids begin at 1, so a current id of 0 matches no item.
    for (const auto& item : LoudnessPresetBrowser::buildItems (listOf (R"([{"name": "a"}, {"name": "b"}])"), 0))
        EXPECT_FALSE (item.current);

    EXPECT_TRUE (LoudnessPresetBrowser::buildItems ({}, 1).empty());
}

TEST (PresetBrowser, IdsReadAsDecimalIntegers)
{
    // Leading spaces and a sign are accepted, and reading stops at the first character that is no
    // digit. A number too large for int is held at the largest int and does not wrap.
    const std::pair<const char*, int> cases[] = {
        { "12", 12 }, { "  7x", 7 }, { "-3", -3 }, { "+4", 4 }, { "abc", 0 }, { "", 0 },
        { "99999999999999", std::numeric_limits<int>::max() }
    };

    for (const auto& [text, value] : cases)
        EXPECT_EQ (LoudnessPresetBrowser::readDecimal (text), value) << text;
}

TEST (PresetBrowser, StepsThroughTheFilteredListAndWraps)
{
    // Locals are destroyed in reverse order, so the GUI initialiser comes first to outlive the
    // components, and the page set comes before the browser that works on it.
    const juce::ScopedJuceInitialiser_GUI gui;
    const ScopedPresets presets (sixPresets);
    FakePageSet pageSet;
    pageSet.count = 6;
    pageSet.selected = 2;

    LoudnessPresetBrowser browser (pageSet);
    browser.setSize (800, 500);
    browser.showBrowser();

    EXPECT_TRUE (browser.isVisible());
    EXPECT_EQ (browser.getOptions().title, "Presets");
    EXPECT_EQ (browser.getSelectedItemId(), "2");

    // Only the speech presets are listed: 2, 3, 5.
    browser.getSearchField().setText ("speech", true);   // reported through a posted message
    // Gives the posted text change 30 ms to arrive, so that the filter is in place before the rows
    // are read.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    ASSERT_EQ (filteredIds (browser), (std::vector<juce::String> { "2", "3", "5" }));
    browser.selectItemById ("5");

    // Both clicks are queued before either runs, so the second has to start from the preset the
    // first one loaded, not from the selection at the time of the call.
    browser.getNextButton().triggerClick();
    browser.getNextButton().triggerClick();   // pending clicks run on the message loop
    testsupport::runPostedMessages();
    EXPECT_EQ (pageSet.loads, (std::vector<int> { 2, 3 }));  // 5 -> wraps to 2 -> 3

    pageSet.loads.clear();
    // Stepping back from the first filtered row wraps to the last, so 2 leads to 5.
    browser.selectItemById ("2");
    testsupport::click (browser.getPreviousButton());
    EXPECT_EQ (pageSet.loads, (std::vector<int> { 5 }));
    EXPECT_EQ (pageSet.selected, 5);

    // The step leaves the browser open with the loaded preset marked and selected.
    EXPECT_TRUE (browser.isVisible());
    EXPECT_EQ (browser.getSelectedItemId(), "5");
    // Checks the other items too: the marks of the presets loaded on the way have to be gone.
    for (const auto& item : browser.getItems())
        EXPECT_EQ (item.current, item.id == "5") << item.id;
}

TEST (PresetBrowser, FullResetLoadsTheFirstRecordAndCloses)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    // Neither record is called Full Reset, which shows that the button goes by position and asks
    // for id 1.
    const ScopedPresets presets (R"([{"name": "Anything"}, {"name": "Other"}])");

    struct Case { bool hasSelector; int count; std::vector<int> loads; };
    // Without a selector, or with an empty one, the button loads nothing but still closes the
    // browser.
    const Case cases[] = { { true, 2, { 1 } }, { true, 0, {} }, { false, 0, {} } };

    for (const auto& c : cases)
    {
        FakePageSet pageSet;
        pageSet.hasSelector = c.hasSelector;
        pageSet.count = c.count;
        // Starting on preset 2 makes the load of preset 1 a real change.
        pageSet.selected = c.count > 0 ? 2 : 0;

        LoudnessPresetBrowser browser (pageSet);
        browser.setSize (800, 500);
        browser.showBrowser();
        ASSERT_TRUE (browser.isVisible());

        testsupport::click (browser.getFullResetButton());

        EXPECT_EQ (pageSet.loads, c.loads);
        EXPECT_FALSE (browser.isVisible());
    }
}

TEST (PresetBrowser, ChoosingAnItemLoadsItAndNothingSelectedMarksNothing)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const ScopedPresets presets (sixPresets);
    FakePageSet pageSet;
    pageSet.count = 6;

    LoudnessPresetBrowser browser (pageSet);
    browser.setSize (800, 500);
    browser.showBrowser();

    for (const auto& item : browser.getItems())
        EXPECT_FALSE (item.current);

    browser.selectItemById ("4");
    // Opening an item loads it and closes the browser, unlike a step with the arrow buttons, which
    // leaves it open.
    browser.openSelectedItem (true);
    EXPECT_EQ (pageSet.loads, (std::vector<int> { 4 }));
    EXPECT_FALSE (browser.isVisible());
}

TEST (PresetBrowser, TogglesEditTheSharedPreferences)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    auto& settings = getLoudnessUserSettings();
    const auto setAll = [&settings] (bool reset, bool visuals, bool ranges)
    {
        const std::lock_guard guard (settings.mutex);
        settings.resetOnPresetLoad = reset;
        settings.loadPresetVisuals = visuals;
        settings.loadPresetRanges = ranges;
    };

    // Set before the browser is built, because the first toggle checks run without a call to
    // showBrowser(), so construction alone has to pick up the values.
    setAll (false, true, false);
    FakePageSet pageSet;
    LoudnessPresetBrowser browser (pageSet);
    browser.setSize (800, 500);
    EXPECT_FALSE (browser.getResetToggle().getToggleState());
    EXPECT_TRUE (browser.getVisualsToggle().getToggleState());

    testsupport::click (browser.getResetToggle());
    {
        const std::lock_guard guard (settings.mutex);
        EXPECT_TRUE (settings.resetOnPresetLoad);
    }

    // Another instance changed the preferences: showing again picks that up.
    setAll (false, false, true);
    browser.showBrowser();
    EXPECT_FALSE (browser.getResetToggle().getToggleState());
    EXPECT_FALSE (browser.getVisualsToggle().getToggleState());
    EXPECT_TRUE (browser.getRangesToggle().getToggleState());
    setAll (false, false, false);
}

TEST (PresetBrowser, LaysOutItsButtonsAndTogglesAndDrawsAPicture)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const ScopedPresets presets (sixPresets);
    FakePageSet pageSet;
    pageSet.count = 6;
    pageSet.selected = 3;

    LoudnessPresetBrowser browser (pageSet);
    browser.setSize (900, 560);
    browser.showBrowser();

    const auto header = browser.getHeaderAccessoryBounds();
    // Three buttons of 28 and two gaps of 4 add up to 92. Next therefore starts at 28 + 4 = 32,
    // and Full Reset ends flush with the right edge.
    EXPECT_EQ (header.getWidth(), 92);
    EXPECT_EQ (browser.getPreviousButton().getBounds(), header.withWidth (28));
    EXPECT_EQ (browser.getNextButton().getX(), header.getX() + 32);
    EXPECT_EQ (browser.getFullResetButton().getRight(), header.getRight());

    const auto strip = browser.getBottomAccessoryBounds();
    EXPECT_EQ (strip.getHeight(), 26);
    EXPECT_EQ (browser.getResetToggle().getX(), strip.getX() + 4);
    EXPECT_EQ (browser.getVisualsToggle().getX(), browser.getResetToggle().getRight() + 4);
    EXPECT_LE (browser.getRangesToggle().getRight(), strip.getRight());

    // Drawn in the product's look-and-feel, which draws the symbolic buttons with the icon font.
    PluginTheme theme;
    juce::Component backdrop;
    backdrop.setLookAndFeel (theme.getLookAndFeel (1));
    backdrop.setSize (900, 560);
    backdrop.addAndMakeVisible (browser);
    const auto image = backdrop.createComponentSnapshot (backdrop.getLocalBounds());
    EXPECT_TRUE (tervane_test::writePng (image, "preset-browser.png"));
    // The backdrop does not own the browser, and the theme is destroyed before the browser is.
    // Detaching the child and clearing the look-and-feel leaves neither component tied to an
    // object that is going away.
    backdrop.removeChildComponent (&browser);
    backdrop.setLookAndFeel (nullptr);
}
