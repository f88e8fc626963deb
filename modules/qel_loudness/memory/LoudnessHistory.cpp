namespace qel
{

using namespace loudness_memory;

//==============================================================================
void LoudnessHistorySeries::configure (int channelCount, int length)
{
    channelCount = std::max (0, channelCount);
    length = std::max (0, length);

    const bool same = (int) channels.size() == channelCount
                   && std::all_of (channels.begin(), channels.end(), [length] (auto& c) { return (int) c.ring.capacity() == length; });
    if (same)
    {
        reset();
        return;
    }

    channels.clear();
    channels.resize ((size_t) channelCount);
    for (auto& c : channels)
        c.ring.set_capacity ((size_t) length);

    sum.prepare (std::max (1, length), channelCount);
    runningMax.prepareMax (length, channelCount);
    runningMin.prepareMin (length, channelCount);
}

void LoudnessHistorySeries::setLength (int channel, int length)
{
    auto* c = getChannel (channel);
    if (c == nullptr)
        return;

    length = std::max (0, length);
    auto& ring = c->ring;
    const auto size = (int) ring.size();

    if (length > size)
    {
        ring.set_capacity ((size_t) length);
        ring.insert (ring.begin(), (size_t) (length - size), negInf);
    }
    else
    {
        ring.erase_begin ((size_t) (size - length));
        ring.set_capacity ((size_t) length);
    }

    if (sum.getWindowLength() != std::max (1, length))
        sum.setWindow (std::max (1, length));
    runningMax.setWindow (length);
    runningMin.setWindow (length);
}

void LoudnessHistorySeries::push (int channel, float x) noexcept
{
    auto* c = getChannel (channel);
    if (c == nullptr)
        return;

    if (c->ring.capacity() > 0)
        c->ring.push_back (x);
    ++c->pushCount;
    sum.push ((double) x, channel);
    runningMax.pushMax (x, channel);
    runningMin.pushMin (x, channel);

    if (std::isfinite (x))
    {
        c->maximum = std::max (c->maximum, x);
        c->minimum = std::min (c->minimum, x);
    }
}

void LoudnessHistorySeries::reset() noexcept
{
    for (auto& c : channels)
    {
        c.ring.clear();
        c.pushCount = 0;
        c.maximum = negInf;
        c.minimum = posInf;
    }
    if (sum.getNumChannels() > 0)
        sum.reset();
    runningMax.reset();
    runningMin.reset();
}

void LoudnessHistorySeries::evictOldest (LoudnessHistograms& histograms, int channel, int type, int series, int limit) noexcept
{
    auto* c = getChannel (channel);
    if (c == nullptr)
        return;

    while (! c->ring.empty() && (int) c->ring.size() >= limit)
    {
        histograms.remove (channel, type, series, c->ring.front());
        c->ring.pop_front();
    }
}

void LoudnessHistorySeries::addSample (LoudnessHistograms& histograms, int channel, int type, int series, float x,
                                       int limit, bool hold) noexcept
{
    histograms.add (channel, type, series, x);
    if (! hold)
        evictOldest (histograms, channel, type, series, limit);
    push (channel, x);
}

bool LoudnessHistorySeries::popOldest (int channel, float& value) noexcept
{
    auto* c = getChannel (channel);
    if (c == nullptr || c->ring.empty())
        return false;

    value = c->ring.front();
    c->ring.pop_front();
    return true;
}

LoudnessChannelHistory* LoudnessHistorySeries::getChannel (int channel) noexcept
{
    return channel >= 0 && channel < (int) channels.size() ? &channels[(size_t) channel] : nullptr;
}

const LoudnessChannelHistory* LoudnessHistorySeries::getChannel (int channel) const noexcept
{
    return channel >= 0 && channel < (int) channels.size() ? &channels[(size_t) channel] : nullptr;
}

size_t LoudnessHistorySeries::getStorageBytes() const noexcept
{
    // Ring of floats, the running sum's ring of doubles and two extremum queues of 8-byte entries
    size_t bytes = 0;
    for (auto& c : channels)
        bytes += c.ring.capacity() * (sizeof (float) + sizeof (double) + 2 * sizeof (PluginRunningExtremum::Entry));
    return bytes;
}

//==============================================================================
LoudnessChannelHistory* LoudnessHistoryStore::getSeries (int channel, int type, int s, bool delta) noexcept
{
    if (delta)
    {
        if (s == Target)
            return targetDeltaHistory.getChannel (channel);
        if (s == Output)
            return outputDeltaHistory.getChannel (channel);
        return nullptr;
    }

    if (! isValidType (type) || ! isValidSeries (s))
        return nullptr;

    return series[(size_t) s][(size_t) type].getChannel (isLinkedType (type) ? 0 : channel);
}

//==============================================================================
LoudnessHistory::LoudnessHistory (PluginParams& p, LoudnessHistoryHost& h)
    : params (p), host (h)
{
}

LoudnessHistory::~LoudnessHistory() = default;

void LoudnessHistory::configure (bool resize, bool rebuild)
{
    const int blockSize = std::max (1, params.getBlocksize());
    const int channels = std::max (0, host.getChannelCount());
    const int historySamples = host.getHistoryLengthSamples();
    const float sampleRate = params.getSampleRate();
    const int guardSamples = std::max (0, (int) std::ceil (sampleRate * params.getFloat (idGuardWindowMs) / 1000.0f));

    historyBlocks = std::max (historySamples, blockSize) / blockSize;
    guardBlocks = std::max (guardSamples, blockSize) / blockSize;
    displayStep = std::max (1, std::min (historyBlocks >> 2, (int) std::ceil ((double) sampleRate / 90.0 / (double) blockSize)));

    if (resize)
    {
        // Linked types have one value for all channels, kept in channel 0: one ring is enough.
        for (auto& bySeries : store.series)
            for (int t = 0; t < typeCount; ++t)
                bySeries[(size_t) t].configure (isLinkedType (t) ? std::min (1, channels) : channels, historyBlocks);

        store.targetDeltaHistory.configure (channels, historyBlocks);
        store.outputDeltaHistory.configure (channels, historyBlocks);

        if (channels == channelCount)
        {
            historyPeak.setWindow (historyBlocks);
            historyPeak.reset();
        }
        else
        {
            historyPeak.prepareMax (historyBlocks, channels);
            channelCount = channels;
        }
    }

    for (auto* queueWindow : { &store.histogramQueue.window, &store.statisticsQueue.window })
        *queueWindow = (double) blockSize;
    store.histogramQueue.entries.clear();
    store.statisticsQueue.entries.clear();

    if (rebuild)
    {
        store.loudnessHistograms.prepare (channels, -70.0f, 20.0f, 0.01f, this);
        store.deltaHistograms.prepare (channels, -70.0f, 70.0f, 0.01f, this);
    }

    const bool keepCounts = (resize && rebuild) || hold();
    for (int t : typeOrder)
        for (int s = 0; s < seriesCount; ++s)
        {
            auto& series = store.series[(size_t) s][(size_t) t];
            for (int c = 0; c < series.getChannelCount(); ++c)
            {
                // The Normal rings never feed a histogram, so nothing of theirs is taken out of one.
                if (! keepCounts && s != Normal)
                    series.evictOldest (store.loudnessHistograms, c, t, s, historyBlocks);
                series.setLength (c, historyBlocks);
            }
        }

    for (auto* delta : { &store.targetDeltaHistory, &store.outputDeltaHistory })
        for (int c = 0; c < delta->getChannelCount(); ++c)
            delta->setLength (c, historyBlocks);

    configureCompanion (resize);
    historyPeak.setWindow (historyBlocks);
}

void LoudnessHistory::configureCompanion (bool rebuild)
{
    if (! (params.getBool (idShowCompanion) && params.getBool (idSidechain)))
    {
        store.companion.reset();
        return;
    }

    const int type = params.getInt (idLoudnessType);
    if (! isValidType (type))
    {
        store.companion.reset();
        return;
    }

    LoudnessHistogramFlags flags;
    flags.types[(size_t) type] = true;
    flags.series[Source] = true;

    const int channels = std::max (0, host.getChannelCount());
    if (rebuild || store.companion == nullptr || ! (store.companion->flags == flags))
    {
        store.companion.reset();
        auto companion = std::make_unique<LoudnessCompanionHistory>();
        companion->flags = flags;
        companion->histograms.prepare (channels, -70.0f, 20.0f, 0.01f, this, flags);
        companion->series[(size_t) type].configure (isLinkedType (type) ? std::min (1, channels) : channels, historyBlocks);
        store.companion = std::move (companion);
    }

    auto& series = store.companion->series[(size_t) type];
    for (int c = 0; c < series.getChannelCount(); ++c)
    {
        if (! hold())
            series.evictOldest (store.companion->histograms, c, type, Source, historyBlocks);
        series.setLength (c, historyBlocks);
    }
}

//==============================================================================
void LoudnessHistory::applyHistogramUpdate (const LoudnessHistogramUpdate& u) noexcept
{
    if (! isValidType (u.type) || ! isValidSeries (u.series))
        return;

    const int channel = isLinkedType (u.type) ? 0 : u.channel;
    auto& series = store.series[(size_t) u.series][(size_t) u.type];
    const bool isHeld = hold();

    if (u.series == Normal)
    {
        if (auto* c = series.getChannel (channel))
        {
            while (! c->ring.empty() && (int) c->ring.size() >= historyBlocks)
                c->ring.pop_front();
            series.push (channel, u.value);
        }
        return;
    }

    series.addSample (store.loudnessHistograms, channel, u.type, u.series, u.value, historyBlocks, isHeld);

    if (u.series == Source && store.companion != nullptr && store.companion->flags.types[(size_t) u.type])
        store.companion->series[(size_t) u.type].addSample (store.companion->histograms, channel, u.type, Source,
                                                            u.companionValue, historyBlocks, isHeld);
}

void LoudnessHistory::applyStatisticsUpdate (const LoudnessStatisticsUpdate& u) noexcept
{
    auto& deltas = store.deltaHistograms;
    deltas.add (u.channel, u.type, Target, u.targetDelta);
    deltas.add (u.channel, u.type, Output, u.outputDelta);

    if (! hold())
    {
        while (auto* c = store.targetDeltaHistory.getChannel (u.channel))
        {
            if (c->ring.empty() || (int) c->ring.size() < historyBlocks)
                break;

            float oldTarget = 0.0f, oldOutput = 0.0f;
            store.targetDeltaHistory.popOldest (u.channel, oldTarget);
            deltas.remove (u.channel, u.type, Target, oldTarget);
            if (store.outputDeltaHistory.popOldest (u.channel, oldOutput))
                deltas.remove (u.channel, u.type, Output, oldOutput);
        }
    }

    store.targetDeltaHistory.push (u.channel, u.targetDelta);
    store.outputDeltaHistory.push (u.channel, u.outputDelta);
}

//==============================================================================
namespace
{
    template <typename Entry, typename Apply>
    void enqueue (LoudnessUpdateQueue<Entry>& queue, Entry entry, double now, bool applyOnOverflow, Apply&& apply) noexcept
    {
        if (queue.entries.full())
        {
            // Nobody drains the queue. Applying it here would be one burst of 16,384 updates on
            // the audio thread: make room one entry at a time instead, or drop what is queued.
            if (applyOnOverflow)
            {
                apply (queue.entries.front());
                queue.entries.pop_front();
            }
            else
            {
                queue.entries.clear();
                queue.base = now;
            }
        }

        if (now > queue.base + queue.window)
            queue.base = now;

        entry.time = queue.base;
        queue.entries.push_back (entry);
    }

    template <typename Entry, typename Apply>
    void flushQueue (LoudnessUpdateQueue<Entry>& queue, double time, bool apply, Apply&& applyEntry)
    {
        if (apply)
            for (auto& e : queue.entries)
                applyEntry (e);
        queue.entries.clear();
        queue.base = time;
    }
} // namespace

void LoudnessHistory::queueHistogramUpdate (int channel, int type, int series, float value, bool applyOnOverflow,
                                            float companionValue) noexcept
{
    if (! enabled)
        return;

    LoudnessHistogramUpdate u;
    u.channel = channel;
    u.type = type;
    u.value = value;
    u.series = series;
    u.companionValue = companionValue;
    enqueue (store.histogramQueue, u, host.getEngineTimeSamples(), applyOnOverflow,
             [this] (const LoudnessHistogramUpdate& e) { applyHistogramUpdate (e); });
}

void LoudnessHistory::queueStatisticsUpdate (int channel, int type, float targetDelta, float outputDelta,
                                             bool applyOnOverflow) noexcept
{
    if (! enabled)
        return;

    LoudnessStatisticsUpdate u;
    u.channel = channel;
    u.type = type;
    u.targetDelta = targetDelta;
    u.outputDelta = outputDelta;
    enqueue (store.statisticsQueue, u, host.getEngineTimeSamples(), applyOnOverflow,
             [this] (const LoudnessStatisticsUpdate& e) { applyStatisticsUpdate (e); });
}

void LoudnessHistory::advanceBaseTimes() noexcept
{
    store.histogramQueue.base += store.histogramQueue.window;
    store.statisticsQueue.base += store.statisticsQueue.window;
}

void LoudnessHistory::applyDueUpdates()
{
    if (host.isOfflineRendering())
        return;

    const double now = host.getEngineTimeSamples();

    auto& h = store.histogramQueue.entries;
    while (! h.empty() && h.front().time <= now)
    {
        applyHistogramUpdate (h.front());
        h.pop_front();
    }

    auto& s = store.statisticsQueue.entries;
    while (! s.empty() && s.front().time <= now)
    {
        applyStatisticsUpdate (s.front());
        s.pop_front();
    }
}

void LoudnessHistory::resetQueues() noexcept
{
    if (! enabled)
        return;

    const double now = host.getEngineTimeSamples();
    for (auto* base : { &store.histogramQueue.base, &store.statisticsQueue.base })
        *base = now;
    store.histogramQueue.entries.clear();
    store.statisticsQueue.entries.clear();
}

void LoudnessHistory::flushHistogramUpdates (double time, bool apply)
{
    flushQueue (store.histogramQueue, time, apply, [this] (const LoudnessHistogramUpdate& e) { applyHistogramUpdate (e); });
}

void LoudnessHistory::flushStatisticsUpdates (double time, bool apply)
{
    flushQueue (store.statisticsQueue, time, apply, [this] (const LoudnessStatisticsUpdate& e) { applyStatisticsUpdate (e); });
}

size_t LoudnessHistory::getStorageBytes() const noexcept
{
    size_t bytes = store.loudnessHistograms.getStorageBytes() + store.deltaHistograms.getStorageBytes();
    for (auto& bySeries : store.series)
        for (auto& s : bySeries)
            bytes += s.getStorageBytes();
    bytes += store.targetDeltaHistory.getStorageBytes() + store.outputDeltaHistory.getStorageBytes();
    bytes += store.histogramQueue.entries.capacity() * sizeof (LoudnessHistogramUpdate);
    bytes += store.statisticsQueue.entries.capacity() * sizeof (LoudnessStatisticsUpdate);
    if (store.companion != nullptr)
    {
        bytes += store.companion->histograms.getStorageBytes();
        for (auto& s : store.companion->series)
            bytes += s.getStorageBytes();
    }
    return bytes;
}

} // namespace qel
