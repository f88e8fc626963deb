/*
 * Sizes and rebuilds the packed grid of measurements. strideFor() checks the dimensions before
 * initialize() replaces the grid, prepare() reuses the allocation when the channel count is
 * unchanged, and grow() extends the grid by whole blocks at the stored stride.
 */
namespace qel
{

int LoudnessTimeline::strideFor (int newChannelCount, int newBlockCount) noexcept
{
    if (newChannelCount < 0 || newBlockCount < 0 || (newChannelCount == 0 && newBlockCount > 0))
        return -1;

    constexpr int64_t limit = std::numeric_limits<int32_t>::max();
    // Each algorithm takes one slot per channel plus a linked one, so 2 channels need 3 slots.
    const int64_t newStride = (int64_t) gain_types::algorithmCount * ((int64_t) newChannelCount + 1);
    if (newStride > limit)
        return -1;

    // Both factors fit in 31 bits, so the 64-bit product cannot overflow before the check.
    const int64_t total = (int64_t) newBlockCount * newStride;
    if (total > limit)
        return -1;
    return (int) newStride;
}

bool LoudnessTimeline::initialize (int newChannelCount, int newBlockCount)
{
    const int newStride = strideFor (newChannelCount, newBlockCount);
    if (newStride < 0)
        return false;

    std::vector<Measurement> grid ((size_t) newBlockCount * (size_t) newStride);
    stride = newStride;
    channelCount = newChannelCount;
    blockCount = newBlockCount;
    measurements = std::move (grid);
    return true;
}

void LoudnessTimeline::clear()
{
    std::vector<Measurement>().swap (measurements);
    blockCount = 0;
}

void LoudnessTimeline::prepare (int newChannelCount, size_t measurementsToReserve)
{
    if (newChannelCount > 0 && newChannelCount == channelCount)
    {
        measurements.clear();
        blockCount = 0;
    }
    else
    {
        if (! initialize (newChannelCount, 0))
        {
            // Drops the old blocks after a rejected channel count; stride and channel count keep
            // their previous values.
            clear();
            return;
        }
        if (newChannelCount <= 0)
            return;
    }

    measurements.reserve (measurementsToReserve);
}

void LoudnessTimeline::grow (int block)
{
    blockCount = block + 1;
    measurements.resize ((size_t) blockCount * (size_t) stride);
}

} // namespace qel
