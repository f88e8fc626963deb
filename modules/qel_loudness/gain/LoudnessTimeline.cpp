namespace qel
{

bool LoudnessTimeline::initialize (int newChannelCount, int newBlockCount)
{
    if (newChannelCount < 0 || newBlockCount < 0 || (newChannelCount == 0 && newBlockCount > 0))
        return false;

    constexpr int64_t limit = std::numeric_limits<int32_t>::max();
    const int64_t newStride = (int64_t) gain_types::algorithmCount * ((int64_t) newChannelCount + 1);
    if (newStride > limit)
        return false;

    const int64_t total = (int64_t) newBlockCount * newStride;
    if (total > limit)
        return false;

    std::vector<Measurement> grid ((size_t) total);
    stride = (int) newStride;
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
