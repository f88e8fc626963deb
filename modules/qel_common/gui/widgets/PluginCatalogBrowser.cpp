/*
 * Runs an overlay panel in which the user picks a catalog item by category and search text.
 * Opening it stores the options and callbacks, rebuilds the category list from the items, then
 * filters them into filteredRows, whose entries are indices into items. Row painting, selection,
 * hover and the details area all go through that index list, so it must be rebuilt whenever items
 * changes. Selection and hover changes refresh the footer buttons and the details. Choosing an
 * item or running an action copies what it needs, closes the browser, and calls the owner's
 * callback last.
 */
namespace qel
{

namespace
{
    // Keys held with shift, ctrl or alt do not match, so shift + Down in the search field still
    // reaches the text editor.
    bool plainKey (const juce::KeyPress& key, int keyCode)
    {
        const auto mods = key.getModifiers();
        return key.getKeyCode() == keyCode && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown();
    }

    juce::uint8 alphaOf (float fraction)
    {
        // Converts an opacity of 0 to 1 into 0 to 255: 0.2 gives 51, and 0.14 gives 35.7, rounded
        // to 36.
        return (juce::uint8) juce::roundToInt (fraction * 255.0f);
    }
}

//==============================================================================
class PluginCatalogBrowser::SearchEditor : public PluginPlainTextEditor
{
public:
    explicit SearchEditor (PluginCatalogBrowser& b) : browser (b) {}

    // Takes Escape and the plain up and down keys before the editor sees them, so the user can
    // walk the item list while the focus and caret stay in the search field.
    bool keyPressed (const juce::KeyPress& key) override
    {
        if (plainKey (key, juce::KeyPress::escapeKey))
        {
            browser.closeBrowser();
            return true;
        }

        if (plainKey (key, juce::KeyPress::upKey) || plainKey (key, juce::KeyPress::downKey))
        {
            browser.moveSelection (key.getKeyCode() == juce::KeyPress::upKey ? -1 : 1);
            return true;
        }

        return PluginPlainTextEditor::keyPressed (key);
    }

    /** Empties the field and its undo history (setText clears the history only on a change). */
    void clearTextAndHistory()
    {
        // The space makes the second call a real change even when the field is already empty.
        // Passing false sends no change message, so refilter() does not run on the old items.
        setText (" ", false);
        setText ({}, false);
    }

private:
    PluginCatalogBrowser& browser;
};

class PluginCatalogBrowser::CategoryListModel : public juce::ListBoxModel
{
public:
    explicit CategoryListModel (PluginCatalogBrowser& b) : browser (b) {}

    int getNumRows() override { return (int) browser.categories.size(); }

    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override
    {
        browser.paintCategoryRow (g, row, width, height, selected);
    }

    void selectedRowsChanged (int lastRowSelected) override
    {
        // Clearing the selection reports -1, which keeps the present category. The comparison
        // stops rebuildCategories() from causing a second refilter, because it sets
        // selectedCategory before it selects the row.
        if (lastRowSelected >= 0 && lastRowSelected != browser.selectedCategory)
        {
            browser.selectedCategory = lastRowSelected;
            browser.refilter();
        }
    }

private:
    PluginCatalogBrowser& browser;
};

class PluginCatalogBrowser::ItemListModel : public juce::ListBoxModel
{
public:
    explicit ItemListModel (PluginCatalogBrowser& b) : browser (b) {}

    // Row numbers in this model are positions in filteredRows, not in items.
    int getNumRows() override { return (int) browser.filteredRows.size(); }

    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override
    {
        browser.paintItemRow (g, row, width, height, selected);
    }

    void listBoxItemClicked (int row, const juce::MouseEvent&) override
    {
        if (row < 0 || row >= getNumRows())
            return;

        // openSelectedItem() reads the list's selection, so the clicked row must be selected
        // before it is opened.
        browser.itemList.selectRow (row);

        if (browser.options.openOnSingleClick)
            browser.openSelectedItem (true);
    }

