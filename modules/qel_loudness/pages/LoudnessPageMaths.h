#pragma once

namespace qel
{

/** The arithmetic of the control pages, kept apart from the components so that it can be checked
    without a window: group content areas, the two-thumb range drag, preset stepping and selector
    ids, parking, the preset-browser panel and the small handlers of the shared controls. */
namespace pagemaths
{
    //==============================================================================
    // Group frames

    /** The content rectangle of a group frame: 8 px in from the left and right edges, the top and
        bottom insets by style (0 and any unknown style: 16 / -8, 1: 16 / -16, 2: 20 / -12,
        3: 16 / 0, 4: 16 / 8; a negative bottom inset reaches below the frame). Width and height
        are never negative. */
    juce::Rectangle<float> getGroupContentArea (juce::Rectangle<int> frame, int style) noexcept;

    /** The rectangle a box is laid out in over a group frame moved dy down (the product uses -6). */
    juce::Rectangle<float> getOverGroupArea (juce::Rectangle<int> frame, float dy) noexcept;

    /** An area on a group's caption line, cut so that it starts right of the group's centred
        caption (captionWidth wide) and a gap: no control laid out in it covers the caption. An
        area that does not reach the caption line is returned as it is. */
    juce::Rectangle<float> rightOfCentredCaption (juce::Rectangle<float> area, juce::Rectangle<int> frame,
                                                  float captionWidth, float gap) noexcept;

    /** The visualisation's area inside the "Visualization" frame: inset 12 left and right, 25 top
        and 5 bottom, never negative. */
    juce::Rectangle<float> getVisualizationGroupArea (juce::Rectangle<float> frame) noexcept;

    /** Takes a column of at most 108 px from the left (threshold) or right (ratio) of the area and
        returns the column's rectangle. The threshold column starts 16 px left of the area. */
    juce::Rectangle<float> takeThresholdColumn (juce::Rectangle<float>& area) noexcept;
    juce::Rectangle<float> takeRatioColumn (juce::Rectangle<float>& area) noexcept;

    /** The range row: at most 26 px high, 6 px above the area's top; the area loses its height. */
    juce::Rectangle<float> takeRangeRow (juce::Rectangle<float>& area) noexcept;

    /** The peak meter: at most 20 px of the area's right edge; the area loses that width. */
    juce::Rectangle<float> takePeakMeter (juce::Rectangle<float>& area) noexcept;

    //==============================================================================
    // Two-thumb range sliders

    enum RangeDragMode
    {
        dragNone = 0,
        dragLower = 1,
        dragUndecided = 2, ///< both thumbs on one pixel: the first sideways movement decides
        dragBoth = 3,
        dragUpper = 4
    };

    /** The drag mode of a press at x with the thumbs at lo and hi (whole pixels). With Shift or
        Ctrl and the thumbs at most 12 px apart a press within 6 px of either drags both. */
    int getRangeDragMode (int lo, int hi, int x, bool shiftOrCtrl) noexcept;

    /** The lower value after a drag: the lower value at mouse down shifted by the pointer movement
        (proportions along the slider), mapped linearly over the range and rounded to 0.1. */
    double getDraggedMinimum (double pointerProportion, double proportionOfValueAtDown,
                              double proportionOfMinimumAtDown, double rangeStart, double rangeEnd) noexcept;

    /** The mode an undecided drag takes for a sideways movement dx: left moves the lower thumb,
        right the upper, none keeps it undecided. */
    int resolveUndecidedDrag (int dx) noexcept;

    /** Whether a thumb move is kept: min < max, or min <= max where a single level is allowed
        (target ranges). */
    bool isRangeAcceptable (float minimum, float maximum, bool allowEqual) noexcept;

    /** How a double click restores the defaults. */
    enum class RangeReset
    {
        nothing,
        minimumOnly,
        maximumOnly,
        maximumThenMinimum, ///< the current maximum is below the default minimum
        minimumThenMaximum
    };

    RangeReset getRangeReset (int dragMode, double currentMaximum, double defaultMinimum) noexcept;

    //==============================================================================
    // Selectors

    /** The id that stepping by delta selects among n items from the selected id c (c <= 0: no
        preset, "Custom Settings"): the selection wraps around, and from no preset a step up goes
        to the last item and a step down to the first. 0 when there are no items. */
    int stepPresetId (int selectedId, int numItems, int delta) noexcept;

    struct SelectorItem
    {
        juce::String text;
        int id = 0;
    };

    /** One item per record whose "name" gives a non-empty text, with id = the record's 1-based
        position; other records get no item and no other record takes their id. With textOnly
        the name must be a text (presets); otherwise any value is converted (themes, ranges). */
    std::vector<SelectorItem> makeSelectorItems (const juce::Array<juce::var>& records, bool textOnly);

    /** The presets button's text and tooltip for a selected item (id <= 0: none). */
    juce::String getPresetsButtonText (int selectedId, const juce::String& selectedName);
    juce::String getPresetsButtonTooltip (int selectedId, const juce::String& selectedName);

    //==============================================================================
    // Layout passes

    constexpr int parkingOffset = 10000;

    /** Where a component goes when the page does not place it: 10000 px up and left of where it
        is, unless it is parked already (it then stays, so repeated relayouts never push it
        further out). */
    juce::Point<int> getParkedPosition (juce::Point<int> position) noexcept;
    bool isParked (juce::Point<int> position) noexcept;

    /** The preset browser's panel in a page of width x height next to the presets button: at most
        620 x 390, 8 px inside the page, below the button or above it when there is no room
        below. The size is never negative, also on pages smaller than 16 px. */
    juce::Rectangle<int> getPresetBrowserPanel (int pageWidth, int pageHeight, juce::Rectangle<int> presetsButton) noexcept;

    //==============================================================================
    // Shared controls

    /** The kind a loudness-type selector id stands for (id = kind + 1 for kinds 0 to 5); -1 for
        none. */
    int getKindOfSelectorId (int selectedId) noexcept;

    /** "loudnessTypeV2" after the loudness-type selector changed: the selected kind (or the current
        kind with no selection) with the current linked flag. */
    int getLoudnessTypeForSelection (int selectedId, int currentType) noexcept;

    /** "loudnessTypeV2" after the channel-link button: the kind kept, the linked flag flipped. */
    int getLoudnessTypeWithLinkToggled (int selectedId, int currentType) noexcept;

    bool isLinkedLoudnessType (int type) noexcept;

    /** "outputType" after a click of "Normal" (0), "Bypass" (1) or "Delta" (2): Normal always
        gives 0; Bypass and Delta switch their own type on, or back to 0 when it was on. */
    int getOutputTypeAfterClick (int button, int currentType) noexcept;

    /** Whether a structural float control shows another value than the store (0.001 tolerance). */
    bool structuralFloatDiffers (float controlValue, float storedValue) noexcept;
} // namespace pagemaths

} // namespace qel
