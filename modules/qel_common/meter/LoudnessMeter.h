#pragma once

#include "Ebur128State.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

#if __has_include("../filters/LoudnessDetectorEQ.h")
 #include "../filters/LoudnessDetectorEQ.h"
#else
namespace qel
{
/** Stand-in for the detector equaliser while it is not part of the build: an inactive
    equaliser, which passes its input through unchanged. */
class LoudnessDetectorEQ
{
public:
    void prepare (int, double, int) noexcept {}
    void resetStates() noexcept {}
    const float* processMix (int, const float* samples, int) noexcept { return samples; }
};
} // namespace qel
#endif

namespace qel
{

//==============================================================================
/** Block-wise loudness meter of a multi-channel stream.

    For every channel and for all channels together ("linked") it keeps the latest
    value, the running mean and the running maximum of six measurements (index
    0 momentary, 1 short term, 2 RMS, 3 true peak, 4 sample peak, 5 integrated), on
    request also the loudness range. Each channel owns a weighted and an unweighted
    (RMS) measurement state; the linked record owns two more over all channels.

    A 12-bit type mask (bit n = loudness type n: 0 momentary, 1 short term, 2 RMS,
    3 true peak, 4 peak, 5..9 the same linked, 10 integrated, 11 integrated linked)
    names the wanted measurements; per block only the core features they need run.

    Windows adapt: each counts the samples it has seen since its last start and, while
    that count is below its length, measures only those samples. Windows restart after
    reset() (adaptive start-up) and, with adaptiveEdges, when the signal leaves or enters
    silence or crosses adaptiveThreshold.

    Calling order: prepare(); then per block processChannel() for channel 0, 1, ... with
    the same count, then readings. Nothing is allocated per block after prepare() unless
    a block is longer than the prepared block size. Not synchronised: the owner
    serialises every call.
*/
class LoudnessMeter
{
public:
    static constexpr int algorithmCount = 6;
    static constexpr uint32_t allTypes = 0xFFF;
    static constexpr uint32_t perChannelTypes = 0x41F;
    static constexpr uint32_t linkedTypes = 0xBE0;

    struct ChannelState
    {
        std::unique_ptr<Ebur128State> weightedState;
        std::unique_ptr<Ebur128State> flatState;
        std::array<float, algorithmCount> latest;
        std::array<float, algorithmCount> sum;
        std::array<float, algorithmCount> max;
        std::array<float, algorithmCount> count;
        std::array<float, algorithmCount> pilot;
        std::array<bool, algorithmCount> edgeFlag;
        std::array<int32_t, algorithmCount> windowCount;
        const Ebur128State* cachedState = nullptr;
        float cachedValue;
        int32_t cachedBlocks = 0;
        bool cacheValid = false;

        ChannelState();
        void clearMeasurements() noexcept;
    };

    LoudnessMeter();
    ~LoudnessMeter();

    LoudnessMeter (const LoudnessMeter&) = delete;
    LoudnessMeter& operator= (const LoudnessMeter&) = delete;

    /** Creates (or, with the same channel count, rate, block size and gain-correction
        option, re-arms) the measurement states and clears every measurement. blockSize
        > 0 gives the states running windows; 0 measures from the audio rings alone. */
    void prepare (int channelCount, double sampleRate, int loudnessType, int blockSize,
                  bool gainCorrectionOption, std::optional<juce::AudioChannelSet> channelLayout = std::nullopt);

    /** Destroys every measurement state and empties the channel records. */
    void release();

    /** Restarts every window of every record (adaptive start-up); statistics stay. */
    void reset() noexcept;

    /** Clears one record: both states reset, latest values, sums, maxima and pilots minus
        infinity, counts 0, edge flags clear, integrated cache invalid. */
    void resetChannel (ChannelState& record);

    /** Type mask from a loudness type (12: everything) plus the limiter mode's peak type
        (1: true peak, 2: sample peak). */
    void setLoudnessType (int type, int limiterMode);

    /** The longest RMS window the unweighted states store audio for after prepare(): the
        longest the product's settings give. A longer window makes updateWindows() store
        more. */
    static constexpr double storedRmsMs = 400.0;

    void setRmsWindowMs (float ms);
    void setMomentaryWindowMs (float ms) noexcept;
    void setShortTermWindowMs (float ms) noexcept;

    /** Window lengths take effect at the next block. The momentary and short-term windows
        follow the weighted states' audio rings, which hold every length up to 3 s; the
        unweighted states store the audio of the RMS window, and an RMS window longer than
        they store makes them store more (this allocates, so an owner whose RMS window can
        grow calls it off the audio thread). A longer window reads the audio stored before
        and silence before that until it has seen its whole length. */
    void updateWindows();

    /** Bytes of every measurement state's rings, windows and block storage. */
    size_t getStorageBytes() const noexcept;

    /** Measures one block of one channel; the last channel's block also runs the linked
        measurements. A null block measures as silence; count < 1 does nothing. */
    void processChannel (int channel, const float* samples, int count);
    void processChannel (int channel, const double* samples, int count);

    /** Flush-to-zero and denormals-are-zero, as each processChannel() sets them for itself,
        set once for a run of consecutive processChannel() calls of the given meters (null
        ones are skipped): the calls inside neither read nor write the control register, so
        they measure under the same flags while it is written twice per run rather than per
        call. Only calls of these meters may run inside the scope; on its end the caller's
        flags are back. */
    class MeasuringScope
    {
    public:
        explicit MeasuringScope (LoudnessMeter* first, LoudnessMeter* second = nullptr) noexcept;
        ~MeasuringScope();