    // When a single click has already opened the item, closeBrowser() has cleared onItemChosen, so
    // the double-click that follows does nothing unless show() has run again.
    void listBoxItemDoubleClicked (int, const juce::MouseEvent&) override { browser.openSelectedItem (true); }
    void returnKeyPressed (int) override { browser.openSelectedItem (true); }
    // The buttons and the details text depend on the selected item, so both are refreshed here.
    void selectedRowsChanged (int) override { browser.updateFooter(); }

private:
    PluginCatalogBrowser& browser;
};

class PluginCatalogBrowser::ItemHoverTracker : public juce::MouseListener
{
public:
    explicit ItemHoverTracker (PluginCatalogBrowser& b) : browser (b) {}

    void mouseMove (const juce::MouseEvent& e) override
    {
        if (! browser.options.trackHover)
            return;

        auto& list = browser.itemList;
        // Events come from the row components inside the list as well as from the list, so the
        // position is converted to list coordinates first.
        const auto p = e.getEventRelativeTo (&list).getPosition();
        auto row = list.getLocalBounds().contains (p) ? list.getRowContainingPosition (p.x, p.y) : -1;

        // A position past the last row counts as no hover.
        if (row >= list.getModel()->getNumRows())
            row = -1;

        browser.setHoveredItem (row);
    }

    void mouseExit (const juce::MouseEvent& e) override
    {
        if (! browser.options.trackHover)
            return;

        auto& list = browser.itemList;

        // An exit is also reported when the pointer passes from one row component to another. The
        // hover is cleared just when the pointer has left the list itself, which avoids a flicker
        // between rows.
        if (! list.getLocalBounds().contains (e.getEventRelativeTo (&list).getPosition()))
            browser.setHoveredItem (-1);
    }

private:
    PluginCatalogBrowser& browser;
};

//==============================================================================
PluginCatalogBrowser::PluginCatalogBrowser()
    : searchFieldOwner (std::make_unique<SearchEditor> (*this)),
      searchField (*searchFieldOwner),
      categoryModel (std::make_unique<CategoryListModel> (*this)),
      itemModel (std::make_unique<ItemListModel> (*this)),
      categoryList ("Catalog categories", categoryModel.get()),
      itemList ("Catalog items", itemModel.get()),
      hoverTracker (std::make_unique<ItemHoverTracker> (*this))
{
    // Both lists are see-through so that the panel drawn by paint() shows behind their rows.
    categoryList.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    itemList.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);

    searchField.onTextChange = [this] { refilter(); };
    searchField.onReturnKey = [this] { openSelectedItem (true); };
    searchField.onEscapeKey = [this] { closeBrowser(); };

    openButton.onClick = [this] { openSelectedItem (true); };
    footerActionButton.setComponentID ("footer-action");
    footerActionButton.setVisible (false);
    footerActionButton.onClick = [this] { runFooterAction(); };
    manageButton.onClick = [this] { showActionMenu(); };

    closeButton.setButtonText (getIconGlyph ("<close>"));
    closeButton.getProperties().set ("themed", true);
    closeButton.getProperties().set ("symbolic", true);
    closeButton.setTooltip ("Close browser");
    closeButton.onClick = [this] { closeBrowser(); };

    for (auto* c : std::initializer_list<juce::Component*> { &searchField, &categoryList, &itemList, &openButton, &manageButton, &closeButton })
        addAndMakeVisible (c);

    // Added without being made visible; updateFooter() shows it when the owner's actions include
    // the one named by footerActionId.
    addChildComponent (footerActionButton);

    // Passing true also delivers events from nested children. Without it, moves over the row
    // components would not reach the tracker.
    itemList.addMouseListener (hoverTracker.get(), true);

    setWantsKeyboardFocus (true);
    // The browser takes clicks on its own area too, so a click beside the panel reaches
    // mouseDown() and closes it.
    setInterceptsMouseClicks (true, true);
    setVisible (false);
}

PluginCatalogBrowser::~PluginCatalogBrowser()
{
    // The list holds a plain pointer to the tracker, so it is unregistered before the members are
    // destroyed.
    itemList.removeMouseListener (hoverTracker.get());
}

