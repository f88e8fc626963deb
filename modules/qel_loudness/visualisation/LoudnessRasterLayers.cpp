/*
 * Turns histogram counts into bar geometry. resampleBins spreads the bins over the buckets of the
 * caller's buffer and returns the tallest, barVertex places one bar from its height and its
 * neighbours, and histogramScale finds one scale for a whole pool. None of them keeps state.
 */
namespace qel
{
namespace raster_layers
{

float resampleBins (const juce::int32* counts, int snapshotBins, int countsSize, int setBins,
                    float origin, float binsPerUnit, float low, float high,
                    std::vector<float>& bucketValues) noexcept
{
    const int bucketCount = (int) bucketValues.size();
    std::fill (bucketValues.begin(), bucketValues.end(), 0.0f);
    if (counts == nullptr || bucketCount < 1 || snapshotBins < 1 || ! std::isfinite (low) || ! std::isfinite (high))
        return 0.0f;

    const int firstBin = (int) ((low - origin) * binsPerUnit);
    const int lastBin = (int) ((high - origin) * binsPerUnit);
    // The last bin counts too, hence the 1: bins 400 to 600 over 100 buckets give 2.01 bins each.
    const float binsPerBucket = (float) (lastBin - firstBin + 1) / (float) bucketCount;

    // A stored snapshot may hold fewer bins than the live set: read only what both have.
    const int binLimit = std::min ({ setBins, snapshotBins, countsSize });
    float peak = 0.0f;

    for (int j = 0; j < bucketCount; ++j)
    {
        const float start = (float) firstBin + (float) j * binsPerBucket;
        const float end = start + binsPerBucket;
        const int from = std::max (0, std::min ((int) std::floor (start), binLimit - 1));
        const int to = std::min ((int) std::ceil (end), binLimit - 1);
        float sum = 0.0f;
        for (int k = from; k < to; ++k)
        {
            // Bins cut by a bucket edge count by their covered part. Dividing by the bucket's
            // width gives an average, so 2.5 bins of 4 counts yield 4 whatever the zoom.
            const float overlap = std::min ((float) (k + 1), end) - std::max ((float) k, start);
            if (overlap > 0.0f)
                sum += (float) counts[k] * overlap / binsPerBucket;
        }
        bucketValues[(size_t) j] = sum;
        peak = std::max (peak, sum);
    }
    return peak;
}

std::array<float, 4> barVertex (float b, float previous, float next, int channelType) noexcept
{
    constexpr float negInf = -std::numeric_limits<float>::infinity();
    if (b > 0.0f)
    {
        switch (channelType)
        {
            case 1:  return { 0.0f, 2.0f, 1.0f - b, 1.0f };
            case 2:  return { 0.0f, b, -1.0f, 1.0f };
            // Centred bars grow both ways: a height of 0.4 spans 0.3 to 0.7.
            default: return { 0.0f, (1.0f + b) * 0.5f, (1.0f - b) * 0.5f, 1.0f };
        }
    }
    if (previous > 0.0f || next > 0.0f)
    {
        // An empty bar beside a filled one gets zero height at its base line, so the outline
        // tapers to the base.
        const float edge = channelType == 1 ? 1.0f : channelType == 2 ? 0.0f : 0.5f;
        return { 0.0f, edge, edge, 1.0f };
    }
    return { 0.0f, negInf, negInf, 1.0f };
}

float histogramScale (const std::vector<RasterLayerState>& pool) noexcept
{
    float peak = 0.0f;
    for (const auto& e : pool)
        peak = std::max (peak, e.peakValue);
    // Leaves a tenth of headroom above the tallest bar; an empty pool gives 0.
    return 1.1f * peak;
}

} // namespace raster_layers
} // namespace qel
