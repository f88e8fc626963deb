#pragma once

namespace qel
{

/** One loudness type over one stretch of a file: [first, end) in samples, both multiples of
    the block size. index counts the stretches of the type from the start of the file. */
struct LoudnessWorkItem
{
    int type = 0;
    juce::int64 first = 0, end = 0;
    int index = 0;

    juce::int64 length() const noexcept { return end - first; }
    bool operator== (const LoudnessWorkItem&) const = default;
};

/** What an analysis measures with and what it reads from the engine, gathered once on the
    calling thread so that the workers read nothing shared but the audio. */
struct LoudnessAnalysisSettings
{
    double sampleRate = 48000.0;
    int blockSize = 48;
    int channelCount = 2;          ///< the engine's input channel count
    bool analyzeAll = true;
    int currentType = 0;           ///< "loudnessTypeV2"
    bool learnSource = false, learnTarget = false;
    bool histogramHold = false;
    bool adaptiveStartup = false;
    bool gainCorrection = true;
    std::optional<juce::AudioChannelSet> layout;
    juce::int64 preRoll = 0;       ///< samples measured before each stretch, whole blocks
    int workers = 0;               ///< worker threads; 0 or less: every hardware thread

    /** Configures each work item's meter (window lengths, detector equaliser) from a copy of
        the engine's settings; may be empty. Called on the workers. */
    std::function<void (LoudnessMeter&)> configureMeter;
};

/** Where an analysis writes, and what it asks the engine while it runs. The mutexes are taken
    in the engine's order (context, timeline, history); any of them may be null in tests. */
struct LoudnessAnalysisTarget
{
    std::mutex* contextMutex = nullptr;
    std::mutex* timelineMutex = nullptr;
    std::mutex* historyMutex = nullptr;
    LoudnessSeriesTimeline* timeline = nullptr;
    LoudnessHistory* history = nullptr;

    /** The optimisation state; the workers measure while it is 2. Empty: always 2. */
    std::function<int()> getState;
    /** How a block writes (0 and 3 record into the history, 1 and 2 exchange histogram counts
        with the cell's old value). Empty: 0. Called under the locks. */
    std::function<int (int block)> historyUpdateMode;

    /** Range learning after the pass: the store that learning moves (its listeners are told
        after every lock is released), the learning context, the stream's learning flag (read and
        written under the history mutex). Null params: no learning. */
    PluginParams* params = nullptr;
    LoudnessLearningContext learningContext;
    bool* learningStarted = nullptr;
};

/** Measures a whole buffer on worker threads, one meter per work item, and writes the loudness
    of every block into the timeline (Source) and the history's Source series and histograms.

    Results do not depend on the number of workers or on their timing: every work item buffers
    its blocks in short batches, and the batches of one loudness type are written in block order
    (timeline cells are disjoint across types and histogram counts of different types never
    meet). Workers hand their batches over and go on measuring, and one writer thread takes the
    locks once for up to four batches of every type that has some ready, writing the types side
    by side on helper threads; when every core measures, or the writer falls behind, the workers
    also write a type between their blocks. Range learning (only the driving loudness type feeds
    it) is replayed in block order after the pass. Counters are 64-bit, so files of many hours
    are fine. */
class LoudnessAnalysis
{
public:
    /** Fraction done (0 to 1) → false to cancel. */
    using Progress = std::function<bool (float)>;

    /** The order in which every walk over the twelve loudness types visits them. */
    static constexpr std::array<int, 12> typeOrder { 0, 1, 10, 2, 3, 4, 5, 6, 11, 7, 8, 9 };

    /** The buffer's sample count rounded up to whole blocks (0 for no samples). */
    static juce::int64 roundedLength (juce::int64 samples, int blockSize) noexcept;

    /** Length of a stretch of a non-integrated type: 30 seconds rounded up to whole blocks. */
    static juce::int64 stretchLength (double sampleRate, int blockSize) noexcept;

    /** The work items of a file of total samples (already rounded to blocks): for each type in
        the order above (or the current type alone), 30-second stretches, or one item over the
        whole file for the integrated types 10 and 11. */
    static std::vector<LoudnessWorkItem> makeWorkItems (juce::int64 total, int blockSize, double sampleRate,
                                                        bool analyzeAll, int currentType);

    /** Pre-roll duration in seconds: 3 with every type (or current type 13), else the window of
        the current type plus 0.1 s. windowMs is that window in milliseconds. */
    static float preRollSeconds (bool analyzeAll, int currentType, float windowMs) noexcept;

    /** Blocks a batch holds before it is written: 500 ms, at least one block. Handing over half a
        second at a time keeps the hand-over lock mostly free for the other workers. */
    static int batchBlocks (double sampleRate, int blockSize) noexcept;

    struct Result
    {
        bool completed = true;            ///< every queued block was measured and written
        bool cancelled = false;           ///< the progress callback asked to stop
        juce::int64 queuedSamples = 0, measuredSamples = 0;
        int items = 0, progressCalls = 0;
    };

    /** Runs the analysis on the calling thread's behalf and returns once every worker has ended.
        pollPeriod is how often the caller looks at the workers and calls progress. */
    static Result run (const juce::AudioBuffer<float>& buffer, const LoudnessAnalysisSettings&,
                       LoudnessAnalysisTarget&, Progress progress,
                       std::chrono::nanoseconds pollPeriod = std::chrono::milliseconds (10));

    /** Replays range learning over the driving type's linked loudness, block by block, as the
        block process would; writes the moved range parameters into params afterwards, with every
        lock released. Blocks without a value (NaN) end the replay. */
    static void replayLearning (const std::vector<float>& values, bool learnSource, LoudnessAnalysisTarget&);

private:
    struct Run;
    static void worker (Run&);
    static void processItem (Run&, const LoudnessWorkItem&, LoudnessMeter&);
};

} // namespace qel
