/*
 * Keeps a sliding history of samples per channel and hands out stable copies of it from a fixed
 * block of memory. A push first updates the history, then takes an offset from the channel's free
 * list and copies the history there; release puts the offset back. Sizes and storage come from
 * prepare, which has to run before a channel is pushed or released.
 */
namespace qel
{

void PluginWindowPool::Channel::resetState() noexcept
{
    current = nullptr;
    std::fill (rolling.begin(), rolling.end(), 0.0f);
    freeSlots.clear();

    // With 3 slots and a stride of 128 the list becomes 0, 128, 256, and the next push takes 256
    // from the back.
    for (int i = 0; i < windowCount; ++i)
        freeSlots.push_back (i * stride);   // capacity reserved in prepare()
}

void PluginWindowPool::prepare (int newInterval, int newBlockSize, int newWindowCount, int channelCount)
{
    newInterval = std::max (0, newInterval);
    newBlockSize = std::max (0, newBlockSize);
    newWindowCount = std::max (0, newWindowCount);
    channelCount = std::max (0, channelCount);

    if (newInterval == interval && newBlockSize == blockSize && newWindowCount == windowCount
        && channelCount == (int) channels.size())
    {
        reset();
        return;
    }

    interval = newInterval;
    blockSize = newBlockSize;
    windowCount = newWindowCount;
    // An interval of 100 gives 128 floats, or 512 bytes, so each slot after an aligned first one
    // is aligned too.
    stride = (interval + 31) & ~31;

    // Frees the old slots, so pointers obtained from getCurrent() before this dangle.
    channels.clear();
    channels.resize ((size_t) channelCount);

    for (auto& c : channels)
    {
        c.interval = interval;
        c.stride = stride;
        c.blockSize = blockSize;
        c.windowCount = windowCount;

        const auto floats = (size_t) windowCount * (size_t) stride;
        c.slots.reset (floats > 0 ? static_cast<float*> (::operator new[] (floats * sizeof (float),
                                                                             std::align_val_t { slotAlignment }))
                                  : nullptr);
        if (floats > 0)
            std::fill (c.slots.get(), c.slots.get() + floats, 0.0f);

        c.rolling.assign ((size_t) interval, 0.0f);
        c.freeSlots.reserve ((size_t) windowCount);
        c.resetState();
    }
}

void PluginWindowPool::reset() noexcept
{
    for (auto& c : channels)
        c.resetState();
}

void PluginWindowPool::push (int channel, const float* block) noexcept
{
    auto& c = channels[(size_t) channel];
    float* rolling = c.rolling.data();

    if (block == nullptr)
    {
        std::fill (c.rolling.begin(), c.rolling.end(), 0.0f);
    }
    else if (c.blockSize < c.interval)
    {
        // For interval 8 and block 3, samples 3..7 move to 0..4 and the block fills 5..7. The
        // forward copy tolerates this overlap.
        std::copy (rolling + c.blockSize, rolling + c.interval, rolling);
        std::copy (block, block + c.blockSize, rolling + (c.interval - c.blockSize));
    }
    else
    {
        std::copy (block + (c.blockSize - c.interval), block + c.blockSize, rolling);
    }

    // The history has already advanced, so a later push that finds a slot copies it without a gap.
    if (c.freeSlots.empty())
    {
        c.current = nullptr;
        return;
    }

    const int offset = c.freeSlots.back();
    c.freeSlots.pop_back();
    c.current = c.slots.get() + offset;
    std::copy (rolling, rolling + c.interval, c.current);
}

void PluginWindowPool::release (int channel, const float* slot) noexcept
{
    auto& c = channels[(size_t) channel];

    // Storage is null when the interval is 0, which also keeps a zero stride out of the modulo
    // below.
    if (slot == nullptr || c.slots == nullptr)
        return;

    const auto offset = slot - c.slots.get();

    // Only slots of this channel that are not already free go back to the list.
    if (offset < 0 || offset >= (std::ptrdiff_t) c.windowCount * c.stride || offset % c.stride != 0
        || (int) c.freeSlots.size() >= c.windowCount)
        return;

    c.freeSlots.push_back ((int) offset);
}

} // namespace qel
