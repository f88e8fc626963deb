#pragma once

namespace qel
{

/** Regroups host blocks of any length into fixed engine blocks, per channel, and remembers which
    host stream positions the buffered samples came from, so that the engine can see jumps, loops
    and restarts of the host's transport. All memory is reserved by prepare(); pushing up to the
    reserved capacity never allocates. Not thread-safe: the owning stream context guards it. */
template <typename T>
class LoudnessBlockFifo
{
public:
    struct Segment
    {
        juce::int64 position = -1; // host position of the first sample, -1 = none
        int count = 0;
    };

    /** Leaves the samples that a push or an append adds uninitialised: their caller writes every
        one of them, and zeroing them first would write each sample twice. */
    template <typename U>
    struct SampleAllocator : std::allocator<U>
    {
        template <typename V> struct rebind { using other = SampleAllocator<V>; };
        SampleAllocator() noexcept = default;
        template <typename V> SampleAllocator (const SampleAllocator<V>&) noexcept {}

        template <typename V>
        void construct (V* p) noexcept (std::is_nothrow_default_constructible_v<V>) { ::new ((void*) p) V; }

        template <typename V, typename... Args>
        void construct (V* p, Args&&... args) { ::new ((void*) p) V (std::forward<Args> (args)...); }
    };

    struct Channel
    {
        std::vector<T, SampleAllocator<T>> samples;
        juce::uint64 readIndex = 0;
        std::vector<Segment> segments;
        juce::uint64 segmentIndex = 0;
        juce::int64 expectedPosition = -1;
    };

    /** Sets the default block size, resizes to channelCount empty channels and reserves room for
        twice capacity samples (blockSize when capacity < 1) and 16 segments per channel. capacity
        is what may be live at once; the room beyond it lets consumed samples be reclaimed once per
        capacity samples pushed rather than on nearly every push. */
    void prepare (int channelCount, int blockSize, int capacity);

    /** Appends count samples: copies of fill when source is null, else source times gain.
        Non-finite products are stored as 0: the engine never buffers a NaN or an infinity. */
    void push (int channel, const T* source, juce::int64 position, int count, T fill, float gain);

    /** The same with a gain that follows the ramp from its current position (the ramp itself is
        not advanced: every channel of one host block takes the same gains). */
    void push (int channel, const T* source, juce::int64 position, int count, T fill, const LoudnessLinearRamp& gain);

    /** Appends count writable samples without a position and returns their address. */
    T* append (int channel, int count);

    /** Drops count samples (0 = the block size) from the front. */
    void consume (int channel, int count = 0);

    /** True when the next block of count samples (0 = the block size) does not continue the
        previous block; records where the following block is expected. */
    bool hasSegmentBreak (int channel, int count = 0);

    /** Like hasSegmentBreak() but changes nothing. */
    bool peekSegmentBreak (int channel, int count = 0) const;

    int getNumChannels() const noexcept { return (int) channels.size(); }
    int getBlockSize() const noexcept { return blockSize; }

    int available (int channel) const noexcept
    {
        if (! isChannel (channel))
            return 0;
        const auto& c = channels[(size_t) channel];
        return (int) (c.samples.size() - (size_t) c.readIndex);
    }

    /** The first unread sample when at least n (0 = the block size) are buffered, else null. */
    const T* readPointer (int channel, int n = 0) const noexcept
    {
        return readPointerAt (channel, 0, n);
    }

    /** The sample offset samples after the first unread one, when offset + n are buffered. */
    const T* readPointerAt (int channel, int offset, int n = 0) const noexcept
    {
        if (n == 0)
            n = blockSize;
        if (! isChannel (channel) || offset < 0 || n < 0 || available (channel) < offset + n)
            return nullptr;
        const auto& c = channels[(size_t) channel];
        return c.samples.data() + c.readIndex + (size_t) offset;
    }

    /** The first live segment's position, -1 when there is none. */
    juce::int64 frontPosition (int channel) const noexcept
    {
        if (! isChannel (channel))
            return -1;
        const auto& c = channels[(size_t) channel];
        return c.segmentIndex < c.segments.size() ? c.segments[(size_t) c.segmentIndex].position : -1;
    }

    const Channel& getChannel (int channel) const { return channels[(size_t) channel]; }

private:
    bool isChannel (int channel) const noexcept { return channel >= 0 && channel < (int) channels.size(); }
    void addSegment (Channel&, juce::int64 position, int count);
    T* appendSamples (Channel&, juce::int64 position, int count);
    void makeRoom (Channel&, int count);

    std::vector<Channel> channels;
    int blockSize = 0;
};

} // namespace qel
