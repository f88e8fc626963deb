// The loudness view's arithmetic without a window: layout, ranges, ticks, histogram buckets,
// history columns, threshold dragging and the texts it shows.

#include <JuceHeader.h>
#include <gtest/gtest.h>

using namespace qel;

namespace
{
    constexpr float inf = std::numeric_limits<float>::infinity();
}

//==============================================================================
TEST (VisualisationParams, NamedIdsMatchTheCatalogue)
{
    using namespace vizParams;
    const std::vector<std::pair<int, const char*>> floatsTable {
        { floats::sourceMinLUFS, "sourceMinLUFS" }, { floats::targetMaxDBFS, "targetMaxDBFS" }, { floats::knee, "knee" },
        { floats::loudnessMin, "loudnessMin" }, { floats::deltaMax, "deltaMax" }, { floats::thresholdLUFS, "thresholdLUFS" },
        { floats::thresholdDBFS, "thresholdDBFS" }, { floats::bucketSize, "bucketSize" }, { floats::shaderParam3, "shaderParam3" },
        { floats::sourceMinPercentile, "sourceMinPercentile" }, { floats::distributionRange, "distributionRange" },
        { floats::detectorEQLowPassFreq, "detectorEQLowPassFreq" }, { floats::detectorEQMix, "detectorEQMix" },
        { floats::outputGainV2, "outputGainV2" } };
    for (auto [id, name] : floatsTable)
        EXPECT_STREQ (getFloatParamId (id), name) << id;

    const std::vector<std::pair<int, const char*>> intsTable {
        { ints::loudnessTypeV2, "loudnessTypeV2" }, { ints::rasterType, "rasterType" }, { ints::outputType, "outputType" },
        { ints::dynamicsType, "dynamicsType" }, { ints::layoutSourceMode, "layoutSourceMode" },
        { ints::layoutOutputMode, "layoutOutputMode" }, { ints::fftScaleTypeV2, "fftScaleTypeV2" },
        { ints::rasterOrientation, "rasterOrientation" }, { ints::detectorEQHighPassSlope, "detectorEQHighPassSlope" },
        { ints::detectorEQMonitorMode, "detectorEQMonitorMode" } };
    for (auto [id, name] : intsTable)
        EXPECT_STREQ (getIntParamId (id), name) << id;

    const std::vector<std::pair<int, const char*>> boolsTable {
        { bools::rangeAuto, "rangeAuto" }, { bools::rangePerPanel, "rangePerPanel" }, { bools::showThresholds, "showThresholds" },
        { bools::showTransfer, "showTransfer" }, { bools::showAxis, "showAxis" }, { bools::showAltAxisLines, "showAltAxisLines" },
        { bools::showParamContext, "showParamContext" }, { bools::snapshotEnableSrc, "snapshotEnableSrc" },
        { bools::snapshotShowOut, "snapshotShowOut" }, { bools::milkMode, "milkMode" }, { bools::showDetectorEQ, "showDetectorEQ" },
        { bools::showHistoryPeak, "showHistoryPeak" }, { bools::showCompanion, "showCompanion" },
        { bools::detectorEQHighPassEnabled, "detectorEQHighPassEnabled" } };
    for (auto [id, name] : boolsTable)
        EXPECT_STREQ (getBoolParamId (id), name) << id;
}

//==============================================================================
TEST (PanelLayout, EffectiveModesResolveAuto)
{
    using panel_layout::Modes;
    struct Case { int src, trg, out, raster, dynamics; Modes expected; };
    const std::vector<Case> cases {
        { 1, 1, 1, 3, 0, { 2, 0, 4 } },   // the default view: source only, output over target
        { 1, 1, 1, 0, 2, { 4, 0, 0 } },   // upward compression: source over output, no output panel
        { 1, 1, 1, 3, 4, { 4, 0, 0 } },
        { 1, 1, 1, 3, 1, { 0, 0, 3 } },   // downward compression: output over source only
        { 1, 1, 1, 3, 5, { 0, 0, 3 } },
        { 1, 1, 1, 3, 6, { 1, 0, 1 } },   // unknown dynamics type leaves "Auto" unresolved
        { 1, 1, 1, 1, 2, { 2, 0, 2 } },   // histogram rasters: own series only
        { 1, 1, 1, 5, 1, { 2, 0, 2 } },
        { 1, 1, 1, 2, 0, { 0, 0, 4 } },   // delta rasters: no source, output over target
        { 1, 1, 1, 6, 3, { 0, 0, 4 } },
        { 3, 4, 2, 3, 0, { 3, 4, 2 } },   // explicit modes pass through
        { 0, 1, 0, 3, 0, { 0, 0, 0 } },   // target "Auto" is drawn as none
    };
    for (const auto& c : cases)
        EXPECT_EQ (panel_layout::effectiveModes (c.src, c.trg, c.out, c.raster, c.dynamics), c.expected)
            << c.src << c.trg << c.out << " raster " << c.raster << " dynamics " << c.dynamics;
}

