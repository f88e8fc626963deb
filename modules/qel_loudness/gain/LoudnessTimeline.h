#pragma once

namespace qel
{

/** A per-block record of measurements: for every block, every loudness algorithm and every
    channel (plus one linked slot per algorithm) four values, one per MeasurementType, packed in
    one entry. The stream's small timelines (its current row, the look-ahead ring) are of this
    kind, as their per-block code reads and writes whole entries; the engine timeline of a whole
    run keeps each series apart (LoudnessSeriesTimeline). A plain container: it does no
    measuring and no locking of its own. */
class LoudnessTimeline
{
public:
    /** Four values, one per series; negative infinity means "no value". */
    struct Measurement
    {
        std::array<float, 4> values { -gain_types::inf, -gain_types::inf, -gain_types::inf, -gain_types::inf };

        float getMeasurement (MeasurementType type) const noexcept { return values[(size_t) (type & 3)]; }
        float& operator[] (MeasurementType type) noexcept { return values[(size_t) (type & 3)]; }
        float operator[] (MeasurementType type) const noexcept { return values[(size_t) (type & 3)]; }
    };

    /** Measurements each timeline reserves in prepare(): 16 MiB, so a long run appends without
        reallocating for a long time. */
    static constexpr int reservedMeasurements = 0x100000;

    /** Validates and rebuilds the grid with every value at negative infinity. Returns false and
        changes nothing for negative sizes, blocks without channels or sizes beyond a signed 32-bit count. */
    bool initialize (int channelCount, int blockCount);

    /** Releases the memory and forgets the blocks; stride and channel count stay. */
    void clear();

    /** Readies the timeline for a new run: keeps the allocation when the channel count is unchanged,
        otherwise rebuilds the grid; then reserves room for measurementsToReserve measurements
        (by default a long run's), so that appending up to them does not reallocate. */
    void prepare (int channelCount, size_t measurementsToReserve = (size_t) reservedMeasurements);

    /** The entry of a block, growing the grid (with negative infinity) when the block lies beyond it.
        Callers pass blocks ≥ 0 and channels below getChannelCount (type). */
    Measurement& at (int block, int type, int channel)
    {
        jassert (block >= 0);
        if (block >= blockCount)
            grow (block);
        return measurements[(size_t) indexOf (block, type, channel)];
    }

    /** The entry of a block that exists, or null; never grows the grid. Linked types ignore the channel. */
    const Measurement* find (int block, int type, int channel) const noexcept
    {
        if (block < 0 || block >= blockCount)
            return nullptr;
        if (gain_types::isPerChannel (type) && (channel < 0 || channel >= channelCount))
            return nullptr;
        const int64_t index = (int64_t) indexOf (block, type, channel);
        return index >= 0 && index < (int64_t) measurements.size() ? &measurements[(size_t) index] : nullptr;
    }

    /** The first entry of a block's row, growing the grid like at(); a type's entries lie at
        offsetOf (type, channel) from it. For walks over every type of one block. */
    Measurement* rowAt (int block)
    {
        jassert (block >= 0);
        if (block >= blockCount)
            grow (block);
        return measurements.data() + (size_t) block * (size_t) stride;
    }

    /** The first entry of a block's row when the whole row exists, or null; never grows the grid.
        Where it is not null, find (block, type, channel) is the entry at offsetOf (type, channel)
        for every channel find accepts. */
    const Measurement* findRow (int block) const noexcept
    {
        if (block < 0 || block >= blockCount || ((int64_t) block + 1) * stride > (int64_t) measurements.size())
            return nullptr;
        return measurements.data() + (size_t) block * (size_t) stride;
    }

    Measurement* findRow (int block) noexcept
    {
        return const_cast<Measurement*> (std::as_const (*this).findRow (block));
    }

    /** Position of an entry within its block's row, without checks. */
    int offsetOf (int type, int channel) const noexcept { return indexOf (0, type, channel); }

    /** Position of an entry in the array, without checks. */
    int indexOf (int block, int type, int channel) const noexcept
    {
        return indexOf (block, type, channel, stride, channelCount);
    }

    /** Position of an entry in a grid of the stride and channel count, without checks: per-channel
        entries grouped by algorithm, then one linked entry per algorithm. */
    static int indexOf (int block, int type, int channel, int stride, int channelCount) noexcept
    {
        const int kind = gain_types::kindOf (type);
        if (gain_types::isPerChannel (type))
            return block * stride + kind * channelCount + channel;
        return block * stride + gain_types::algorithmCount * channelCount + kind;
    }

    /** Stride of a grid of the channel and block counts, or -1 where initialize() rejects them. */
    static int strideFor (int channelCount, int blockCount) noexcept;

    /** Channels of a type: the channel count for the per-channel types 0..4, 10 and 13, else 1. */
    int getChannelCount (int type) const noexcept { return gain_types::isPerChannel (type) ? channelCount : 1; }

    int getBlockCount() const noexcept { return blockCount; }
    int getMeasurementCount() const noexcept { return (int) measurements.size(); }
    int getStride() const noexcept { return stride; }

    /** Makes room for a number of measurements without changing the content, so that later
        growth up to it does not reallocate. */
    void reserve (size_t measurementCount) { measurements.reserve (measurementCount); }

    /** Capacity of the array, in measurements. */
    size_t getCapacity() const noexcept { return measurements.capacity(); }

private:
    /** Grows the grid to hold the block. */
    void grow (int block);

    int stride = gain_types::algorithmCount;
    int channelCount = 0;
    int blockCount = 0;
    std::vector<Measurement> measurements;
};

} // namespace qel
