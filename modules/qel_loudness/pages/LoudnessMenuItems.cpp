/*
 * Builds popup menu items that read and write engine parameters, and shows menus asynchronously
 * for a page tab. Choice and switch items both go through makeCommand, whose wrapper checks the
 * page set and its engine before it runs an action, so the inner lambdas can use page.engine
 * unchecked. The tab counts the menus it opens, up in showPopupMenu and down in the menu's
 * callback, and dismissOpenMenus uses that count to decide whether there is anything to close.
 */
namespace qel
{

juce::PopupMenu LoudnessMenuItems::makeChoiceMenu (LoudnessGuiStandard& pageSet, int intId, bool enabled)
{
    juce::PopupMenu menu;
    const auto* info = getIntParamInfo (intId);
    // An id without parameter info, or a page set without an engine, gives an empty menu, so the
    // caller always gets a valid object.
    if (info == nullptr || pageSet.engine == nullptr)
        return menu;

    const int current = pageSet.engine->getInt (intId);
    for (int value = 0; value < (int) info->labels.size(); ++value)
    {
        auto item = makeCommand (pageSet, juce::String::fromUTF8 (info->labels[(size_t) value]),
                                 [intId, value] (LoudnessGuiStandard& page) { page.engine->setInt (intId, value); });
        item.setTicked (value == current).setEnabled (enabled);
        menu.addItem (std::move (item));
    }
    return menu;
}

juce::PopupMenu::Item LoudnessMenuItems::makeSwitch (LoudnessGuiStandard& pageSet, const juce::String& text, int boolId,
                                                     std::function<void (LoudnessGuiStandard&)> after)
{
    auto item = makeCommand (pageSet, text, [boolId, after = std::move (after)] (LoudnessGuiStandard& page)
    {
        page.engine->setBool (boolId, ! page.engine->getBool (boolId));
        if (after != nullptr)
            after (page);
    });
    item.setTicked (pageSet.engine != nullptr && pageSet.engine->getBool (boolId));
    return item;
}

juce::PopupMenu::Item LoudnessMenuItems::makeCommand (LoudnessGuiStandard& pageSet, const juce::String& text,
                                                      std::function<void (LoudnessGuiStandard&)> action)
{
    juce::PopupMenu::Item item (text);
    item.setAction ([page = juce::Component::SafePointer<LoudnessGuiStandard> (&pageSet), action = std::move (action)]
    {
        if (page != nullptr && page->engine != nullptr)
            action (*page);
    });
    return item;
}

} // namespace qel

//==============================================================================
namespace qel
{

void LoudnessGuiTab::showPopupMenu (juce::PopupMenu& menu, juce::Component* target)
{
    if (theme != nullptr)
        menu.setLookAndFeel (theme->getLookAndFeel (1));

    ++openMenuCount;
    menu.showMenuAsync (getPopupMenuOptions (target), [tab = juce::Component::SafePointer<LoudnessGuiTab> (this)] (int)
    {
        // dismissOpenMenus may already have set the count to 0 when this callback arrives, and the
        // clamp then keeps it at 0 instead of -1.
        if (tab != nullptr)
            tab->openMenuCount = std::max (0, tab->openMenuCount - 1);
    });
}

// dismissAllActiveMenus closes the popup menus of the whole process, not just this tab's, so it is
// called only when this tab has counted one as open.
void LoudnessGuiTab::dismissOpenMenus()
{
    // Menu windows live inside the page: they must not outlive it.
    if (openMenuCount > 0)
        juce::PopupMenu::dismissAllActiveMenus();
    openMenuCount = 0;
}

void LoudnessGuiTab::triggerVisualizerPopupMenu (juce::Component*)
{
    LoudnessVisualizerMenu::show (getPageSet());
}

void LoudnessGuiTab::triggerSnapshotsPopupMenu (juce::Component*)
{
    LoudnessSnapshotsMenu::show (getPageSet());
}

void LoudnessGuiTab::triggerDynamicsPopupMenu (juce::Component* anchor)
{
    LoudnessDynamicsMenu::show (getPageSet(), anchor);
}

} // namespace qel