TEST (PanelLayout, CountSlotsAndSeriesOrder)
{
    using namespace panel_layout;
    EXPECT_EQ (panelCount ({ 2, 0, 4 }, false), 2);
    EXPECT_EQ (panelCount ({ 2, 3, 4 }, true), 2);       // source excluded in delta views
    EXPECT_EQ (panelCount ({ 1, 0, 1 }, false), 2);      // unresolved "Auto" counts (and stays empty)
    EXPECT_EQ (panelCount ({ 0, 0, 0 }, false), 0);

    const juce::Rectangle<float> area (100, 0, 600, 300);
    EXPECT_EQ (panelSlot (area, 1, 2), juce::Rectangle<float> (400, 0, 300, 300));
    EXPECT_TRUE (panelSlot (area, 2, 2).isEmpty());
    EXPECT_TRUE (panelSlot (area, 0, 0).isEmpty());

    const auto order = seriesOrder (outputSeries, 4);   // "Output over Target": target drawn first
    ASSERT_EQ (order.count, 2);
    EXPECT_EQ (order.series[0], targetSeries);
    EXPECT_EQ (order.series[1], outputSeries);
    EXPECT_EQ (seriesOrder (sourceSeries, 3).series[0], targetSeries);
    EXPECT_EQ (seriesOrder (targetSeries, 3).series[0], sourceSeries);
    EXPECT_EQ (seriesOrder (sourceSeries, 1).count, 0);

    // Two channel strips meet in the middle and grow away from it.
    EXPECT_EQ (channelType (0, 2), 1);
    EXPECT_EQ (channelType (1, 2), 2);
    EXPECT_EQ (channelType (1, 3), 0);
    EXPECT_EQ (channelStrip ({ 0, 0, 100, 40 }, 1, 2, true), juce::Rectangle<float> (0, 20, 100, 20));
    EXPECT_EQ (channelStrip ({ 0, 0, 100, 40 }, 1, 2, false), juce::Rectangle<float> (50, 0, 50, 40));
}

TEST (PanelLayout, SidePanelsFitBy150Pixels)
{
    using panel_layout::fitSidePanels;
    struct Case { float width; bool eq, transfer; bool expectEq, expectTransfer; };
    const std::vector<Case> cases {
        { 149, true, true, false, false },
        { 150, true, true, false, true },    // one fits: the transfer panel wins
        { 299, true, true, false, true },
        { 300, true, true, true, true },
        { 150, true, false, true, false },
        { 149, true, false, false, false },
        { 300, false, false, false, false },
    };
    for (const auto& c : cases)
    {
        const auto s = fitSidePanels (c.width, c.eq, c.transfer, false);
        EXPECT_EQ (s.detectorEQ, c.expectEq) << c.width;
        EXPECT_EQ (s.transfer, c.expectTransfer) << c.width;
    }
    const auto delta = fitSidePanels (1000, true, true, true);
    EXPECT_FALSE (delta.detectorEQ || delta.transfer);
}

TEST (PanelLayout, InclusionMatrix)
{
    using namespace panel_layout;
    // The default view with thresholds: source panel from the source, output panel from output and target.
    const auto in = inclusionMatrix ({ 2, 0, 4 }, true);
    const bool expected[4][4] = { { true, false, false, false },
                                  { true, false, true, true },
                                  { false, false, true, false },
                                  { false, false, true, true } };
    for (int p = 0; p < 4; ++p)
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ (in[(size_t) p][(size_t) s], expected[p][s]) << p << "," << s;

    // Without thresholds only the shown series count; the shared panel includes all of them.
    const auto none = inclusionMatrix ({ 0, 3, 0 }, false);
    EXPECT_TRUE (none[2][0] && none[2][2] && none[1][0] && none[1][2]);
    EXPECT_FALSE (none[0][0] || none[3][3] || none[1][3]);
}

TEST (PanelLayout, ThresholdOpacityFadesAfterAChange)
{
    using panel_layout::thresholdOpacity;
    const double start = 10000.0, expiry = start + 3000.0;
    struct Case { double elapsed; float expected; };
    for (auto c : { Case { 0, 0.0f }, Case { 50, 0.5f }, Case { 100, 1.0f },
                    Case { 2600, 1.0f }, Case { 2800, 0.5f }, Case { 3000, 0.0f } })
        EXPECT_NEAR (thresholdOpacity (false, 1, 29, start, expiry, start + c.elapsed), c.expected, 1.0e-5) << c.elapsed;

    EXPECT_EQ (thresholdOpacity (true, 0, -1, 0, 0, 5), 1.0f);          // shown: always opaque
    EXPECT_EQ (thresholdOpacity (false, 2, 10, start, expiry, start + 500), 0.0f); // an int parameter does not count
    EXPECT_EQ (thresholdOpacity (false, 1, -1, start, expiry, start + 500), 0.0f);
}

//==============================================================================
TEST (DisplayRanges, TickSteps)
{
    EXPECT_EQ (tickStepFor (3, -5, 0), 2.0f);
    EXPECT_EQ (tickStepFor (2, -200, 0), 60.0f);
    EXPECT_EQ (tickStepFor (100, -5, 0), 0.1f);
    EXPECT_EQ (tickStepFor (10, -40, 0), 6.0f);
    EXPECT_EQ (tickStepFor (0, -5, 0), -inf);   // no axis strip
}

