/*
 * Turns the global "presets" list into catalogue items and loads the chosen one through the host.
 * An item's id is its 1-based list position written as text, so it passes from buildItems through
 * the catalogue to readDecimal and selectPresetById without a lookup table. The host's selector
 * holds the current preset, and getCurrentId reads it again whenever the marks are renewed. The
 * three toggles mirror fields of the shared user settings, which are read and written under that
 * object's mutex.
 */
namespace qel
{

namespace
{
    void makeIconButton (juce::TextButton& button, const char* iconName, const char* tooltip)
    {
        button.setButtonText (getIconGlyph (iconName));
        button.getProperties().set ("themed", true);
        button.getProperties().set ("symbolic", true);
        // The face is a single glyph, so the tooltip is what tells the user in words what the
        // button does.
        button.setTooltip (tooltip);
    }

    // Accepts whatever type the JSON holds. A missing value, a bool, an empty string or a
    // non-finite number gives 100000, the same order as a record that names none.
    int readCategoryOrder (const juce::var& value)
    {
        if (value.isInt() || value.isInt64())
            return (int) value;

        if (value.isDouble())
        {
            const auto number = (double) value;
            // Clamped before the cast, because converting an out-of-range double to int is
            // undefined. Fractions are cut towards zero: 2.9 gives 2 and -2.9 gives -2.
            return std::isfinite (number) ? (int) juce::jlimit ((double) std::numeric_limits<int>::min(),
                                                                (double) std::numeric_limits<int>::max(),
                                                                std::trunc (number))
                                          : 100000;
        }

        // Text without leading digits, such as "first", comes out as 0 here, not as 100000.
        if (value.isString() && value.toString().isNotEmpty())
            return LoudnessPresetBrowser::readDecimal (value.toString());

        return 100000;
    }

    juce::String joinTags (const juce::var& tags)
    {
        if (! tags.isArray())
            return {};

        juce::StringArray taken;

        for (const auto& tag : *tags.getArray())
        {
            const auto text = tag.toString().trim();

            // Tags are compared after trimming and with case, in order of first appearance:
            // "Loud", " Loud ", "" and "loud" give "Loud, loud".
            if (text.isNotEmpty() && ! taken.contains (text))
                taken.add (text);
        }

        return taken.joinIntoString (", ");
    }
}

LoudnessPresetBrowser::LoudnessPresetBrowser (LoudnessPresetBrowserHost& owner)
    : pageSet (owner)
{
    makeIconButton (previousButton, "<expand_less>", "Load previous preset");
    makeIconButton (nextButton, "<expand_more>", "Load next preset");
    makeIconButton (fullResetButton, "<reset>", "Load Full Reset");

    for (auto* button : { &previousButton, &nextButton, &fullResetButton })
        addAndMakeVisible (*button);

    previousButton.onClick = [this] { stepPreset (-1); };
    nextButton.onClick = [this] { stepPreset (1); };
    fullResetButton.onClick = [this] { loadFullReset(); };

    resetToggle.setTooltip ("Reset parameters before loading ordinary presets, saved with user scope");
    visualsToggle.setTooltip ("Load associated theme and visualization settings when loading a preset, saved with user scope");
    rangesToggle.setTooltip ("Load associated source/target ranges when loading a preset (if available), saved with user scope. "
                             "Factory Purpose presets always load their required ranges");

    for (auto* toggle : { &resetToggle, &visualsToggle, &rangesToggle })
    {
        // The button flips its own state before onClick runs, so storeToggleSetting reads the new
        // state from it.
        toggle->setClickingTogglesState (true);
        addAndMakeVisible (*toggle);
    }

    refreshToggles();

    resetToggle.onClick = [this] { storeToggleSetting (Setting::resetOnPresetLoad, resetToggle); };
    visualsToggle.onClick = [this] { storeToggleSetting (Setting::loadPresetVisuals, visualsToggle); };
    rangesToggle.onClick = [this] { storeToggleSetting (Setting::loadPresetRanges, rangesToggle); };
}

LoudnessPresetBrowser::~LoudnessPresetBrowser() = default;

int LoudnessPresetBrowser::readDecimal (const juce::String& text)
{
    auto p = text.getCharPointer();

    while (! p.isEmpty() && p.isWhitespace())
        ++p;

    bool negative = false;

    if (*p == '-' || *p == '+')
        negative = (p.getAndAdvance() == '-');

    int64_t value = 0;

    while (p.isDigit())
    {
        // Capping at one above the int maximum after each digit keeps the 64-bit value from
        // overflowing however long the text is, and still lets -2147483648 through. "99999999999"
        // stays at 2147483648 here and the final limit makes it 2147483647.
        value = std::min<int64_t> (value * 10 + (p.getAndAdvance() - '0'), (int64_t) std::numeric_limits<int>::max() + 1);
    }

    value = negative ? -value : value;
    return (int) juce::jlimit<int64_t> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), value);
}