//==============================================================================
void PluginCatalogBrowser::show (const Options& newOptions, std::vector<Item> newItems, const juce::String& newSelectedId,
                                 ChosenCallback chosen, ActionsCallback actions, ActionCallback action, ClosedCallback closed)
{
    // Options and callbacks are stored before setItems(), because that call ends in
    // updateFooter(), which reads the options and calls getActions.
    options = newOptions;
    onItemChosen = std::move (chosen);
    getActions = std::move (actions);
    onAction = std::move (action);
    onClosed = std::move (closed);

    setName (options.title.isNotEmpty() ? options.title : juce::String ("Catalog browser"));
    searchField.setTextToShowWhenEmpty (options.searchHint, searchField.findColour (juce::TextEditor::textColourId).withAlpha ((juce::uint8) 0x8C));

    openButton.setButtonText (options.openText);
    // With single-click opening, a click on the row does this button's work, so the button is
    // hidden.
    openButton.setVisible (onItemChosen != nullptr && ! options.openOnSingleClick);
    manageButton.setVisible (getActions != nullptr);

    categoryList.setRowHeight (std::max (1, options.categoryRowHeight));
    itemList.setRowHeight (std::max (1, options.itemRowHeight));

    // Cleared before setItems(), so the new items are filtered with an empty query.
    searchFieldOwner->clearTextAndHistory();

    // setItems() remembers the category at this index by name, so index 0 makes each opening start
    // at "All".
    selectedCategory = 0;
    hoveredRow = -1;

    setItems (std::move (newItems), newSelectedId);

    // The component has to be visible before the search field can take the keyboard focus below.
    setVisible (true);
    toFront (false);
    // Called directly because new options can change the layout while the component keeps its
    // size, in which case JUCE would not call it.
    resized();
    searchField.grabKeyboardFocus();
    searchField.moveCaretToEnd();
    repaint();
}

void PluginCatalogBrowser::closeBrowser()
{
    // The callback is moved to a local and called last. It may therefore call show() again without
    // its new callbacks being cleared by the lines below.
    auto closed = std::move (onClosed);
    // A moved-from std::function has an unspecified value, so it is emptied explicitly.
    onClosed = nullptr;
    const auto wasVisible = isVisible();

    setVisible (false);
    onItemChosen = nullptr;
    getActions = nullptr;
    onAction = nullptr;

    // Closing a browser that is already hidden drops the callback without calling it.
    if (wasVisible && closed)
        closed();
}

void PluginCatalogBrowser::setItems (std::vector<Item> newItems, const juce::String& newSelectedId)
{
    // The category is remembered by name because its index can shift when the list is rebuilt. On
    // the first call the list is empty and so is the name, which leads to index 0.
    const auto remembered = juce::isPositiveAndBelow (selectedCategory, (int) categories.size())
                                ? categories[(size_t) selectedCategory].name
                                : juce::String();

    items = std::move (newItems);
    selectedId = newSelectedId;
    rebuildCategories (remembered);
    refilter();
}

// Gives the name an item is filed under: its group, else its category, else a fixed fallback. A
// blank group counts as missing, so group "  " with category "Dynamics" gives "Dynamics". The
// category list and the filter both use this method and so agree on names.
juce::String PluginCatalogBrowser::categoryOf (const Item& item)
{
    if (auto g = item.group.trim(); g.isNotEmpty())
        return g;

    if (auto c = item.category.trim(); c.isNotEmpty())
        return c;

    return "Uncategorized";
}

void PluginCatalogBrowser::rebuildCategories (const juce::String& rememberedName)
{
    categories.clear();
    // "All" must stay at index 0, which refilter() treats as no filter. The search and the sort
    // below both start one past it.
    categories.push_back ({ "All", std::numeric_limits<int>::min() });

    for (const auto& item : items)
    {
        const auto name = categoryOf (item);
        auto it = std::find_if (categories.begin() + 1, categories.end(), [&] (const Category& c) { return c.name == name; });

        // A category takes the smallest groupOrder among its items: orders 5 and 2 place it at 2.
        if (it != categories.end())
            it->order = std::min (it->order, item.groupOrder);
        else
            categories.push_back ({ name, item.groupOrder });
    }

    // Sorts by order, then by name ignoring case. Names that still tie keep the order in which the
    // items first brought them in.
    std::stable_sort (categories.begin() + 1, categories.end(), [] (const Category& a, const Category& b)
    {
        if (a.order != b.order)
            return a.order < b.order;

        return a.name.toUpperCase().compare (b.name.toUpperCase()) < 0;
    });

    // If the remembered name is gone, the selection falls back to "All".
    selectedCategory = 0;

    for (size_t i = 0; i < categories.size(); ++i)
        if (categories[i].name == rememberedName)
        {
            selectedCategory = (int) i;
            break;
        }

    // The list has to learn the new row count before a row is selected. selectedCategory is
    // already set, so the selection does not refilter; the caller does that.
    categoryList.updateContent();
    categoryList.selectRow (selectedCategory, true, true);
}