namespace
{
    /** Percentile ranges and a tick step set by the test. */
    struct FakeRanges : LoudnessRangeSource
    {
        std::array<std::pair<float, float>, 4> loudness { { { inf, -inf }, { inf, -inf }, { inf, -inf }, { inf, -inf } } };
        std::array<std::pair<float, float>, 4> delta = loudness;
        float step = 1.0f;

        void mergePercentiles (int series, bool isDelta, float, float, float& low, float& high) override
        {
            const auto r = (isDelta ? delta : loudness)[(size_t) series];
            low = std::min (low, r.first);
            high = std::max (high, r.second);
        }
        bool mergeSidechainPercentiles (float, float, float&, float&) override { return false; }
        float tickStep (float, float) override { return step; }
    };

    LoudnessRangeSettings autoHistory()
    {
        LoudnessRangeSettings s;
        s.rangeAuto = true;
        s.rasterType = 3;
        s.thresholdsVisible = false;
        s.modes = { 2, 0, 4 };
        return s;
    }
}

TEST (DisplayRanges, FirstFrameJumpsThenOpensFastClosesSlowAndFreezesWhileDragging)
{
    FakeRanges source;
    LoudnessDisplayRanges ranges;
    auto s = autoHistory();
    source.loudness[0] = { -30.0f, -20.0f };

    s.nowMs = 1000.0;
    ranges.update (s, source);
    auto shown = ranges.get (LoudnessDisplayRanges::shownSeries, 0);
    EXPECT_FLOAT_EQ (shown.low, -31.0f);   // padded by a tenth of the span, at once
    EXPECT_FLOAT_EQ (shown.high, -19.0f);

    // Opening: the low end goes down with the 30 ms constant; the high end's small move stays
    // within the hysteresis.
    source.loudness[0] = { -40.0f, -20.0f };
    s.nowMs = 1030.0;
    ranges.update (s, source);
    shown = ranges.get (LoudnessDisplayRanges::shownSeries, 0);
    const float k = std::exp (-1.0f);
    const float opened = -31.0f * k + (1.0f - k) * -42.0f;
    EXPECT_NEAR (shown.low, opened, 1.0e-4);
    EXPECT_FLOAT_EQ (ranges.get (LoudnessDisplayRanges::wantedSeries, 0).high, -19.0f);

    // Closing: back up with the 300 ms constant.
    source.loudness[0] = { -30.0f, -20.0f };
    s.nowMs = 1330.0;
    ranges.update (s, source);
    shown = ranges.get (LoudnessDisplayRanges::shownSeries, 0);
    EXPECT_NEAR (shown.low, opened * k + (1.0f - k) * -31.0f, 1.0e-4);

    // Dragging a threshold holds the shown range still.
    const auto held = shown;
    source.loudness[0] = { -60.0f, -5.0f };
    s.nowMs = 2000.0;
    s.dragActive = true;
    ranges.update (s, source);
    EXPECT_EQ (ranges.get (LoudnessDisplayRanges::shownSeries, 0).low, held.low);
    EXPECT_EQ (ranges.get (LoudnessDisplayRanges::shownSeries, 0).high, held.high);
    s.dragActive = false;
    s.nowMs = 2100.0;
    ranges.update (s, source);
    EXPECT_LT (ranges.get (LoudnessDisplayRanges::shownSeries, 0).low, held.low);
}

TEST (DisplayRanges, PaddingHysteresisDeltaAndManual)
{
    // A distribution narrower than 3 LU is shown 3 LU wide around its middle.
    float lo = -20.0f, hi = -19.0f;
    LoudnessDisplayRanges::padAutomatic (lo, hi);
    EXPECT_FLOAT_EQ (lo, -21.0f);
    EXPECT_FLOAT_EQ (hi, -18.0f);
    lo = inf; hi = -inf;                          // empty: left alone
    LoudnessDisplayRanges::padAutomatic (lo, hi);
    EXPECT_EQ (lo, inf);

    // Hysteresis: 0.05 x span below the wanted low within a tick step is ignored, 0.15 x span taken.
    FakeRanges source;
    source.step = 3.0f;
    LoudnessDisplayRanges ranges;
    auto s = autoHistory();
    ranges.updatePair (0, 2, 0, -31.0f, -19.0f, false, s, source);
    ranges.updatePair (0, 2, 0, -31.0f - 0.05f * 12.0f, -19.0f, false, s, source);
    EXPECT_FLOAT_EQ (ranges.get (2, 0).low, -31.0f);
    ranges.updatePair (0, 2, 0, -31.0f - 0.15f * 12.0f, -19.0f, false, s, source);
    EXPECT_FLOAT_EQ (ranges.get (2, 0).low, -32.8f);

    // Delta ranges are symmetric around 0 and at least +-3 before padding.
    LoudnessDisplayRanges delta;
    s.rasterType = 4;
    source.delta[3] = { -1.0f, 0.5f };
    delta.update (s, source);
    const auto d = delta.get (LoudnessDisplayRanges::shownDeltaSeries, 3);
    EXPECT_FLOAT_EQ (d.low, -d.high);
    EXPECT_FLOAT_EQ (d.high, 3.0f + 0.75f);   // m = 3, span 1.5 widened by (3 - 1.5) / 2

    // Manual: the parameters directly, clamped to -70 .. 0.
    LoudnessDisplayRanges manual;
    s = autoHistory();
    s.rangeAuto = false;
    s.loudnessMin = -90.0f;
    s.loudnessMax = 6.0f;
    manual.update (s, source);
    const auto m = manual.get (LoudnessDisplayRanges::shownPanel, 1);
    EXPECT_FLOAT_EQ (m.low, -70.0f);
    EXPECT_FLOAT_EQ (m.high, 0.0f);
    const auto padded = manual.paddedPanelRange (true, 0, 3, false);
    EXPECT_FLOAT_EQ (padded.low, -77.0f);
    EXPECT_FLOAT_EQ (padded.high, 7.0f);
}

