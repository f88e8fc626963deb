#pragma once

namespace qel
{

/** An overlay for picking one item out of a catalogue: it covers its parent and draws a centred
    panel with a search field, a category list, an item list, a details area and a footer (open,
    one configurable action, and a menu of further actions). Content, texts and callbacks come
    with every show(). Every close, open and action path closes the browser first and then calls
    a copy of the owner's callback, so the callback may destroy the browser. */
class PluginCatalogBrowser : public juce::Component
{
public:
    struct Item
    {
        juce::String id, name, category, group, summary, description;
        int groupOrder = 0;
        bool current = false;
    };

    struct Action
    {
        juce::String id, text;
        bool enabled = true;
        bool needsSelection = false;
        bool separatorBefore = false;
        juce::String tooltip;
    };

    struct Options
    {
        juce::String title;
        juce::String searchHint { "Search" };
        juce::String openText { "Open" };
        juce::String emptyText { "No matching items" };
        bool openOnSingleClick = false;
        bool wrapSelection = false;
        bool dimBackground = true;
        bool trackHover = false;
        int categoryRowHeight = 24;
        int itemRowHeight = 36;
        int categoryListWidth = 154;
        int detailsHeight = 56;
        int headerAccessoryWidth = 0;
        int bottomAccessoryHeight = 0;
        juce::String footerActionId;
    };

    struct Category
    {
        juce::String name;
        int order = 0;
    };

    using ChosenCallback = std::function<void (const juce::String& id)>;
    using ActionsCallback = std::function<std::vector<Action> (const juce::String& id)>;
    using ActionCallback = std::function<void (const Action& action, const juce::String& id)>;
    using ClosedCallback = std::function<void()>;

    PluginCatalogBrowser();
    ~PluginCatalogBrowser() override;

    void show (const Options& options, std::vector<Item> items, const juce::String& selectedId,
               ChosenCallback onItemChosen, ActionsCallback getActions, ActionCallback onAction, ClosedCallback onClosed);

    void closeBrowser();
    void setItems (std::vector<Item> items, const juce::String& selectedId);
    void selectItemById (const juce::String& id);
    void moveSelection (int delta);
    void openSelectedItem (bool close);

    const Item* getSelectedItem() const;
    juce::String getSelectedItemId() const;

    void updateFooter();
    void showActionMenu();
    void runFooterAction();
    void runAction (const Action& action);

    /** The grouping name of an item: trimmed group, else trimmed category, else "Uncategorized". */
    static juce::String categoryOf (const Item& item);

    /** The panel for a component of the given size: at most 620 x 390, centred in the area inside
        a 24 px margin. */
    static juce::Rectangle<int> computePanel (int width, int height);

    /** Places the panel at a fixed rectangle (in this component) instead of computing it; an empty
        rectangle goes back to computePanel. Lays out and repaints only when the panel moves. */
    void setPanelBounds (juce::Rectangle<int> panel);

    //==============================================================================
    bool keyPressed (const juce::KeyPress& key) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    //==============================================================================
    // State that owners, subclasses and tests read.
    const Options& getOptions() const noexcept { return options; }
    const std::vector<Item>& getItems() const noexcept { return items; }
    const std::vector<Category>& getCategories() const noexcept { return categories; }
    const std::vector<int>& getFilteredRows() const noexcept { return filteredRows; }
    int getSelectedCategoryIndex() const noexcept { return selectedCategory; }
    void setSelectedCategoryIndex (int index);
    int getHoveredRow() const noexcept { return hoveredRow; }
    void setHoveredItem (int row);

    juce::Rectangle<int> getPanelBounds() const noexcept { return panelBounds; }
    juce::Rectangle<int> getDetailsBounds() const noexcept { return detailsBounds; }
    juce::Rectangle<int> getHeaderAccessoryBounds() const noexcept { return headerAccessoryBounds; }
    juce::Rectangle<int> getBottomAccessoryBounds() const noexcept { return bottomAccessoryBounds; }

    juce::TextEditor& getSearchField() noexcept { return searchField; }
    juce::ListBox& getCategoryList() noexcept { return categoryList; }
    juce::ListBox& getItemList() noexcept { return itemList; }
    juce::TextButton& getOpenButton() noexcept { return openButton; }
    juce::TextButton& getFooterActionButton() noexcept { return footerActionButton; }
    juce::TextButton& getManageButton() noexcept { return manageButton; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }

protected:
    virtual void paintCategoryRow (juce::Graphics& g, int row, int width, int height, bool selected);
    virtual void paintItemRow (juce::Graphics& g, int row, int width, int height, bool selected);

private:
    class SearchEditor;
    class CategoryListModel;
    class ItemListModel;
    class ItemHoverTracker;

    void rebuildCategories (const juce::String& rememberedName);
    void refilter();
    bool satisfiesSelection (const Action& action) const;
    std::vector<Action> fetchActions() const;
    juce::Colour listTextColour (const juce::ListBox& list) const;

    Options options;
    std::vector<Item> items;
    std::vector<Category> categories;
    int selectedCategory = 0;
    std::vector<int> filteredRows;
    juce::String selectedId;
    int hoveredRow = -1;

    ChosenCallback onItemChosen;
    ActionsCallback getActions;
    ActionCallback onAction;
    ClosedCallback onClosed;

    // The UI typeface at heights 13, 13.5 and 11, built once: building it is not cheap.
    const juce::Font rowFont { createUiFont (15.0f) }, nameFont { createUiFont (15.5f) }, smallFont { createUiFont (13.0f) };

    juce::Rectangle<int> headerAccessoryBounds, bottomAccessoryBounds, detailsBounds, panelBounds, fixedPanel;

    std::unique_ptr<SearchEditor> searchFieldOwner;
    juce::TextEditor& searchField;
    std::unique_ptr<CategoryListModel> categoryModel;
    std::unique_ptr<ItemListModel> itemModel;
    juce::ListBox categoryList, itemList;
    juce::TextButton openButton, footerActionButton, manageButton { "Manage..." }, closeButton;
    std::unique_ptr<ItemHoverTracker> hoverTracker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginCatalogBrowser)
};

} // namespace qel