std::vector<PluginCatalogBrowser::Item> LoudnessPresetBrowser::buildItems (const juce::Array<juce::var>& list, int selectedId)
{
    std::vector<Item> result;
    result.reserve ((size_t) list.size());

    for (int i = 0; i < list.size(); ++i)
    {
        const auto& record = list.getReference (i);
        // A record that is no object yields void for every key, so it still becomes an item with
        // the fallback texts. Skipping it would shift the ids of all later presets away from their
        // list positions.
        const auto get = [&record] (const char* key) { return record.isObject() ? record.getProperty (key, {}) : juce::var(); };
        const bool isUser = (bool) get ("user");

        Item item;
        item.id = juce::String (i + 1);
        item.name = get ("name").toString();

        if (item.name.isEmpty())
            item.name = "Preset " + juce::String (i + 1);

        item.category = get ("category").toString().trim();

        if (item.category.isEmpty())
            item.category = isUser ? "User" : "Uncategorized";

        item.group = isUser ? juce::String ("User") : item.category;
        item.summary = joinTags (get ("tags"));
        item.description = get ("description").toString().trim();
        // User presets share one group and one fixed order, whatever category or "categoryOrder"
        // their records carry; their own category is still kept in the item.
        item.groupOrder = isUser ? -1000 : readCategoryOrder (get ("categoryOrder"));
        item.current = selectedId > 0 && i + 1 == selectedId;
        result.push_back (std::move (item));
    }

    return result;
}

std::vector<PluginCatalogBrowser::Item> LoudnessPresetBrowser::buildItems() const
{
    juce::var list;

    {
        // The mutex is held for the lookup alone and is released before the items are built.
        auto& documents = getLoudnessGlobalDocuments();
        const std::lock_guard guard (documents.mutex);
        list = documents.presets.getProperty ("presets", {});
    }

    // A "presets" entry that is missing or no array gives an empty catalogue.
    const auto records = list.isArray() ? *list.getArray() : juce::Array<juce::var>();
    return buildItems (records, pageSet.hasPresetSelector() ? pageSet.getSelectedPresetId() : 0);
}

juce::String LoudnessPresetBrowser::getCurrentId() const
{
    const auto id = pageSet.hasPresetSelector() ? pageSet.getSelectedPresetId() : 0;
    // An empty id stands for no selection. It matches no item, since ids start at "1".
    return id > 0 ? juce::String (id) : juce::String();
}

void LoudnessPresetBrowser::refreshToggles()
{
    auto& settings = getLoudnessUserSettings();
    const std::lock_guard guard (settings.mutex);
    // Set without notification, so copying a setting into its toggle does not run onClick and
    // store it again.
    resetToggle.setToggleState (settings.resetOnPresetLoad, juce::dontSendNotification);
    visualsToggle.setToggleState (settings.loadPresetVisuals, juce::dontSendNotification);
    rangesToggle.setToggleState (settings.loadPresetRanges, juce::dontSendNotification);
}

