#pragma once

namespace qel
{
namespace raster_layers
{

/* Columns sit on one grid of the sample count: absolute column a holds the samples n with
   floor (n / samplesPerColumn) == a, and the last column is the one holding the newest sample
   (still open while it is not full). A rebuild and the frame-by-frame folding use the same grid,
   so both give the same columns for the same ring. */
template <typename Ring>
FoldResult foldHistory (RasterLayerState& st, const Ring& ring, int capacity, juce::int64 total,
                        int columnCount, int historyLength, int loudnessType)
{
    FoldResult result;
    if (capacity < 1 || columnCount < 1)
        return result;

    const double spc = (double) capacity / (double) columnCount;
    result.samplesPerColumn = (float) spc;
    const bool peakMode = panel_layout::isPeakType (loudnessType);
    constexpr float negInf = -std::numeric_limits<float>::infinity();

    const auto columnOf = [spc] (juce::int64 n) { return (juce::int64) std::floor ((double) n / spc); };
    const auto openEnd = [&] (juce::int64 t) { return t > 0 ? (double) (columnOf (t - 1) + 1) * spc : 0.0; };
    result.phase = (float) std::max (0.0, openEnd (total) - (double) total);

    bool rebuild = st.consumedSamples == -1 || total < st.consumedSamples;
    const juce::int64 newSamples = rebuild ? capacity : std::max<juce::int64> (total - st.consumedSamples, 0);
    if (newSamples >= capacity || st.columnCount != columnCount || st.historyLength != historyLength
        || st.loudnessType != loudnessType)
        rebuild = true;

    const auto valueOfOpen = [&st, peakMode]
    {
        return peakMode ? st.columnPeak : (st.columnSamples > 0.0f ? st.columnSum / st.columnSamples : negInf);
    };

    if (rebuild)
    {
        st.columnCount = columnCount;
        st.historyLength = historyLength;
        st.loudnessType = loudnessType;

        st.columnScratch.assign ((size_t) columnCount, negInf);
        st.columnSums.assign ((size_t) columnCount, 0.0f);
        st.columnCounts.assign ((size_t) columnCount, 0);

        const juce::int64 last = total > 0 ? columnOf (total - 1) : 0;
        const juce::int64 first = total - capacity; // sample number of ring index 0
        for (int k = 0; k < capacity; ++k)
        {
            const float v = ring[(size_t) k];
            if (! std::isfinite (v))
                continue;
            const juce::int64 c = columnOf (first + k) - last + columnCount - 1;
            if (c < 0 || c >= columnCount)
                continue;
            if (peakMode)
                st.columnScratch[(size_t) c] = std::max (st.columnScratch[(size_t) c], v);
            else
            {
                st.columnSums[(size_t) c] += v;
                ++st.columnCounts[(size_t) c];
            }
        }
        if (! peakMode)
            for (size_t c = 0; c < (size_t) columnCount; ++c)
                st.columnScratch[c] = st.columnCounts[c] > 0 ? st.columnSums[c] / (float) st.columnCounts[c] : negInf;

        // The open column's running values continue from the rebuilt last column.
        const size_t lastColumn = (size_t) columnCount - 1;
        st.columnPeak = peakMode ? st.columnScratch[lastColumn] : negInf;
        st.columnSum = st.columnSums[lastColumn];
        st.columnSamples = (float) st.columnCounts[lastColumn];

        if (st.columns.capacity() != (size_t) columnCount)
            st.columns.set_capacity ((size_t) columnCount);
        st.columns.clear();
        for (float v : st.columnScratch)
            st.columns.push_back (v);

        st.consumedSamples = total;
        st.nextColumnEnd = openEnd (total);
        result.changed = true;
        return result;
    }

    const juce::int64 take = std::min<juce::int64> (capacity, newSamples);
    for (juce::int64 i = capacity - take; i < capacity; ++i)
    {
        const juce::int64 n = st.consumedSamples;
        if ((double) columnOf (n) >= std::round (st.nextColumnEnd / spc))
        {
            // The sample opens the next column; the oldest drops out of the full buffer.
            st.columns.push_back (negInf);
            st.nextColumnEnd = (double) (columnOf (n) + 1) * spc;
            st.columnPeak = negInf;
            st.columnSum = 0.0f;
            st.columnSamples = 0.0f;
            result.changed = true;
        }

        const float v = ring[(size_t) i];
        if (std::isfinite (v))
        {
            if (peakMode)
                st.columnPeak = std::max (st.columnPeak, v);
            else
            {
                st.columnSum += v;
                st.columnSamples += 1.0f;
            }
            if (! st.columns.empty())
                st.columns.back() = valueOfOpen();
            result.changed = true;
        }
        ++st.consumedSamples;
    }
    return result;
}

} // namespace raster_layers
} // namespace qel
