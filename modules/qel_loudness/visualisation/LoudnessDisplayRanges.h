#pragma once

namespace qel
{

/** One display interval (LUFS or dB). */
struct LoudnessRangePair
{
    float low = -std::numeric_limits<float>::infinity();
    float high = std::numeric_limits<float>::infinity();
};

/** (high - low) > 0 with both ends finite. */
bool isFiniteRange (float low, float high) noexcept;

/** The label step of an axis with room for maxLabels labels (the fewest over all axis strips):
    the first of 0.1, 0.5, 1, 2, 3, 6, 12, 18, 24, 30, 36, 48, 60 that needs no more labels, else
    60; minus infinity when there is no axis strip (maxLabels below 1). */
float tickStepFor (int maxLabels, float low, float high) noexcept;

/** What the display ranges read each frame, supplied by the view (or by a test). */
class LoudnessRangeSource
{
public:
    virtual ~LoudnessRangeSource() = default;
    /** Merges (min of lows, max of highs) the percentile ranges of a series of the loudness
        (delta false) or delta histograms over the channels of the current loudness type. */
    virtual void mergePercentiles (int series, bool delta, float lowFraction, float highFraction,
                                   float& low, float& high) = 0;
    /** The same for the sidechain histograms; false when they are not kept. */
    virtual bool mergeSidechainPercentiles (float lowFraction, float highFraction, float& low, float& high) = 0;
    /** The label step for a range (minus infinity without an axis). */
    virtual float tickStep (float low, float high) = 0;
};

/** The settings of one range update. */
struct LoudnessRangeSettings
{
    bool rangeAuto = true, rangePerPanel = false;
    int loudnessType = 5, rasterType = 3, dynamicsType = 0;
    float loudnessMin = -60.0f, loudnessMax = 0.0f, deltaMin = -12.0f, deltaMax = 12.0f;
    bool thresholdsVisible = true;
    panel_layout::Modes modes;
    float knee = 0.0f;
    float sourceMin = -30.0f, sourceMax = -10.0f;   // as stored, current unit
    float targetLow = -30.0f, targetHigh = -10.0f;  // the target range (low, max(high, low))
    float threshold = -30.0f;
    bool sidechainShown = false;                    // "showCompanion" and "sidechain"
    double nowMs = 0.0;
    bool dragActive = false;
};

/** The loudness view's display intervals: 8 rows x 4 columns of shown and wanted pairs, per
    series (rows 0-3) and per panel (rows 4-7), for loudness and delta values. An automatic
    range follows the distributions with hysteresis and glides to its new value, opening with a
    30 ms and closing with a 300 ms time constant; a manual one follows the parameters at once. */
class LoudnessDisplayRanges
{
public:
    enum Row : int
    {
        shownSeries = 0, shownDeltaSeries, wantedSeries, wantedDeltaSeries,
        shownPanel, shownDeltaPanel, wantedPanel, wantedDeltaPanel
    };

    LoudnessDisplayRanges() { reset(); }

    void reset() noexcept;

    /** One frame's update. */
    void update (const LoudnessRangeSettings&, LoudnessRangeSource&);

    /** The range of a panel (1: shared by all) for the raster type: the delta row for delta
        rasters; the panel's own column with per-panel ranges, else column 1. With pad, a tenth
        of the span is added at each end. */
    LoudnessRangePair paddedPanelRange (bool pad, int panel, int rasterType, bool rangePerPanel) const noexcept;

    LoudnessRangePair get (int row, int column) const noexcept { return table[(size_t) row][(size_t) column]; }
    void set (int row, int column, LoudnessRangePair p) noexcept { table[(size_t) row][(size_t) column] = p; }
    double getLastUpdate() const noexcept { return lastUpdate; }

    /** Widens an automatic interval: to 3 wide around its middle when narrower, else by a
        tenth of its span at each end; a non-finite span is left alone. */
    static void padAutomatic (float& low, float& high) noexcept;

    /** Moves a shown/wanted pair toward (lo, hi) (see the class comment). */
    void updatePair (int shownRow, int wantedRow, int column, float lo, float hi, bool allowPositive,
                     const LoudnessRangeSettings&, LoudnessRangeSource&) noexcept;

private:
    std::array<std::array<LoudnessRangePair, 4>, 8> table;
    double lastUpdate = -std::numeric_limits<double>::infinity();
};

} // namespace qel