void PluginCatalogBrowser::setSelectedCategoryIndex (int index)
{
    // Selecting the row calls selectedRowsChanged() on the category model, which stores the index
    // and refilters.
    categoryList.selectRow (index);
}

// Rebuilds filteredRows from the category and the search text, then restores a selection. Rows
// keep the order of items.
void PluginCatalogBrowser::refilter()
{
    const auto filter = (selectedCategory > 0 && selectedCategory < (int) categories.size())
                            ? categories[(size_t) selectedCategory].name
                            : juce::String();
    const auto query = searchField.getText().trim().toLowerCase();

    filteredRows.clear();
    // The old hover row refers to the previous filter result and could now point at a different
    // item.
    hoveredRow = -1;

    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto& item = items[i];

        if (filter.isNotEmpty() && categoryOf (item) != filter)
            continue;

        if (query.isNotEmpty())
        {
            // The query is matched as one piece of text, not word by word. Since the fields are
            // joined with spaces, "reverb hall" finds an item named "Reverb" in category "Hall".
            const auto text = (item.name + " " + item.category + " " + item.group + " " + item.summary + " " + item.description).toLowerCase();

            if (! text.contains (query))
                continue;
        }

        filteredRows.push_back ((int) i);
    }

    itemList.updateContent();
    // selectedId is the id last given to setItems(), not the row the user moved to later. After
    // each search edit the selection returns to that item if it is listed, else to the first row.
    selectItemById (selectedId);

    if (itemList.getSelectedRow() < 0 && ! filteredRows.empty())
        itemList.selectRow (0);

    // Called even if the selected row number has not changed, because the same row may now show
    // another item and the list would then report no change.
    updateFooter();
}

// Selects the first listed row with this id and scrolls to it, or clears the selection if there is
// none.
void PluginCatalogBrowser::selectItemById (const juce::String& id)
{
    for (size_t row = 0; row < filteredRows.size(); ++row)
        if (items[(size_t) filteredRows[row]].id == id)
        {
            itemList.selectRow ((int) row);
            itemList.scrollToEnsureRowIsOnscreen ((int) row);
            return;
        }

    itemList.deselectAllRows();
}

void PluginCatalogBrowser::moveSelection (int delta)
{
    if (filteredRows.empty())
        return;

    const auto count = (int) filteredRows.size();
    // No selection counts as row 0, so Down then goes to row 1 when there is one.
    const auto current = std::max (0, itemList.getSelectedRow());
    // With 5 rows, moving up from row 0 gives ((5 + 0 - 1) % 5 + 5) % 5 = 4 when wrapping, and
    // stays at 0 otherwise.
    const auto next = options.wrapSelection ? ((count + current + delta) % count + count) % count
                                            : juce::jlimit (0, count - 1, current + delta);

    itemList.selectRow (next);
    itemList.scrollToEnsureRowIsOnscreen (next);
}

// The pointer refers into items, so it must not be kept across setItems(). It is null when nothing
// is selected.
const PluginCatalogBrowser::Item* PluginCatalogBrowser::getSelectedItem() const
{
    const auto row = itemList.getSelectedRow();

    // While refilter() runs, the list can still hold a row from the previous result, hence the
    // range check.
    if (juce::isPositiveAndBelow (row, (int) filteredRows.size()))
        return &items[(size_t) filteredRows[(size_t) row]];

    return nullptr;
}

juce::String PluginCatalogBrowser::getSelectedItemId() const
{
    if (const auto* item = getSelectedItem())
        return item->id;

    return {};
}

void PluginCatalogBrowser::openSelectedItem (bool close)
{
    const auto id = getSelectedItemId();

    // An item with an empty id cannot be opened, as an empty id also stands for no selection.
    if (id.isEmpty() || ! onItemChosen)
        return;

    // closeBrowser() clears onItemChosen, so a copy is kept. The owner's closed callback runs
    // first and the chosen one last, which may then open the browser again.
    auto chosen = onItemChosen;

    if (close)
        closeBrowser();

    chosen (id);
}

