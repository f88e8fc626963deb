// The catalogue browser: categories, filtering, selection, footer and actions, close paths and
// the panel geometry.

#include <JuceHeader.h>
#include <gtest/gtest.h>

using namespace qel;
using Browser = PluginCatalogBrowser;

namespace
{
    // Builds one catalogue entry from positional arguments. Everything after category has a
    // default, so a test passes just the fields its rule depends on; an omitted group is an empty
    // string and an omitted order is 0.
    Browser::Item item (juce::String id, juce::String name, juce::String category, juce::String group = {},
                        int order = 0, juce::String summary = {}, juce::String description = {})
    {
        Browser::Item i;
        i.id = id;
        i.name = name;
        i.category = category;
        i.group = group;
        i.groupOrder = order;
        i.summary = summary;
        i.description = description;
        return i;
    }

    // Collects the names in the order the browser lists them, so one comparison checks grouping
    // and sorting together, including the leading "All".
    std::vector<juce::String> categoryNames (const Browser& b)
    {
        std::vector<juce::String> names;
        for (const auto& c : b.getCategories())
            names.push_back (c.name);
        return names;
    }

    // The search field reports text changes through a posted message.
    void typeQuery (Browser& b, const juce::String& text)
    {
        // The second argument asks the editor to send a text change message; without it the
        // browser would not hear of the new text.
        b.getSearchField().setText (text, true);
        // Runs the message loop for 30 ms so the posted change is handled before the caller reads
        // the rows. Without this the checks would still see the rows of the previous query.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    }

    // Turns the filtered rows into ids. Each row is an index into getItems(), not a position in
    // the filtered list, so it has to be looked up there.
    std::vector<juce::String> filteredIds (const Browser& b)
    {
        std::vector<juce::String> ids;
        for (auto row : b.getFilteredRows())
            ids.push_back (b.getItems()[(size_t) row].id);
        return ids;
    }

    // Hosts a browser in an 800 by 600 parent and records what its callbacks report. The records
    // are not cleared between calls to show, so a test that opens the browser twice compares
    // running totals. The callbacks capture this, so a harness must stay where it was built while
    // its browser can still call them.
    struct Harness
    {
        // Declared before the browser so that it is destroyed after it; the child leaves its
        // parent while the parent still exists.
        juce::Component parent;
        Browser browser;
        std::vector<juce::String> chosen;
        std::vector<std::pair<juce::String, juce::String>> ran;
        int closed = 0;

        Harness()
        {
            parent.setSize (800, 600);
            // Adds the browser without making it visible, which leaves that to show and lets the
            // tests check visibility as a result of opening.
            parent.addChildComponent (browser);
            browser.setBounds (parent.getLocalBounds());
        }

        // Takes the items by value, so a test can pass the same vector several times even though
        // this call moves its own copy into the browser.
        void show (std::vector<Browser::Item> items, juce::String selected = {}, Browser::Options options = {},
                   Browser::ActionsCallback actions = {})
        {
            browser.show (options, std::move (items), selected,
                          [this] (const juce::String& id) { chosen.push_back (id); },
                          std::move (actions),
                          [this] (const Browser::Action& a, const juce::String& id) { ran.emplace_back (a.id, id); },
                          [this] { ++closed; });
        }
    };
}

TEST (PluginCatalogBrowser, CategoriesGroupAndSort)
{
    Harness h;
    // Blank and empty categories both end up in "Uncategorized" with order 0. Item 5 has a group,
    // which replaces its category: it forms "User" at -1000 and leaves "Music" at 5. "Zeta" has
    // orders 1 and -3 and takes -3, so it sorts ahead of "Uncategorized".
    h.show ({ item ("1", "Blank", "  ", "   "),
              item ("2", "Nothing", ""),
              item ("3", "Speech", "broadcast", "", 5),
              item ("4", "Music", "Music", "", 5),
              item ("5", "Mine", "Music", "User", -1000),
              item ("6", "Zed", "Zeta", "", 1),
              item ("7", "Later", "Zeta", "", -3) });

    // "All" first; order ascending (the lowest item order wins for a category); equal orders by
    // name ignoring case, so "broadcast" sorts before "Music".
    const std::vector<juce::String> expected { "All", "User", "Zeta", "Uncategorized", "broadcast", "Music" };
    EXPECT_EQ (categoryNames (h.browser), expected);
    // The smallest int keeps "All" in front, since no item order can be lower.
    EXPECT_EQ (h.browser.getCategories()[0].order, std::numeric_limits<int>::min());
}

TEST (PluginCatalogBrowser, FilterMatchesTrimmedLowerCasedQueryAcrossFields)
{
    Harness h;
    h.show ({ item ("a", "Voice", "Speech", "", 0, "Gentle LEVELLING"),
              item ("b", "Drums", "Music", "", 0, "", "punchy"),
              item ("c", "Piano", "Music") });

    // The query matches the summary of item a once its outer spaces are removed and both sides are
    // compared in lower case.
    typeQuery (h.browser, "  levelling ");
    EXPECT_EQ (filteredIds (h.browser), std::vector<juce::String> { "a" });

    // Fields join with one space: "drums music" spans name and category.
    typeQuery (h.browser, "drums music");
    EXPECT_EQ (filteredIds (h.browser), std::vector<juce::String> { "b" });
    // Trimming affects the ends of the query alone. The two inner spaces are kept and cannot match
    // the single space between the joined fields.
    typeQuery (h.browser, "drums  music");
    EXPECT_TRUE (filteredIds (h.browser).empty());

    typeQuery (h.browser, "");
    // Both categories have order 0, so they sort by name: "All" is 0, "Music" 1 and "Speech" 2.
    // With the text cleared, the category decides the rows.
    h.browser.setSelectedCategoryIndex (1); // "Music"
    EXPECT_EQ (filteredIds (h.browser), (std::vector<juce::String> { "b", "c" }));
}

TEST (PluginCatalogBrowser, SelectionFallsBackToTheFirstRowAndMoves)
{
    Harness h;
    std::vector<Browser::Item> items;
    for (int i = 0; i < 5; ++i)
        items.push_back (item (juce::String (i), "Item " + juce::String (i), "C"));

    // An id that is not in the list does not leave the browser without a selection; the first row
    // is taken instead.
    h.show (items, "missing");
    EXPECT_EQ (h.browser.getSelectedItemId(), "0");

    h.browser.moveSelection (-1);
    EXPECT_EQ (h.browser.getSelectedItemId(), "0");
    // Without wrapping the move is clamped to the list: from row 0, a step of 10 stops at row 4,
    // the last of five.
    h.browser.moveSelection (10);
    EXPECT_EQ (h.browser.getSelectedItemId(), "4");

    Browser::Options wrap;
    // With wrapping, one step back from row 0 lands on row 4, and one step forward from row 4
    // returns to row 0.
    wrap.wrapSelection = true;
    h.show (items, "0", wrap);
    h.browser.moveSelection (-1);
    EXPECT_EQ (h.browser.getSelectedItemId(), "4");
    h.browser.moveSelection (1);
    EXPECT_EQ (h.browser.getSelectedItemId(), "0");

    h.show (items, "3");
    EXPECT_EQ (h.browser.getSelectedItemId(), "3");
}

TEST (PluginCatalogBrowser, SetItemsKeepsTheSelectedCategoryWhileItExists)
{
    Harness h;
    h.show ({ item ("1", "A", "One"), item ("2", "B", "Two") });
    // The categories are "All", "One" and "Two", so index 2 is "Two". The assertion below confirms
    // this before the rest of the test relies on it.
    h.browser.setSelectedCategoryIndex (2);
    ASSERT_EQ (h.browser.getCategories()[(size_t) h.browser.getSelectedCategoryIndex()].name, "Two");

    // "Two" is still among the new categories, so it stays selected and the filter shows item 3
    // but not item 4 from "Three".
    h.browser.setItems ({ item ("3", "C", "Two"), item ("4", "D", "Three") }, {});
    EXPECT_EQ (h.browser.getCategories()[(size_t) h.browser.getSelectedCategoryIndex()].name, "Two");
    EXPECT_EQ (filteredIds (h.browser), std::vector<juce::String> { "3" });

    // No new item belongs to "Two", so the selection falls back to index 0, which is "All".
    h.browser.setItems ({ item ("5", "E", "Four") }, {});
    EXPECT_EQ (h.browser.getSelectedCategoryIndex(), 0);
}

TEST (PluginCatalogBrowser, OpenAndClosePathsCallTheOwnerOnce)
{
    Harness h;
    h.show ({ item ("x", "X", "C") }, "x");
    EXPECT_TRUE (h.browser.isVisible());
    EXPECT_TRUE (h.browser.getOpenButton().isVisible());

    // Return opens the selected item and also closes the browser, so both the chosen and the
    // closed callbacks are expected.
    h.browser.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (h.chosen, std::vector<juce::String> { "x" });
    EXPECT_EQ (h.closed, 1);
    EXPECT_FALSE (h.browser.isVisible());

    // A closed browser has no callbacks left.
    h.browser.openSelectedItem (true);
    h.browser.closeBrowser();
    EXPECT_EQ (h.chosen.size(), 1u);
    EXPECT_EQ (h.closed, 1);

    // Showing again installs the callbacks anew. Escape then closes without choosing: closed goes
    // from 1 to 2 while chosen keeps its single entry.
    h.show ({ item ("x", "X", "C") }, "x");
    h.browser.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (h.closed, 2);
    EXPECT_EQ (h.chosen.size(), 1u);

    // A callback that destroys the browser runs after the close.
    auto owner = std::make_unique<Browser>();
    owner->setSize (800, 600);
    bool ran = false;
    // The callback destroys the browser and then still uses id and its captures. Both the running
    // callback and the string must therefore live outside the browser's members, and
    // openSelectedItem must not touch the browser once the callback has returned.
    owner->show ({}, { item ("y", "Y", "C") }, "y",
                 [&] (const juce::String& id) { owner.reset(); ran = id == "y"; }, {}, {}, {});
    owner->openSelectedItem (true);
    EXPECT_TRUE (ran);
    EXPECT_EQ (owner, nullptr);

    Browser::Options single;
    // When one click already opens an item, the separate Open button is hidden.
    single.openOnSingleClick = true;
    h.show ({ item ("x", "X", "C") }, "x", single);
    EXPECT_FALSE (h.browser.getOpenButton().isVisible());
}

TEST (PluginCatalogBrowser, FooterAndActionRules)
{
    Harness h;
    Browser::Options options;
    // Names the action that gets its own footer button; it is matched by id against the list the
    // actions callback returns.
    options.footerActionId = "delete";

    std::vector<Browser::Action> actions;
    Browser::Action del;
    del.id = "delete";
    del.text = "Delete";
    del.needsSelection = true;
    del.tooltip = "Delete the preset";
    actions.push_back (del);

    // The lambda captures the vector by reference, so an action added later in the test is
    // returned the next time the browser asks.
    h.show ({ item ("x", "X", "C") }, "x", options, [&] (const juce::String&) { return actions; });
    EXPECT_TRUE (h.browser.getFooterActionButton().isVisible());
    EXPECT_EQ (h.browser.getFooterActionButton().getButtonText(), "Delete");
    EXPECT_TRUE (h.browser.getFooterActionButton().isEnabled());
    EXPECT_FALSE (h.browser.getManageButton().isVisible()); // only the footer action

    Browser::Action rename;
    rename.id = "rename";
    rename.text = "Rename";
    // A disabled action still makes the manage button appear, but with no enabled action besides
    // the footer one the button is greyed out.
    rename.enabled = false;
    actions.push_back (rename);
    // Changing the vector does not refresh the buttons by itself; this call makes the browser ask
    // for the actions again.
    h.browser.updateFooter();
    EXPECT_TRUE (h.browser.getManageButton().isVisible());
    EXPECT_FALSE (h.browser.getManageButton().isEnabled());

    // Running an action reports its id with the selected item's id and closes the browser, as the
    // checks below show.
    h.browser.runFooterAction();
    ASSERT_EQ (h.ran.size(), 1u);
    EXPECT_EQ (h.ran[0], std::make_pair (juce::String ("delete"), juce::String ("x")));
    EXPECT_FALSE (h.browser.isVisible());

    // Without a selection the action that needs one is disabled and does not run.
    h.show ({}, {}, options, [&] (const juce::String&) { return actions; });
    EXPECT_FALSE (h.browser.getFooterActionButton().isEnabled());
    // Calls the action directly, past the disabled button, to show that runAction checks
    // needsSelection itself. The count stays at 1 from the earlier run.
    h.browser.runAction (del);
    EXPECT_EQ (h.ran.size(), 1u);
}

TEST (PluginCatalogBrowser, PanelGeometry)
{
    // A small window leaves a margin of 24 on each side: 400 - 48 = 352 and 300 - 48 = 252.
    EXPECT_EQ (Browser::computePanel (400, 300), juce::Rectangle<int> (24, 24, 352, 252));
    // A large window caps the panel at 620 by 390 and centres it: (1000 - 620) / 2 = 190 and (800
    // - 390) / 2 = 205.
    EXPECT_EQ (Browser::computePanel (1000, 800), juce::Rectangle<int> (190, 205, 620, 390));
    // A window smaller than its margins gives an empty panel, not a negative size.
    EXPECT_EQ (Browser::computePanel (10, 10), juce::Rectangle<int> (24, 24, 0, 0));

    Harness h;
    Browser::Options options;
    options.headerAccessoryWidth = 92;
    options.bottomAccessoryHeight = 26;
    h.parent.setSize (1000, 800);
    // The harness sets the browser's bounds once, in its constructor, so they must be set again
    // after the parent is resized.
    h.browser.setBounds (h.parent.getLocalBounds());
    h.show ({ item ("x", "X", "C") }, "x", options);

    const auto panel = h.browser.getPanelBounds();
    // With the panel at (190, 205, 620, 390) its right edge is 810, so the button sits at x = 774
    // and y = 213. The header accessory then ends 6 pixels further left, at 768.
    EXPECT_EQ (h.browser.getCloseButton().getBounds(), juce::Rectangle<int> (panel.getRight() - 8 - 28, panel.getY() + 8, 28, 26));
    EXPECT_EQ (h.browser.getHeaderAccessoryBounds().getWidth(), 92);
    EXPECT_EQ (h.browser.getHeaderAccessoryBounds().getRight(), h.browser.getCloseButton().getX() - 6);
    EXPECT_EQ (h.browser.getBottomAccessoryBounds().getBottom(), panel.getBottom() - 8);
    EXPECT_EQ (h.browser.getDetailsBounds().getHeight(), 56);
    EXPECT_EQ (h.browser.getCategoryList().getWidth(), 154);
    EXPECT_EQ (h.browser.getItemList().getX(), h.browser.getCategoryList().getRight() + 8);
    EXPECT_EQ (h.browser.getOpenButton().getRight(), panel.getRight() - 8);
    // The width is compared with the helper's result and not a fixed number, because it depends on
    // the button's own content.
    EXPECT_EQ (h.browser.getOpenButton().getWidth(), getPreferredSymbolButtonWidth (h.browser.getOpenButton()));
}
