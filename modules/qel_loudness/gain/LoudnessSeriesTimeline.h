#pragma once

namespace qel
{

/** The engine timeline's storage: the same grid of entries as LoudnessTimeline (every block,
    every loudness algorithm and channel, plus one linked slot per algorithm; four values per
    entry, one per MeasurementType), but each series lies in an array of its own, so that a
    timeline that only ever holds Source values (a file's analysis) takes a quarter of the
    memory: a series that was never given a value other than negative infinity needs no array
    until it is (see hold() and reserveSource()). The stream's small per-block timelines keep
    LoudnessTimeline's packed entries, which their per-block code reads and writes whole.
    A plain container: it does no measuring and no locking of its own. */
class LoudnessSeriesTimeline
{
public:
    static constexpr int seriesCount = 4;

    /** Four values, one per series, as a copy; the same record as the packed timeline's. */
    using Measurement = LoudnessTimeline::Measurement;

    /** One value of an entry, read and written in place. Writing negative infinity to a series
        the timeline holds no array for changes nothing (it reads so already); writing any other
        value allocates the series' array, which the audio thread never does, as the reserves it
        writes within hold every series. */
    class Value
    {
    public:
        operator float() const noexcept { return timeline->read (series, index); }
        Value& operator= (float v) { timeline->write (series, index, v); return *this; }
        Value& operator= (const Value& other) { return *this = (float) other; }
        Value (const Value&) = default;

    private:
        friend class LoudnessSeriesTimeline;
        Value (LoudnessSeriesTimeline* t, int s, size_t i) noexcept : timeline (t), series (s), index (i) {}
        LoudnessSeriesTimeline* timeline;
        int series;
        size_t index;
    };

    /** An entry of the timeline, to read and write its four values in place. It stays valid until
        the timeline grows, is rebuilt or copied over. */
    class Entry
    {
    public:
        Value operator[] (MeasurementType type) const noexcept { return { timeline, (int) (type & 3), index }; }
        float getMeasurement (MeasurementType type) const noexcept { return timeline->read ((int) (type & 3), index); }

        /** The four values, as a copy. */
        Measurement get() const noexcept { return timeline->readAll (index); }

        /** Writes the four values. */
        void set (const Measurement& m) const
        {
            for (int s = 0; s < seriesCount; ++s)
                timeline->write (s, index, m.values[(size_t) s]);
        }

        /** The entry n places further in the row: a type's channels lie side by side. */
        Entry next (int n) const noexcept { return { timeline, index + (size_t) n }; }

    private:
        friend class LoudnessSeriesTimeline;
        Entry (LoudnessSeriesTimeline* t, size_t i) noexcept : timeline (t), index (i) {}
        LoudnessSeriesTimeline* timeline;
        size_t index;
    };

    /** An entry to read. */
    class ConstEntry
    {
    public:
        float operator[] (MeasurementType type) const noexcept { return timeline->read ((int) (type & 3), index); }
        float getMeasurement (MeasurementType type) const noexcept { return (*this)[type]; }
        Measurement get() const noexcept { return timeline->readAll (index); }
        ConstEntry next (int n) const noexcept { return { timeline, index + (size_t) n }; }

    private:
        friend class LoudnessSeriesTimeline;
        ConstEntry (const LoudnessSeriesTimeline* t, size_t i) noexcept : timeline (t), index (i) {}
        const LoudnessSeriesTimeline* timeline;
        size_t index;
    };

    /** What find() answers: an entry or none, used as a pointer to it; [n] is the entry n places
        further in the row. */
    class Found
    {
    public:
        /** None. */
        Found() noexcept : entry (nullptr, 0), present (false) {}
        explicit operator bool() const noexcept { return present; }
        bool operator== (std::nullptr_t) const noexcept { return ! present; }
        bool operator!= (std::nullptr_t) const noexcept { return present; }
        const ConstEntry& operator*() const noexcept { jassert (present); return entry; }
        const ConstEntry* operator->() const noexcept { jassert (present); return &entry; }
        ConstEntry operator[] (int n) const noexcept { jassert (present); return entry.next (n); }