//==============================================================================
bool PluginCatalogBrowser::satisfiesSelection (const Action& action) const
{
    return ! action.needsSelection || getSelectedItem() != nullptr;
}

std::vector<PluginCatalogBrowser::Action> PluginCatalogBrowser::fetchActions() const
{
    if (! getActions)
        return {};

    // The owner is asked afresh each time, with an empty id if nothing is selected. This happens
    // on selection and hover changes too, so the callback runs often.
    return getActions (getSelectedItemId());
}

void PluginCatalogBrowser::updateFooter()
{
    const auto actions = fetchActions();
    // Points into the local actions vector, so it must not outlive this call.
    const Action* footer = nullptr;

    if (options.footerActionId.isNotEmpty())
        for (const auto& a : actions)
            if (a.id == options.footerActionId)
            {
                footer = &a;
                break;
            }

    openButton.setEnabled (getSelectedItem() != nullptr && onItemChosen != nullptr);

    // The old state is kept to tell whether the footer needs a new layout, since button widths
    // depend on the text and hidden buttons take no room.
    const auto wasFooterVisible = footerActionButton.isVisible();
    const auto oldFooterText = footerActionButton.getButtonText();
    const auto wasManageVisible = manageButton.isVisible();

    footerActionButton.setVisible (footer != nullptr);
    footerActionButton.setButtonText (footer != nullptr ? footer->text : juce::String());
    footerActionButton.setTooltip (footer != nullptr ? footer->tooltip : juce::String());
    footerActionButton.setEnabled (footer != nullptr && footer->enabled && satisfiesSelection (*footer) && onAction != nullptr);

    bool hasOther = false, otherEnabled = false;

    for (const auto& a : actions)
        if (footer == nullptr || a.id != footer->id)
        {
            hasOther = true;
            otherEnabled = otherEnabled || (a.enabled && satisfiesSelection (a));
        }

    // Without a footerActionId, the menu button stays visible even for an empty action list, but
    // disabled. With one, it appears just when there are further actions to put in the menu.
    manageButton.setVisible (getActions != nullptr && (options.footerActionId.isEmpty() || hasOther));
    manageButton.setEnabled (otherEnabled);

    if (wasFooterVisible != footerActionButton.isVisible() || oldFooterText != footerActionButton.getButtonText()
        || wasManageVisible != manageButton.isVisible())
        resized();

    repaint (detailsBounds);
}

void PluginCatalogBrowser::showActionMenu()
{
    const auto actions = fetchActions();
    juce::PopupMenu menu;

    for (size_t i = 0; i < actions.size(); ++i)
    {
        const auto& a = actions[i];

        // This action has its own footer button, so it is left out of the menu.
        if (options.footerActionId.isNotEmpty() && a.id == options.footerActionId)
            continue;

        if (a.separatorBefore)
            menu.addSeparator();

        // Ids start at 1 because JUCE returns 0 for a dismissed menu. They follow the position in
        // actions, so actions[2] has id 3 even if an earlier entry was skipped.
        menu.addItem ((int) i + 1, a.text, a.enabled && satisfiesSelection (a));
    }

    // The menu answers later, when the browser may be gone, so the lambda holds a SafePointer. It
    // also copies actions, so the result indexes the same list the menu was built from.
    juce::Component::SafePointer<PluginCatalogBrowser> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&manageButton),
                        [safe, actions] (int result)
                        {
                            if (safe != nullptr && result >= 1 && result <= (int) actions.size())
                                safe->runAction (actions[(size_t) result - 1]);
                        });
}

void PluginCatalogBrowser::runFooterAction()
{
    // Fetches the actions again, so the click acts on their present state and not on that of the
    // last footer update.
    for (const auto& a : fetchActions())
        if (a.id == options.footerActionId)
        {
            runAction (a);
            return;
        }
}

void PluginCatalogBrowser::runAction (const Action& action)
{
    // Checked again because the selection may have changed while the menu was open.
    if (! action.enabled || ! satisfiesSelection (action) || ! onAction)
        return;

    // The id, callback and action are copied before closing, because closeBrowser() clears
    // onAction and runs the owner's closed callback, which may change the browser's state.
    const auto id = getSelectedItemId();
    auto callback = onAction;
    const auto actionCopy = action;
    closeBrowser();
    callback (actionCopy, id);
}