TEST (DisplayRanges, DefaultSourceBandFromTheThresholds)
{
    // Silence, thresholds shown: the source range -30..-10 with its knee makes the source panel's range.
    FakeRanges source;
    LoudnessDisplayRanges ranges;
    auto s = autoHistory();
    s.thresholdsVisible = true;
    s.knee = 5.0f;
    ranges.update (s, source);
    const auto r = ranges.get (LoudnessDisplayRanges::shownPanel, 0);
    EXPECT_FLOAT_EQ (r.low, -35.0f);
    EXPECT_FLOAT_EQ (r.high, -5.0f);
}

//==============================================================================
TEST (HistogramBuckets, SumsByOverlapWithinBothBinCounts)
{
    std::vector<juce::int32> counts { 10, 20, 30, 40, 50, 60, 70, 80, 90, 1000 };
    std::vector<float> buckets (2);

    // Two buckets over bins 0..3: whole bins.
    float peak = raster_layers::resampleBins (counts.data(), 10, 10, 10, 0.0f, 1.0f, 0.0f, 3.5f, buckets);
    EXPECT_FLOAT_EQ (buckets[0], (10 + 20) / 2.0f);
    EXPECT_FLOAT_EQ (buckets[1], (30 + 40) / 2.0f);
    EXPECT_FLOAT_EQ (peak, 35.0f);

    // A range starting below the origin: the straddling bucket counts only the overlap.
    raster_layers::resampleBins (counts.data(), 10, 10, 10, 0.0f, 1.0f, -1.0f, 3.5f, buckets);
    EXPECT_FLOAT_EQ (buckets[0], (10 * 1.0f + 20 * 0.5f) / 2.5f);

    // The set's last bin never contributes.
    std::vector<float> one (1);
    raster_layers::resampleBins (counts.data(), 10, 10, 10, 0.0f, 1.0f, 0.0f, 9.5f, one);
    EXPECT_FLOAT_EQ (one[0], 450.0f / 10.0f);

    // A stored snapshot with fewer bins than the set: nothing past its bins is read.
    std::vector<juce::int32> shortSnapshot { 1, 1, 1, 1, 1, 999999, 999999 };
    raster_layers::resampleBins (shortSnapshot.data(), 5, 5, 10, 0.0f, 1.0f, 0.0f, 9.5f, one);
    EXPECT_FLOAT_EQ (one[0], 4.0f / 10.0f);

    // No counts or no bins: nothing.
    EXPECT_EQ (raster_layers::resampleBins (nullptr, 10, 10, 10, 0.0f, 1.0f, 0.0f, 3.0f, buckets), 0.0f);
    EXPECT_EQ (raster_layers::resampleBins (counts.data(), 0, 10, 10, 0.0f, 1.0f, 0.0f, 3.0f, buckets), 0.0f);
}

TEST (HistogramBuckets, BarVerticesAndSharedScale)
{
    using raster_layers::barVertex;
    struct Case { float b, prev, next; int type; float top, bottom; };
    const std::vector<Case> cases {
        { 0.5f, 0, 0, 0, 0.75f, 0.25f }, { 0.5f, 0, 0, 1, 2.0f, 0.5f }, { 0.5f, 0, 0, 2, 0.5f, -1.0f },
        { 0.0f, 0.2f, 0, 0, 0.5f, 0.5f }, { 0.0f, 0, 0.2f, 1, 1.0f, 1.0f }, { 0.0f, 0.2f, 0, 2, 0.0f, 0.0f },
        { 0.0f, 0, 0, 0, -inf, -inf },
    };
    for (const auto& c : cases)
    {
        const auto v = barVertex (c.b, c.prev, c.next, c.type);
        EXPECT_EQ (v[0], 0.0f);
        EXPECT_EQ (v[1], c.top) << c.b << " type " << c.type;
        EXPECT_EQ (v[2], c.bottom) << c.b << " type " << c.type;
        EXPECT_EQ (v[3], 1.0f);
    }

    std::vector<RasterLayerState> pool (3);
    pool[0].peakValue = 10.0f;
    pool[2].peakValue = 40.0f;   // an entry not reused this frame still counts
    EXPECT_FLOAT_EQ (raster_layers::histogramScale (pool), 44.0f);
}

