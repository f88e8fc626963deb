#pragma once

namespace qel
{

/** Everything one audio stream keeps from one host call to the next: the FIFOs that regroup
    host blocks into engine blocks and delay the audio by the latency, the counts it was prepared
    for and the stamps through which it follows the engine's configuration. */
struct LoudnessStreamState
{
    bool firstBlock = false;
    int inputChannelCount = 0;
    int outputChannelCount = 0;
    int requiredInput = 0;   // samples the input FIFO holds before a block is processed (0 = one block)
    int latency = 0;         // samples of silence pre-filled into the output; the reported latency
    int lookaheadWriteRow = 0;
    int lookaheadReadRow = 0;
    juce::uint64 blockCounter = 0;
    juce::uint64 sampleCounter = 0;
    juce::int64 generation = 0;
    juce::uint64 structureStamp = 0;
    juce::uint64 learningStamp = 0;
    int programMeterDelay = 0;

    LoudnessBlockFifo<float> inputF, detectorF, outputF;
    LoudnessBlockFifo<double> inputD, detectorD, outputD;

    /** The detector signal on its way to the monitor output, delayed like the output. */
    LoudnessBlockFifo<float> monitorF;
    LoudnessBlockFifo<double> monitorD;

    /** The program meter (main input, with a sidechain), the detector meter (detector signal)
        and the output meter (processed audio, over the channels that have an output). */
    std::unique_ptr<LoudnessMeter> programMeter, detectorMeter, outputMeter;

    /** Measures the output without the compensation gain, for compensation learning, with its
        scratch blocks. */
    std::unique_ptr<LoudnessMeter> learningMeter;
    std::vector<float> learningScratchF;
    std::vector<double> learningScratchD;

    /** Input gain, output gain and dry/wet as the audio receives them: a changed setting, and
        the output stage's way into and out of bypass, fade over one engine block. */
    LoudnessLinearRamp inputGainRamp, outputGainRamp, mixRamp;

    /** Per input channel: where its gain stands and how its ramp moves. */
    std::vector<LoudnessChannelGainState> channels;
    std::vector<LoudnessRampState> ramps;

    /** One row: per loudness type and channel the stream's current Source, Target and Output. */
    LoudnessTimeline measurementTimeline;

    /** Whether range learning has started; the own stream's flag is guarded by the history
        mutex (the file analysis replays learning into it). */
    bool learningStarted = false;

    /** Peaks of the detector blocks ahead of the audio, one row per engine block (written at
        lookaheadWriteRow, read at lookaheadReadRow), for the limiter; with the limiter's state. */
    LoudnessTimeline lookaheadRing;
    int lookaheadRowCount = 2;
    LoudnessLimiterState limiter;

    /** The limiter's own true peaks of the same rows, measured while it limits true peaks. */
    LoudnessLimiterPeakRing limiterPeaks;

    /** Per input channel the sample peaks (dBFS) of the engine block just measured: detector
        signal, then main input (with a sidechain). */
    std::vector<float> blockPeaks;

    /** Scratch record of the look-ahead estimate; its buffer is reserved with the ring. */
    LoudnessLookaheadQuery lookaheadQuery;

    /** The detector-equaliser block: the settings smoother, the monitor equaliser and routing.
        The monitor FIFOs above carry its signal. */
    LoudnessDetectorEQBlock detectorEq;

    /** Per output channel: the output and monitor read pointers of one host block. */
    std::vector<const float*> outputPointersF, monitorPointersF;
    std::vector<const double*> outputPointersD, monitorPointersD;

    template <typename T> LoudnessBlockFifo<T>& input() noexcept
    {
        if constexpr (std::is_same_v<T, float>) return inputF; else return inputD;
    }
    template <typename T> LoudnessBlockFifo<T>& detector() noexcept
    {
        if constexpr (std::is_same_v<T, float>) return detectorF; else return detectorD;
    }
    template <typename T> LoudnessBlockFifo<T>& output() noexcept
    {
        if constexpr (std::is_same_v<T, float>) return outputF; else return outputD;
    }
    template <typename T> LoudnessBlockFifo<T>& monitor() noexcept
    {
        if constexpr (std::is_same_v<T, float>) return monitorF; else return monitorD;
    }
};

/** One stream's state with the mutex that guards it. The engine owns one (its own context);
    offline passes create more and hand them to the block process. */
struct LoudnessStreamContext
{
    std::mutex mutex;
    LoudnessStreamState state;
};

} // namespace qel
