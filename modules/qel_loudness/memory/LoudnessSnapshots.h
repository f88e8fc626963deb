#pragma once

namespace qel
{

/** Frozen copies of displayed histograms, per series and channel, and their "Snapshots" tree.

    Every call runs under the engine's snapshots mutex. Trees and files are outside input: a
    channel count outside 0..64, a bin count other than that of the history's histograms, or a
    blob whose size is not exactly its bin count's are ignored. */
class LoudnessSnapshots
{
public:
    using Bucket = juce::int32;

    struct MeasurementData
    {
        struct Snapshot
        {
            std::vector<const Bucket*> channels; // null where a channel has none
            int binCount = 0;
        };

        std::vector<std::vector<Bucket>> storage; // saved buckets, one array per channel
        Snapshot live;                            // the histogram counts the display last published
        Snapshot saved;                           // points into storage
        std::vector<char> pending;                // channel to be captured at the next publication
    };

    struct Selection
    {
        int series = loudness_memory::Source; // a MeasurementType value
        bool single = false;
    };

    static constexpr int maxChannels = 64;
    static constexpr int loudnessBinCount = 9002; // −70 … 20 in 0.01 dB bins
    static constexpr int deltaBinCount = 14002;   // −70 … 70 in 0.01 dB bins
    static bool isAcceptedBinCount (juce::int64 n) noexcept { return n == loudnessBinCount || n == deltaBinCount; }

    LoudnessSnapshots();
    virtual ~LoudnessSnapshots();

    /** Sizes every series for a channel count (clamped to 0..64); added channels are empty. */
    void prepare (int channelCount);
    int getPreparedChannelCount() const noexcept { return (int) data[0].pending.size(); }

    /** Enabling requests a capture of every channel (the saved data stays until replaced);
        disabling drops the saved data. */
    void setSnapshotEnabled (int series, bool enabled);

    /** copy false publishes a channel's live counts and completes a pending capture; copy true
        saves the counts. Invalid series or channels are ignored. */
    void setBuckets (int series, int channel, int binCount, const Bucket* buckets, bool copy);

    /** Writes the "Snapshots" tree into tree and returns it. */
    juce::ValueTree toValueTree (juce::ValueTree& tree, int channelCount, Selection) const;
    /** Reads a "Snapshots" tree; anything malformed is ignored. */
    void fromValueTree (const juce::ValueTree& tree, Selection);

    /** Converts the XML of a snapshot file or state child into a tree: the root with its
        attributes and its direct children. Binary attributes whose declared size is malformed or
        too large for a snapshot, or whose characters fall short of it, stay out of the tree. */
    static juce::ValueTree treeFromXml (const juce::XmlElement&);

    const MeasurementData& getData (int series) const noexcept { return data[(size_t) juce::jlimit (0, 3, series)]; }

    /** The name of a channel's binary property ("channel_" n "_buckets"). */
    static juce::Identifier channelProperty (int channel);

    static const juce::Identifier typeSnapshots, propChannelCount, propMeasurementType, propBinCount;

private:
    std::array<MeasurementData, loudness_memory::seriesCount> data;

    JUCE_DECLARE_NON_COPYABLE (LoudnessSnapshots)
};

} // namespace qel
