/*
 * Manages the storage of the timeline, one array per series, and the mask of the series held. The
 * Source array sets the length that every held series must match, while a released series stays
 * empty until hold() fills it. Rebuilding or clearing marks all series as held again, and
 * reserveSource() releases those without values.
 */
namespace qel
{

bool LoudnessSeriesTimeline::initialize (int newChannelCount, int newBlockCount)
{
    const int newStride = LoudnessTimeline::strideFor (newChannelCount, newBlockCount);
    if (newStride < 0)
        return false;

    const size_t total = (size_t) newBlockCount * (size_t) newStride;
    // Built aside before any member changes, so a failed allocation leaves the old grid intact.
    std::array<std::vector<float>, seriesCount> grid;
    for (auto& p : grid)
        p.assign (total, -gain_types::inf);
    stride = newStride;
    channelCount = newChannelCount;
    blockCount = newBlockCount;
    planes = std::move (grid);
    heldSeries = everySeries;
    return true;
}

void LoudnessSeriesTimeline::clear()
{
    // Swapping with a temporary gives the memory back, which vector's own clear() would not do.
    for (auto& p : planes)
        std::vector<float>().swap (p);
    heldSeries = everySeries;
    blockCount = 0;
}

void LoudnessSeriesTimeline::prepare (int newChannelCount, size_t measurementsToReserve)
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

void LoudnessSeriesTimeline::reserve (size_t measurementCount)
{
    // Source goes first because hold() takes its capacity from this array.
    planes[0].reserve (measurementCount);
    for (int s = 1; s < seriesCount; ++s)
    {
        auto& p = planes[(size_t) s];
        p.reserve (measurementCount);
        if (! holds ((MeasurementType) s))
            hold ((MeasurementType) s);
    }
}

void LoudnessSeriesTimeline::reserveSource (size_t measurementCount)
{
    for (int s = 1; s < seriesCount; ++s)
    {
        auto& p = planes[(size_t) s];
        // True for an array without entries too, so straight after prepare() all three other
        // series are released.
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

void LoudnessSeriesTimeline::hold (MeasurementType series)
{
    auto& p = planes[(size_t) (series & 3)];
    // Reserving before the resize avoids a second allocation; the earlier blocks keep reading
    // negative infinity.
    p.reserve (planes[0].capacity());
    p.resize (planes[0].size(), -gain_types::inf);
    heldSeries |= 1u << (unsigned) (series & 3);
}

void LoudnessSeriesTimeline::grow (int block)
{
    // Block 9 makes 10 blocks, and blocks skipped on the way are filled as well.
    blockCount = block + 1;
    const auto total = (size_t) blockCount * (size_t) stride;
    for (int s = 0; s < seriesCount; ++s)
        if (holds ((MeasurementType) s))
            planes[(size_t) s].resize (total, -gain_types::inf);
}

} // namespace qel
