/*
 * Builds a popup menu with one submenu per measurement series and shows it on request. Each build
 * reads the engine's three snapshot flags for a series and turns them into texts, ticks and the
 * values that the commands will write. The commands do their work later, reaching the engine
 * through the page set they are handed when they run.
 */
namespace qel
{

juce::PopupMenu LoudnessSnapshotsMenu::build (LoudnessGuiStandard& pageSet)
{
    juce::PopupMenu menu;
    auto* engine = pageSet.engine;
    if (engine == nullptr)
        return menu;

    using Items = LoudnessMenuItems;
    struct Series { MeasurementType type; const char* name; const char* title; };
    constexpr Series series[] { { MeasurementType::Source, "source", "Snapshot: Source" },
                                { MeasurementType::Target, "target", "Snapshot: Target" },
                                { MeasurementType::Output, "output", "Snapshot: Output" } };

    for (const auto& s : series)
    {
        // The commands outlive this function, so they capture the type by value; a reference into
        // the local series table would dangle once the menu is returned.
        const auto type = s.type;
        const bool enabled = engine->getSnapshotEnable (type);
        const bool fill = engine->getSnapshotFill (type);
        const bool show = engine->getSnapshotShow (type);

        juce::PopupMenu sub;
        // Text and action come from the same read, so they always agree: with enabled true the
        // item says "Clear snapshot" and writes false. It does not toggle, so it still writes
        // false if the snapshot was cleared while the menu was open.
        sub.addItem (Items::makeCommand (pageSet, enabled ? "Clear snapshot" : "Save snapshot",
                                         [type, enabled] (LoudnessGuiStandard& p) { p.engine->setSnapshotEnable (type, ! enabled); }));
        sub.addItem (Items::makeCommand (pageSet, "Fill snapshot",
                                         [type, fill] (LoudnessGuiStandard& p) { p.engine->setSnapshotFill (type, ! fill); })
                         .setTicked (fill));
        sub.addItem (Items::makeCommand (pageSet, "Show snapshot",
                                         [type, show] (LoudnessGuiStandard& p) { p.engine->setSnapshotShow (type, ! show); })
                         .setTicked (show));

        // Copies go to the two other series only, in the order source, target, output.
        for (const auto& to : series)
            if (to.type != type)
                sub.addItem (Items::makeCommand (pageSet, juce::String ("Copy snapshot to ") + to.name,
                                                 [from = (int) type, dest = (int) to.type] (LoudnessGuiStandard& p) { p.engine->copySnapshot (from, dest); }));

        // Import and export also pass the page set to the engine, unlike the commands above.
        sub.addSeparator();
        sub.addItem (Items::makeCommand (pageSet, "Import snapshot ...",
                                         [type] (LoudnessGuiStandard& p) { p.engine->importSnapshot ((int) type, &p); }));
        sub.addItem (Items::makeCommand (pageSet, "Export snapshot ...",
                                         [type] (LoudnessGuiStandard& p) { p.engine->exportSnapshot ((int) type, &p); }));

        menu.addSubMenu (s.title, sub);
    }
    return menu;
}

void LoudnessSnapshotsMenu::show (LoudnessGuiStandard& pageSet)
{
    auto menu = build (pageSet);
    pageSet.showPopupMenu (menu, nullptr);
}

} // namespace qel