//==============================================================================
void PluginCatalogBrowser::setHoveredItem (int row)
{
    auto value = options.trackHover ? row : -1;

    if (! juce::isPositiveAndBelow (value, (int) filteredRows.size()))
        value = -1;

    // Most pointer moves stay within one row; returning here spares a fetch of the actions and a
    // repaint for each of them.
    if (value == hoveredRow)
        return;

    hoveredRow = value;
    updateFooter();
    itemList.repaint();
}

// Handles keys that the focused child has not used, so Escape and Return also work when the focus
// is outside the search field.
bool PluginCatalogBrowser::keyPressed (const juce::KeyPress& key)
{
    if (plainKey (key, juce::KeyPress::escapeKey))
    {
        closeBrowser();
        return true;
    }

    if (plainKey (key, juce::KeyPress::returnKey))
    {
        openSelectedItem (true);
        return true;
    }

    return false;
}

void PluginCatalogBrowser::mouseDown (const juce::MouseEvent& event)
{
    // Child components take their own clicks, so what arrives here is the bare panel, which is
    // ignored, or the area around it, which closes the browser.
    if (! panelBounds.contains (event.getEventRelativeTo (this).getPosition()))
        closeBrowser();
}

//==============================================================================
juce::Rectangle<int> PluginCatalogBrowser::computePanel (int width, int height)
{
    // Leaves a margin of 24 px on each side, and 0 instead of a negative size in a small window.
    const auto w = std::max (width - 48, 0);
    const auto h = std::max (height - 48, 0);
    const auto pw = std::min (w, 620);
    const auto ph = std::min (h, 390);
    // Centres the panel: 1000 x 600 leaves 952 x 552, so the panel is 620 x 390 at x = 476 - 310 +
    // 24 = 190 and y = 276 - 195 + 24 = 105.
    return { w / 2 - pw / 2 + 24, h / 2 - ph / 2 + 24, pw, ph };
}

// Pins the panel to a given rectangle; an empty one goes back to the centred size from
// computePanel().
void PluginCatalogBrowser::setPanelBounds (juce::Rectangle<int> panel)
{
    if (panel == fixedPanel && (panel.isEmpty() || panel == panelBounds))
        return;

    fixedPanel = panel;
    resized();
    repaint();
}