//==============================================================================
namespace
{
    /** A ring of a fixed capacity fed with a signal; total counts every push. */
    struct FakeRing
    {
        explicit FakeRing (int capacity) : values ((size_t) capacity, -inf) {}
        void push (float v) { values.push_back (v); ++total; }
        boost::circular_buffer<float> values;
        juce::int64 total = 0;
    };

    std::vector<float> columnsOf (const RasterLayerState& s) { return { s.columns.begin(), s.columns.end() }; }

    float signal (juce::int64 n)
    {
        if (n % 17 == 5)
            return -inf;   // missing values are skipped
        return -30.0f + 10.0f * std::sin ((float) n * 0.05f) + (float) (n % 3);
    }
}

TEST (HistoryFolding, IncrementalEqualsRebuildAndPeakTypesTakeTheMaximum)
{
    for (int loudnessType : { 5, 4 })   // a mean type and a peak type
    {
        constexpr int capacity = 300, columns = 64;
        FakeRing ring (capacity);
        RasterLayerState incremental;

        juce::int64 n = 0;
        for (int frame = 0; frame < 40; ++frame)
        {
            const int step = 1 + (frame * 7) % 23;   // uneven frames, some within one column
            for (int i = 0; i < step; ++i)
                ring.push (signal (n++));
            raster_layers::foldHistory (incremental, ring.values, capacity, ring.total, columns, 1000, loudnessType);

            RasterLayerState rebuilt;
            raster_layers::foldHistory (rebuilt, ring.values, capacity, ring.total, columns, 1000, loudnessType);
            ASSERT_EQ (columnsOf (incremental), columnsOf (rebuilt)) << "type " << loudnessType << " frame " << frame;
        }
    }

    // Peak types fold by maximum, the others by mean of the finite values.
    FakeRing ring (4);
    for (float v : { -20.0f, -10.0f, -inf, -30.0f })
        ring.push (v);
    RasterLayerState peak, mean;
    raster_layers::foldHistory (peak, ring.values, 4, ring.total, 2, 1000, 3);
    raster_layers::foldHistory (mean, ring.values, 4, ring.total, 2, 1000, 0);
    EXPECT_EQ (columnsOf (peak), (std::vector<float> { -10.0f, -30.0f }));
    EXPECT_EQ (columnsOf (mean), (std::vector<float> { -15.0f, -30.0f }));
}

TEST (HistoryFolding, RebuildsWhenTheRingRestartsOrTheGeometryChanges)
{
    FakeRing ring (100);
    for (int i = 0; i < 150; ++i)
        ring.push (-20.0f);
    RasterLayerState st;
    EXPECT_TRUE (raster_layers::foldHistory (st, ring.values, 100, ring.total, 10, 1000, 5).changed);
    EXPECT_FALSE (raster_layers::foldHistory (st, ring.values, 100, ring.total, 10, 1000, 5).changed); // nothing new

    FakeRing restarted (100);
    for (int i = 0; i < 20; ++i)
        restarted.push (-40.0f);
    raster_layers::foldHistory (st, restarted.values, 100, restarted.total, 10, 1000, 5);
    EXPECT_EQ (st.consumedSamples, 20);
    EXPECT_EQ (st.columns.back(), -40.0f);
    EXPECT_EQ (st.columns.front(), -inf);

    raster_layers::foldHistory (st, restarted.values, 100, restarted.total, 20, 1000, 5);
    EXPECT_EQ (st.columns.size(), 20u);
    EXPECT_EQ (st.columnCount, 20);
}

//==============================================================================
namespace
{
    /** A source range -30..-10 on a 0..-50 axis, 4 px per unit, values along y. */
    LoudnessThresholdHitRegion sourceBand (float low = -30.0f, float high = -10.0f)
    {
        LoudnessThresholdHitRegion r;
        r.record.kind = thresholdKindSourceRange;
        r.record.label = "source range: ";
        r.record.axisLow = -50.0f;
        r.record.axisHigh = 0.0f;
        r.record.area = { 0, 0, 100, 200 };
        r.record.low = low;
        r.record.high = high;
        r.record.paramA = vizParams::floats::sourceMinLUFS;
        r.record.paramB = vizParams::floats::sourceMaxLUFS;
        r.hit = threshold_maths::getBandBounds (r.record, low, high, true);
        return r;
    }

    std::pair<float, float> drag (const LoudnessThresholdHitRegion& r, int edge, juce::Point<float> from,
                                  std::vector<LoudnessDragInput> moves)
    {
        LoudnessThresholdDragState d;
        threshold_maths::beginDrag (d, r.record, edge, true, from, false);
        std::pair<float, float> result {};
        for (const auto& m : moves)
            if (auto v = threshold_maths::computeDragValues (d, m))
                result = *v;
        return result;
    }
}

