/*
 * Each channel keeps two queues in step, a flat sample vector and a list of segments giving the
 * host position of each contiguous run, and each queue has its own read index. Writers make room,
 * record the run, then resize the samples and fill the new tail. Consuming advances both indices
 * and mostly leaves the sample storage to be reclaimed by a later write. hasSegmentBreak has to be
 * called once per block and before consume, with the same count, because it compares the front run
 * with the stored expectation and then moves that expectation on.
 */
namespace qel
{

template <typename T>
void LoudnessBlockFifo<T>::prepare (int channelCount, int newBlockSize, int capacity)
{
    blockSize = newBlockSize;
    channels.resize ((size_t) juce::jmax (0, channelCount));

    const int live = capacity >= 1 ? capacity : newBlockSize;
    const size_t reserve = live >= 1 ? 2 * (size_t) live : 0;

    for (auto& c : channels)
    {
        // Swapping with an empty vector releases the old storage, which clear() would keep, so the
        // reserve below sets the capacity afresh.
        decltype (c.samples)().swap (c.samples);
        std::vector<Segment>().swap (c.segments);
        c.readIndex = 0;
        c.segmentIndex = 0;
        c.expectedPosition = -1;

        if (reserve >= 1)
            c.samples.reserve (reserve);
        c.segments.reserve (16);
    }
}

template <typename T>
void LoudnessBlockFifo<T>::addSegment (Channel& c, juce::int64 position, int count)
{
    // With no live run left the list restarts, so new samples are never merged into a run that was
    // already consumed.
    if (c.segmentIndex >= c.segments.size())
    {
        c.segments.clear();
        c.segmentIndex = 0;
        c.segments.push_back ({ position, count });
        return;
    }

    auto& last = c.segments.back();
    // A run without a position ends at -1, so another push at -1 extends it. After {1000, 512} a
    // push at 1512 grows the run, while one at 1500 opens a new segment.
    const juce::int64 lastEnd = last.position == -1 ? -1 : last.position + last.count;

    if (position == lastEnd)
        last.count += count;
    else
        c.segments.push_back ({ position, count });
}

template <typename T>
void LoudnessBlockFifo<T>::makeRoom (Channel& c, int count)
{
    // Consumed samples at the front are reclaimed before the reserve would have to grow, so a
    // channel never allocates while its live samples fit the capacity prepared for them.
    if (c.readIndex > 0 && c.samples.size() + (size_t) count > c.samples.capacity())
    {
        // With a capacity of 1024, 900 samples stored, 600 of them read and 200 coming, 1100 would
        // not fit: the 300 live samples move to the front and the append ends at 500.
        std::move (c.samples.begin() + (std::ptrdiff_t) c.readIndex, c.samples.end(), c.samples.begin());
        c.samples.resize (c.samples.size() - (size_t) c.readIndex);
        c.readIndex = 0;
    }
    if (c.segmentIndex > 0 && c.segments.size() + 1 > c.segments.capacity())
    {
        c.segments.erase (c.segments.begin(), c.segments.begin() + (std::ptrdiff_t) c.segmentIndex);
        c.segmentIndex = 0;
    }
}

// Capping positions at half the int64 range keeps position plus count from overflowing in the
// later segment arithmetic.
template <typename T>
T* LoudnessBlockFifo<T>::appendSamples (Channel& c, juce::int64 position, int count)
{
    // Positions below -1 cannot be continued and carry no information beyond "none".
    if (position < -1 || position > std::numeric_limits<juce::int64>::max() / 2)
        position = -1;

    // Room is made first because it may move live samples; the returned address is taken after the
    // resize and holds only until the channel is next written.
    makeRoom (c, count);
    addSegment (c, position, count);

    const size_t start = c.samples.size();
    c.samples.resize (start + (size_t) count);
    return c.samples.data() + start;
}

template <typename T>
void LoudnessBlockFifo<T>::push (int channel, const T* source, juce::int64 position, int count, T fill, float gain)
{
    if (! isChannel (channel) || count <= 0)
        return;

    T* dest = appendSamples (channels[(size_t) channel], position, count);

    if (source == nullptr)
        std::fill (dest, dest + count, finiteOrZero (fill));
    else
        copyFinite (source, dest, count, (T) gain);
}

template <typename T>
void LoudnessBlockFifo<T>::push (int channel, const T* source, juce::int64 position, int count, T fill,
                                 const LoudnessLinearRamp& gain)
{
    // Without a source there is nothing to scale, and a steady ramp has a single gain, so both
    // cases go to the constant gain overload.
    if (gain.isSteady() || source == nullptr)
    {
        push (channel, source, position, count, fill, (float) gain.to);
        return;
    }
    if (! isChannel (channel) || count <= 0)
        return;

    T* dest = appendSamples (channels[(size_t) channel], position, count);
    for (int i = 0; i < count; ++i)
        dest[i] = finiteOrZero (source[i] * (T) gain.valueAt (i));
}

template <typename T>
T* LoudnessBlockFifo<T>::append (int channel, int count)
{
    if (! isChannel (channel) || count < 0)
        return nullptr;

    auto& c = channels[(size_t) channel];
    makeRoom (c, count);
    // A count of 0 still returns an address but records no run, since hasSegmentBreak would report
    // an empty segment as a break.
    if (count > 0)
        addSegment (c, -1, count);

    const size_t start = c.samples.size();
    c.samples.resize (start + (size_t) count);
    return c.samples.data() + start;
}

template <typename T>
void LoudnessBlockFifo<T>::consume (int channel, int n)
{
    if (n == 0)
        n = blockSize;
    if (! isChannel (channel) || n <= 0)
        return;

    auto& c = channels[(size_t) channel];

    // The consumed samples stay where they are until a push or an append needs their room
    // (makeRoom): moving the live ones to the front on every half consumed would move blocks
    // of a few hundred samples every few blocks.
    c.readIndex += (juce::uint64) n;
    // Consuming more than is buffered empties the channel; clear() keeps the capacity, so later
    // pushes need not allocate.
    if (c.readIndex >= c.samples.size())
    {
        c.samples.clear();
        c.readIndex = 0;
    }

    while (n > 0 && c.segmentIndex < c.segments.size())
    {
        // Consuming 512 from {0, 300} and {1000, 300} drops the first run, leaves 212 to take and
        // turns the second into {1212, 88}.
        auto& seg = c.segments[(size_t) c.segmentIndex];
        if (n >= seg.count)
        {
            n -= seg.count;
            ++c.segmentIndex;
        }
        else
        {
            seg.count -= n;
            if (seg.position != -1)
                seg.position += n;
            n = 0;
        }
    }

    if (c.segmentIndex >= c.segments.size())
    {
        c.segments.clear();
        c.segmentIndex = 0;
    }
    else if (c.segmentIndex >= c.segments.size() / 2 && c.segmentIndex > 0)
    {
        c.segments.erase (c.segments.begin(), c.segments.begin() + (std::ptrdiff_t) c.segmentIndex);
        c.segmentIndex = 0;
    }
}

template <typename T>
bool LoudnessBlockFifo<T>::hasSegmentBreak (int channel, int n)
{
    if (n == 0)
        n = blockSize;
    if (! isChannel (channel))
        return false;

    auto& c = channels[(size_t) channel];
    if (c.segmentIndex >= c.segments.size())
        return false;

    const auto& seg = c.segments[(size_t) c.segmentIndex];
    const juce::int64 previous = c.expectedPosition;
    // The expectation comes from the front run even when that run is shorter than n. With {0,
    // 300}, {1000, 724} and n at 512, the first block breaks on length and expects 512; after
    // consume the front is {1212, 512}, so the next block is reported too.
    c.expectedPosition = seg.position == -1 ? -1 : seg.position + n;
    return seg.position != previous || seg.count < n;
}

template <typename T>
bool LoudnessBlockFifo<T>::peekSegmentBreak (int channel, int n) const
{
    if (n == 0)
        n = blockSize;
    if (! isChannel (channel))
        return false;

    const auto& c = channels[(size_t) channel];
    if (c.segmentIndex >= c.segments.size())
        return false;

    const auto& seg = c.segments[(size_t) c.segmentIndex];
    return seg.position != c.expectedPosition || seg.count < n;
}

// The member functions are defined here and not in the header, so other translation units can link
// only against these two sample types.
template class LoudnessBlockFifo<float>;
template class LoudnessBlockFifo<double>;

} // namespace qel
