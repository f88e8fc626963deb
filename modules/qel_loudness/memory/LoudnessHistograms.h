#pragma once

namespace qel
{

class LoudnessDistribution;
struct LoudnessDistributionSettings;
struct LoudnessReferenceData;

/** One fixed-width-bin histogram. Beside the counts it keeps two Fenwick trees over groups of
    `binsPerGroup` neighbouring bins (of the counts and of bin index × count), so that counting a
    value, cumulative counts and searches by rank take O(log groups) steps plus a walk of at most
    one group's counts, with trees about a hundredth of the counts' size. */
struct LoudnessHistogram
{
    static constexpr int groupShift = 6;
    static constexpr int binsPerGroup = 1 << groupShift;

    std::vector<juce::int32> counts;       // one count per bin
    std::vector<juce::int64> countTree;    // 1-based Fenwick tree over the groups' counts (groups + 1 entries)
    std::vector<juce::int64> weightedTree; // the same over bin index × count
    juce::int64 total = 0;                 // values counted
    juce::int64 weightedSum = 0;           // sum of bin index × count
    float marker = loudness_memory::negInf;
    bool dirty = false;

    bool hasStorage() const noexcept { return ! counts.empty(); }
    int treeSize() const noexcept { return (int) countTree.size(); }
    static int groupCountFor (int bins) noexcept { return (bins + binsPerGroup - 1) >> groupShift; }
};

/** Which loudness types and series a set of histograms keeps; the others hold no storage. */
struct LoudnessHistogramFlags
{
    std::array<bool, loudness_memory::typeCount> types {};
    std::array<bool, loudness_memory::seriesCount> series {};

    static LoudnessHistogramFlags all() noexcept
    {
        LoudnessHistogramFlags f;
        f.types.fill (true);
        f.series.fill (true);
        return f;
    }

    bool operator== (const LoudnessHistogramFlags&) const = default;
};

/** Histograms of loudness (or gain) values per channel, loudness type and series.

    Linked loudness types have one value for all channels and always use channel 0's records; the
    other channels hold no storage for them. Not thread-safe: the owner serialises every call
    (the history mutex for the history's histograms). Storage is allocated by prepare only. */
class LoudnessHistograms
{
public:
    LoudnessHistograms();
    virtual ~LoudnessHistograms();

    /** Sets the bin geometry and the kept types and series, makes every series live and empties
        every histogram; the owner pointer only marks the histograms as prepared. */
    void prepare (int channelCount, float minimum, float maximum, float binWidth,
                  const void* owner, const LoudnessHistogramFlags& flags = LoudnessHistogramFlags::all());

    void add (int channel, int type, int series, float value) noexcept;
    void remove (int channel, int type, int series, float value) noexcept;

    /** Resets the histograms of a channel (−1: all) and a type (13: all); series 1 means all series. */
    void clear (int channel, int type, int series) noexcept;
    /** Makes every series live and resets every histogram. */
    void clearAll() noexcept;

    /** The histogram, or a shared empty one for an invalid or disabled request. */
    const LoudnessHistogram& getHistogram (int channel, int type, int series) const noexcept;
    void clearDirty (int channel, int type, int series) noexcept;
    juce::int64 getTotal (int channel, int type, int series) const noexcept;

    /** Widens [low, high] by the values of the bins at the two fractions of the histogram. */
    void getPercentileRange (int channel, int type, int series, float& low, float& high,
                             float lowFraction, float highFraction) const noexcept;

    /** Value at the 95th minus value at the 10th percentile of the Normal series; 0 when empty. */
    float loudnessRange (int channel, int type) const noexcept;
    /** Mean of the Normal values at or above 10 below their mean; −∞ when empty. */
    float gatedMean (int channel, int type) const noexcept;

    /** Count of a Source bin; 0 for an invalid request. */
    int sourceCount (int channel, int type, int bin) const noexcept;
    /** Sets a Target bin to max(count, 0), ignoring the live flag. */
    void setTargetCount (int channel, int type, int bin, int count) noexcept;

    /** Rewrites the Target series of every type and channel from the Source series (the target
        distribution of an analysed file). */
    void fitDistributions (LoudnessDistribution&, const LoudnessDistributionSettings&, const LoudnessReferenceData*);
    void fitDistribution (int channel, int type, LoudnessDistribution&, const LoudnessDistributionSettings&, const LoudnessReferenceData*);

    // Queries by rank and prefix, on one histogram
    static juce::int64 prefixCount (const LoudnessHistogram&, int bin) noexcept;
    static juce::int64 prefixWeightedSum (const LoudnessHistogram&, int bin) noexcept;
    int binOfNthValue (const LoudnessHistogram&, juce::int64 n) const noexcept;

    /** The bin a value falls into, clamped to the histogram's edges. */
    int binOf (float value) const noexcept;
    /** The lower edge of a bin. */
    float valueOfBin (int bin) const noexcept { return minimum + (float) bin * binWidth; }

    int getChannelCount() const noexcept { return (int) channelBlocks.size(); }
    int getBinCount() const noexcept { return binCount; }
    int getFirstBin() const noexcept { return firstBin; }
    int getLastBin() const noexcept { return lastBin; }
    int getSearchStep() const noexcept { return searchStep; }
    int getGroupSearchStep() const noexcept { return groupSearchStep; }
    float getMinimum() const noexcept { return minimum; }
    float getUpperEdge() const noexcept { return upperEdge; }
    float getBinWidth() const noexcept { return binWidth; }
    const LoudnessHistogramFlags& getFlags() const noexcept { return flags; }
    bool isPrepared() const noexcept { return owner != nullptr; }

    bool isLive (int series) const noexcept { return loudness_memory::isValidSeries (series) && live[(size_t) series]; }
    void setLive (int series, bool isLive) noexcept;

    /** Bytes held by the bin arrays of every histogram. */
    size_t getStorageBytes() const noexcept;

    /** Exchanges everything with another set of histograms; nothing is allocated. */
    void swap (LoudnessHistograms& other) noexcept;

private:
    using Block = std::array<std::array<LoudnessHistogram, loudness_memory::seriesCount>, loudness_memory::typeCount>;

    bool keeps (int channel, int type, int series) const noexcept;
    LoudnessHistogram* find (int channel, int type, int series) noexcept;
    const LoudnessHistogram* find (int channel, int type, int series) const noexcept;
    void resetRecord (LoudnessHistogram&) const;
    void releaseRecord (LoudnessHistogram&) const noexcept;
    static void changeBin (LoudnessHistogram&, int bin, juce::int64 delta) noexcept;
    bool counts (int type, int series, float value) const noexcept;

    const void* owner = nullptr;
    std::vector<Block> channelBlocks;
    float binWidth = 0.01f, inverseBinWidth = 100.0f, minimum = -70.0f, upperEdge = 20.01f;
    int firstBin = 0, lastBin = -1, binCount = 0, searchStep = 1, groupSearchStep = 1;
    std::vector<juce::int64> cumulative; // scratch of the distribution fit
    std::array<bool, loudness_memory::seriesCount> live {};
    LoudnessHistogramFlags flags = LoudnessHistogramFlags::all();

    JUCE_DECLARE_NON_COPYABLE (LoudnessHistograms)
};

} // namespace qel