// Cuts strips off the panel in a fixed order: header, bottom accessory, footer, details. The two
// lists share what remains, so changing the order moves the strips.
void PluginCatalogBrowser::resized()
{
    panelBounds = fixedPanel.isEmpty() ? computePanel (getWidth(), getHeight()) : fixedPanel;
    auto content = panelBounds.reduced (8);

    if (content.getWidth() < 0 || content.getHeight() < 0)
        content = content.withSize (std::max (0, content.getWidth()), std::max (0, content.getHeight()));

    // Each cut is capped at the space left, so a very small panel gives empty areas and not
    // negative ones.
    const auto takeGapRight = [] (juce::Rectangle<int>& r, int gap) { r.removeFromRight (std::min (gap, r.getWidth())); };
    const auto takeGapTop = [] (juce::Rectangle<int>& r, int gap) { r.removeFromTop (std::min (gap, r.getHeight())); };
    const auto takeGapBottom = [] (juce::Rectangle<int>& r, int gap) { r.removeFromBottom (std::min (gap, r.getHeight())); };

    auto header = content.removeFromTop (std::min (26, content.getHeight()));
    closeButton.setBounds (header.removeFromRight (std::min (28, header.getWidth())));
    takeGapRight (header, 6);

    // Reset first, so the area is empty when the option is off and keeps nothing from an earlier
    // layout.
    headerAccessoryBounds = {};

    if (options.headerAccessoryWidth > 0)
    {
        headerAccessoryBounds = header.removeFromRight (std::min (options.headerAccessoryWidth, header.getWidth()));
        takeGapRight (header, 6);
    }

    searchField.setBounds (header);
    takeGapTop (content, 8);

    bottomAccessoryBounds = {};

    if (options.bottomAccessoryHeight > 0)
    {
        bottomAccessoryBounds = content.removeFromBottom (std::min (options.bottomAccessoryHeight, content.getHeight()));
        takeGapBottom (content, 6);
    }

    // Placed from the right edge inwards, so the open button is rightmost and the menu button
    // leftmost.
    juce::TextButton* footerButtons[] = { &openButton, &footerActionButton, &manageButton };

    // With no visible button the strip is not cut at all, and its 26 px plus the 6 px gap go to
    // the areas above.
    if (openButton.isVisible() || footerActionButton.isVisible() || manageButton.isVisible())
    {
        auto footer = content.removeFromBottom (std::min (26, content.getHeight()));
        takeGapBottom (content, 6);

        for (auto* button : footerButtons)
        {
            if (! button->isVisible())
            {
                button->setBounds ({});
                continue;
            }

            button->setBounds (footer.removeFromRight (std::min (getPreferredSymbolButtonWidth (*button), footer.getWidth())));
            takeGapRight (footer, 8);
        }
    }
    else
    {
        for (auto* button : footerButtons)
            button->setBounds ({});
    }

    detailsBounds = content.removeFromBottom (std::min (options.detailsHeight, content.getHeight()));
    takeGapBottom (content, 6);

    // The automatic width is a quarter of the content, held to 120 to 170. A 620 px panel has 604
    // px of content, so the categories get 151 and the items 604 - 151 - 8 = 445.
    auto listWidth = options.categoryListWidth > 0 ? options.categoryListWidth
                                                   : juce::jlimit (120, 170, content.getWidth() / 4);
    listWidth = std::min (listWidth, content.getWidth());

    categoryList.setBounds (content.removeFromLeft (listWidth));
    content.removeFromLeft (std::min (8, content.getWidth()));
    itemList.setBounds (content);
}

//==============================================================================
juce::Colour PluginCatalogBrowser::listTextColour (const juce::ListBox& list) const
{
    const auto colour = list.findColour (juce::ListBox::textColourId);
    // A fully transparent list colour counts as not set, and the combo box text colour is used
    // instead.
    return colour.isTransparent() ? findColour (juce::ComboBox::textColourId) : colour;
}

void PluginCatalogBrowser::paint (juce::Graphics& g)
{
    // Fills the whole component, not just the panel, to darken what lies behind it.
    if (options.dimBackground)
        g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x94));

    auto background = findColour (juce::ComboBox::backgroundColourId);
    auto outline = findColour (juce::ComboBox::outlineColourId);
    const auto text = findColour (juce::ComboBox::textColourId);

    if (background.isTransparent())
        background = juce::Colours::black.withAlpha ((juce::uint8) 0xF0);

    if (outline.isTransparent())
        outline = text.withAlpha ((juce::uint8) 0xB2);

    const auto panel = panelBounds.toFloat();
    // The shadow is the panel shape moved down 2 px. It is drawn first, so the panel covers all
    // but its lower edge.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x52));
    g.fillRoundedRectangle (panel.translated (0.0f, 2.0f), 6.0f);
    // withAlpha() replaces the alpha, so the panel is nearly opaque whatever alpha the theme
    // colour had.
    g.setColour (background.withAlpha ((juce::uint8) 0xFA));
    g.fillRoundedRectangle (panel, 6.0f);
    g.setColour (outline.withAlpha ((juce::uint8) 0xF5));
    g.drawRoundedRectangle (panel.reduced (0.75f), 6.0f, 1.0f);
    g.setColour (text.withAlpha ((juce::uint8) 0x3D));
    g.drawRoundedRectangle (panel.reduced (2.0f), 4.0f, 1.0f);

    // Details: the hovered item while hover tracking, else the selected one.
    const Item* described = nullptr;

    // Just the description follows the pointer; the buttons still act on the selected item.
    if (options.trackHover && juce::isPositiveAndBelow (hoveredRow, (int) filteredRows.size()))
        described = &items[(size_t) filteredRows[(size_t) hoveredRow]];
    else
        described = getSelectedItem();

    juce::Graphics::ScopedSaveState save (g);
    // Keeps the text inside the details area; the saved state restores the clip at the end of the
    // method.
    g.reduceClipRegion (detailsBounds);
    g.setColour (text.withAlpha ((juce::uint8) 0xE6));
    g.setFont (rowFont);
    const auto area = juce::Rectangle<int> (detailsBounds.getX() + 8, detailsBounds.getY() + 3,
                                            detailsBounds.getWidth() - 16, detailsBounds.getHeight() - 6);

    if (described != nullptr)
    {
        // A copy, so appending the summary leaves the item unchanged.
        auto lineOne = described->category;

        if (described->summary.isNotEmpty())
            lineOne << "  |  " << described->summary;

        auto rest = area;
        const auto first = rest.removeFromTop (std::min (14, rest.getHeight()));
        g.drawText (lineOne, first, juce::Justification::topLeft, true);
        // Uses the name when there is no description. The text takes up to three lines, and a
        // scale of 1.0 keeps it from being squeezed.
        g.drawFittedText (described->description.isNotEmpty() ? described->description : described->name,
                          rest, juce::Justification::topLeft, 3, 1.0f);
    }
    else
    {
        g.drawText (options.emptyText, area, juce::Justification::centredLeft, true);
    }
}

