#pragma once

namespace qel
{

class LoudnessGuiStandard;

/** The dynamics menu: dynamics type, ballistics type, detector weighting (IIR contour type),
    low-level behaviour and limiter mode, one submenu each. Built anew at every opening. */
class LoudnessDynamicsMenu
{
public:
    /** The menu for the page set's parameters now (empty without an engine). */
    static juce::PopupMenu build (LoudnessGuiStandard& pageSet);

    /** Builds the menu and shows it next to anchor (at the mouse position when anchor is null). */
    static void show (LoudnessGuiStandard& pageSet, juce::Component* anchor);

    /** The weighting applies only to the windowed loudness types (momentary, short term,
        integrated, linked or not) and cannot change while an analysed file is ready or being
        optimised (optimisation state 3 or more). */
    static bool isContourChoiceEnabled (int loudnessType, int optimizationState) noexcept;
};

} // namespace qel
