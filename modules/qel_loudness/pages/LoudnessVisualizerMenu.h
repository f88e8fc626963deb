#pragma once

namespace qel
{

class LoudnessGuiStandard;

/** The visualiser menu: what each of the three panels draws, the raster effect and the display
    switches. Built anew at every opening from the parameters as they are then. */
class LoudnessVisualizerMenu
{
public:
    /** The menu for the page set's parameters now (empty without an engine). */
    static juce::PopupMenu build (LoudnessGuiStandard& pageSet);

    /** Builds the menu and shows it at the mouse position. */
    static void show (LoudnessGuiStandard& pageSet);

    /** Raster types 3 to 6 draw a history: only they offer the history-peak items. */
    static bool isHistoryRaster (int rasterType) noexcept { return rasterType >= 3 && rasterType <= 6; }

    /** Drops the held maxima and minima of the history (nothing outside an editor). */
    static void resetHistoryPeaks (LoudnessGuiStandard& pageSet);
};

} // namespace qel
