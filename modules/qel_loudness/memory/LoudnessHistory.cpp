/*
 * Keeps a sliding window of recent loudness values per channel, type and series, with running sums
 * and extremes, and keeps histograms in step by counting a value as it enters a ring and removing
 * it as it leaves. New values are queued with a time stamp, and applyDueUpdates moves them into
 * rings and histograms once the engine clock reaches that time. A change of geometry runs in two
 * steps: prepareConfiguration allocates everything from the current parameters, then
 * commitConfiguration swaps it in and leaves the old storage in the configuration, to be freed
 * with it. A value must be taken out of its histogram before its ring drops it, since the ring is
 * the only record of what to remove. While hold() is true nothing is removed, so the counts go on
 * growing past the window.
 */
namespace qel
{

using namespace loudness_memory;

//==============================================================================
void LoudnessHistorySeries::configure (int channelCount, int length)
{
    channelCount = std::max (0, channelCount);
    length = std::max (0, length);

    // The storage is reused only if every ring already has exactly this capacity. The statistics
    // windows then match too, as they are set along with the rings, and a reset is enough.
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

    // The sum needs a window of at least 1, while the two extremum queues accept the length as it
    // is, including 0.
    sum.prepare (std::max (1, length), channelCount);
    runningMax.prepareMax (length, channelCount);
    runningMin.prepareMin (length, channelCount);
}

// Changes the window of one channel and leaves its ring full at the new length. Histograms are not
// touched here, so a caller that counts these values evicts them first.
void LoudnessHistorySeries::setLength (int channel, int length)
{
    auto* c = getChannel (channel);
    if (c == nullptr)
        return;

    length = std::max (0, length);
    auto& ring = c->ring;
    const auto size = (int) ring.size();

    // The comparison is with the number of stored values, not the capacity. A ring of 3 values set
    // to length 5 gets two −∞ entries in front; one of 5 values set to 3 loses its two oldest.
    if (length > size)
    {
        // The capacity has to grow first, as a full ring has no room for the padding.
        ring.set_capacity ((size_t) length);
        ring.insert (ring.begin(), (size_t) (length - size), negInf);
    }
    else
    {
        // The oldest values are erased before the capacity shrinks, so the change of capacity has
        // no values left to drop and the newest ones survive.
        ring.erase_begin ((size_t) (size - length));
        ring.set_capacity ((size_t) length);
    }

    // The running statistics cover all channels, so the first channel's call sets the new sum
    // window and the calls for the others skip it.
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

    // At capacity, push_back overwrites the oldest value without telling any histogram;
    // evictOldest must have run before if that value is still to be uncounted.
    if (c->ring.capacity() > 0)
        c->ring.push_back (x);
    // Counts every push since the last reset, so it can exceed the number of values in the ring.
    ++c->pushCount;
    sum.push ((double) x, channel);
    runningMax.pushMax (x, channel);
    runningMin.pushMin (x, channel);

    // The two extremes cover everything since the reset, not just the window. Infinities are left
    // out, as a single −∞ for silence would fix the minimum for good.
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

// Leaves at most limit − 1 values, which makes room for the push that follows: with a limit of 4
// and 4 stored values one is removed and 3 stay. A limit of 0 or less empties the ring.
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

// Uncounts the values evictOldest would take out for the same limit but leaves the ring as it is,
// for rings that are about to be replaced. With 10 stored values and a limit of 8, the 3 oldest
// are removed from the histogram. A limit below 1 does nothing.
void LoudnessHistorySeries::forgetOldest (LoudnessHistograms& histograms, int channel, int type, int series, int limit) const noexcept
{
    const auto* c = getChannel (channel);
    if (c == nullptr || limit < 1 || (int) c->ring.size() < limit)
        return;

    // Only finite values are ever counted; the oldest values lie in at most two pieces.
    size_t leaving = (size_t) ((int) c->ring.size() - limit + 1);
    for (const auto piece : { c->ring.array_one(), c->ring.array_two() })
    {
        // The first piece holds the older values. With pieces of 6 and 4 values and 8 leaving, all
        // 6 of the first and 2 of the second are uncounted.
        const size_t n = std::min (leaving, piece.second);
        for (size_t i = 0; i < n; ++i)
            if (std::isfinite (piece.first[i]))
                histograms.remove (channel, type, series, piece.first[i]);
        leaving -= n;
    }
}

// Eviction comes before the push, or a full ring would overwrite a value that is still counted.
// With hold the ring still moves on, but its overwritten values stay in the histogram.
void LoudnessHistorySeries::addSample (LoudnessHistograms& histograms, int channel, int type, int series, float x,
                                       int limit, bool hold) noexcept
{
    histograms.add (channel, type, series, x);
    if (! hold)
        evictOldest (histograms, channel, type, series, limit);
    push (channel, x);
}

// The caller's value is left unchanged when there is nothing to pop.
bool LoudnessHistorySeries::popOldest (int channel, float& value) noexcept
{
    auto* c = getChannel (channel);
    if (c == nullptr || c->ring.empty())
        return false;

    value = c->ring.front();
    c->ring.pop_front();
    return true;
}

// Takes over the newest values and the statistics of another series for a new window length, using
// the storage this series already has. With padded set, the caller guarantees that full rings
// contain nothing but −∞, because the entries ahead of the copied values are not rewritten. Only
// channels present in both series are copied.
void LoudnessHistorySeries::adopt (const LoudnessHistorySeries& other, int length, bool padded, int evictLimit) noexcept
{
    length = std::max (0, length);

    for (size_t ch = 0; ch < channels.size() && ch < other.channels.size(); ++ch)
    {
        auto& c = channels[ch];
        const auto& o = other.channels[ch];
        const auto stored = (int) o.ring.size();

        // What evictOldest (limit) would leave of the other ring: its values from `first` on.
        const int size = evictLimit > 0 && stored >= evictLimit ? evictLimit - 1 : stored;

        // A longer ring is padded at its oldest end; a shorter one keeps the newest values. A
        // ring prepared full of padding takes the values over its oldest entries.
        if (! (padded && (int) c.ring.size() == length))
        {
            // The padding goes in first so that it ends up older than the values pushed after it.
            // With 60 values and a length of 100, 40 entries of −∞ come first; with 100 or more
            // values there is no padding.
            c.ring.clear();
            for (int i = size; i < length; ++i)
                c.ring.push_back (negInf);
        }
        // The values kept, oldest first, over the newest end of the padding: in one or two
        // contiguous pieces on either side.
        const int keep = std::min (size, length);
        if (c.ring.is_linearized() && (int) c.ring.size() == length)
        {
            // Skips the oldest values that do not fit, which may reach into the second piece. With
            // pieces of 5 and 3 and 6 values to keep, skip is 2: three values come from the first
            // piece, then all 3 of the second follow at dest + 3.
            float* dest = c.ring.array_one().first + (length - keep);
            const auto one = o.ring.array_one();
            const auto two = o.ring.array_two();
            int skip = stored - keep;
            const int fromOne = std::max (0, (int) one.second - skip);
            std::copy (one.first + std::min ((int) one.second, skip), one.first + one.second, dest);
            skip = std::max (0, skip - (int) one.second);
            std::copy (two.first + skip, two.first + two.second, dest + fromOne);
        }
        else
        {
            // In a ring that is full of padding but not contiguous, each push replaces the oldest
            // padding entry, which gives the same contents as the direct copy.
            for (auto it = o.ring.begin() + (stored - keep); it != o.ring.end(); ++it)
                c.ring.push_back (*it);
        }

        c.pushCount = o.pushCount;
        c.maximum = o.maximum;
        c.minimum = o.minimum;
    }

    // The sum is copied with the other series' window and only then changed to the new one.
    sum.copyFrom (other.sum);
    if (sum.getWindowLength() != std::max (1, length))
        sum.setWindow (std::max (1, length));
    runningMax.takeOver (other.runningMax, length);
    runningMin.takeOver (other.runningMin, length);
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
    // The ring capacity stands for the size of all the buffers, since configure and setLength give
    // the rings and the running statistics the same length.
    for (auto& c : channels)
        bytes += c.ring.capacity() * (sizeof (float) + sizeof (double) + 2 * sizeof (PluginRunningExtremum::Entry));
    return bytes;
}

//==============================================================================
LoudnessChannelHistory* LoudnessHistoryStore::getSeries (int channel, int type, int s, bool delta) noexcept
{
    // Delta histories are kept per channel only, so the type is ignored, and series other than
    // Target and Output have none.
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

    // For a linked type the channel argument is ignored and each channel gets the shared record of
    // channel 0.
    return series[(size_t) s][(size_t) type].getChannel (isLinkedType (type) ? 0 : channel);
}

//==============================================================================
LoudnessHistory::LoudnessHistory (PluginParams& p, LoudnessHistoryHost& h)
    : params (p), host (h)
{
}

LoudnessHistory::~LoudnessHistory() = default;

// Runs both steps in one call. The replaced storage is released when the local configuration goes
// out of scope.
void LoudnessHistory::configure (bool resize, bool rebuild)
{
    auto configuration = prepareConfiguration (resize, rebuild);
    commitConfiguration (*configuration);
}

// Prepares and commits only the companion history; the main rings, histograms and queues are left
// alone.
void LoudnessHistory::configureCompanion (bool rebuild)
{
    auto configuration = prepareConfiguration (false, rebuild, true);
    commitConfiguration (*configuration);
}

// Returns −1 unless both switches are on and the selected type is valid. It is read at prepare and
// again at commit, so the two answers can differ if a parameter changes in between.
int LoudnessHistory::wantedCompanionType() const noexcept
{
    if (! (params.getBool (idShowCompanion) && params.getBool (idSidechain)))
        return -1;

    const int type = params.getInt (idLoudnessType);
    return isValidType (type) ? type : -1;
}

namespace
{
    int ringChannelsOf (int type, int channels) noexcept
    {
        // Linked types have one value for all channels, kept in channel 0: one ring is enough.
        return isLinkedType (type) ? std::min (1, channels) : channels;
    }

    /** Fills every ring of a series with padding (no values yet), as configure leaves it. */
    void pad (LoudnessHistorySeries& series, int length)
    {
        for (int c = 0; c < series.getChannelCount(); ++c)
        {
            auto& ring = series.getChannel (c)->ring;
            // The ring's capacity must be at least length: a push into a full ring does not raise
            // its size, and the loop would not end.
            while ((int) ring.size() < length)
                ring.push_back (negInf);
        }
    }

    // Compares capacities, not the number of stored values, and is true for a series without
    // channels.
    bool hasLength (const LoudnessHistorySeries& series, int length) noexcept
    {
        for (int c = 0; c < series.getChannelCount(); ++c)
            if ((int) series.getChannel (c)->ring.capacity() != length)
                return false;
        return true;
    }

    /** evictOldest (limit) from the histograms (with evictLimit > 0), then setLength (length) on
        every channel of a series. A series whose rings have another length takes the prepared
        one's storage when it fits (else its own grows); the values that leave it are then only
        taken out of the histograms, not out of rings that are about to go. */
    void applyLength (LoudnessHistorySeries& series, LoudnessHistorySeries* prepared, int length,
                      LoudnessHistograms* histograms = nullptr, int type = 0, int seriesType = 0, int evictLimit = 0)
    {
        if (! hasLength (series, length) && prepared != nullptr
            && prepared->getChannelCount() == series.getChannelCount() && hasLength (*prepared, length))
        {
            // This limit must be the one given to adopt below, so that exactly the values adopt
            // leaves behind are uncounted. With 150 values and a length and limit of 100, 51 are
            // uncounted and 99 are kept behind one −∞.
            if (histograms != nullptr && evictLimit > 0)
                for (int c = 0; c < series.getChannelCount(); ++c)
                    series.forgetOldest (*histograms, c, type, seriesType, evictLimit);

            prepared->adopt (series, length, true, histograms != nullptr ? evictLimit : 0);
            // After the swap the prepared object holds the old rings, so their memory is released
            // with the configuration and not here.
            std::swap (series, *prepared);
            return;
        }

        for (int c = 0; c < series.getChannelCount(); ++c)
        {
            // Must come before setLength, which drops old values without uncounting them.
            if (histograms != nullptr && evictLimit > 0)
                series.evictOldest (*histograms, c, type, seriesType, evictLimit);
            series.setLength (c, length);
        }
    }
} // namespace

// Does all allocation for a new geometry without changing the live history; the result is meant
// for commitConfiguration.
std::unique_ptr<LoudnessHistory::Configuration> LoudnessHistory::prepareConfiguration (bool resize, bool rebuild,
                                                                                        bool companionOnly) const
{
    auto p = std::make_unique<Configuration>();
    p->companionOnly = companionOnly;
    p->resize = resize;
    p->rebuild = rebuild;

    // At least 1, as it is the divisor of the block counts below.
    const int blockSize = std::max (1, params.getBlocksize());
    const int channels = std::max (0, host.getChannelCount());
    const int historySamples = host.getHistoryLengthSamples();
    const float sampleRate = params.getSampleRate();
    const int guardSamples = std::max (0, (int) std::ceil (sampleRate * params.getFloat (idGuardWindowMs) / 1000.0f));

    p->blockSize = blockSize;
    p->channels = channels;
    // Whole blocks, rounded down, but at least one: 48000 samples in blocks of 512 give 93.
    p->historyBlocks = std::max (historySamples, blockSize) / blockSize;
    p->guardBlocks = std::max (guardSamples, blockSize) / blockSize;
    // At 48000 Hz and blocks of 512, 48000 / 90 / 512 is about 1.04 and rounds up to 2. The step
    // is capped at a quarter of the history, and the outer max keeps it at 1 when fewer than 4
    // blocks make that quarter 0.
    p->displayStep = std::max (1, std::min (p->historyBlocks >> 2, (int) std::ceil ((double) sampleRate / 90.0 / (double) blockSize)));
    const int length = p->historyBlocks;

    if (! companionOnly)
    {
        // Rings of the new length: empty ones for a resize, else the storage the old values move to.
        const int ringCount = resize ? channels : ringChannels.load();

        // Already padded, so that only the values kept need moving under the mutex.
        for (auto& bySeries : p->series)
            for (int t = 0; t < typeCount; ++t)
            {
                // Without a resize the ring count has to match the rings in place, because
                // applyLength only uses prepared storage with the same number of channels.
                bySeries[(size_t) t].configure (ringChannelsOf (t, ringCount), length);
                pad (bySeries[(size_t) t], length);
            }

        p->targetDelta.configure (ringCount, length);
        p->outputDelta.configure (ringCount, length);
        pad (p->targetDelta, length);
        pad (p->outputDelta, length);
        p->historyPeak.prepareMax (length, ringCount);

        if (rebuild)
        {
            p->loudnessHistograms.prepare (channels, -70.0f, 20.0f, 0.01f, this);
            // If they are not wanted they stay unprepared. Swapping them in on commit then turns
            // off delta statistics, as applyStatisticsUpdate returns early without them.
            if (wantsDeltaHistograms())
                p->deltaHistograms.prepare (channels, -70.0f, 70.0f, 0.01f, this);
        }
    }

    // The companion the configure will want, in case it needs a new one or longer rings.
    if (const int type = wantedCompanionType(); type >= 0)
    {
        LoudnessHistogramFlags flags;
        flags.types[(size_t) type] = true;
        flags.series[Source] = true;

        // Built even if the current companion could stay, since only commitCompanion decides
        // whether to use it whole, take just its rings or leave it unused. Just one type and the
        // Source series get storage.
        p->companion = std::make_unique<LoudnessCompanionHistory>();
        p->companion->flags = flags;
        p->companion->histograms.prepare (channels, -70.0f, 20.0f, 0.01f, this, flags);
        p->companion->series[(size_t) type].configure (ringChannelsOf (type, channels), length);
        pad (p->companion->series[(size_t) type], length);
    }

    return p;
}

void LoudnessHistory::commitConfiguration (Configuration& p)
{
    if (p.companionOnly)
    {
        commitCompanion (p, p.rebuild);
        return;
    }

    historyBlocks = p.historyBlocks;
    guardBlocks = p.guardBlocks;
    displayStep = p.displayStep;
    const int length = historyBlocks;

    // The new rings have to be in place before the lengths are applied below. From here on p holds
    // the old ones.
    if (p.resize)
    {
        for (size_t s = 0; s < store.series.size(); ++s)
            for (size_t t = 0; t < store.series[s].size(); ++t)
                std::swap (store.series[s][t], p.series[s][t]);

        std::swap (store.targetDeltaHistory, p.targetDelta);
        std::swap (store.outputDeltaHistory, p.outputDelta);
        std::swap (historyPeak, p.historyPeak);
        channelCount = p.channels;
        ringChannels = p.channels;
    }

    // A queue's window is one block, the span over which entries share a time stamp. Entries still
    // waiting are dropped unapplied, so a caller that wants them counted flushes the queues first.
    for (auto* queueWindow : { &store.histogramQueue.window, &store.statisticsQueue.window })
        *queueWindow = (double) p.blockSize;
    store.histogramQueue.entries.clear();
    store.statisticsQueue.entries.clear();

    if (p.rebuild)
    {
        store.loudnessHistograms.swap (p.loudnessHistograms);
        store.deltaHistograms.swap (p.deltaHistograms);
    }

    // A resize put empty rings of the new length in place; otherwise the old values move into
    // the prepared rings (which then hold the old storage).
    const bool keepCounts = (p.resize && p.rebuild) || hold();
    for (int t : typeOrder)
        for (int s = 0; s < seriesCount; ++s)
        {
            // The Normal rings never feed a histogram, so nothing of theirs is taken out of one.
            auto& series = store.series[(size_t) s][(size_t) t];
            // Nothing is uncounted after a resize with a rebuild, where rings and histograms both
            // start empty, or during hold, where counts outlive their values.
            const bool evict = ! keepCounts && s != Normal;
            // After a resize p.series contains the rings just replaced, so it must not be offered
            // as prepared storage.
            applyLength (series, p.resize ? nullptr : &p.series[(size_t) s][(size_t) t], length,
                         evict ? &store.loudnessHistograms : nullptr, t, s, evict ? length : 0);
        }

    applyLength (store.targetDeltaHistory, p.resize ? nullptr : &p.targetDelta, length);
    applyLength (store.outputDeltaHistory, p.resize ? nullptr : &p.outputDelta, length);

    commitCompanion (p, p.resize);

    // A resize has already swapped in a peak history of the right window. Otherwise the prepared
    // one takes over the current peaks if its channel count and window fit, and failing that the
    // window is changed in place.
    if (historyPeak.getWindow() != length)
    {
        if (! p.resize && p.historyPeak.getNumChannels() == historyPeak.getNumChannels() && p.historyPeak.getWindow() == length)
        {
            p.historyPeak.takeOver (historyPeak, length);
            std::swap (historyPeak, p.historyPeak);
        }
        else
        {
            historyPeak.setWindow (length);
        }
    }
}

bool LoudnessHistory::wantsDeltaHistograms() const noexcept
{
    return ! deltaOnDemand || LoudnessParams::isDeltaRasterType (params.getInt (idRasterType));
}

// The range and bin width must stay the same as those in prepareConfiguration, since either set
// can end up in the store.
std::unique_ptr<LoudnessHistograms> LoudnessHistory::prepareDeltaHistograms() const
{
    auto deltas = std::make_unique<LoudnessHistograms>();
    deltas->prepare (std::max (0, host.getChannelCount()), -70.0f, 70.0f, 0.01f, this);
    return deltas;
}

// Does nothing if delta histograms are already in place or the channel count has changed since
// they were prepared; the caller then still owns the unused set.
void LoudnessHistory::putDeltaHistogramsInPlace (std::unique_ptr<LoudnessHistograms>& prepared) noexcept
{
    // The delta rings were not fed while the histograms were missing: they still hold what the
    // last configure left, which empty histograms describe.
    if (prepared != nullptr && ! store.deltaHistograms.isPrepared()
        && prepared->getChannelCount() == store.targetDeltaHistory.getChannelCount())
        store.deltaHistograms.swap (*prepared);
}

void LoudnessHistory::commitCompanion (Configuration& p, bool rebuild)
{
    const int type = wantedCompanionType();

    if (type < 0)
    {
        // Moved into the configuration rather than destroyed here, so that its memory is freed
        // later with p.
        p.replacedCompanion = std::move (store.companion);
        return;
    }

    LoudnessHistogramFlags flags;
    flags.types[(size_t) type] = true;
    flags.series[Source] = true;

    const int channels = std::max (0, host.getChannelCount());
    // The wanted type may have changed since the preparation; a companion made for another type is
    // not used.
    auto* prepared = p.companion != nullptr && p.companion->flags == flags ? p.companion.get() : nullptr;
    auto* preparedSeries = prepared != nullptr ? &prepared->series[(size_t) type] : nullptr;

    if (rebuild || store.companion == nullptr || ! (store.companion->flags == flags))
    {
        p.replacedCompanion = std::move (store.companion);

        // Channel count and length are checked again, as the prepared companion is usable only if
        // it matches what is in force now.
        if (prepared != nullptr && prepared->histograms.getChannelCount() == channels
            && preparedSeries->getChannelCount() == ringChannelsOf (type, channels) && hasLength (*preparedSeries, historyBlocks))
        {
            store.companion = std::move (p.companion);
        }
        else
        {
            // Fallback that allocates during the commit. Its rings start without padding, which
            // the setLength call inside applyLength adds.
            auto companion = std::make_unique<LoudnessCompanionHistory>();
            companion->flags = flags;
            companion->histograms.prepare (channels, -70.0f, 20.0f, 0.01f, this, flags);
            companion->series[(size_t) type].configure (ringChannelsOf (type, channels), historyBlocks);
            store.companion = std::move (companion);
        }

        // The prepared series may by now be the one in the store, and adopting a series into
        // itself must not happen. A replaced companion needs no old values moved anyway.
        preparedSeries = nullptr;
    }

    auto& series = store.companion->series[(size_t) type];
    applyLength (series, preparedSeries, historyBlocks, hold() ? nullptr : &store.companion->histograms, type, Source,
                 hold() ? 0 : historyBlocks);
}

//==============================================================================
void LoudnessHistory::applyHistogramUpdate (const LoudnessHistogramUpdate& u) noexcept
{
    if (! isValidType (u.type) || ! isValidSeries (u.series))
        return;

    // Linked types are stored once, so whichever channel reports the value, it goes to channel 0.
    const int channel = isLinkedType (u.type) ? 0 : u.channel;
    auto& series = store.series[(size_t) u.series][(size_t) u.type];
    const bool isHeld = hold();

    if (u.series == Normal)
    {
        if (auto* c = series.getChannel (channel))
        {
            // Makes room for one value without touching a histogram, because Normal values are not
            // counted here.
            while (! c->ring.empty() && (int) c->ring.size() >= historyBlocks)
                c->ring.pop_front();
            series.push (channel, u.value);
        }
        return;
    }

    series.addSample (store.loudnessHistograms, channel, u.type, u.series, u.value, historyBlocks, isHeld);

    // The companion value travels in the same queue entry as the Source value, so both histories
    // advance together and stay aligned in time.
    if (u.series == Source && store.companion != nullptr && store.companion->flags.types[(size_t) u.type])
        store.companion->series[(size_t) u.type].addSample (store.companion->histograms, channel, u.type, Source,
                                                            u.companionValue, historyBlocks, isHeld);
}

void LoudnessHistory::applyStatisticsUpdate (const LoudnessStatisticsUpdate& u) noexcept
{
    auto& deltas = store.deltaHistograms;

    // Without delta histograms (not wanted at the last configure) the delta history waits for them.
    if (! deltas.isPrepared())
        return;

    deltas.add (u.channel, u.type, Target, u.targetDelta);
    deltas.add (u.channel, u.type, Output, u.outputDelta);

    if (! hold())
    {
        // Removes values until historyBlocks − 1 are left, popping both delta rings in each round
        // so that they stay in step. An invalid channel gives a null pointer and ends the loop.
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
    /** Makes room in a full queue. Nobody drains it: applying it here would be one burst of
        16,384 updates on the audio thread, so room is made one entry at a time instead, or what
        is queued is dropped. */
    template <typename Entry, typename Apply>
    void makeRoom (LoudnessUpdateQueue<Entry>& queue, double now, bool applyOnOverflow, Apply&& apply) noexcept
    {
        if (applyOnOverflow)
        {
            // The oldest entry is applied before its time, which keeps the order of the updates
            // and loses none.
            apply (queue.entries.front());
            queue.entries.pop_front();
        }
        else
        {
            queue.entries.clear();
            queue.base = now;
        }
    }

    /** Appends one entry, written in place by fill (the time is set here). */
    template <typename Entry, typename Fill, typename Apply>
    void enqueue (LoudnessUpdateQueue<Entry>& queue, double now, bool applyOnOverflow, Fill&& fill, Apply&& apply) noexcept
    {
        if (queue.entries.full())
            makeRoom (queue, now, applyOnOverflow, apply);

        // Entries share the base time until more than one window has passed. With a base of 1000
        // and a window of 512, an entry at 1512 is still stamped 1000, while one at 1513 starts a
        // new base of 1513.
        if (now > queue.base + queue.window)
            queue.base = now;

        // Built in its slot rather than copied there from a temporary, and the slots a few
        // entries on are fetched ahead: a block queues dozens of entries, and the queue is
        // far larger than the caches hold between blocks.
        Entry& entry = queue.entries.push_back (Entry {});
        entry.time = queue.base;
        fill (entry);
       #if defined (__GNUC__)
        __builtin_prefetch (&entry + 4, 1);
       #endif
    }

    template <typename Entry, typename Apply>
    void flushQueue (LoudnessUpdateQueue<Entry>& queue, double time, bool apply, Apply&& applyEntry)
    {
        // Applies every entry in queue order whatever its time stamp; without apply they are
        // discarded.
        if (apply)
            for (size_t i = 0; i < queue.entries.size(); ++i)
                applyEntry (queue.entries[i]);
        queue.entries.clear();
        queue.base = time;
    }
} // namespace

void LoudnessHistory::queueHistogramUpdate (int channel, int type, int series, float value, bool applyOnOverflow,
                                            float companionValue) noexcept
{
    if (! enabled)
        return;

    enqueue (store.histogramQueue, queueClock(), applyOnOverflow,
             [&] (LoudnessHistogramUpdate& u)
             {
                 u.channel = channel;
                 u.type = type;
                 u.value = value;
                 u.series = series;
                 u.companionValue = companionValue;
             },
             [this] (const LoudnessHistogramUpdate& e) { applyHistogramUpdate (e); });
}

void LoudnessHistory::makeRoomForHistogramUpdate (bool applyOnOverflow, double now) noexcept
{
    makeRoom (store.histogramQueue, now, applyOnOverflow, [this] (const LoudnessHistogramUpdate& e) { applyHistogramUpdate (e); });
}

// Lets a caller write entries straight into the queue's storage. It first commits the entries
// written into the previous slots, then returns the next free slots and the time stamp that
// belongs to them.
LoudnessHistory::HistogramSlots LoudnessHistory::takeHistogramSlots (size_t written, bool applyOnOverflow) noexcept
{
    auto& queue = store.histogramQueue;
    queue.entries.commit (written);
    // Guarantees at least one free slot. With applyOnOverflow only the front entry leaves a full
    // queue, so just one slot is returned.
    if (queue.entries.full())
        makeRoomForHistogramUpdate (applyOnOverflow, blockClock);
    if (blockClock > queue.base + queue.window)
        queue.base = blockClock;
    size_t contiguous = 0;
    auto* next = queue.entries.nextSlot (contiguous);
    // The slots end at the end of the storage or where the free space ends, whichever comes first:
    // with 100 contiguous slots but 40 free entries, 40 are returned.
    return { next, std::min (contiguous, queue.entries.capacity() - queue.entries.size()), queue.base };
}

// Ends a run of direct writes: entries written since the last takeHistogramSlots are not part of
// the queue until this commit.
void LoudnessHistory::finishHistogramSlots (size_t written, size_t ofBlock) noexcept
{
    store.histogramQueue.entries.commit (written);
    prefetchHistogramSlots (ofBlock);
}

void LoudnessHistory::prefetchHistogramSlots (size_t count) noexcept
{
   #if defined (__GNUC__)
    // The next block's entries follow these in the queue's storage, which has left the caches
    // since it was last written: asked for now, it is there when the next block writes it.
    size_t contiguous = 0;
    const auto next = reinterpret_cast<std::uintptr_t> (store.histogramQueue.entries.nextSlot (contiguous));
    const size_t ahead = std::min (count, contiguous) * sizeof (LoudnessHistogramUpdate);
    // One request per 64 bytes is enough to cover the range. It stops at the end of the contiguous
    // storage and does not follow the wrap to the start.
    for (size_t offset = 0; offset < ahead; offset += 64)
        __builtin_prefetch (reinterpret_cast<const void*> (next + offset), 1);
   #else
    juce::ignoreUnused (count);
   #endif
}

void LoudnessHistory::queueStatisticsUpdate (int channel, int type, float targetDelta, float outputDelta,
                                             bool applyOnOverflow) noexcept
{
    if (! enabled)
        return;

    enqueue (store.statisticsQueue, queueClock(), applyOnOverflow,
             [&] (LoudnessStatisticsUpdate& u)
             {
                 u.channel = channel;
                 u.type = type;
                 u.targetDelta = targetDelta;
                 u.outputDelta = outputDelta;
             },
             [this] (const LoudnessStatisticsUpdate& e) { applyStatisticsUpdate (e); });
}

// Moves both time bases on by one window without queuing anything, so later entries are stamped as
// belonging to the next block.
void LoudnessHistory::advanceBaseTimes() noexcept
{
    store.histogramQueue.base += store.histogramQueue.window;
    store.statisticsQueue.base += store.statisticsQueue.window;
}

void LoudnessHistory::applyDueUpdates()
{
    // During offline rendering nothing is applied by the clock; entries wait for a flush or for
    // the overflow handling.
    if (host.isOfflineRendering())
        return;

    const double now = host.getEngineTimeSamples();

    auto& h = store.histogramQueue.entries;
    // Entries are queued in order of time, so the first one not yet due ends the loop. Each is
    // applied before it is popped because the update is passed by reference.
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

// Restarts both queues at the current engine time and discards what is waiting, without applying
// it.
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

// Empties the queue at once and restarts its base at the given time, regardless of the engine
// clock.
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
    // The queues are counted by capacity, as their storage is held whether or not entries are
    // waiting.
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
