/*
 * Builds the visualiser's popup menu from the current parameters and shows it on request. Panel
 * modes and the raster type become choice submenus, and the display flags become switches. The
 * raster type also decides whether the history items appear, and those share one reset function
 * that clears the view's histograms.
 */
namespace qel
{

juce::PopupMenu LoudnessVisualizerMenu::build (LoudnessGuiStandard& pageSet)
{
    juce::PopupMenu menu;
    auto* engine = pageSet.engine;
    if (engine == nullptr)
        return menu;

    const auto& ids = menuParams();
    using Items = LoudnessMenuItems;

    menu.addSubMenu ("Source panel", Items::makeChoiceMenu (pageSet, ids.ints.layoutSourceMode, true));
    menu.addSubMenu ("Target panel", Items::makeChoiceMenu (pageSet, ids.ints.layoutTargetMode, true));
    menu.addSubMenu ("Output panel", Items::makeChoiceMenu (pageSet, ids.ints.layoutOutputMode, true));
    menu.addSubMenu ("Raster type", Items::makeChoiceMenu (pageSet, ids.ints.rasterType, true));

    // These switches do not depend on the raster type, so they are offered in every build.
    menu.addItem (Items::makeSwitch (pageSet, "Show thresholds", ids.bools.showThresholds));
    menu.addItem (Items::makeSwitch (pageSet, "Show xfer func", ids.bools.showTransfer));
    menu.addItem (Items::makeSwitch (pageSet, "Show detector EQ", ids.bools.showDetectorEQ));
    menu.addItem (Items::makeSwitch (pageSet, "Show peak meter", ids.bools.showPeakMeter));
    menu.addItem (Items::makeSwitch (pageSet, "Show axis labels", ids.bools.showAxis));
    menu.addItem (Items::makeSwitch (pageSet, "Show axis lines", ids.bools.showAxisLines));

    // The raster is read once: the history items stay as built even if it changes meanwhile.
    if (isHistoryRaster (engine->getInt (ids.ints.rasterType)))
    {
        // The reset function goes along with this switch as well as with the command below, so
        // both clear the same histograms.
        menu.addItem (Items::makeSwitch (pageSet, "Show history peak", ids.bools.showHistoryPeak, resetHistoryPeaks));

        auto reset = Items::makeCommand (pageSet, "Reset history peak", resetHistoryPeaks);
        // Enabled from the flag as it is now: while the history peak is hidden, the reset item is
        // listed but greyed out.
        reset.setEnabled (engine->getBool (ids.bools.showHistoryPeak));
        menu.addItem (std::move (reset));

        // A standalone process gets no companion switch, even with a history raster.
        if (! isStandaloneApplicationProcess())
            menu.addItem (Items::makeSwitch (pageSet, "Show companion", ids.bools.showCompanion));
    }

    menu.addItem (Items::makeSwitch (pageSet, "Show param context", ids.bools.showParamContext));
    return menu;
}

void LoudnessVisualizerMenu::show (LoudnessGuiStandard& pageSet)
{
    auto menu = build (pageSet);
    pageSet.showPopupMenu (menu, nullptr);
}

void LoudnessVisualizerMenu::resetHistoryPeaks (LoudnessGuiStandard& pageSet)
{
    // Either the visualisation area or its view can be absent; the reset then does nothing.
    if (auto* area = pageSet.getVisualization())
        if (auto* view = area->getView())
            view->clearHistograms();
}

} // namespace qel
