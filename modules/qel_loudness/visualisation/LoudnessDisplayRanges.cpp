/*
 * Turns measured distributions or manual limits into the intervals the loudness view shows. Each
 * update builds a raw interval for each series, and updatePair moves a wanted pair with hysteresis
 * and lets the shown pair glide after it. The panel intervals are then merged from the series'
 * shown pairs and smoothed once more, so the series steps have to run first. An interval with low
 * at plus infinity and high at minus infinity means "nothing yet" throughout. All pairs of a frame
 * share the previous time stamp, which is replaced at the end.
 */
namespace qel
{

namespace
{
    constexpr float inf = std::numeric_limits<float>::infinity();

    // Starting from the empty interval, the first merge simply adopts (a, b). A NaN argument fails
    // the comparison and leaves the current end as it was.
    void merge (float& lo, float& hi, float a, float b) noexcept
    {
        lo = std::min (lo, a);
        hi = std::max (hi, b);
    }

    // Limits a pair to -70..0, or -70..70 with allowPositive. The upper cap comes last and can
    // push high below low, so low follows: (5, 10) without positive values becomes (0, 0).
    void clampShown (float& lo, float& hi, bool allowPositive) noexcept
    {
        lo = std::max (std::min (lo, hi), -70.0f);
        hi = std::max (hi, lo);
        hi = std::min (hi, allowPositive ? 70.0f : 0.0f);
        if (lo > hi)
            lo = hi;
    }
}

bool isFiniteRange (float low, float high) noexcept
{
    return std::isfinite (low) && std::isfinite (high) && high - low > 0.0f;
}

float tickStepFor (int maxLabels, float low, float high) noexcept
{
    // Any distance exceeds minus infinity, so without an axis updatePair's step test passes and
    // wanted follows each new value directly.
    if (maxLabels < 1)
        return -inf;
    static constexpr float steps[] = { 0.1f, 0.5f, 1.0f, 2.0f, 3.0f, 6.0f, 12.0f, 18.0f, 24.0f, 30.0f, 36.0f, 48.0f, 60.0f };
    // The first step that fits is the finest one: with 5 labels and -60..0, step 6 would need 10
    // labels, step 12 needs 5 and is returned. An infinite span fits no step and ends at 60.
    for (float step : steps)
        if ((float) maxLabels >= (high - low) / step)
            return step;
    return 60.0f;
}

void LoudnessDisplayRanges::reset() noexcept
{
    for (auto& row : table)
        row.fill (LoudnessRangePair {});
    // The infinite time stamp makes the next automatic update copy wanted to shown instead of
    // gliding from the old range.
    lastUpdate = -std::numeric_limits<double>::infinity();
}

void LoudnessDisplayRanges::padAutomatic (float& low, float& high) noexcept
{
    // The span of an empty interval is minus infinity, so such an interval stays empty. Otherwise
    // -20..-19 becomes -21..-18, and -30..-10 becomes -32..-8.
    const float span = high - low;
    if (! std::isfinite (span))
        return;
    const float widen = span < 3.0f ? (3.0f - span) * 0.5f : 0.1f * span;
    low -= widen;
    high += widen;
}

void LoudnessDisplayRanges::updatePair (int shownRow, int wantedRow, int column, float lo, float hi, bool allowPositive,
                                        const LoudnessRangeSettings& s, LoudnessRangeSource& source) noexcept
{
    auto& shown = table[(size_t) shownRow][(size_t) column];
    auto& wanted = table[(size_t) wantedRow][(size_t) column];

    if (! s.rangeAuto)
    {
        clampShown (lo, hi, allowPositive);
        // Both pairs take the manual limits, so a later change to automatic glides from what is on
        // screen.
        shown = wanted = { lo, hi };
        return;
    }

    const float step = source.tickStep (wanted.low, wanted.high);
    // Step and margin come from the old wanted pair. Inward moves need more than a step, outward
    // ones only more than the margin if that is smaller: with -30..-10 and step 6, a high of -15
    // is ignored but -7.5 passes the margin of 2.
    const float margin = 0.1f * (wanted.high - wanted.low);

    // Hysteresis: small moves within a label step and the margin are ignored.
    if (! std::isfinite (wanted.low) || std::abs (lo - wanted.low) > step || lo < wanted.low - margin)
        wanted.low = lo;
    if (! std::isfinite (wanted.high) || std::abs (hi - wanted.high) > step || hi > wanted.high + margin)
        wanted.high = hi;
    // The two ends are accepted independently and may cross.
    if (wanted.low > wanted.high)
        wanted.high = wanted.low;

    if (! std::isfinite (lastUpdate))
    {
        shown = wanted;
    }
    else if (! s.dragActive)
    {
        // The old value's weight depends on elapsed time, so the glide speed doesn't depend on the
        // frame rate; 16 ms keeps about 59 % with the fast constant and 95 % with the slow one.
        // During a drag shown stands still while wanted keeps moving.
        const double dt = (s.nowMs - lastUpdate) / 1000.0;
        const float fast = (float) std::exp (-dt / 0.03);
        const float slow = (float) std::exp (-dt / 0.3);

        const float kLow = shown.low > wanted.low ? fast : slow;
        const float newLow = shown.low * kLow + (1.0f - kLow) * wanted.low;
        // When a series has no data, wanted becomes infinite and so does the blend; shown then
        // keeps its last finite value.
        if (std::isfinite (newLow))
            shown.low = newLow;
        if (shown.low > shown.high)
            shown.high = shown.low;

        const float kHigh = shown.high < wanted.high ? fast : slow;
        const float newHigh = shown.high * kHigh + (1.0f - kHigh) * wanted.high;
        if (std::isfinite (newHigh))
            shown.high = newHigh;
        if (shown.high < shown.low)
            shown.low = shown.high;
    }

    // Only shown is limited here. Wanted keeps the raw target for the next frame's hysteresis.
    clampShown (shown.low, shown.high, allowPositive);
}

void LoudnessDisplayRanges::update (const LoudnessRangeSettings& s, LoudnessRangeSource& source)
{
    using namespace panel_layout;
    const auto include = inclusionMatrix (s.modes, s.thresholdsVisible);
    const bool peak = isPeakType (s.loudnessType);
    const float lowFraction = 0.1f, highFraction = peak ? 0.99f : 0.95f;

    const bool autoLoudness = s.rangeAuto && (s.rasterType == 1 || s.rasterType == 3 || s.rasterType == 5);
    const bool autoDelta = s.rangeAuto && isDeltaRaster (s.rasterType);

    // 1. Loudness per series.
    for (int series : { 0, 2, 3 })
    {
        float lo = inf, hi = -inf;
        if (autoLoudness)
        {
            // Panel 1's row decides whether a series' histograms are read; a series left out stays
            // empty unless the thresholds below add an interval.
            if (include[1][(size_t) series])
                source.mergePercentiles (series, false, lowFraction, highFraction, lo, hi);

            if (s.thresholdsVisible)
            {
                if (s.dynamicsType == 0)
                {
                    if (series == 0)
                    {
                        // The two source values may be stored in either order. With -10, -30 and a
                        // knee of 6 the interval is -33..-7.
                        const float s0 = std::min (s.sourceMin, s.sourceMax), s1 = std::max (s.sourceMin, s.sourceMax);
                        if (std::isfinite (s0) && std::isfinite (s1))
                            merge (lo, hi, s0 - s.knee * 0.5f, s1 + s.knee * 0.5f);
                    }
                    else if (std::isfinite (s.targetLow) && std::isfinite (s.targetHigh))
                    {
                        merge (lo, hi, s.targetLow, s.targetHigh);
                    }
                }
                else if (s.dynamicsType >= 1 && s.dynamicsType <= 5 && std::isfinite (s.threshold))
                {
                    merge (lo, hi, s.threshold - s.knee * 0.5f, s.threshold + s.knee * 0.5f);
                }
            }
            padAutomatic (lo, hi);
        }
        else
        {
            if (s.rangeAuto && s.thresholdsVisible)
            {
                lo = std::min (s.sourceMin, s.targetLow) - s.knee;
                hi = std::max (s.sourceMax, s.targetHigh) + s.knee;
            }
            // With manual ranges lo and hi are still empty here, so the parameters are taken
            // exactly. In an automatic delta view they only set the least extent.
            lo = std::min (lo, s.loudnessMin);
            hi = std::max (hi, s.loudnessMax);
        }
        updatePair (shownSeries, wantedSeries, series, lo, hi, false, s, source);
    }

    // 2. Delta per series.
    for (int series : { 2, 3 })
    {
        float lo, hi;
        if (autoDelta)
        {
            // The source's difference to itself is zero, so an included source contributes the
            // point 0.
            lo = include[0][0] ? 0.0f : inf;
            hi = include[0][0] ? 0.0f : -inf;
            if (include[1][(size_t) series])
                source.mergePercentiles (series, true, lowFraction, highFraction, lo, hi);
            if (hi - lo < 1.0f)
            {
                lo -= 0.5f;
                hi += 0.5f;
            }
            const float span = hi - lo;
            // Makes the interval symmetric around 0 and at least 3 to each side, then widens it by
            // the span measured before. -2..5 gives 5 and a widening of 0.7, so -5.7..5.7. An
            // empty interval becomes infinite at both ends and is not widened.
            const float m = std::max ({ std::abs (lo), std::abs (hi), 3.0f });
            lo = -m;
            hi = m;
            if (std::isfinite (span))
            {
                const float widen = span < 3.0f ? (3.0f - span) * 0.5f : 0.1f * span;
                lo -= widen;
                hi += widen;
            }
        }
        else
        {
            lo = s.deltaMin;
            hi = s.deltaMax;
        }
        updatePair (shownDeltaSeries, wantedDeltaSeries, series, lo, hi, true, s, source);
    }

    // 3. The sidechain's range.
    float scLow = inf, scHigh = -inf;
    // The short circuit leaves the sidechain interval empty when it is not wanted, and
    // isFiniteRange then keeps it out of the panels.
    if (autoLoudness && s.sidechainShown && source.mergeSidechainPercentiles (lowFraction, highFraction, scLow, scHigh))
        padAutomatic (scLow, scHigh);
    const bool scRaster = s.rasterType >= 3 && s.rasterType <= 6;
    const std::array<int, 4> panelModes { s.modes.source, (s.modes.source | s.modes.target | s.modes.output), s.modes.target, s.modes.output };

    // 4. Loudness per panel.
    for (int p = 0; p < 4; ++p)
    {
        float c = inf, d = -inf;
        for (int series = 0; series < 4; ++series)
            if (include[(size_t) p][(size_t) series])
            {
                // Reads the pair already smoothed in this frame, so panels move with their series.
                const auto r = table[shownSeries][(size_t) series];
                merge (c, d, r.low, r.high);
            }
        if (scRaster && panelModes[(size_t) p] != 0 && isFiniteRange (scLow, scHigh))
            merge (c, d, scLow, scHigh);

        const float f = std::max (d, -120.0f);
        float lo = c;
        // An automatic panel reaches at most 90 below its top: a sidechain down to -110 under a
        // top of -5 gives -95, which the shown pair then limits to -70.
        if (s.rangeAuto && c < f - 90.0f)
            lo = f - 90.0f;
        const float hi = s.rangeAuto ? f : d;
        updatePair (shownPanel, wantedPanel, p, lo, hi, false, s, source);
    }

    // 5. Delta per panel.
    for (int p = 0; p < 4; ++p)
    {
        float lo = inf, hi = -inf;
        for (int series : { 2, 3 })
            if (include[(size_t) p][(size_t) series])
            {
                const auto r = table[shownDeltaSeries][(size_t) series];
                merge (lo, hi, r.low, r.high);
            }
        updatePair (shownDeltaPanel, wantedDeltaPanel, p, lo, hi, true, s, source);
    }

    // Has to stay last: stamped earlier, the elapsed time would be 0 and no shown pair would move.
    lastUpdate = s.nowMs;
}

LoudnessRangePair LoudnessDisplayRanges::paddedPanelRange (bool pad, int panel, int rasterType, bool rangePerPanel) const noexcept
{
    const int row = panel_layout::isDeltaRaster (rasterType) ? shownDeltaPanel : shownPanel;
    const int column = rangePerPanel ? juce::jlimit (0, 3, panel) : 1;
    auto r = table[(size_t) row][(size_t) column];
    if (pad)
    {
        // Padding comes after the limits, so -60..0 is returned as -66..6, above the cap of 0. The
        // table itself is not changed.
        const float span = r.high - r.low;
        r.low -= 0.1f * span;
        r.high = std::max (r.high + 0.1f * span, r.low);
    }
    return r;
}

} // namespace qel
