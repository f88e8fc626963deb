#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace qel
{

//==============================================================================
/** Per-channel sum of the newest N values of a sliding window, in double precision,
    in constant time per value.

    Each channel keeps its newest values in a circular buffer. Infinite values (minus
    infinity stands for silence) go into the ring but never into the sum; a NaN does.

    After restart(n) a window counts only its newest n values and then grows back to
    its full length as new values arrive ("pending" counts the values it still takes
    before a new value evicts the oldest counted one).

    The incremental sum is resynchronised with an exact sum of the counted values every
    few window lengths, and a window whose counted values are all zero sums to exactly
    0, so rounding residue never outlives the values that caused it: after loud audio,
    digital silence sums to 0 again.

    The ring's capacity may exceed the window length (prepare's capacity argument), so
    that setWindow() up to the capacity allocates nothing.

    A running sum may also follow a ring it does not own (prepareFollowing): an interleaved
    ring of doubles that its owner writes, one frame per push, wrapping at the ring's end
    exactly as the sum's own ring would. It then stores nothing itself; pushes only move its
    sums, and the values that leave the window are read back from the owner's ring. Its
    sums are bit for bit those of a running sum with a ring of its own fed the same values.

    Not synchronised: the owner serialises every call.
*/
class PluginRunningSum
{
public:
    PluginRunningSum() = default;

    /** Discards every channel and creates channelCount empty channels of windowLength
        values (sum 0, pending windowLength). The rings hold max(windowLength, capacity)
        values. */
    void prepare (int windowLength, int channelCount, int capacity = 0);

    /** Discards every channel and follows channelCount interleaved channels of a ring of
        ringFrames frames (stride channelCount) that the owner writes; nothing is allocated
        but the channel records. The owner writes each frame into the ring before it pushes
        it (pushValues), wraps at ringFrames, and pushes every frame the ring receives;
        reset() goes with the owner's ring starting again at frame 0. */
    void prepareFollowing (int windowLength, int channelCount, const double* ring, size_t ringFrames);

    /** Whether the sum follows a ring it does not own. */
    bool isFollowing() const noexcept { return followed != nullptr; }

    /** Changes the window length, keeping the newest values: the sum then covers the
        newest min(counted, newLength) values. Grows the rings (allocates) only when the
        new length exceeds their capacity. */
    void setWindow (int newLength);

    /** Every channel's window keeps only its newest n values in its sum. restart(0)
        empties every sum while keeping the stored values. */
    void restart (int n);

    /** Empties every channel: no values, sum 0, pending windowLength. */
    void reset();

    /** Takes over another window's state: its length, and per channel its newest values
        (as many as this ring holds), sum and counts. The other window must have the same
        channel count and a length within this ring's capacity; nothing is allocated. A
        sum that follows a ring takes over only the counts and sums of another follower
        of the same ring. */
    void copyFrom (const PluginRunningSum& other) noexcept;

    /** Appends a value; an infinite value is stored but stays out of the sum. */
    void push (double value, int channel) noexcept    { pushValue<true> (channels[(size_t) channel], value); }

    /** Appends a value known to be finite (no test for infinity). */
    void pushFast (double value, int channel) noexcept { pushValue<false> (channels[(size_t) channel], value); }

    /** Pushes count values read from values[0], values[stride], ... into one channel of
        each of numWindows windows (1..4), as pushFast of every value into every window in
        turn would.

        For windows that follow a ring, values are the frames just written into it at the
        windows' position. A window as long as the ring (or nearly) evicts values of frames
        that this very write replaced: previous, when given, holds what those count frames
        held before (at the same stride). Without it the owner guarantees that no window
        reaches back into the frames written. */
    static void pushValues (PluginRunningSum* const* windows, int numWindows, int channel,
                            const double* values, size_t count, size_t stride,
                            const double* previous = nullptr) noexcept;

    /** pushValues of two windows (numWindows 2) into the neighbouring channels channel and
        channel + 1 of an interleaved write: values and previous point at the first channel's
        first value, the second channel's values follow each of them. The same as pushValues
        into one channel and then the other. */
    static void pushValuesTwoChannels (PluginRunningSum* const* windows, int channel, const double* values,
                                       size_t count, size_t stride, const double* previous = nullptr) noexcept;

    /** A write that pushValuesTwoChannels takes in one vector pass, for an owner that runs
        the pass in a loop of its own (beside the one that writes the values). Window k's
        channel h has sum[h][k] and its leaving values at leaving[h][k][i * leavingStride[k]]
        for push i. The owner advances each sum by (value - leaving value) push by push, in
        order, counts the non-zero values that arrive per channel and leave per window, and
        hands the results back. */
    struct PairRun
    {
        const double* leaving[2][2];
        size_t leavingStride[2];
        double sum[2][2];
        int arriving[2];
        int leavingNonZero[2][2];
    };

    /** Whether pushValuesTwoChannels of two windows that both follow the owner's ring would push
        count frames of channels channel and channel + 1 in one vector pass; if so, fills run's
        leaving values and sums. Changes nothing. */
    static bool beginPairRun (PluginRunningSum* const* windows, int channel, size_t count, size_t stride,
                              const double* previous, PairRun& run) noexcept;

    /** Completes a pass that beginPairRun allowed: the windows then stand as after
        pushValuesTwoChannels of the same frames. */
    static void endPairRun (PluginRunningSum* const* windows, int channel, size_t count, const PairRun& run) noexcept;

    /** The channel's window sum. */
    double getSum (int channel) const noexcept           { return channels[(size_t) channel].sum; }

    int getWindowLength() const noexcept                 { return windowLength; }
    int getNumChannels() const noexcept                  { return (int) channels.size(); }

    /** Number of values stored in the channel's ring (at most its capacity). */
    int getNumStored (int channel) const noexcept        { return (int) channels[(size_t) channel].size; }

    /** Number of values the channel's sum currently counts. */
    int getNumCounted (int channel) const noexcept       { return windowLength - channels[(size_t) channel].pending; }

    /** Bytes of the values the sum stores itself (none while it follows a ring). */
    size_t getStorageBytes() const noexcept
    {
        size_t bytes = 0;
        for (auto& c : channels)
            bytes += c.ring.capacity() * sizeof (double);
        return bytes;
    }

    /** Values the channel's window still takes before each new value evicts one. */
    int getPending (int channel) const noexcept          { return channels[(size_t) channel].pending; }

private:
    struct Channel
    {
        std::vector<double> ring;   // circular: `size` values, the newest just before `head`
        const double* followed = nullptr; // instead of ring: this channel of the owner's ring
        size_t followedFrames = 0;
        size_t stride = 1;
        size_t head = 0;
        size_t size = 0;
        double sum = 0.0;
        int pending = 0;
        int nonZero = 0;            // counted values that are finite and non-zero
        int sinceExact = 0;         // values pushed since the sum was last computed exactly

        size_t capacity() const noexcept { return followed != nullptr ? followedFrames : ring.size(); }

        // The stored value at ring index i.
        double at (size_t i) const noexcept { return followed == nullptr ? ring[i] : followed[i * stride]; }

        // Index of the value `back` places behind the newest (1 = the newest).
        size_t behind (size_t back) const noexcept
        {
            return head >= back ? head - back : head + capacity() - back;
        }
    };

    /** The longest run of a write (at most n values from `done` on) that a window's channel
        takes as one segment: up to its ring's end, its next exact recount, the end of its
        filling or eviction span and the unpushed part of a followed ring. */
    static size_t segmentLimit (const Channel& ch, int resyncInterval, size_t length, size_t reach,
                                size_t done, size_t n) noexcept;

    static constexpr size_t maxPairSegment = 256;

    static void pairChannels (PluginRunningSum* const* windows, int channel, size_t count, const double* previous,
                              Channel* (&c)[2][2], size_t (&length)[2], size_t (&reach)[2]) noexcept;

    /** The next segment of a two-channel write from `done` on: its length n and its leaving
        values, or false where it takes the one-channel path. */
    static bool planPair (PluginRunningSum* const* windows, Channel* const (&c)[2][2], const size_t (&length)[2],
                          const size_t (&reach)[2], const double* previous, size_t stride, size_t done,
                          size_t count, size_t& n, const double* (&r)[2][2], size_t (&rs)[2]) noexcept;

    /** Moves the four channels past a segment of n values with its new sums and counts. */
    static void advancePair (Channel* const (&c)[2][2], size_t n, const double* x, size_t stride,
                             const double (&sums)[2][2], const int (&nx)[2], const int (&nz)[2][2]) noexcept;

    template <int numWindows>
    static void pushValuesInto (PluginRunningSum* const* windows, int channel, const double* values,
                                size_t count, size_t stride, const double* previous) noexcept;

    static bool counts (double v) noexcept { return v != 0.0 && ! std::isinf (v); }

    template <bool screenInfinity>
    void pushValue (Channel& c, double x) noexcept
    {
        if (windowLength <= 0)
            return;   // an empty window keeps the sum of no values

        // The value that leaves the window: none while the window is still filling.
        const bool evict = c.pending <= 0;
        const double o = evict ? c.at (c.behind ((size_t) windowLength)) : 0.0;

        if (! evict)
            --c.pending;

        double delta;

        if constexpr (screenInfinity)
            delta = (std::isinf (x) ? 0.0 : x) - (std::isinf (o) ? 0.0 : o);
        else
            delta = x - o;

        c.nonZero += (counts (x) ? 1 : 0) - (evict && counts (o) ? 1 : 0);
        append (c, x);
        c.sum = c.nonZero == 0 ? 0.0 : c.sum + delta;

        if (++c.sinceExact >= resyncInterval)
            resync (c);
    }

    static void append (Channel& c, double x) noexcept
    {
        if (c.followed == nullptr)
            c.ring[c.head] = x;
        c.head = c.head + 1 == c.capacity() ? 0 : c.head + 1;
        c.size = c.size < c.capacity() ? c.size + 1 : c.size;
    }

    // The frames of a write into a followed ring that are not pushed yet, with what they held
    // before: an exact sum taken in the middle of the write must count those values.
    struct Unpushed
    {
        const double* previous;     // the write's frames as they were, offset 0 = writeStart
        size_t stride;
        size_t writeStart;          // ring index of the write's first frame
        size_t pushed, count;       // frames of the write pushed so far, and in all
    };

    void recount (Channel& c, int counted, const Unpushed* unpushed = nullptr) noexcept;
    void resync (Channel& c, const Unpushed* unpushed = nullptr) noexcept { recount (c, windowLength - c.pending, unpushed); }

    int windowLength = 0;
    int resyncInterval = 1;   // pushes between exact sums: a few window lengths
    std::vector<Channel> channels;
    const double* followed = nullptr;
};

} // namespace qel
