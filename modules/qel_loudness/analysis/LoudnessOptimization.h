#pragma once

namespace qel
{

/** The source range that ranking measures against: LUFS for loudness types, DBFS for peak types. */
struct LoudnessSourceRange
{
    float minLUFS = -70.0f, maxLUFS = 0.0f;
    float minDBFS = -70.0f, maxDBFS = 0.0f;
};

/** Ranking of an analysed file's blocks: for each loudness type and channel, where the source
    loudness of every block lies among the blocks inside the source range (0 the quietest,
    1 the loudest), stored in Normal; Output is emptied. Works on a private copy of the timeline,
    in parallel on a bounded pool of threads. */
class LoudnessOptimization
{
public:
    using Progress = std::function<bool (float)>;

    /** The ranked types: all twelve in the usual order, or the current type alone. */
    static std::vector<int> rankedTypes (bool analyzeAll, int currentType);

    /** Ranks one type and channel of timeline in place. Stops at the next block once cancel is
        set; counts every ranked block in doneBlocks. */
    static void rank (LoudnessSeriesTimeline& timeline, int type, int channel, const LoudnessSourceRange& range,
                      const std::atomic<bool>& cancel, std::atomic<juce::int64>& doneBlocks);

    struct RankResult
    {
        int tasks = 0;
        int threads = 0;        ///< threads that ranked (0: ranked on the calling thread)
        int progressCalls = 0;
    };

    /** Ranks every (type, channel) pair of timeline. parallel: on at most maxThreads threads
        (0: the hardware threads), the calling thread polling every pollPeriod and asking progress
        (false sets cancel); otherwise one pair after the other, without progress. */
    static RankResult rankAll (LoudnessSeriesTimeline& timeline, const std::vector<int>& types, const LoudnessSourceRange& range,
                               bool parallel, int maxThreads, const Progress& progress,
                               std::atomic<bool>& cancel, std::atomic<juce::int64>& doneBlocks,
                               std::chrono::nanoseconds pollPeriod = std::chrono::milliseconds (10));

    /** Writes the ranked copy back into the engine timeline, block statistics style: every entry
        takes the copy's four values and the histograms exchange old for new counts. */
    static void writeBack (const LoudnessSeriesTimeline& ranked, LoudnessSeriesTimeline& engineTimeline,
                           LoudnessHistograms& histograms, const std::vector<int>& types);
};

} // namespace qel
