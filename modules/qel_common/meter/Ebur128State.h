#pragma once

#include "../filters/LoudnessWeightingFilter.h"
#include "Ebur128Interpolator.h"
#include "PluginRunningSum.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace qel
{

//==============================================================================
/** Mode flags of a measurement state. A flag counts as present when all of its bits
    are set; every flag includes MODE_MOMENTARY. */
enum Ebur128Mode : uint32_t
{
    MODE_MOMENTARY      = 0x01,
    MODE_SHORT_TERM     = 0x03,
    MODE_INTEGRATED     = 0x05,
    MODE_LOUDNESS_RANGE = 0x0B,
    MODE_SAMPLE_PEAK    = 0x11,
    MODE_TRUE_PEAK      = 0x31,
    MODE_HISTOGRAM      = 0x40
};

/** Channel code of a mono signal heard on two loudspeakers (weight 2). */
constexpr int32_t EBUR128_DUAL_MONO = 6;

//==============================================================================
/** Loudness measurement of one multi-channel stream after ITU-R BS.1770 and
    EBU R128 / Tech 3342: momentary (400 ms), short-term (3 s), gated integrated
    loudness, loudness range, and per-call sample and true peaks.

    Audio is weighted by one of five weighting filters (or not at all), kept in a ring
    of doubles, and cut into 100 ms steps: a gating block (400 ms) every step and, with
    MODE_LOUDNESS_RANGE, a short-term block (3 s) every step after the first 3 s.
    Blocks are kept in 1000-bin histograms (MODE_HISTOGRAM) or in lists.

    With running windows, running sums of the squared weighted samples give every block
    and window energy in constant time: the momentary and short-term windows follow the
    audio ring itself (they store nothing and see every frame the ring receives), the gating
    window keeps the 400 ms it needs, and the range window (only in a state created with
    MODE_LOUDNESS_RANGE) the 3 s it needs.

    A state that is only read through loudnessWindow() and the blocks (for example the
    meter's unweighted state) can be created without the momentary and short-term windows
    and with a shorter audio ring: the ring keeps the layout of the full ring (the same
    100 ms steps, wrap and energy chunks, so every reading is that of the full ring), but
    stores only the newest frames the caller reads. reserveRingFrames() lengthens it.

    Operations return 0 on success, 1 when memory cannot be allocated, 2 when the mode
    lacks what the operation needs or a window is longer than the state holds, and 3 for
    a bad channel; out-arguments are left untouched on error. Not synchronised.
*/
class Ebur128State
{
public:
    enum ResultCode : int
    {
        SUCCESS = 0,
        ERROR_NOMEM = 1,
        ERROR_NO_MODE = 2,
        ERROR_INVALID_CHANNEL_INDEX = 3
    };

    static constexpr unsigned minChannels = 1, maxChannels = 64;
    static constexpr unsigned minSampleRate = 16, maxSampleRate = 2822400;
    static constexpr int histogramBins = 1000;

    /** What a state keeps beyond what its mode needs. */
    struct Storage
    {
        /** With running windows: the momentary and short-term windows, which the readings
            of momentaryLoudness() and shortTermLoudness() (and their partial variants) come
            from. Without them these readings sum the audio ring. */
        bool readingWindows = true;

        /** Without reading windows: the frames of the audio ring actually stored, at least
            400 ms (0: the whole ring). Readings of more frames than are stored fail with 2. */
        uint64_t ringFrames = 0;
    };

    /** A state for 1..64 channels at 16..2822400 Hz whose mode includes MODE_MOMENTARY;
        nullptr otherwise or when memory cannot be allocated. runningWindows != 0 adds the
        running windows and is the number of newest values restartRunningWindows() keeps. */
    static std::unique_ptr<Ebur128State> create (unsigned channels, unsigned sampleRate, unsigned mode,
                                                 unsigned runningWindows, Storage storage);

    static std::unique_ptr<Ebur128State> create (unsigned channels, unsigned sampleRate, unsigned mode,
                                                 unsigned runningWindows)
    {
        return create (channels, sampleRate, mode, runningWindows, Storage {});
    }

    /** Stores at least `frames` frames of the audio ring (within the ring's length). The
        newest frames stored so far are kept; frames older than those read as silence until
        new audio replaces them. Allocates: not for the audio thread. */
    void reserveRingFrames (uint64_t frames);

    /** Frees a state and sets the reference to nullptr. */
    static void destroy (std::unique_ptr<Ebur128State>& state) noexcept { state.reset(); }

    ~Ebur128State();

    /** Starts the measurement afresh (mode, weighting and channel map back to their
        initial values; blocks, peaks, windows and filter states cleared). */
    void reset();

    /** Sets the channel code of a channel: 3 for an index beyond the channel count, and
        for dual mono anywhere but index 0 of a one-channel state (with a message on
        stderr). */
    int setChannel (unsigned index, int32_t code);

    /** Measures frameCount interleaved frames, every sample divided by scale. Returns 0,
        or 1 when a block could not be stored (the rest of the input is then not
        measured). */
    int addFrames (const float* frames, uint64_t frameCount, double scale) noexcept;

    /** Loudness of the newest windowFrames frames (-1: 400 ms). With running windows the
        momentary window takes that length. */
    int momentaryLoudness (double& out, int32_t windowFrames = -1);

    /** Loudness of the newest `frames` frames from the momentary window as it stands
        (for a window restarted fewer frames ago than its length). */
    int momentaryLoudnessOver (unsigned frames, double& out) const noexcept;

    /** As momentaryLoudness with the short-term window (-1: 3 s). */
    int shortTermLoudness (double& out, int32_t windowFrames = -1);

    /** As momentaryLoudnessOver with the short-term window. */
    int shortTermLoudnessOver (unsigned frames, double& out) const noexcept;

    /** Loudness of the newest `frames` frames computed from the audio ring alone. */
    int loudnessWindow (unsigned frames, double& out) const noexcept;

    /** Every running window keeps only its newest runningWindows values in its sums. */
    void restartRunningWindows();

    /** Keeps the gating and range windows apart from the momentary and short-term
        windows even while they hold the same values (see windowSharing); for tests, the
        results are the same either way. */
    void disableWindowSharing() noexcept;

    /** Gated integrated loudness; no state counts as no blocks (minus infinity). */
    static int gatedLoudness (const Ebur128State* state, double& out);

    /** Loudness range in LU of the recorded short-term blocks; no state gives 0. */
    static int loudnessRange (const Ebur128State* state, double& out);

    /** Largest per-call true peak (or sample peak, when larger) over every channel. */
    int truePeakMax (double& out) const noexcept;

    /** Weight of a channel code in every energy sum (0 for a channel left out). */
    static double channelWeight (int32_t code) noexcept;

    /** Loudness in LUFS of a mean-square energy; minus infinity for an energy <= 0. */
    static double energyToLoudness (double energy) noexcept;

    /** Shared tables: energy at the centre of each bin, and the bins' lower boundaries
        (boundary 0, at -70 LUFS, is the absolute gate). */
    static const std::array<double, histogramBins>& histogramEnergies() noexcept;
    static const std::array<double, histogramBins + 1>& histogramBoundaries() noexcept;

    /** Bin of an energy at or above the absolute gate (energies above +30 LUFS fall into
        the last bin). */
    static int findBin (double energy) noexcept;

    bool hasMode (uint32_t flag) const noexcept { return (mode & flag) == flag; }

    //==============================================================================
    // Fields the caller reads or writes directly.
    uint32_t mode = 0;                   ///< current mode flags
    uint32_t channels = 0;               ///< 1..64
    uint32_t sampleRate = 0;             ///< Hz
    int32_t weighting = 0;               ///< weighting filter in use, 0..4
    int32_t unweighted = 0;              ///< non-zero: samples go into the ring unweighted
    std::vector<int32_t> channelMap;     ///< channel code per channel
    std::vector<double> lastSamplePeak;  ///< per channel, of the latest addFrames call
    std::vector<double> lastTruePeak;    ///< per channel, of the latest addFrames call
    int32_t gatingBlockCount = 0;        ///< gating blocks recorded since creation or reset

    //==============================================================================
    uint32_t getInitialMode() const noexcept      { return initialMode; }
    uint32_t getSamplesIn100ms() const noexcept   { return samplesIn100ms; }
    uint32_t getWindowMs() const noexcept         { return windowMs; }
    uint64_t getAudioFrames() const noexcept      { return audioFrames; }
    /** Frames of the audio ring actually stored (getAudioFrames() unless created shorter). */
    uint64_t getRingCapacity() const noexcept     { return ringCapacity; }
    unsigned getRunningWindows() const noexcept   { return runningWindows; }
    bool usesHistogram() const noexcept           { return useHistogram; }
    const Ebur128Interpolator* getInterpolator() const noexcept { return interpolator.get(); }
    const PluginRunningSum* getMomentaryWindow() const noexcept { return momentaryWindow.get(); }
    const PluginRunningSum* getShortTermWindow() const noexcept { return shortTermWindow.get(); }
    const PluginRunningSum* getGatingWindow() const noexcept    { return gatingWindow.get(); }
    const PluginRunningSum* getRangeWindow() const noexcept     { return rangeWindow.get(); }

    /** Bytes of the audio ring, the running windows and the block storage. */
    size_t getStorageBytes() const noexcept;

    /** Energies of the gating blocks and short-term blocks recorded so far, bin by bin
        (histogram mode) or in order (list mode); for tests and diagnostics. */
    const std::vector<uint32_t>& getBlockHistogram() const noexcept     { return blockHistogram; }
    const std::vector<uint32_t>& getShortTermHistogram() const noexcept { return shortTermHistogram; }
    const std::deque<double>& getBlockList() const noexcept             { return blockList; }
    const std::deque<double>& getShortTermList() const noexcept         { return shortTermList; }

private:
    Ebur128State() = default;

    void initChannelMap();
    void initFilters();
    bool initTruePeak();

    void filterFrames (const float* src, size_t frames, double scale) noexcept;
    void writeFrames (const float* src, size_t firstFrame, size_t frames, double scale, bool peakBeside,
                      double* kept) noexcept;
    void pushWindows (size_t firstFrame, size_t frames, const double* previous) noexcept;
    /** The windows that pushWindows feeds: the following ones first. Returns their number and
        sets numFollowing. */
    int windowsToPush (PluginRunningSum* (&windows)[4], int& numFollowing) const noexcept;
    /** Two K-weighted channels whose two reading windows push the whole write in one vector
        pass: the weighting, the squares and the window sums in one loop. False (nothing done)
        where the write takes the separate steps. */
    bool writeAndPushPair (const float* src, size_t firstFrame, size_t frames, double scale, bool keep) noexcept;
    void prefetchComingFrames (size_t frames) const noexcept;
    double ringSumOfSquares (uint32_t channel, size_t firstFrame, size_t frames) const noexcept;
    size_t storedFrame (size_t frame) const noexcept;
    int calcGatingBlock (size_t frames, double* out, const PluginRunningSum* source);
    int storeShortTermBlock();
    double channelEnergy (uint32_t channel, size_t frames) const noexcept;
    double ringEnergy (uint32_t channel, size_t first, size_t end) const noexcept;
    void storeChunkEnergies (size_t first, size_t end) noexcept;
    void settleChunks (size_t firstChunk, size_t endChunk) const noexcept;
    int energyInInterval (size_t frames, double& out) const noexcept;
    double weightedSum (const PluginRunningSum* window, size_t frames) const noexcept;
    int windowedLoudness (PluginRunningSum* window, int32_t windowFrames, int32_t defaultFrames, bool neverFed, double& out);
    int partialLoudness (const PluginRunningSum* window, unsigned frames, double& out) const noexcept;
    bool windowFitsMs (unsigned frames) const noexcept;

    uint32_t initialMode = 0;
    uint32_t samplesIn100ms = 0;
    uint32_t windowMs = 0;
    uint32_t historyMs = 0;
    unsigned runningWindows = 0;
    bool useHistogram = false;

    // The audio ring: audioFrames frames (a whole number of 100 ms steps) of the squares of
    // the weighted samples (all that is ever read of them), of which the newest ringCapacity
    // are stored.
    std::vector<double> audio;
    uint64_t audioFrames = 0;
    uint64_t ringCapacity = 0;

    // Where the ring's frames are stored: frame f at audio[storedFrame (f) * channels]. The
    // newest ringCapacity frames written, up to ringFront (the frame after the newest one),
    // lie before storedNext in the store, wrapping at ringCapacity. With the whole ring
    // stored, frame f is simply stored at f.
    size_t ringFront = 0;
    size_t storedNext = 0;

    // What the frames of one write held before, for a reading window that reaches back a
    // whole ring (one 100 ms step of frames; the first, longer step of a pass never evicts).
    std::vector<double> replaced;
    uint64_t audioIndex = 0;
    int32_t ringWrapped = 0;
    int32_t neededFrames = 0;

    // Sums of squares of the ring in chunks of energyChunk frames (the last chunk may be
    // shorter), per channel: chunkEnergy[channel * numChunks + chunk]. A chunk's sum is
    // stored when the write position completes it, so a window energy read from the ring
    // adds whole chunks and sums only the pieces at its ends.
    static constexpr size_t energyChunk = 64;
    // Completed chunks whose sum is taken when it is first read (chunkPending[chunk] != 0).
    mutable std::vector<double> chunkEnergy;
    mutable std::vector<uint8_t> chunkPending;
    size_t numChunks = 0;

    std::array<LoudnessWeightingFilter, 5> filters;

    std::vector<uint32_t> blockHistogram, shortTermHistogram;
    std::deque<double> blockList, shortTermList;
    uint64_t blockListMax = 0, shortTermListMax = 0;
    uint64_t shortTermFrameCounter = 0;

    std::unique_ptr<Ebur128Interpolator> interpolator;
    std::vector<float> interpolatorInput;

    std::unique_ptr<PluginRunningSum> gatingWindow, rangeWindow, momentaryWindow, shortTermWindow;

    // While the gating window has the momentary window's length and has been fed exactly
    // like it, it holds the same values: it is then not fed, and its readings come from
    // the momentary window. The first time the two would part (a block that feeds only
    // the momentary window, or a new momentary length), the gating window takes over the
    // momentary window's state. The same holds for the range and the short-term window.
    // This halves the running-window work of a state that measures everything.
    bool gatingShared = false, rangeShared = false, sharingAllowed = true;

    // A state created with running windows but without MODE_SHORT_TERM has a short-term
    // window that is never fed: its readings are those of an empty window.
    bool shortTermNeverFed = false;

    void shareWindows() noexcept;
    void separateGating() noexcept;
    void separateRange() noexcept;
    const PluginRunningSum* gatingSource() const noexcept { return gatingShared ? momentaryWindow.get() : gatingWindow.get(); }
    const PluginRunningSum* rangeSource() const noexcept  { return rangeShared ? shortTermWindow.get() : rangeWindow.get(); }
};

} // namespace qel
