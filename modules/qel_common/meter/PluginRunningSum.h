#pragma once

#include <boost/circular_buffer.hpp>

#include <cmath>
#include <cstdint>
#include <vector>

namespace qel
{

//==============================================================================
/** Per-channel sum of the newest N values of a sliding window, in double precision,
    in constant time per value.

    Each channel keeps its newest values in a ring. Infinite values (minus infinity
    stands for silence) go into the ring but never into the sum; a NaN does.

    After restart(n) a window counts only its newest n values and then grows back to
    its full length as new values arrive ("pending" counts the values it still takes
    before a new value evicts the oldest counted one).

    The incremental sum is resynchronised with an exact sum of the counted values once
    per window length, and a window whose counted values are all zero sums to exactly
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

    /** Appends a value; an infinite value is stored but stays out of the sum. */
    void push (double value, int channel) noexcept    { pushValue<true> (channels[(size_t) channel], value); }

    /** Appends a value known to be finite (no test for infinity). */
    void pushFast (double value, int channel) noexcept { pushValue<false> (channels[(size_t) channel], value); }

    /** Appends count values read from values[0], values[stride], ... to one channel, as
        count calls of pushFast would. */
    void pushFastBlock (const double* values, int count, int stride, int channel) noexcept;

    /** The same, pushing the square of every value. */
    void pushSquaresBlock (const double* values, int count, int stride, int channel) noexcept;

    /** The channel's window sum. */
    double getSum (int channel) const noexcept           { return channels[(size_t) channel].sum; }

    int getWindowLength() const noexcept                 { return windowLength; }
    int getNumChannels() const noexcept                  { return (int) channels.size(); }

    /** Number of values stored in the channel's ring (at most its capacity). */
    int getNumStored (int channel) const noexcept        { return (int) channels[(size_t) channel].ring.size(); }

    /** Number of values the channel's sum currently counts. */
    int getNumCounted (int channel) const noexcept       { return windowLength - channels[(size_t) channel].pending; }

    /** Values the channel's window still takes before each new value evicts one. */
    int getPending (int channel) const noexcept          { return channels[(size_t) channel].pending; }

private:
    struct Channel
    {
        boost::circular_buffer<double> ring;
        double sum = 0.0;
        int pending = 0;
        int nonZero = 0;      // counted values that are finite and non-zero
        int sinceExact = 0;   // values pushed since the sum was last computed exactly
    };

    static bool counts (double v) noexcept { return v != 0.0 && ! std::isinf (v); }

    template <bool screenInfinity>
    void pushValue (Channel& c, double x) noexcept
    {
        if (windowLength <= 0)
            return;   // an empty window keeps the sum of no values

        if (c.pending > 0)
        {
            --c.pending;
        }
        else
        {
            const double o = c.ring[c.ring.size() - (size_t) windowLength];

            if constexpr (screenInfinity)
            {
                if (! std::isinf (o))
                    c.sum -= o;
            }
            else
            {
                c.sum -= o;
            }

            c.nonZero -= counts (o) ? 1 : 0;
        }

        if constexpr (screenInfinity)
        {
            if (! std::isinf (x))
                c.sum += x;
        }
        else
        {
            c.sum += x;
        }

        c.nonZero += counts (x) ? 1 : 0;
        c.ring.push_back (x);

        if (c.nonZero == 0)
            c.sum = 0.0;

        if (++c.sinceExact >= windowLength)
            resync (c);
    }

    void recount (Channel& c, int counted) noexcept;
    void resync (Channel& c) noexcept                  { recount (c, windowLength - c.pending); }

    int windowLength = 0;
    std::vector<Channel> channels;
};

} // namespace qel