void PluginCatalogBrowser::paintCategoryRow (juce::Graphics& g, int row, int width, int height, bool selected)
{
    // JUCE may ask for a row past the end of the list, so the index is checked first.
    if (! juce::isPositiveAndBelow (row, (int) categories.size()))
        return;

    const auto colour = listTextColour (categoryList);

    if (selected)
    {
        g.setColour (colour.withAlpha ((juce::uint8) 0x2E));
        g.fillRoundedRectangle (2.0f, 2.0f, (float) width - 4.0f, (float) height - 4.0f, 4.0f);
        g.setColour (colour);
        g.setFont (rowFont);
        // Uses the same text area as the plain version below, so a name does not shift when its
        // row is selected.
        drawBoldText (g, categories[(size_t) row].name, juce::Rectangle<int> (8, 0, width - 12, height).toFloat(),
                      juce::Justification::centredLeft, true);
        return;
    }

    g.setColour (colour.withAlpha ((juce::uint8) 0xD1));
    g.setFont (rowFont);
    g.drawText (categories[(size_t) row].name, 8, 0, width - 12, height, juce::Justification::centredLeft, true);
}

void PluginCatalogBrowser::paintItemRow (juce::Graphics& g, int row, int width, int height, bool selected)
{
    if (! juce::isPositiveAndBelow (row, (int) filteredRows.size()))
        return;

    const auto& item = items[(size_t) filteredRows[(size_t) row]];
    const auto colour = listTextColour (itemList);
    const auto hovered = row == hoveredRow;

    // Selection comes before the current mark, and that before hover, so hovering over a selected
    // row does not change its highlight.
    float highlight = 0.0f;

    if (selected)
        highlight = 0.2f;
    else if (item.current)
        highlight = hovered ? 0.14f : 0.11f;
    else if (hovered)
        highlight = 0.14f;

    if (highlight > 0.0f)
    {
        g.setColour (colour.withAlpha (alphaOf (highlight)));
        g.fillRoundedRectangle (2.0f, 2.0f, (float) width - 4.0f, (float) height - 4.0f, 4.0f);
    }

    // Line one takes at most 17 px and line two the rest. A 40 px row gives 17 and 40 - 6 - 17 =
    // 17; a 20 px row gives 14 and 0, so the second line vanishes.
    const auto lineOneHeight = std::min (height - 6, 17);
    g.setFont (nameFont);
    g.setColour (item.current ? colour : colour.withAlpha ((juce::uint8) 0xEB));
    if (item.current)
        drawBoldText (g, item.name, juce::Rectangle<int> (8, 3, width - 16, lineOneHeight).toFloat(), juce::Justification::centredLeft, true);
    else
        g.drawText (item.name, 8, 3, width - 16, lineOneHeight, juce::Justification::centredLeft, true);

    auto lineTwo = item.category;

    if (item.summary.isNotEmpty())
        lineTwo << "  |  " << item.summary;

    g.setFont (smallFont);
    g.setColour (colour.withAlpha ((juce::uint8) 0x94));
    g.drawText (lineTwo, 8, 3 + lineOneHeight, width - 16, height - 6 - lineOneHeight, juce::Justification::centredLeft, true);
}

} // namespace qel