TEST (ThresholdDrag, HitClassification)
{
    using threshold_maths::classifyHit;
    const auto band = sourceBand();   // pixels: low at y 120, high at y 40
    EXPECT_EQ (classifyHit ({ 50, 115 }, band, true), 1);     // within 6 px of an edge grabs it
    EXPECT_EQ (classifyHit ({ 50, 113.9f }, band, true), 2);
    EXPECT_EQ (classifyHit ({ 50, 80 }, band, true), 2);
    EXPECT_EQ (classifyHit ({ 50, 45 }, band, true), 3);
    EXPECT_EQ (classifyHit ({ 50, 121.9f }, band, true), 1);  // 2 px outside still hits
    EXPECT_EQ (classifyHit ({ 50, 38.1f }, band, true), 3);
    EXPECT_EQ (classifyHit ({ 50, 122.1f }, band, true), 0);
    EXPECT_EQ (classifyHit ({ 101.0f, 80 }, band, true), 2);
    EXPECT_EQ (classifyHit ({ 102.5f, 80 }, band, true), 0);

    // Both edges within reach: the nearer; a tie goes to the lower edge.
    const auto thin = sourceBand (-30.0f, -29.5f);            // y 120 and 118
    EXPECT_EQ (classifyHit ({ 50, 119 }, thin, true), 1);
    EXPECT_EQ (classifyHit ({ 50, 117.5f }, thin, true), 3);
}

TEST (ThresholdDrag, SnappingModifiersAndMinimumGap)
{
    const auto band = sourceBand();
    // Lower edge grabbed at -30.25 (y 121), moved 11 px up: -27.25 snaps to -27.3 (halves away from zero).
    auto v = drag (band, 1, { 50, 121 }, { { { 50, 110 } } });
    EXPECT_FLOAT_EQ (v.first, -27.3f);
    EXPECT_FLOAT_EQ (v.second, -10.0f);

    // Past the upper value: stops 0.001 below it.
    v = drag (band, 1, { 50, 121 }, { { { 50, 10 } } });
    EXPECT_FLOAT_EQ (v.first, -10.001f);

    // Upper edge past the lower one stays 0.001 above it.
    v = drag (band, 3, { 50, 40 }, { { { 50, 190 } } });
    EXPECT_FLOAT_EQ (v.second, -30.0f + 0.001f);

    // The whole band moves by 5 units for 20 px.
    v = drag (band, 2, { 50, 80 }, { { { 50, 60 } } });
    EXPECT_FLOAT_EQ (v.first, -25.0f);
    EXPECT_FLOAT_EQ (v.second, -5.0f);

    // Shift: also widened by 0.1 per pixel moved across the value axis.
    v = drag (band, 2, { 50, 80 }, { { { 60, 60 }, false, true, false } });
    EXPECT_FLOAT_EQ (v.first, -26.0f);
    EXPECT_FLOAT_EQ (v.second, -4.0f);

    // Ctrl: the band stays where the key went down; only the width follows the mouse.
    v = drag (band, 2, { 50, 80 }, { { { 50, 60 } }, { { 50, 60 }, true, false, false }, { { 60, 40 }, true, false, false } });
    EXPECT_FLOAT_EQ (v.first, -26.0f);
    EXPECT_FLOAT_EQ (v.second, -4.0f);

    // Alt: a quarter of every change.
    v = drag (band, 2, { 50, 80 }, { { { 50, 60 }, false, false, true } });
    EXPECT_FLOAT_EQ (v.first, -28.75f);
    EXPECT_FLOAT_EQ (v.second, -8.75f);

    // A threshold band never widens with shift.
    auto threshold = band;
    threshold.record.kind = thresholdKindThreshold;
    v = drag (threshold, 2, { 50, 80 }, { { { 60, 60 }, false, true, false } });
    EXPECT_FLOAT_EQ (v.first, -25.0f);
    EXPECT_FLOAT_EQ (v.second, -5.0f);

    // A knee cannot be dragged.
    auto knee = band;
    knee.record.kind = thresholdKindKnee;
    LoudnessThresholdDragState d;
    threshold_maths::beginDrag (d, knee.record, 2, true, { 50, 80 }, false);
    EXPECT_FALSE (threshold_maths::computeDragValues (d, { { 50, 60 } }).has_value());
}

