/*
 * Keeps a histogram per channel, type and series, and derives totals, percentiles, range and gated
 * mean from it. prepare() fixes the bin layout and gives storage to the enabled combinations;
 * values then enter and leave through add() and remove(), which pass through changeBin so that
 * counts, totals and two binary indexed trees agree. The trees hold sums over groups of bins, so
 * prefix sums and rank searches need not visit each bin. Linked types live in channel 0, and
 * lookups redirect other channels there. The class takes no lock, so calls that share an object
 * must be serialised by its user.
 */
namespace qel
{

using namespace loudness_memory;

LoudnessHistograms::LoudnessHistograms()
{
    live.fill (true);
}

LoudnessHistograms::~LoudnessHistograms() = default;

// Exchanges storage together with the layout that describes it. binOf and the tree searches index
// the vectors by these values, so exchanging one without the other would send them to wrong bins
// or out of bounds. Vectors are swapped by their buffers, with no allocation.
void LoudnessHistograms::swap (LoudnessHistograms& other) noexcept
{
    std::swap (owner, other.owner);
    channelBlocks.swap (other.channelBlocks);
    std::swap (binWidth, other.binWidth);
    std::swap (inverseBinWidth, other.inverseBinWidth);
    std::swap (minimum, other.minimum);
    std::swap (upperEdge, other.upperEdge);
    std::swap (firstBin, other.firstBin);
    std::swap (lastBin, other.lastBin);
    std::swap (binCount, other.binCount);
    std::swap (searchStep, other.searchStep);
    std::swap (groupSearchStep, other.groupSearchStep);
    cumulative.swap (other.cumulative);
    std::swap (live, other.live);
    std::swap (flags, other.flags);
}

// Defines the bin layout and empties all records. It can allocate, and newBinWidth must be
// positive because its inverse scales each value.
void LoudnessHistograms::prepare (int channelCount, float newMinimum, float maximum, float newBinWidth,
                                  const void* newOwner, const LoudnessHistogramFlags& newFlags)
{
    owner = newOwner;
    live.fill (true);
    flags = newFlags;

    binWidth = newBinWidth;
    inverseBinWidth = 1.0f / newBinWidth;
    minimum = newMinimum;
    // One bin is added above the maximum so that the maximum itself is still counted. For a
    // minimum of -60, a maximum of 0 and a width of 0.5, the edge is 0.5, lastBin is 121 and
    // binCount 122; the value 0 falls into bin 120.
    upperEdge = maximum + newBinWidth;
    firstBin = 0;
    const float span = upperEdge - minimum;
    lastBin = (int) (span * inverseBinWidth);
    binCount = lastBin + 1;
    // The largest power of two not above the count, here 64 for 122 bins; the same is done below
    // for the groups. A search that halves its step from there can reach any index.
    searchStep = 1;
    while (searchStep * 2 <= binCount)
        searchStep *= 2;
    groupSearchStep = 1;
    while (groupSearchStep * 2 <= LoudnessHistogram::groupCountFor (binCount))
        groupSearchStep *= 2;

    cumulative.assign ((size_t) binCount + 1, 0);

    channelCount = juce::jmax (0, channelCount);
    // With an unchanged channel count the blocks stay, so resetRecord can reuse their capacity.
    if ((int) channelBlocks.size() != channelCount)
    {
        channelBlocks.clear();
        channelBlocks.resize ((size_t) channelCount);
    }

    for (int channel = 0; channel < channelCount; ++channel)
        for (int type : typeOrder)
            for (int series = 0; series < seriesCount; ++series)
            {
                auto& record = channelBlocks[(size_t) channel][(size_t) type][(size_t) series];
                if (keeps (channel, type, series))
                    resetRecord (record);
                else
                    releaseRecord (record);
            }
}

bool LoudnessHistograms::keeps (int channel, int type, int series) const noexcept
{
    // Linked types are counted in channel 0 only, so the other channels need no storage for them.
    return isValidType (type) && isValidSeries (series)
        && flags.types[(size_t) type] && flags.series[(size_t) series]
        && (channel == 0 || ! isLinkedType (type));
}

// Zeroes a record and sizes it for the current layout. The trees get one entry more than there are
// groups because their indices start at 1. Vectors that already have the capacity are refilled
// without allocating, which the noexcept clear functions depend on.
void LoudnessHistograms::resetRecord (LoudnessHistogram& record) const
{
    record.counts.assign ((size_t) binCount, 0);
    const auto treeEntries = (size_t) LoudnessHistogram::groupCountFor (binCount) + 1;
    record.countTree.assign (treeEntries, 0);
    record.weightedTree.assign (treeEntries, 0);
    record.total = 0;
    record.weightedSum = 0;
    record.marker = negInf;
    record.dirty = true;
}

// Swapping with an empty temporary gives the memory back; clear() on the vector would keep its
// capacity. find() then reports the record as absent.
void LoudnessHistograms::releaseRecord (LoudnessHistogram& record) const noexcept
{
    std::vector<juce::int32>().swap (record.counts);
    std::vector<juce::int64>().swap (record.countTree);
    std::vector<juce::int64>().swap (record.weightedTree);
    record.total = 0;
    record.weightedSum = 0;
    record.marker = negInf;
    record.dirty = true;
}

// The cast is sound because this object is not const here; the lookup rules stay in one place.
LoudnessHistogram* LoudnessHistograms::find (int channel, int type, int series) noexcept
{
    return const_cast<LoudnessHistogram*> (std::as_const (*this).find (channel, type, series));
}

// Returns null for a disabled or invalid type or series, an unknown channel, or a record without
// storage, so callers must test the result.
const LoudnessHistogram* LoudnessHistograms::find (int channel, int type, int series) const noexcept
{
    if (! isValidType (type) || ! isValidSeries (series) || ! flags.types[(size_t) type] || ! flags.series[(size_t) series])
        return nullptr;

    if (isLinkedType (type))
        channel = 0;

    if (channel < 0 || channel >= (int) channelBlocks.size())
        return nullptr;

    auto& record = channelBlocks[(size_t) channel][(size_t) type][(size_t) series];
    return record.hasStorage() ? &record : nullptr;
}

// Clamps to the layout and truncates, so the result lies between 0 and lastBin. With a minimum of
// -60 and a width of 0.5, the value -59.2 has position 1.6 and falls into bin 1. NaN ends up in
// bin 0 because of the argument order of max, which is why counts() filters it beforehand.
int LoudnessHistograms::binOf (float value) const noexcept
{
    const float clamped = std::min (upperEdge, std::max (minimum, value));
    const float offset = clamped - minimum;
    const float position = offset * inverseBinWidth;
    return (int) position;
}

// The range is half-open, and NaN fails both comparisons. add() and remove() share this test, so a
// value rejected by one is rejected by the other while the live state stays the same.
bool LoudnessHistograms::counts (int type, int series, float value) const noexcept
{
    return isValidSeries (series) && live[(size_t) series] && isValidType (type)
        && minimum <= value && value < upperEdge;
}

// The single place where a bin changes after a reset. The caller has checked the bin and makes
// sure that the count does not drop below 0, which the rank search relies on.
void LoudnessHistograms::changeBin (LoudnessHistogram& record, int bin, juce::int64 delta) noexcept
{
    record.counts[(size_t) bin] = (juce::int32) (record.counts[(size_t) bin] + delta);
    record.total += delta;
    // Sums bin indices instead of levels: integers stay exact however often values come and go,
    // and the level is recovered later from the minimum and the bin width.
    record.weightedSum += (juce::int64) bin * delta;

    const int size = record.treeSize();
    // Adds the lowest set bit to reach each tree entry whose span covers this group. In a tree of
    // 9 entries, group 4 starts at k = 5 and updates 5, 6 and 8.
    for (int k = (bin >> LoudnessHistogram::groupShift) + 1; k < size; k += k & -k)
    {
        record.countTree[(size_t) k] += delta;
        record.weightedTree[(size_t) k] += (juce::int64) bin * delta;
    }

    record.dirty = true;
}

void LoudnessHistograms::add (int channel, int type, int series, float value) noexcept
{
    if (! counts (type, series, value))
        return;

    auto* record = find (channel, type, series);
    const int bin = binOf (value);
    if (record == nullptr || bin < 0 || bin >= binCount)
        return;

    changeBin (*record, bin, 1);
}

void LoudnessHistograms::remove (int channel, int type, int series, float value) noexcept
{
    if (! counts (type, series, value))
        return;

    auto* record = find (channel, type, series);
    const int bin = binOf (value);
    // An empty bin is left alone, so removing a value that was not counted cannot make it
    // negative.
    if (record == nullptr || bin < 0 || bin >= binCount || record->counts[(size_t) bin] < 1)
        return;

    changeBin (*record, bin, -1);
}

// Channel -1 or a linked type selects all channels, typeCurrent selects all types and series 1 all
// series. Records of a series that is not live keep their counts.
void LoudnessHistograms::clear (int channel, int type, int series) noexcept
{
    const bool allChannels = channel == -1 || isLinkedType (type);

    for (int c = 0; c < (int) channelBlocks.size(); ++c)
    {
        if (! allChannels && c != channel)
            continue;

        for (int t : typeOrder)
        {
            if (type != typeCurrent && t != type)
                continue;

            for (int s = 0; s < seriesCount; ++s)
            {
                if (series != 1 && s != series)
                    continue;

                auto& record = channelBlocks[(size_t) c][(size_t) t][(size_t) s];
                if (keeps (c, t, s) && live[(size_t) s])
                    resetRecord (record); // same size: no allocation
            }
        }
    }
}

void LoudnessHistograms::clearAll() noexcept
{
    // Makes each series live again first, so unlike clear() this also empties those that were
    // paused.
    live.fill (true);

    for (int c = 0; c < (int) channelBlocks.size(); ++c)
        for (int t : typeOrder)
            for (int s = 0; s < seriesCount; ++s)
                if (keeps (c, t, s))
                    resetRecord (channelBlocks[(size_t) c][(size_t) t][(size_t) s]);
}

// Pausing a series affects add(), remove() and clear(); target counts written through changeBin or
// setTargetCount do not consult it.
void LoudnessHistograms::setLive (int series, bool isLive) noexcept
{
    if (isValidSeries (series))
        live[(size_t) series] = isLive;
}

const LoudnessHistogram& LoudnessHistograms::getHistogram (int channel, int type, int series) const noexcept
{
    // One shared empty record stands in for absent ones, so the returned reference is valid
    // without a null test.
    static const LoudnessHistogram empty;

    if (auto* record = find (channel, type, series))
        return *record;

    return empty;
}

void LoudnessHistograms::clearDirty (int channel, int type, int series) noexcept
{
    if (auto* record = find (channel, type, series))
        record->dirty = false;
}

juce::int64 LoudnessHistograms::getTotal (int channel, int type, int series) const noexcept
{
    auto* record = find (channel, type, series);
    return record != nullptr ? record->total : 0;
}

// Counts the values in bins 0 to bin inclusive. A negative bin gives 0, and one past the end gives
// the full count.
juce::int64 LoudnessHistograms::prefixCount (const LoudnessHistogram& record, int bin) noexcept
{
    if (bin < 0 || record.treeSize() < 2)
        return 0;

    // Whole groups from the tree, then the counts of the last, partly covered group.
    const int end = std::min (bin + 1, (int) record.counts.size());
    const int groups = end >> LoudnessHistogram::groupShift;
    juce::int64 sum = 0;
    // Clearing the lowest set bit walks back over adjoining spans: for 6 groups, entry 6 covers
    // groups 5 and 6 and entry 4 covers the first four.
    for (int k = groups; k > 0; k -= k & -k)
        sum += record.countTree[(size_t) k];
    for (int i = groups << LoudnessHistogram::groupShift; i < end; ++i)
        sum += record.counts[(size_t) i];
    return sum;
}

// Same walk as prefixCount, but over sums of bin index times count, as gatedMean needs them.
juce::int64 LoudnessHistograms::prefixWeightedSum (const LoudnessHistogram& record, int bin) noexcept
{
    if (bin < 0 || record.treeSize() < 2)
        return 0;

    const int end = std::min (bin + 1, (int) record.counts.size());
    const int groups = end >> LoudnessHistogram::groupShift;
    juce::int64 sum = 0;
    for (int k = groups; k > 0; k -= k & -k)
        sum += record.weightedTree[(size_t) k];
    for (int i = groups << LoudnessHistogram::groupShift; i < end; ++i)
        sum += (juce::int64) i * record.counts[(size_t) i];
    return sum;
}

// Finds the bin holding the nth smallest value, with n counted from 1. Ranks below 1 give bin 0;
// ranks above the total, or a record of another size than the layout, give the last bin.
int LoudnessHistograms::binOfNthValue (const LoudnessHistogram& record, juce::int64 n) const noexcept
{
    if (n <= 0)
        return 0;

    if (n > record.total || (int) record.counts.size() != binCount
        || record.treeSize() != LoudnessHistogram::groupCountFor (binCount) + 1)
        return std::max (0, binCount - 1);

    // The most groups whose values number fewer than n, then the bins of the next group: the
    // result is the most bins whose values number fewer than n (the counts are never negative).
    const int groupCount = record.treeSize() - 1;
    int group = 0;
    juce::int64 accumulated = 0;
    // Takes a step only if the groups up to there hold fewer than n values. With groups of 5, 0
    // and 7 values and n = 6, step 2 is taken (5 < 6) and step 1 is not (12), so the scan begins
    // in the third group.
    for (int step = groupSearchStep; step > 0; step >>= 1)
    {
        const int next = group + step;
        if (next <= groupCount && accumulated + record.countTree[(size_t) next] < n)
        {
            group = next;
            accumulated += record.countTree[(size_t) next];
        }
    }

    int position = group << LoudnessHistogram::groupShift;
    while (position < binCount && accumulated + record.counts[(size_t) position] < n)
        accumulated += record.counts[(size_t) position++];

    return std::min (position, binCount - 1);
}

// Widens low and high instead of replacing them, so one pair can gather several channels. The
// caller must initialise both; they stay untouched when there is nothing to read.
void LoudnessHistograms::getPercentileRange (int channel, int type, int series, float& low, float& high,
                                             float lowFraction, float highFraction) const noexcept
{
    if (owner == nullptr || channel < 0 || channel >= (int) channelBlocks.size())
        return;

    auto* record = find (channel, type, series);
    if (record == nullptr || record->total == 0)
        return;

    // The thresholds are single precision like the fractions; the running sum is exact.
    const auto lowThreshold = (double) ((float) record->total * lowFraction);
    const auto highThreshold = (double) ((float) record->total * highFraction);

    juce::int64 sum = 0;
    int lowBin = lastBin;
    int i = firstBin;
    for (; i < lastBin; ++i)
    {
        sum += record->counts[(size_t) i];
        // The test for a non-zero sum keeps a fraction of 0 from selecting an empty bin at the
        // start.
        if (sum != 0 && (double) sum >= lowThreshold)
        {
            lowBin = i;
            break;
        }
    }

    int highBin = lastBin;
    // Continues with the sum already gathered, and must exceed its threshold where the low end may
    // equal it. Starting one bin later puts high above low, even if one bin holds all values,
    // unless low is already the last bin.
    for (i = lowBin + 1; i <= lastBin; ++i)
    {
        sum += record->counts[(size_t) i];
        if (sum != 0 && (double) sum > highThreshold)
        {
            highBin = i;
            break;
        }
    }

    low = std::min (low, valueOfBin (juce::jlimit (firstBin, lastBin, lowBin)));
    high = std::max (high, valueOfBin (juce::jlimit (firstBin, lastBin, highBin)));
}

float LoudnessHistograms::loudnessRange (int channel, int type) const noexcept
{
    if (isLinkedType (type))
        channel = 0;

    if (owner == nullptr || channel < 0 || channel >= (int) channelBlocks.size())
        return 0.0f;

    auto* record = find (channel, type, Normal);
    if (record == nullptr || record->total <= 0)
        return 0.0f;

    const auto n = record->total;
    // Nearest rank, counted from 1: for n = 101 the 95 % rank is 96 and the 10 % rank is 11.
    const auto rank = [n] (double p) { return (juce::int64) ((double) (n - 1) * p + 0.5) + 1; };
    const int bin95 = binOfNthValue (*record, rank (0.95));
    const int bin10 = binOfNthValue (*record, rank (0.1));
    return (float) (bin95 - bin10) * binWidth;
}

float LoudnessHistograms::gatedMean (int channel, int type) const noexcept
{
    if (isLinkedType (type))
        channel = 0;

    if (owner == nullptr || channel < 0 || channel >= (int) channelBlocks.size())
        return negInf;

    auto* record = find (channel, type, Normal);
    if (record == nullptr || record->total <= 0)
        return negInf;

    const auto n = record->total;
    // Averages the levels themselves, not their energies, and takes each value at its bin's lower
    // edge. With a minimum of -60 and a width of 0.5, bins 80, 80 and 20 sum to 180 and give a
    // mean of -30.
    const double mean = ((double) record->weightedSum * (double) binWidth + (double) minimum * (double) n) / (double) n;
    // The gate lies 10 below that mean: -40 in the example, thus bin 40. The value in bin 20 drops
    // out, and the other two give 160 * 0.5 / 2 - 60 = -20.
    const float gateOffset = (float) (mean - 10.0) - minimum;
    const int gate = std::max (0, (int) (gateOffset * inverseBinWidth));
    if (gate >= binCount)
        return negInf;

    const auto below = prefixCount (*record, gate - 1);
    const auto belowWeighted = prefixWeightedSum (*record, gate - 1);
    // Guards the division below by the number of values left above the gate.
    if (n == below)
        return negInf;

    const auto above = n - below;
    return (float) (((double) (record->weightedSum - belowWeighted) * (double) binWidth + (double) above * (double) minimum)
                    / (double) above);
}

int LoudnessHistograms::sourceCount (int channel, int type, int bin) const noexcept
{
    auto* record = find (channel, type, Source);
    if (record == nullptr || bin < 0 || bin >= (int) record->counts.size())
        return 0;
    return record->counts[(size_t) bin];
}

void LoudnessHistograms::setTargetCount (int channel, int type, int bin, int count) noexcept
{
    auto* record = find (channel, type, Target);
    if (record == nullptr || bin < 0 || bin >= (int) record->counts.size())
        return;

    // Passes the difference to changeBin so that the total and trees follow. A negative count is
    // stored as 0.
    const juce::int64 delta = (juce::int64) std::max (count, 0) - record->counts[(size_t) bin];
    if (delta != 0)
        changeBin (*record, bin, delta);
    record->dirty = true;
}

// Measures capacity, not size, since that is what the vectors hold; the record objects themselves
// are not included.
size_t LoudnessHistograms::getStorageBytes() const noexcept
{
    size_t bytes = 0;
    for (auto& block : channelBlocks)
        for (auto& type : block)
            for (auto& record : type)
                bytes += record.counts.capacity() * sizeof (juce::int32)
                       + (record.countTree.capacity() + record.weightedTree.capacity()) * sizeof (juce::int64);
    return bytes + cumulative.capacity() * sizeof (juce::int64);
}

} // namespace qel
