#pragma once

#include <boost/circular_buffer.hpp>

#include <cstdint>
#include <limits>
#include <vector>

namespace qel
{

//==============================================================================
/** Per-channel maximum (or, prepared with prepareMin, minimum) of the newest N values,
    kept with a monotonic queue: O(1) amortised per value, no allocation per value.

    The maximum variant's queue holds values that do not increase from oldest to newest,
    all within the newest N positions, so its oldest entry is the window's maximum; the
    minimum variant mirrors it. Not synchronised: the owner serialises every call.
*/
class PluginRunningExtremum
{
public:
    struct Entry
    {
        float value;
        uint32_t position;
    };

    /** Discards every channel; creates channelCount empty channels with queues of
        capacity `window`, extremum minus infinity. */
    void prepareMax (int window, int channelCount)   { prepare (window, channelCount, true); }

    /** The same for the minimum variant (extremum plus infinity). */
    void prepareMin (int window, int channelCount)   { prepare (window, channelCount, false); }

    /** Changes the window: a smaller one first drops the entries that fall out of it;
        the queues' capacity becomes the new window. */
    void setWindow (int newWindow)
    {
        newWindow = std::max (0, newWindow);

        if (newWindow == window)
            return;

        for (auto& c : channels)
        {
            if (newWindow < window)
                expire (c, (uint32_t) newWindow);

            c.queue.rset_capacity ((size_t) newWindow);
        }

        window = newWindow;
    }

    /** Takes over another extremum's state with a new window, as other.setWindow (newWindow)
        would leave it, into this one's queues: this one must be prepared for the same channel
        count and variant with a capacity of at least newWindow; nothing is allocated. */
    void takeOver (const PluginRunningExtremum& other, int newWindow) noexcept
    {
        newWindow = std::max (0, newWindow);
        maximum = other.maximum;

        for (size_t ch = 0; ch < channels.size() && ch < other.channels.size(); ++ch)
        {
            auto& c = channels[ch];
            const auto& o = other.channels[ch];
            c.queue.clear();
            c.position = o.position;
            c.extremum = o.extremum;

            // A smaller window first drops what falls out of it; the newest entries stay.
            for (const auto& e : o.queue)
                if (newWindow >= other.window || (uint32_t) (o.position - e.position) < (uint32_t) newWindow)
                    if (c.queue.capacity() > 0)
                        c.queue.push_back (e);
        }

        window = newWindow;
    }

    /** Empties every channel: position 0, extremum back to its starting value. */
    void reset() noexcept
    {
        for (auto& c : channels)
        {
            c.queue.clear();
            c.position = 0;
            c.extremum = emptyValue();
        }
    }

    /** reset(), then sets the window without changing the queues' capacity (the caller
        keeps the window within the prepared capacity). */
    void clear (int newWindow) noexcept
    {
        reset();
        window = std::max (0, newWindow);
    }

    void pushMax (float x, int channel) noexcept { pushValue<true> (channels[(size_t) channel], x); }
    void pushMin (float x, int channel) noexcept { pushValue<false> (channels[(size_t) channel], x); }

    /** Extremum of the channel's window: minus infinity (maximum variant) or plus
        infinity (minimum variant) when the queue is empty. */
    float getWindowExtremum (int channel) const noexcept
    {
        const auto& q = channels[(size_t) channel].queue;
        return q.empty() ? emptyValue() : q.front().value;
    }

    /** The newest value in the channel's queue (the value pushed last), or the empty value. */
    float getNewest (int channel) const noexcept
    {
        const auto& q = channels[(size_t) channel].queue;
        return q.empty() ? emptyValue() : q.back().value;
    }

    /** The channel's extremum of every value pushed since the last reset. */
    float getExtremum (int channel) const noexcept  { return channels[(size_t) channel].extremum; }

    /** Number of values pushed into the channel since the last reset (wrapping). */
    uint32_t getPosition (int channel) const noexcept { return channels[(size_t) channel].position; }

    int getWindow() const noexcept                  { return window; }
    int getNumChannels() const noexcept             { return (int) channels.size(); }
    bool isMaximum() const noexcept                 { return maximum; }

private:
    struct Channel
    {
        boost::circular_buffer<Entry> queue;
        uint32_t position = 0;
        float extremum = 0.0f;
    };

    float emptyValue() const noexcept
    {
        return maximum ? -std::numeric_limits<float>::infinity()
                       : std::numeric_limits<float>::infinity();
    }

    void prepare (int newWindow, int channelCount, bool isMax)
    {
        maximum = isMax;
        window = std::max (0, newWindow);
        channels.clear();
        channels.resize ((size_t) std::max (0, channelCount));

        for (auto& c : channels)
        {
            c.queue.set_capacity ((size_t) window);
            c.extremum = emptyValue();
        }
    }

    static void expire (Channel& c, uint32_t w) noexcept
    {
        while (! c.queue.empty() && (uint32_t) (c.position - c.queue.front().position) >= w)
            c.queue.pop_front();
    }

    template <bool isMax>
    void pushValue (Channel& c, float x) noexcept
    {
        ++c.position;

        if (isMax ? (x >= c.extremum) : (x <= c.extremum))
            c.extremum = x;

        // An equal older value gives way to the newer one.
        while (! c.queue.empty() && (isMax ? (x >= c.queue.back().value) : (x <= c.queue.back().value)))
            c.queue.pop_back();

        if (c.queue.capacity() > 0)
            c.queue.push_back ({ x, c.position });

        expire (c, (uint32_t) window);
    }

    std::vector<Channel> channels;
    int window = 0;
    bool maximum = true;
};

} // namespace qel