    private:
        LoudnessMeter* meters[2];
        unsigned saved = 0;
        bool changed = false;
        JUCE_DECLARE_NON_COPYABLE (MeasuringScope)
    };

    /** The scope a run of calls on blocks of T can share: none for double blocks, whose
        conversion to float runs before each call sets the flags and must stay outside them. */
    struct NoMeasuringScope { explicit NoMeasuringScope (LoudnessMeter*, LoudnessMeter* = nullptr) noexcept {} };
    template <typename T>
    using MeasuringScopeFor = std::conditional_t<std::is_same_v<T, float>, MeasuringScope, NoMeasuringScope>;

    /** The latest value of a loudness type (per-channel types of `channel`, linked types
        of the linked record), or with `average` its mean over the blocks since
        preparation (for peak types the held peak). Throws std::out_of_range for a
        per-channel type of a channel that does not exist. */
    float getMeasurement (int channel, int type, bool average) const;

    /** Loudness of the latest block alone (channel 0 for per-channel types); minus
        infinity while adaptiveEdges is off. */
    float getBlockLoudness (int type) const;

    /** Whether the channel takes part in loudness (it has a non-zero channel code).
        Throws std::out_of_range for a channel that does not exist. */
    bool channelIsUsed (int channel) const;

    /** Recomputes the loudness range when new blocks arrived since the last call. */
    void updateLRA();

    /** Loudness range in LU (minus infinity when not measured). */
    float getLRA() const noexcept { return lraValue; }

    /** Channel code of a loudspeaker position; 0 (left out of loudness) for LFE and
        every type without a position. Height positions depend on channelLayout. */
    int32_t toEbur128Channel (juce::AudioChannelSet::ChannelType type) const noexcept;

    int getNumChannels() const noexcept                        { return (int) channels.size(); }
    const ChannelState& getChannelState (int channel) const    { return channels.at ((size_t) channel); }
    const ChannelState& getLinkedState() const noexcept        { return linked; }

    /** Kind (measurement index) of a loudness type: 0/5 momentary, 1/6 short term, 2/7 RMS,
        3/8 true peak, 4/9 peak, 10/11 integrated; everything else momentary. */
    static int getTypeKind (int type) noexcept;

    /** Whether a loudness type reads the short-term window (1 and 6), which needs shortTermStorage. */
    static bool isShortTermType (int type) noexcept { return getTypeKind (type) == 1; }

    /** Whether a loudness type is measured per channel (0 to 4, 10 and 13). */
    static bool isPerChannelType (int type) noexcept;

    //==============================================================================
    // Settings the owner writes directly.
    int32_t contourType = 0;           ///< weighting 0..4 of every weighted state
    bool contourChanged = true;        ///< set with contourType; the next block applies it
    bool contourless = false;          ///< integrated loudness from the unweighted states (+0.691 dB)
    uint32_t typeMask = allTypes;      ///< wanted loudness types; owners may OR in more (and set lraDirty)
    bool lraDirty = true;
    bool lraEnabled = false;           ///< set before prepare(): the states also measure the loudness range
    /** Set before prepare(): false leaves the short-term window out of the weighted states
        (unless lraEnabled needs it), so that their audio rings hold 400 ms instead of 3 s. For
        an owner that never reads short-term loudness: every other reading is the same either
        way, and short-term readings are then those of a window that was never fed. */
    bool shortTermStorage = true;
    bool adaptiveEdges = false;
    int32_t adaptiveType = 0;          ///< 0 "Silence", 1 "Threshold", other values: no edges
    float adaptiveThreshold = -std::numeric_limits<float>::infinity();
    int32_t rmsWindowLength = 0;       ///< samples
    int32_t momentaryWindowLength = 0; ///< samples
    int32_t shortTermWindowLength = 0; ///< samples
    LoudnessDetectorEQ detectorEQ;

    bool getGainCorrectionOption() const noexcept { return gainCorrectionOption; }
    double getSampleRate() const noexcept         { return sampleRate; }
    int getBlockSize() const noexcept             { return blockSize; }
    float getLraCount() const noexcept            { return lraCount; }
    const std::optional<juce::AudioChannelSet>& getChannelLayout() const noexcept { return channelLayout; }

private:
    void measureRecord (ChannelState& rec, const float* x, int count, int channelCount, bool isLinked);
    void updateAdaptiveEdge (ChannelState& rec, int k, int channelCount, int count);
    void accumulate (ChannelState& rec, int k) noexcept;
    float toLoudness (int code, int channelCount) const noexcept;
    float plainReading (int code) const noexcept;
    float integratedLoudness (ChannelState& rec, const Ebur128State* state);
    void applyContour() noexcept;
    /** The unweighted states store at least this many frames of audio. */
    void storeFlatFrames (int frames);

    std::vector<ChannelState> channels;
    ChannelState linked;
    std::vector<float> scratch, interleaved, conversion;
    bool gainCorrectionOption = true;
    double sampleRate = 0.0;
    int blockSize = 0;
    float lraValue = -std::numeric_limits<float>::infinity();
    float lraCount = 0.0f;
    double result = 0.0;
    std::optional<juce::AudioChannelSet> channelLayout;
    int flatFramesStored = 0;      // storeFlatFrames() of up to this many frames changes nothing
    bool flagsHeldByScope = false; // a MeasuringScope holds the flags for the calls (last, so that no other member moves)
};

} // namespace qel
