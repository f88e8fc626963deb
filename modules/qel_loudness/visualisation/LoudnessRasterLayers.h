#pragma once

namespace qel
{

/** One raster layer's state kept from frame to frame: the folded columns of a history trace,
    or the resampled buckets of a histogram, with the vertices last built for the renderer. */
struct RasterLayerState
{
    juce::int64 consumedSamples = -1;
    juce::int32 columnCount = 0;
    juce::int32 historyLength = 0;
    juce::int32 drawSlot = -1;
    juce::int64 bufferGeneration = 0;
    juce::int32 loudnessType = 12;
    float columnPeak = -std::numeric_limits<float>::infinity();
    float columnSum = 0.0f;
    float columnSamples = 0.0f;
    boost::circular_buffer<float> columns;
    std::vector<float> columnScratch;
    std::vector<float> columnSums;
    std::vector<juce::int32> columnCounts;
    float peakValue = 0.0f;
    double nextColumnEnd = 0.0;
    std::vector<float> bucketValues;
    std::vector<float> vertices;
    juce::int32 series = 4;
};

namespace raster_layers
{
    /** Sums a histogram's bin counts into display buckets over [low, high): each bin adds its
        count times the part of the bucket it overlaps. Only bins below the smaller of the set's
        and the snapshot's bin counts (and the counts present) are read; the set's last bin never
        contributes. Writes bucketValues (sized by the caller) and returns the largest sum. */
    float resampleBins (const juce::int32* counts, int snapshotBins, int countsSize, int setBins,
                        float origin, float binsPerUnit, float low, float high,
                        std::vector<float>& bucketValues) noexcept;

    /** The bar vertex (0, top, bottom, 1) of a bucket from its value and its neighbours'
        (normalised by the scale) for a channel type 0, 1 or 2. */
    std::array<float, 4> barVertex (float b, float previous, float next, int channelType) noexcept;

    /** The shared scale of a frame's histograms: 1.1 x the largest peak of the pool's entries. */
    float histogramScale (const std::vector<RasterLayerState>& pool) noexcept;

    /** Folds a history ring into the layer's columns: a full rebuild on the first call, after the
        ring restarted, after a ring's worth of new samples or when the column count, the length
        or the loudness type changed; otherwise only the samples added since the last call.
        Columns hold the mean of their finite samples, or the maximum for peak types. ring holds
        `capacity` values, oldest first; total is the count ever pushed. Returns true when the
        columns changed. */
    struct FoldResult
    {
        bool changed = false;
        float phase = 0.0f;
        float samplesPerColumn = 1.0f;
    };
    template <typename Ring>
    FoldResult foldHistory (RasterLayerState&, const Ring& ring, int capacity, juce::int64 total,
                            int columnCount, int historyLength, int loudnessType);
} // namespace raster_layers

} // namespace qel

#include "LoudnessHistoryFolding.h"