    private:
        friend class LoudnessSeriesTimeline;
        Found (const LoudnessSeriesTimeline* t, size_t i) noexcept : entry (t, i), present (true) {}
        ConstEntry entry;
        bool present;
    };

    /** Measurements reserved in prepare() by default, as the packed timeline does. */
    static constexpr int reservedMeasurements = LoudnessTimeline::reservedMeasurements;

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
    Entry at (int block, int type, int channel)
    {
        jassert (block >= 0);
        if (block >= blockCount)
            grow (block);
        return { this, (size_t) indexOf (block, type, channel) };
    }

    /** The entry of a block that exists, or none; never grows the grid. Linked types ignore the channel. */
    Found find (int block, int type, int channel) const noexcept
    {
        if (block < 0 || block >= blockCount)
            return {};
        if (gain_types::isPerChannel (type) && (channel < 0 || channel >= channelCount))
            return {};
        const int64_t index = (int64_t) indexOf (block, type, channel);
        return index >= 0 && index < (int64_t) planes[0].size() ? Found (this, (size_t) index) : Found();
    }

    /** Position of an entry in the arrays, without checks. */
    int indexOf (int block, int type, int channel) const noexcept
    {
        return LoudnessTimeline::indexOf (block, type, channel, stride, channelCount);
    }

    /** Channels of a type: the channel count for the per-channel types 0..4, 10 and 13, else 1. */
    int getChannelCount (int type) const noexcept { return gain_types::isPerChannel (type) ? channelCount : 1; }

    int getBlockCount() const noexcept { return blockCount; }
    int getMeasurementCount() const noexcept { return (int) planes[0].size(); }
    int getStride() const noexcept { return stride; }

    /** Makes room for a number of measurements in every series without changing the content, so
        that later growth up to it, and writing any value, does not reallocate. */
    void reserve (size_t measurementCount);

    /** Makes room for a number of measurements' Source values, as reserve() does, and lets go of
        every other series that holds no value (it reads negative infinity until one is written). */
    void reserveSource (size_t measurementCount);

    /** Gives a series an array for every block and the reserve, so that writing it allocates no more. */
    void hold (MeasurementType series);

    /** Whether a series has its array. */
    bool holds (MeasurementType series) const noexcept { return (heldSeries & (1u << (unsigned) (series & 3))) != 0; }

    /** Capacity of the array, in measurements (the Source series'). */
    size_t getCapacity() const noexcept { return planes[0].capacity(); }

    /** Bytes the series' arrays hold. */
    size_t getAllocatedBytes() const noexcept
    {
        size_t bytes = 0;
        for (const auto& p : planes)
            bytes += p.capacity() * sizeof (float);
        return bytes;
    }

private:
    /** Grows the grid to hold the block. */
    void grow (int block);

    float read (int series, size_t index) const noexcept
    {
        const auto& p = planes[(size_t) series];
        return index < p.size() ? p[index] : -gain_types::inf;
    }

    Measurement readAll (size_t index) const noexcept
    {
        Measurement m;
        for (int s = 0; s < seriesCount; ++s)
            m.values[(size_t) s] = read (s, index);
        return m;
    }

    void write (int series, size_t index, float v)
    {
        auto& p = planes[(size_t) series];
        if (index >= p.size())
        {
            if (v == -gain_types::inf && ! holds ((MeasurementType) series))
                return;
            hold ((MeasurementType) series);
            jassert (index < p.size());
            if (index >= p.size())
                return;
        }
        p[index] = v;
    }

    static constexpr unsigned everySeries = (1u << seriesCount) - 1;

    int stride = gain_types::algorithmCount;
    int channelCount = 0;
    int blockCount = 0;
    /** Which series have their array: each such array is as long as the Source series'. */
    unsigned heldSeries = everySeries;
    std::array<std::vector<float>, seriesCount> planes;
};

} // namespace qel