//==============================================================================
TEST (VisualisationText, ExactStrings)
{
    const auto band = sourceBand();
    EXPECT_EQ (threshold_maths::getThresholdLabel (band.record, -10.0f, -30.0f, " LUFS"),
               "source range: -30.00 LUFS to -10.00 LUFS (range: 20.00 LUFS)");
    auto target = band.record;
    target.kind = thresholdKindTargetRange;
    target.label = "target range: ";
    EXPECT_EQ (threshold_maths::getThresholdLabel (target, -30.0f, -10.0f, " LUFS"),
               "target range: -30.00 LUFS to -10.00 LUFS (range: 20.00 LUFS)\ntarget average: -20.00 LUFS");

    EXPECT_EQ (viz_text::frequencyText (1500.0f), "1.5 kHz");
    EXPECT_EQ (viz_text::frequencyText (123.456789f), "123.457 Hz");
    EXPECT_EQ (viz_text::detectorEQHover (1500.0f, -3.0f), "detector eq: 1.5 kHz => -3.00 dB");
    EXPECT_EQ (viz_text::histogramHover ("source", -30.0f, -29.5f, " LUFS"), "source: [-30.00 LUFS, -29.50 LUFS)");
    EXPECT_EQ (viz_text::historyHover ("target - source", 1.234f, " LU"), "target - source: 1.23 LU");
    EXPECT_EQ (viz_text::transferHover (-20.0f, -18.5f, " dBFS"), "transfer function: -20.00 dBFS => -18.50 dBFS");
    EXPECT_EQ (viz_text::withChannel ("source: x", "Left", 0), "left source: x");
    EXPECT_EQ (viz_text::withChannel ("source: x", "Left", 5), "source: x");   // linked type: no channel
    EXPECT_EQ (viz_text::withChannel ("source: x", "", 0), "source: x");

    EXPECT_EQ (viz_text::parameterContextLine (vizParams::floats::sourceMinLUFS, -30, -10, -25, -15, 0),
               "source [avg: -20.00, rng: 20.00, ratio: 2.00]\n");
    EXPECT_EQ (viz_text::parameterContextLine (vizParams::floats::distributionLoudness, -30, -10, -25, -15, 0),
               "target [avg: -20.00, rng: 10.00, ratio: 2.00]\n");
    EXPECT_EQ (viz_text::parameterContextLine (vizParams::floats::thresholdDBFS, 0, 0, 0, 0, -12.5f), "threshold [-12.50]\n");
    EXPECT_EQ (viz_text::parameterContextLine (vizParams::floats::knee, 0, 0, 0, 0, 0), "");
    // Huge values stay inside the line's buffer.
    EXPECT_LT (viz_text::parameterContextLine (vizParams::floats::sourceMinLUFS, -3.0e38f, 3.0e38f, -1, 1, 0).length(), 256);

    EXPECT_EQ (viz_text::monitorModeText (4), juce::String ("Delta (Wet - Dry)"));
    EXPECT_EQ (viz_text::monitorModeText (9), juce::String ("Monitor Off"));

    // The buffer line needs 0.4 s filled and 0.4 s free, and never shows offline or in capture.
    EXPECT_EQ (viz_text::bufferLine (48000, 19200, 48000.0, false, false), "buffer 40.00% ...\n");
    EXPECT_EQ (viz_text::bufferLine (48000, 19199, 48000.0, false, false), "");
    EXPECT_EQ (viz_text::bufferLine (48000, 28801, 48000.0, false, false), "");
    EXPECT_EQ (viz_text::bufferLine (48000, 24000, 48000.0, true, false), "");
    EXPECT_EQ (viz_text::bufferLine (48000, 24000, 48000.0, false, true), "");
}

TEST (VisualisationText, TooltipAvoidsTheBand)
{
    const juce::Rectangle<float> bounds (0, 0, 400, 300);
    const juce::Rectangle<float> band (0, 100, 400, 40);
    // A box over the band moves to the nearest candidate clear of it (grown by 12 px).
    const auto box = juce::Rectangle<float> (150, 115, 100, 20);
    const auto moved = viz_text::avoidRect (box, band, bounds, true);
    EXPECT_FALSE (moved.intersects (band.expanded (12.0f)));
    EXPECT_EQ (moved.getX(), 150.0f);
    EXPECT_FLOAT_EQ (moved.getY(), 152.0f + 12.0f);           // below is nearer than above

    const auto higher = viz_text::avoidRect (box.withY (100), band, bounds, true);
    EXPECT_FLOAT_EQ (higher.getY(), 88.0f - 12.0f - 20.0f);

    const auto clear = juce::Rectangle<float> (150, 10, 100, 20);
    EXPECT_EQ (viz_text::avoidRect (clear, band, bounds, true), clear);

    // Placement 10 centres the box above the anchor.
    const auto placed = viz_text::placeTextBox (bounds, 80, 20, 14, 200, 150, 10, true);
    EXPECT_FLOAT_EQ (placed.placementWidth, 90.0f);
    EXPECT_FLOAT_EQ (placed.box.getX(), 155.0f);
    EXPECT_FLOAT_EQ (placed.box.getBottom(), 140.0f);
}

