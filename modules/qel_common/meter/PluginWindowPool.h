#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace qel
{

//==============================================================================
/** Per channel, a rolling window of the most recent `interval` samples and a pool of
    copies of it ("slots") for analysis that outlives the next block.

    Every slot starts on a 64-byte boundary and holds `stride` floats (the interval
    rounded up to a multiple of 32). Pushing a block rolls it into the window and copies
    the window into a free slot, which becomes the channel's current slot; release()
    hands a slot back. Slots are handed out last-released first. Nothing is allocated
    after prepare(). Not synchronised: the owner serialises every call.
*/
class PluginWindowPool
{
public:
    PluginWindowPool() = default;
    PluginWindowPool (const PluginWindowPool&) = delete;
    PluginWindowPool& operator= (const PluginWindowPool&) = delete;

    /** With the same four values as before this only resets; otherwise every channel is
        rebuilt with windowCount slots. */
    void prepare (int interval, int blockSize, int windowCount, int channelCount);

    /** Every channel: rolling window zeroed, every slot free, no current slot. */
    void reset() noexcept;

    /** Rolls a block of blockSize samples (or, with nullptr, silence) into the channel's
        window, then copies the window into a free slot and makes it current; with no
        free slot the channel has no current slot. */
    void push (int channel, const float* block) noexcept;

    /** The channel's current slot: the copy made by the latest push, or nullptr. */
    float* getCurrent (int channel) const noexcept   { return channels[(size_t) channel].current; }

    /** Returns a slot of this channel to its free list. */
    void release (int channel, const float* slot) noexcept;

    /** The channel's rolling window (interval samples, oldest first). */
    const float* getRolling (int channel) const noexcept { return channels[(size_t) channel].rolling.data(); }

    int getInterval() const noexcept     { return interval; }
    int getStride() const noexcept       { return stride; }
    int getBlockSize() const noexcept    { return blockSize; }
    int getWindowCount() const noexcept  { return windowCount; }
    int getNumChannels() const noexcept  { return (int) channels.size(); }

    static constexpr size_t slotAlignment = 64;

private:
    struct AlignedDelete
    {
        void operator() (float* p) const noexcept { ::operator delete[] (p, std::align_val_t { slotAlignment }); }
    };

    struct Channel
    {
        int interval = 0, stride = 0, blockSize = 0, windowCount = 0;
        std::unique_ptr<float[], AlignedDelete> slots;
        std::vector<float> rolling;
        std::vector<int> freeSlots;
        float* current = nullptr;

        void resetState() noexcept;
    };

    int interval = 0, stride = 0, blockSize = 0, windowCount = 0;
    std::vector<Channel> channels;
};

} // namespace qel
