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
    that setWindow() up to the capacity allocates nothing. Not synchronised: the owner
    serialises every call.
*/
class PluginRunningSum
{
public:
    PluginRunningSum() = default;

    /** Discards every channel and creates channelCount empty channels of windowLength
        values (sum 0, pending windowLength). The rings hold max(windowLength, capacity)
        values. */
    void prepare (int windowLength, int channelCount, int capacity = 0);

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
        channel count and a length within this ring's capacity; nothing is allocated. */
    void copyFrom (const PluginRunningSum& other) noexcept;

    /** Appends a value; an infinite value is stored but stays out of the sum. */
    void push (double value, int channel) noexcept    { pushValue<true> (channels[(size_t) channel], value); }

    /** Appends a value known to be finite (no test for infinity). */
    void pushFast (double value, int channel) noexcept { pushValue<false> (channels[(size_t) channel], value); }

    /** Pushes the squares of count values read from values[0], values[stride], ... into
        one channel of each of numWindows windows (1..4), as pushFast of every square into
        every window in turn would. */
    static void pushSquares (PluginRunningSum* const* windows, int numWindows, int channel,
                             const double* values, size_t count, size_t stride) noexcept;

    /** The channel's window sum. */
    double getSum (int channel) const noexcept           { return channels[(size_t) channel].sum; }

    int getWindowLength() const noexcept                 { return windowLength; }
    int getNumChannels() const noexcept                  { return (int) channels.size(); }

    /** Number of values stored in the channel's ring (at most its capacity). */
    int getNumStored (int channel) const noexcept        { return (int) channels[(size_t) channel].size; }

    /** Number of values the channel's sum currently counts. */
    int getNumCounted (int channel) const noexcept       { return windowLength - channels[(size_t) channel].pending; }

    /** Values the channel's window still takes before each new value evicts one. */
    int getPending (int channel) const noexcept          { return channels[(size_t) channel].pending; }

private:
    struct Channel
    {
        std::vector<double> ring;   // circular: `size` values, the newest just before `head`
        size_t head = 0;
        size_t size = 0;
        double sum = 0.0;
        int pending = 0;
        int nonZero = 0;            // counted values that are finite and non-zero
        int sinceExact = 0;         // values pushed since the sum was last computed exactly

        size_t capacity() const noexcept { return ring.size(); }

        // Index of the value `back` places behind the newest (1 = the newest).
        size_t behind (size_t back) const noexcept
        {
            return head >= back ? head - back : head + capacity() - back;
        }
    };

    template <int numWindows>
    static void pushSquaresInto (PluginRunningSum* const* windows, int channel, const double* values,
                                 size_t count, size_t stride) noexcept;

    static bool counts (double v) noexcept { return v != 0.0 && ! std::isinf (v); }

    template <bool screenInfinity>
    void pushValue (Channel& c, double x) noexcept
    {
        if (windowLength <= 0)
            return;   // an empty window keeps the sum of no values

        // The value that leaves the window: none while the window is still filling.
        const bool evict = c.pending <= 0;
        const double o = evict ? c.ring[c.behind ((size_t) windowLength)] : 0.0;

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
        c.ring[c.head] = x;
        c.head = c.head + 1 == c.capacity() ? 0 : c.head + 1;
        c.size = c.size < c.capacity() ? c.size + 1 : c.size;
    }

    void recount (Channel& c, int counted) noexcept;
    void resync (Channel& c) noexcept                  { recount (c, windowLength - c.pending); }

    int windowLength = 0;
    int resyncInterval = 1;   // pushes between exact sums: a few window lengths
    std::vector<Channel> channels;
};

} // namespace qel
