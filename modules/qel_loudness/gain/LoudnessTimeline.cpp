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

    std::array<std::vector<float>, seriesCount> grid;
    for (auto& p : grid)
        p.assign ((size_t) total, -gain_types::inf);
    stride = (int) newStride;
    channelCount = newChannelCount;
    blockCount = newBlockCount;
    planes = std::move (grid);
    heldSeries = everySeries;
    return true;
}

void LoudnessTimeline::clear()
{
    for (auto& p : planes)
        std::vector<float>().swap (p);
    heldSeries = everySeries;
    blockCount = 0;
}

void LoudnessTimeline::prepare (int newChannelCount, size_t measurementsToReserve)
{
    if (newChannelCount > 0 && newChannelCount == channelCount)
    {
        for (auto& p : planes)
            p.clear();
        heldSeries = everySeries;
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

    reserve (measurementsToReserve);
}

void LoudnessTimeline::reserve (size_t measurementCount)
{
    planes[0].reserve (measurementCount);
    for (int s = 1; s < seriesCount; ++s)
    {
        auto& p = planes[(size_t) s];
        p.reserve (measurementCount);
        if (! holds ((MeasurementType) s))
            hold ((MeasurementType) s);
    }
}

void LoudnessTimeline::reserveSource (size_t measurementCount)
{
    for (int s = 1; s < seriesCount; ++s)
    {
        auto& p = planes[(size_t) s];
        const bool empty = std::all_of (p.begin(), p.end(), [] (float v) { return v == -gain_types::inf; });
        if (empty)
        {
            std::vector<float>().swap (p);
            heldSeries &= ~(1u << (unsigned) s);
        }
    }
    planes[0].reserve (measurementCount);
    for (int s = 1; s < seriesCount; ++s)
        if (holds ((MeasurementType) s))
            planes[(size_t) s].reserve (measurementCount);
}

void LoudnessTimeline::hold (MeasurementType series)
{
    auto& p = planes[(size_t) (series & 3)];
    p.reserve (planes[0].capacity());
    p.resize (planes[0].size(), -gain_types::inf);
    heldSeries |= 1u << (unsigned) (series & 3);
}

void LoudnessTimeline::grow (int block)
{
    blockCount = block + 1;
    const auto total = (size_t) blockCount * (size_t) stride;
    for (int s = 0; s < seriesCount; ++s)
        if (holds ((MeasurementType) s))
            planes[(size_t) s].resize (total, -gain_types::inf);
}

} // namespace qel
