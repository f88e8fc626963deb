#pragma once

namespace qel
{

class LoudnessGuiStandard;

/** The snapshots menu: for the source, target and output series, take or clear the snapshot,
    switch its fill and visibility, copy it to one of the two other series, import or export it.
    Texts, ticks and the values the switches write are taken when the menu is built. */
class LoudnessSnapshotsMenu
{
public:
    /** The menu for the page set's parameters now (empty without an engine). */
    static juce::PopupMenu build (LoudnessGuiStandard& pageSet);

    /** Builds the menu and shows it at the mouse position. */
    static void show (LoudnessGuiStandard& pageSet);
};

} // namespace qel
