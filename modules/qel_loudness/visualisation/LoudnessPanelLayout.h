#pragma once

namespace qel
{

/** The loudness view's panel arithmetic: layout modes with their "Auto" resolution, the panel
    count and slots, the side panels that fit, which series make up which panel's range, and the
    threshold lines' opacity. Pure functions of their arguments. */
namespace panel_layout
{
    enum Series : int { sourceSeries = 0, normalSeries = 1, targetSeries = 2, outputSeries = 3 };

    constexpr int sidePanelWidth = 150;

    /** True for "Histogram: delta", "History: delta" and "Combined: delta". */
    constexpr bool isDeltaRaster (int rasterType) noexcept { return rasterType == 2 || rasterType == 4 || rasterType == 6; }
    constexpr bool isHistogramKind (int kind) noexcept { return kind == 1 || kind == 2 || kind == 5 || kind == 6; }
    /** Loudness types whose values are per channel (the others are linked over the channels). */
    constexpr bool isPerChannelType (int type) noexcept { return (type >= 0 && type <= 4) || type == 10 || type == 13; }
    constexpr bool isPeakType (int type) noexcept { return type == 3 || type == 4 || type == 8 || type == 9; }
    /** Loudness types whose hover texts carry no channel name. */
    constexpr bool isLinkedType (int type) noexcept { return (type >= 5 && type <= 9) || type == 11; }

    struct Modes
    {
        int source = 0, target = 0, output = 0;
        bool operator== (const Modes&) const = default;
    };

    /** "layoutSourceMode", "layoutTargetMode", "layoutOutputMode" with "Auto" resolved. */
    Modes effectiveModes (int sourceParam, int targetParam, int outputParam, int rasterType, int dynamicsType) noexcept;

    /** Visible panels: target when its mode is above 1, output when not 0, source when not 0
        and not excluded. An unresolved "Auto" counts. */
    int panelCount (const Modes&, bool excludeSource) noexcept;

    constexpr bool isDrawnMode (int mode) noexcept { return mode >= 2 && mode <= 4; }

    /** Slot k of count side by side in area; empty when count is 0 or k is not below it. */
    juce::Rectangle<float> panelSlot (juce::Rectangle<float> area, int k, int count) noexcept;

    struct SidePanels
    {
        bool detectorEQ = false, transfer = false;
    };
    /** Which wanted side panels fit into a width (none in a delta view): 150 px each, the
        transfer panel first when only one fits. */
    SidePanels fitSidePanels (float width, bool eqWanted, bool transferWanted, bool isDelta) noexcept;

    /** The series a panel draws in its mode, in drawing order (the "over" partner first);
        count 0 for a mode that draws nothing. */
    struct SeriesOrder
    {
        std::array<int, 2> series {};
        int count = 0;
    };
    SeriesOrder seriesOrder (int panelSeries, int mode) noexcept;

    /** include[panel][series]: which series' ranges make up which panel's range (panel 1 is the
        range all panels share). */
    using Inclusion = std::array<std::array<bool, 4>, 4>;
    Inclusion inclusionMatrix (const Modes&, bool thresholdsVisible) noexcept;

    /** The hover labels of the four series ("source", "", "target", "output"; delta views name
        the difference to the source). */
    std::array<const char*, 4> seriesLabels (bool isDelta) noexcept;

    /** Opacity 0..1 of the threshold lines: 1 while shown; otherwise a float parameter changed
        at startMs and held until expiryMs fades the lines in over 100 ms and out between 2.6 s
        and 3 s after the change; 0 without such a change. */
    float thresholdOpacity (bool showThresholds, int contextKind, int contextId,
                            double startMs, double expiryMs, double nowMs) noexcept;

    /** Channel strip i of count inside panel p: along y when rotated ("Horizontal"), else along x. */
    juce::Rectangle<float> channelStrip (juce::Rectangle<float> p, int i, int count, bool horizontal) noexcept;
    /** Bar placement of strip i: two strips grow away from their shared edge (1, 2), else centred (0). */
    constexpr int channelType (int i, int count) noexcept { return count == 2 ? (i == 0 ? 1 : 2) : 0; }
} // namespace panel_layout

} // namespace qel
