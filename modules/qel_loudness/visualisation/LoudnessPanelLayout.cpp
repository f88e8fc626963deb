/*
 * Works out how the loudness view is divided and which series each part needs, without keeping any
 * state. effectiveModes comes first, because the later functions treat mode 1 as drawing nothing.
 * Its result then drives the panel count, the drawing order and the inclusion matrix that
 * LoudnessDisplayRanges merges by. The remaining functions split rectangles and compute label
 * texts and the threshold fade.
 */
namespace qel
{
namespace panel_layout
{

Modes effectiveModes (int sourceParam, int targetParam, int outputParam, int rasterType, int dynamicsType) noexcept
{
    Modes m;
    const bool delta = isDeltaRaster (rasterType);
    const bool histogramOnly = rasterType == 1 || rasterType == 5;

    m.source = sourceParam;
    // The raster type is tested before the dynamics type, which therefore matters only outside the
    // delta and histogram rasters. With raster 3 and dynamics 2, automatic source and output
    // become 4 and 0: one panel showing both series. Dynamics 1 gives 0 and 3, the same pair in
    // the output panel. A dynamics type outside 0 to 5 leaves the mode at 1.
    if (sourceParam == 1)
    {
        if (delta)                    m.source = 0;
        else if (histogramOnly)       m.source = 2;
        else if (dynamicsType == 0)   m.source = 2;
        else if (dynamicsType == 2 || dynamicsType == 4) m.source = 4;
        else if (dynamicsType == 1 || dynamicsType == 3 || dynamicsType == 5) m.source = 0;
    }

    m.target = targetParam == 1 ? 0 : targetParam;

    m.output = outputParam;
    if (outputParam == 1)
    {
        if (delta)                    m.output = 4;
        else if (histogramOnly)       m.output = 2;
        else if (dynamicsType == 0)   m.output = 4;
        else if (dynamicsType == 2 || dynamicsType == 4) m.output = 0;
        else if (dynamicsType == 1 || dynamicsType == 3 || dynamicsType == 5) m.output = 3;
    }
    return m;
}

int panelCount (const Modes& m, bool excludeSource) noexcept
{
    return (m.target > 1 ? 1 : 0) + (m.output != 0 ? 1 : 0) + (m.source != 0 && ! excludeSource ? 1 : 0);
}

juce::Rectangle<float> panelSlot (juce::Rectangle<float> area, int k, int count) noexcept
{
    // Also keeps the division below away from a count of zero.
    if (count <= 0 || k < 0 || k >= count)
        return {};
    const float w = area.getWidth() / (float) count;
    return { area.getX() + (float) k * w, area.getY(), w, area.getHeight() };
}

SidePanels fitSidePanels (float width, bool eqWanted, bool transferWanted, bool isDelta) noexcept
{
    SidePanels s;
    // The finite test has to precede the conversion to int, which is undefined for NaN or
    // infinity.
    if (isDelta || ! std::isfinite (width) || width <= 0.0f)
        return s;
    const int wanted = (eqWanted ? 1 : 0) + (transferWanted ? 1 : 0);
    // Limited by both room and demand: 320 px has room for two panels, but with one wanted the
    // result is 1.
    const int fit = std::min ((int) std::floor (width / (float) sidePanelWidth), wanted);
    if (fit >= 2)
    {
        s.detectorEQ = eqWanted;
        s.transfer = transferWanted;
    }
    else if (fit == 1)
    {
        // A fit of 1 means at least one panel is wanted, so without the transfer panel it must be
        // the detector EQ.
        s.transfer = transferWanted;
        s.detectorEQ = ! transferWanted;
    }
    return s;
}

SeriesOrder seriesOrder (int panelSeries, int mode) noexcept
{
    SeriesOrder o;
    if (mode == 2)
    {
        o.series = { panelSeries, panelSeries };
        o.count = 1;
    }
    else if (mode == 3 || mode == 4)
    {
        // Mode 3 pairs a panel with the source and mode 4 with the output; a panel that would pair
        // with itself takes the target instead. inclusionMatrix repeats these pairings case by
        // case, so the two have to change together.
        int partner = 0;
        if (mode == 3)
            partner = panelSeries == sourceSeries ? targetSeries : sourceSeries;
        else
            partner = panelSeries == outputSeries ? targetSeries : outputSeries;
        o.series = { partner, panelSeries };
        o.count = 2;
    }
    return o;
}

Inclusion inclusionMatrix (const Modes& m, bool thresholdsVisible) noexcept
{
    Inclusion in {};
    auto set = [&in] (int p, int s) { in[(size_t) p][(size_t) s] = true; };

    if (thresholdsVisible)
    {
        // Threshold lines need a range even in a panel whose mode draws no series. The output is
        // added to its own panel only, not to the shared one.
        set (0, 0); set (1, 0); set (1, 2); set (2, 2); set (3, 3);
    }

    // Each case marks the panel's own series and its partner, in the panel's row and in shared row
    // 1.
    switch (m.source)
    {
        case 2: set (0, 0); set (1, 0); break;
        case 3: set (0, 0); set (1, 0); set (0, 2); set (1, 2); break;
        case 4: set (0, 0); set (0, 3); set (1, 0); set (1, 3); break;
        default: break;
    }
    switch (m.target)
    {
        case 2: set (2, 2); set (1, 2); break;
        case 3: set (2, 2); set (1, 2); set (1, 0); set (2, 0); break;
        case 4: set (1, 2); set (1, 3); set (2, 2); set (2, 3); break;
        default: break;
    }
    switch (m.output)
    {
        case 2: set (3, 3); set (1, 3); break;
        case 3: set (3, 3); set (1, 3); set (1, 0); set (3, 0); break;
        case 4: set (1, 2); set (1, 3); set (3, 2); set (3, 3); break;
        default: break;
    }
    return in;
}

std::array<const char*, 4> seriesLabels (bool isDelta) noexcept
{
    if (isDelta)
        return { "source - source", "", "target - source", "output - source" };
    return { "source", "", "target", "output" };
}

float thresholdOpacity (bool showThresholds, int contextKind, int contextId,
                        double startMs, double expiryMs, double nowMs) noexcept
{
    if (showThresholds)
        return 1.0f;
    // The negated comparison also rejects a NaN time.
    if (contextKind != 1 || contextId < 0 || ! (nowMs < expiryMs))
        return 0.0f;

    const auto smoothstep = [] (float x) { return (3.0f - 2.0f * x) * x * x; };
    const double length = expiryMs - startMs;
    const float fadeIn = normaliseClamped (0.0f, 100.0f, (float) (nowMs - startMs));
    // The argument equals the time since the change. With a start of 0 and expiry at 3000, the
    // opacity is 0.5 at 50 ms, 1 at 1000 ms and 0.5 again at 2800 ms.
    const float fadeOut = normaliseClamped (2600.0f, 3000.0f, (float) (length - (expiryMs - nowMs)));
    return smoothstep (fadeIn) * (1.0f - smoothstep (fadeOut));
}

juce::Rectangle<float> channelStrip (juce::Rectangle<float> p, int i, int count, bool horizontal) noexcept
{
    if (count <= 0)
        return p;
    if (horizontal)
    {
        const float h = p.getHeight() / (float) count;
        return { p.getX(), p.getY() + (float) i * h, p.getWidth(), h };
    }
    const float w = p.getWidth() / (float) count;
    return { p.getX() + (float) i * w, p.getY(), w, p.getHeight() };
}

} // namespace panel_layout
} // namespace qel