// The status and info lists: boxes of one list sit side by side and never cover each other,
// whatever their widths ("bypassed" beside a long detector-EQ line was covered).
TEST (TextBoxPlacement, BoxesOfOneListDoNotOverlap)
{
    const juce::Rectangle<float> bounds (0, 0, 1000, 500);
    const std::vector<std::vector<float>> lists { { 60, 230 }, { 230, 60 }, { 60, 230, 120 }, { 90, 90, 90 }, { 300 } };
    for (int placement : { 1, 8, 3, 9 })
        for (const auto& widths : lists)
        {
            float offset = 0.0f, previous = -1.0f;
            std::vector<juce::Rectangle<float>> boxes;
            for (float textW : widths)
            {
                offset = viz_text::nextListOffset (placement, offset, previous, textW + 10.0f);
                const auto placed = viz_text::placeTextBox (bounds, textW, 20, 14, bounds.getRight() - offset, 12, placement, true);
                previous = placed.placementWidth;
                boxes.push_back (placed.box);
            }
            EXPECT_FLOAT_EQ (boxes.front().getCentreX() - (placement == 1 || placement == 8 ? 500.0f : boxes.front().getCentreX()), 0.0f)
                << "the first box keeps its place";
            for (size_t i = 1; i < boxes.size(); ++i)
            {
                EXPECT_FALSE (boxes[i].intersects (boxes[i - 1])) << "placement " << placement << ", box " << i;
                EXPECT_LE (boxes[i].getRight(), boxes[i - 1].getX() - 11.0f) << "placement " << placement << ", box " << i;
            }
        }
}

//==============================================================================
TEST (ParameterContext, PublishedAsOneRecordAndExpiredOnlyOnce)
{
    Loudness engine;
    // The engine ignores contexts during its first 3 s.
    std::this_thread::sleep_for (std::chrono::milliseconds (3100));

    engine.setParameterContext (1, vizParams::floats::sourceMinLUFS);
    auto c = engine.readParameterContext();
    EXPECT_EQ (c.kind, 1);
    EXPECT_EQ (c.id, vizParams::floats::sourceMinLUFS);
    EXPECT_DOUBLE_EQ (c.expiryMs - c.startMs, 3000.0);
    EXPECT_NEAR (c.expiryMs, engine.getEngineTimeMs() + 3000.0, 50.0);
    EXPECT_EQ (engine.getParameterContextFloat(), vizParams::floats::sourceMinLUFS);

    // An integer context is not a float one; clearing leaves kind 0 and id -1.
    engine.setParameterContext (2, vizParams::ints::detectorEQLowPassSlope);
    EXPECT_EQ (engine.getParameterContextFloat(), -1);
    EXPECT_EQ (engine.getParameterContextKind(), 2);
    engine.setParameterContext (1, -1);
    c = engine.readParameterContext();
    EXPECT_EQ (c.kind, 0);
    EXPECT_EQ (c.id, -1);

    // Readers on another thread never see a kind of one context with the id of another.
    std::atomic<bool> running { true };
    std::atomic<int> mixed { 0 };
    std::thread reader ([&]
    {
        while (running)
        {
            const auto r = engine.readParameterContext();
            if ((r.kind == 1 && r.id != vizParams::floats::thresholdLUFS) || (r.kind == 3 && r.id != vizParams::bools::showDetectorEQ))
                ++mixed;
        }
    });
    for (int i = 0; i < 20000; ++i)
    {
        engine.setParameterContext (1, vizParams::floats::thresholdLUFS);
        engine.setParameterContext (3, vizParams::bools::showDetectorEQ);
    }
    running = false;
    reader.join();
    EXPECT_EQ (mixed.load(), 0);
}

//==============================================================================
TEST (OverlayArea, CoversEveryPaintedPixelAndLittleElse)
{
    // Sizes that are not whole cells, pixels on the edges and corners, and a run across cells.
    struct Case { int width, height; std::vector<juce::Rectangle<int>> painted; };
    const std::vector<Case> cases {
        { 37, 13, {} },
        { 37, 13, { { 0, 0, 1, 1 } } },
        { 37, 13, { { 36, 12, 1, 1 } } },
        { 37, 13, { { 8, 4, 1, 1 }, { 31, 0, 1, 1 } } },
        { 37, 13, { { 3, 6, 30, 1 } } },
        { 100, 40, { { 0, 20, 100, 3 }, { 50, 0, 3, 40 } } },
    };

    for (size_t c = 0; c < cases.size(); ++c)
    {
        const auto& k = cases[c];
        juce::Image image (juce::Image::ARGB, k.width, k.height, true, juce::SoftwareImageType());
        juce::RectangleList<int> painted;
        for (const auto& r : k.painted)
        {
            // A faint pixel counts as much as an opaque one.
            image.clear (r, juce::Colours::white.withAlpha ((juce::uint8) 1));
            painted.add (r);
        }

        const auto area = LoudnessVisualizationComponent::findPaintedArea (image);
        EXPECT_EQ (area.isEmpty(), k.painted.empty()) << c;
        EXPECT_TRUE (image.getBounds().contains (area.getBounds())) << c;

        // Nothing painted is left out, and the area holds at most a cell around each piece.
        int missed = 0;
        for (int y = 0; y < k.height; ++y)
            for (int x = 0; x < k.width; ++x)
                if (image.getPixelAt (x, y).getARGB() != 0 && ! area.containsPoint ({ x, y }))
                    ++missed;
        EXPECT_EQ (missed, 0) << c;

        juce::RectangleList<int> allowed;
        for (const auto& r : k.painted)
            allowed.add (r.expanded (8, 4));
        auto outside = area;
        outside.subtract (allowed);
        EXPECT_TRUE (outside.isEmpty()) << c;
    }
}