void LoudnessPresetBrowser::showBrowser()
{
    Options options;
    options.title = "Presets";
    options.searchHint = "Search presets";
    options.openText = "Load Preset";
    options.emptyText = "No matching presets";
    options.openOnSingleClick = true;
    options.wrapSelection = true;
    options.dimBackground = false;
    options.trackHover = true;
    options.categoryRowHeight = 24;
    options.itemRowHeight = 36;
    options.categoryListWidth = 154;
    options.detailsHeight = 56;
    // Room for the three header buttons as resized() places them: 3 * 28 plus 2 gaps of 4 is 92.
    options.headerAccessoryWidth = 92;
    options.bottomAccessoryHeight = 26;

    // The settings are shared, so they may have changed since the toggles were last filled.
    refreshToggles();

    const auto currentId = getCurrentId();

    // The page set outlives its browser, so the callbacks may hold it directly.
    auto* owner = &pageSet;

    // Opening an item turns its id back into a number and ignores anything not above 0. The last
    // callback gives the keyboard focus back to the button, or to the page set when there is no
    // button.
    show (options, buildItems(), currentId,
          [owner] (const juce::String& id)
          {
              if (const auto number = readDecimal (id); number > 0)
                  owner->selectPresetById (number);
          },
          {}, {},
          [owner]
          {
              if (auto* button = owner->getPresetsButton())
                  button->grabKeyboardFocus();
              else
                  owner->getPageSetComponent().grabKeyboardFocus();
          });
}

void LoudnessPresetBrowser::markCurrentPreset()
{
    const auto currentId = getCurrentId();
    // Works on a copy of the present items, so the list is re-marked without reading the documents
    // again.
    auto marked = getItems();

    for (auto& item : marked)
        item.current = item.id == currentId;

    setItems (std::move (marked), currentId);
    selectItemById (currentId);
    updateFooter();
    getItemList().repaint();
}

void LoudnessPresetBrowser::stepPreset (int delta)
{
    moveSelection (delta);
    openSelectedItem (false);
    // Comes last, because it reads the host's selector, which has to reflect the opened preset by
    // then.
    markCurrentPreset();
}

void LoudnessPresetBrowser::loadFullReset()
{
    // Id 1 is the first record of the list. With an empty selector nothing is loaded, but the
    // browser closes all the same.
    if (pageSet.hasPresetSelector() && pageSet.getNumPresetSelectorItems() > 0)
        pageSet.selectPresetById (1);

    closeBrowser();
}

void LoudnessPresetBrowser::storeToggleSetting (Setting setting, juce::ToggleButton& toggle)
{
    {
        auto& settings = getLoudnessUserSettings();
        const std::lock_guard guard (settings.mutex);
        const auto state = toggle.getToggleState();

        switch (setting)
        {
            case Setting::resetOnPresetLoad: settings.resetOnPresetLoad = state; break;
            case Setting::loadPresetVisuals: settings.loadPresetVisuals = state; break;
            case Setting::loadPresetRanges:  settings.loadPresetRanges = state; break;
        }
    }

    // Runs after the block above has released the settings mutex. Without global settings the
    // choice stays in the shared settings object only.
    if (auto* globals = pageSet.getGlobalSettings())
        globals->synchronize (0);
}

void LoudnessPresetBrowser::resized()
{
    // The base class lays itself out before its accessory bounds are asked for.
    PluginCatalogBrowser::resized();

    auto header = getHeaderAccessoryBounds();
    auto remaining = header.getWidth();
    int x = header.getX();

    // Buttons are placed from left to right and share what is left, so a narrow header shrinks the
    // last ones to nothing instead of letting them overflow. With 50 pixels the widths are 28, 18
    // and 0.
    for (auto* button : { &previousButton, &nextButton, &fullResetButton })
    {
        if (button != &previousButton)
        {
            const auto gap = std::min (remaining, 4);
            x += gap;
            remaining -= gap;
        }

        const auto width = std::min (remaining, 28);
        button->setBounds (x, header.getY(), width, header.getHeight());
        x += width;
        remaining -= width;
    }

    auto strip = getBottomAccessoryBounds();
    const auto indent = std::min (strip.getWidth(), 4);
    x = strip.getX() + indent;
    remaining = strip.getWidth() - indent;

    // Same scheme as the header, with each toggle as wide as its text needs while space lasts.
    for (auto* toggle : { &resetToggle, &visualsToggle, &rangesToggle })
    {
        if (toggle != &resetToggle)
        {
            const auto gap = std::min (remaining, 4);
            x += gap;
            remaining -= gap;
        }

        const auto width = std::min (remaining, getPreferredButtonWidth (*toggle));
        toggle->setBounds (x, strip.getY(), width, strip.getHeight());
        x += width;
        remaining -= width;
    }
}

} // namespace qel
